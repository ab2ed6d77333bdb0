#pragma once
// The first answer the page asks for: accounts, profiles, mods, the settings form, news,
// the launcher version and the hardware summary.

#include <vector>

#include "commands/dto.hpp"
#include "commands/command_result.hpp"
#include "lib/app_state.hpp"
#include "lib/hardware.hpp"

namespace orvane {

CommandResult get_launcher_bootstrap(AppState& state);

// The pieces, for a given snapshot and scan (the command gathers both itself).
Json collect_profile_dtos(const LauncherConfig& snapshot, const std::vector<mods::LocalModEntry>& mods,
                          const LauncherPaths& paths, std::uint32_t recommended_memory_mb);
Json collect_mod_dtos(const std::vector<mods::LocalModEntry>& mods);
Json write_bootstrap_json(Json accounts, Json profiles, Json mods, const SettingsDto& settings,
                          const HardwareSummary& hardware);

}  // namespace orvane
