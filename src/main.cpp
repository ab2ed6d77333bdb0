#include <cstdio>

namespace orvane {
const char* launcher_version();
}

int main() {
  std::printf("ORVANE CLIENT %s\n", orvane::launcher_version());
  return 0;
}
