// Stands in for Tessaro in the update helper's tests: a program of its own file, so that the
// helper can recognise it among the running processes.
//   with any argument other than --ignore-term: records its working folder and arguments in
//     "restarted.txt" in its working folder, then ends;
//   otherwise: runs until a file "quit" appears beside its program file (at most two minutes);
//     with --ignore-term it ignores SIGTERM meanwhile, and says so with a file "ready" beside
//     its program file.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const bool ignoreTerm = argc == 2 && std::string(argv[1]) == "--ignore-term";
  if (argc > 1 && !ignoreTerm) {
    char cwd[PATH_MAX] = {};
    if (!getcwd(cwd, sizeof cwd)) return 2;
    std::string record = std::string(cwd) + "\n";
    for (int i = 1; i < argc; ++i) record += std::string(argv[i]) + "\n";
    // Renamed into place, so that the test never reads half a record.
    FILE* f = std::fopen("restarted.tmp", "w");
    if (!f) return 2;
    std::fputs(record.c_str(), f);
    if (std::fclose(f) != 0) return 2;
    return std::rename("restarted.tmp", "restarted.txt") == 0 ? 0 : 2;
  }
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 2;
  std::string dir(self);
  dir.resize(dir.rfind('/') + 1);
  if (ignoreTerm) {
    signal(SIGTERM, SIG_IGN);
    if (FILE* ready = std::fopen((dir + "ready").c_str(), "w")) std::fclose(ready);
  }
  const std::string quit = dir + "quit";
  for (int i = 0; i < 1200 && access(quit.c_str(), F_OK) != 0; ++i) usleep(100000);
  return 0;
}
