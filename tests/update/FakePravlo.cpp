// Stands in for the update helper in tests: records its arguments, working folder and
// environment in "started.txt" beside its own program file, then ends.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 2;
  std::string dir(self);
  dir.resize(dir.rfind('/') + 1);
  char cwd[PATH_MAX] = {};
  if (!getcwd(cwd, sizeof cwd)) return 2;

  std::string record = "cwd=" + std::string(cwd) + "\n";
  for (int i = 0; i < argc; ++i) record += "arg=" + std::string(argv[i]) + "\n";
  for (char** e = environ; *e; ++e) record += "env=" + std::string(*e) + "\n";

  // Renamed into place, so that the test never reads half a record.
  const std::string temp = dir + "started.tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) return 2;
  std::fputs(record.c_str(), f);
  if (std::fclose(f) != 0) return 2;
  return std::rename(temp.c_str(), (dir + "started.txt").c_str()) == 0 ? 0 : 2;
}
