#pragma once
// The repair command: a quick repair or a managed-mods repair of one profile, a factory reset
// of the shared game tree and launcher.json, or a reset of the profile's memory and Java
// settings; answers the counters and the time it took.

#include <chrono>
#include <string>

#include "commands/command_result.hpp"
#include "launcher/repair.hpp"

namespace orvane {

CommandResult repair_installation(AppState& state, const std::string& mode, const std::string& profile_id, bool backup);
// The same with other managed-mod and LaunchWrapper steps (tests).
CommandResult repair_installation_with(AppState& state, const std::string& mode, const std::string& profile_id,
                                       bool backup, const launcher::RepairSteps& steps);

// Whole seconds as minutes (not wrapped at 60) and seconds, each at least two digits: "01:15".
std::string format_repair_duration(std::chrono::steady_clock::duration elapsed);

// {"checked","repaired","skipped","duration"} in that order.
Json repair_report_json(const launcher::RepairCounts& counts, const std::string& duration);

}  // namespace orvane
