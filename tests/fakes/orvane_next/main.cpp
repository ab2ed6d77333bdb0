// orvane-next: a tiny stand-in for a newer launcher build, served as an update package in tests.
// `--version` prints the version held in the slot below (tests rewrite it in a copy of this file;
// "hang" makes it never answer, "fails:<v>" prints <v> and ends with exit code 1). Started otherwise, it writes its path and arguments to the file
// named by ORVANE_NEXT_MARKER and ends.

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// "ORVANE-NEXT-VERSION:" then the version, NUL-padded to 64 bytes.
extern "C" __attribute__((used)) volatile const char orvane_next_version_slot[64] = "ORVANE-NEXT-VERSION:0.1.8";

int main(int argc, char** argv) {
  char version[64] = {};
  for (int i = 20; i < 63 && orvane_next_version_slot[i] != '\0'; ++i) version[i - 20] = orvane_next_version_slot[i];
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    if (std::strcmp(version, "hang") == 0) {
      for (;;) pause();
    }
    if (std::strncmp(version, "fails:", 6) == 0) {
      std::printf("%s\n", version + 6);
      return 1;
    }
    std::printf("%s\n", version);
    return 0;
  }
  const char* marker = std::getenv("ORVANE_NEXT_MARKER");
  if (!marker) return 3;
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n < 0) n = 0;
  self[n] = '\0';
  std::FILE* f = std::fopen(marker, "w");
  if (!f) return 4;
  std::fprintf(f, "version=%s\npath=%s\n", version, self);
  for (int i = 0; i < argc; ++i) std::fprintf(f, "arg=%s\n", argv[i]);
  std::fclose(f);
  return 0;
}
