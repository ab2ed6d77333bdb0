#pragma once
// From an installed profile and a Minecraft session to a running game: folders, version id,
// Java, the library's command, the OptiFine-import edits, fullscreen, the launcher's JVM
// options first, Java started in the game folder, and the window-naming thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/process.hpp"
#include "core/result.hpp"
#include "core/secret.hpp"
#include "kestrun/launch_command.hpp"
#include "kestrun/platform.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"

namespace orvane::launcher {

struct LaunchSession {
  std::string username;
  std::string uuid;
  SecretText access_token;
};

struct StartedGame {
  process::Child process;
  std::string title;
};

// "ORVANE Client <version> (v0.1.7-1)"
std::string game_window_title(std::string_view minecraft_version);

// The recorded installed id, else the newest Fabric version folder (byte order) for a Fabric
// profile, else the Minecraft version.
Result<std::string> choose_launch_version_id(const std::filesystem::path& minecraft_dir, const GameProfile& profile);

// "auto" is none; else "<width>x<height>" within 640x360..7680x4320.
Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> parse_resolution(std::string_view text);

// Puts the installer and LaunchWrapper on the classpath (pieces split at the platform's
// separator; Windows compares them ignoring A-Z case, other systems exactly), starts
// LaunchWrapper in place of the main class and adds OptiFine's tweaker once.
Status apply_legacy_optifine(kestrun::LaunchCommand& command, const std::filesystem::path& installer,
                             const std::filesystem::path& launchwrapper, const std::string& main_class,
                             const kestrun::Platform& platform = kestrun::host_platform());

// The whole preparation; the caller owns the started game (its window-naming thread runs).
// Holds the shared-tree lock around the Java-runtime and LaunchWrapper steps.
Result<std::shared_ptr<StartedGame>> prepare_launch(const LauncherPaths& paths, const GameProfile& profile,
                                                    const LauncherSettings& settings, const LaunchSession& session);

}  // namespace orvane::launcher
