#pragma once
// Commands of game installation and launch.

#include <string>

#include "commands/pending_bodies.hpp"

namespace orvane {

// Runs the chosen Java once with "-version" and answers its first line as a JSON string.
CommandResult test_java_path(const std::string& java_path);

}  // namespace orvane
