#pragma once
// The install pipeline of one profile: support check, game folder layout, the game files
// through the game launch library, Java, first-run video settings, LaunchWrapper for an
// OptiFine import, the managed performance pack for a Fabric profile; progress goes to the
// page as "orvane://install-progress".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "kestrun/downloads.hpp"
#include "kestrun/loaders.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"
#include "shell/host.hpp"

namespace orvane::launcher {

inline constexpr const char* kInstallProgressEvent = "orvane://install-progress";

struct InstallProgress {
  std::string phase;
  std::string message;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::uint8_t percent = 0;
};

// {"phase","message","current","total","percent"} in that order.
std::string install_progress_json(const InstallProgress& progress);
// Emitted to the page when there is a host; nothing happens without one.
void emit_install_progress(shell::Host* host, const InstallProgress& progress);

// What forward_install_event works with: where events go and the files done so far.
struct InstallRelay {
  shell::Host* host = nullptr;
  std::uint64_t files_done = 0;
};
// One library event as one progress line (counting skipped and finished files).
InstallProgress progress_of_event(InstallRelay& relay, const kestrun::InstallEvent& event);
void forward_install_event(InstallRelay& relay, kestrun::InstallEvent event);
// current * 100 / total, capped at 100; 0 without a total.
std::uint8_t download_percent(std::uint64_t current, std::optional<std::uint64_t> total);

// Fabric from 1.16.5; other profiles 1.8.8, 1.8.9 and 1.12.2 exactly.
Status check_profile_support(const GameProfile& profile);
// instances/<id>/game and its folders; answers the game folder.
Result<std::filesystem::path> create_game_layout(const std::filesystem::path& instances, std::string_view profile_id);

// What the game launch library is asked for a profile: its Minecraft version, with the newest
// stable Fabric loader for a Fabric profile.
kestrun::InstallRequest install_request(const GameProfile& profile);

// The managed-pack step of a Fabric profile (the mods subsystem's install by default).
using PackStep = std::function<Status(const std::filesystem::path& instances, const GameProfile& profile)>;
PackStep default_pack_step();

// The blocking pipeline; answers the installed version id. Holds the shared-tree lock from the
// support check to the pack step.
Result<std::string> run_install_task(shell::Host* host, const LauncherPaths& paths, const GameProfile& profile,
                                     const LauncherSettings& settings, const PackStep& pack = default_pack_step());

}  // namespace orvane::launcher
