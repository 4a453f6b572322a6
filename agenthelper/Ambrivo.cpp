// Ambrivo: run once the key agent holds a key. Removes every reference of the atom named by
// its first argument, which Tessaro waits on. It shows and writes nothing and always exits 0.
#include "platform/AtomTable.h"

namespace {
// Each pass removes one reference; a table that stops changing must not keep us looping.
constexpr int kMaxDeletes = 0x10000;
}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string name = argc > 1 ? argv[1] : "";
    platform::AtomTable table;
    platform::Atom atom = table.Find(name);
    for (int i = 0; atom >= platform::kFirstStringAtom && i < kMaxDeletes; ++i) {
      if (!table.Delete(atom)) break;
      atom = table.Find(name);
    }
  } catch (...) {
  }
  return 0;
}
