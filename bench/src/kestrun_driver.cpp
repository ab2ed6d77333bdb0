// orvane-bench-kestrun: installs the bench tree with our game launch library, sending the
// production host names to the bench server, and prints one JSON report line.

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

int main(int, char**) {
  nlohmann::json report = {{"ok", false}, {"error", "not available"}, {"wallMs", 0}};
  std::cout << report.dump() << std::endl;
  return 1;
}
