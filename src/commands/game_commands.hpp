#pragma once
// Commands of game installation and launch.

#include <string>

#include "commands/command_result.hpp"
#include "launcher/install.hpp"

namespace orvane {

// Installs a profile and records it as installed with the version id the install answered.
CommandResult install_profile(AppState& state, const std::string& profile_id);
// The same with another pack step (tests).
CommandResult install_profile_with(AppState& state, const std::string& profile_id, const launcher::PackStep& pack);

// Starts the profile's game with the account's session; answers once the game runs.
CommandResult launch_profile(AppState& state, const std::string& profile_id, const std::string& account_id);
// Records a launch: the profile's lastPlayedAt, the account's lastUsedAt and status, both active ids.
Status finish_launch(AppState& state, const std::string& profile_id, const std::string& played_at,
                     const std::string& account_id);

// Runs the chosen Java once with "-version" and answers its first line as a JSON string.
CommandResult test_java_path(const std::string& java_path);

}  // namespace orvane
