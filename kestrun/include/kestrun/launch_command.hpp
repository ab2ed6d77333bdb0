#pragma once
// The command that starts the game for an installed, resolved version: Java program, JVM
// arguments with the classpath, main class, game arguments, working directory. Computed only:
// nothing is read from disk and no file is checked.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kestrun/errors.hpp"
#include "kestrun/launch_options.hpp"
#include "kestrun/platform.hpp"
#include "kestrun/version_json.hpp"

namespace kestrun {

struct LaunchCommand {
  std::filesystem::path java;                                   // java_path, else "java" from the search path
  std::vector<std::string> arguments;                           // JVM, main class, game, extra game arguments
  std::filesystem::path working_directory;                      // the game directory
  std::vector<std::pair<std::string, std::string>> environment; // always empty from the builder
  bool operator==(const LaunchCommand&) const = default;
};

// MissingField when the version has no `id` ("version json") or no `mainClass` (the id), and
// InvalidMavenCoordinate for a classpath library named by no valid coordinate.
Result<LaunchCommand> build_launch_command(const std::filesystem::path& root, const VersionJson& version,
                                           LaunchOptions options, const Platform& platform = host_platform());

}  // namespace kestrun
