#include "commands/game_commands.hpp"

#include "launcher/java_test.hpp"

namespace orvane {

CommandResult test_java_path(const std::string& java_path) {
  auto line = launcher::test_java_program(java_path);
  if (!line) return std::unexpected(line.error());
  return Json(*line);
}

}  // namespace orvane
