/*
 * Runs the four repair modes of an installation and reports what was checked and how long it took.
 * repair_installation_with finds the profile, copies the settings and paths, and dispatches on the
 * mode string. It then turns the counts into a report with an mm:ss duration. File work runs
 * through tasks::wait_on_blocking_pool on copies. Config writes, such as marking the profile
 * repaired or resetting settings, happen afterwards on the calling thread.
 */
#include "commands/repair_commands.hpp"

#include <fmt/format.h>

#include "core/tasks.hpp"
#include "core/text.hpp"
#include "launcher/resets.hpp"
#include "launcher/tree_lock.hpp"
#include "lib/config_store.hpp"
#include "lib/hardware.hpp"

namespace orvane {

namespace {

using launcher::RepairCounts;

// The repair works on copies. Only after it succeeds is the installed version recorded, and a
// failure to record makes the whole repair fail.
Result<RepairCounts> quick_repair(AppState& state, const LauncherPaths& paths, const GameProfile& profile,
                                  const LauncherSettings& settings, bool backup, const launcher::RepairSteps& steps) {
  auto repaired = tasks::wait_on_blocking_pool(
      [paths, profile, settings, backup, steps] {
        return launcher::run_quick_repair(paths, profile, settings, backup, steps);
      },
      "Zadanie naprawy zostało przerwane");
  if (!repaired) return std::unexpected(repaired.error());
  if (auto marked = launcher::mark_profile_repaired(state, profile.id, repaired->version_id); !marked)
    return std::unexpected(marked.error());
  return repaired->counts;
}

// Only the mods step of steps is given to the worker.
Result<RepairCounts> managed_mods_repair(const LauncherPaths& paths, const GameProfile& profile,
                                         const launcher::RepairSteps& steps) {
  return tasks::wait_on_blocking_pool(
      [paths, profile, mods = steps.mods] { return launcher::run_managed_mods_repair(paths, profile, mods); },
      "Zadanie naprawy modów zostało przerwane");
}

Result<RepairCounts> factory_reset(AppState& state, const LauncherPaths& paths, bool backup) {
  // One stamp names both the config backup and the cache backup, so the two belong together.
  const std::string stamp = text::stamp_now();
  const auto cache_backup = launcher::cache_backup_path(paths.backups_dir, stamp);
  // The reset replaces every profile and setting: keep them beside the tree, before anything moves.
  if (backup)
    if (auto saved = launcher::backup_launcher_config(paths, stamp); !saved) return std::unexpected(saved.error());
  auto reset_cache = tasks::wait_on_blocking_pool(
      [minecraft = paths.minecraft_dir, cache_backup, backup] {
        // tree is held until reset_game_cache returns.
        auto tree = launcher::lock_game_tree();
        return launcher::reset_game_cache(minecraft, cache_backup, backup);
      },
      "Reset cache został przerwany");
  if (!reset_cache) return std::unexpected(reset_cache.error());
  // The config is reset only after the cache reset succeeded, so a failed cache reset leaves the
  // config as it was.
  if (auto reset = launcher::reset_config_to_defaults(state); !reset) return std::unexpected(reset.error());
  // Fixed counts, not counted from the work done.
  return RepairCounts{1, 1, 0};
}

Result<RepairCounts> profile_reset(AppState& state, const GameProfile& profile, bool backup) {
  if (backup)
    if (auto saved = launcher::backup_launcher_config(state); !saved) return std::unexpected(saved.error());
  // Memory is probed at reset time, so the reset profile's memory depends on the machine running
  // the command.
  const std::uint32_t memory = probe_hardware().recommended_memory_mb;
  if (auto reset = launcher::reset_profile_settings(state, profile.id, memory); !reset)
    return std::unexpected(reset.error());
  return RepairCounts{8, 8, 0};
}

}  // namespace

std::string format_repair_duration(std::chrono::steady_clock::duration elapsed) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  // Minutes are not wrapped into hours: 125 s gives 02:05 and 3725 s gives 62:05.
  return fmt::format("{:02}:{:02}", s / 60, s % 60);
}

Json repair_report_json(const RepairCounts& counts, const std::string& duration) {
  Json report = Json::object();
  report["checked"] = counts.checked;
  report["repaired"] = counts.repaired;
  report["skipped"] = counts.skipped;
  report["duration"] = duration;
  return report;
}

CommandResult repair_installation(AppState& state, const std::string& mode, const std::string& profile_id,
                                  bool backup) {
  return repair_installation_with(state, mode, profile_id, backup, launcher::default_repair_steps());
}

CommandResult repair_installation_with(AppState& state, const std::string& mode, const std::string& profile_id,
                                       bool backup, const launcher::RepairSteps& steps) {
  // Timing starts before the profile look-up, so the duration covers the whole command.
  const auto started = std::chrono::steady_clock::now();
  // The profile must exist even in factory mode, which does not use it.
  auto profile = find_profile(state, profile_id);
  if (!profile) return std::unexpected(profile.error());
  const LauncherSettings settings = snapshot_config(state).settings;
  const LauncherPaths paths = state.paths;

  // Starts as the unknown-mode failure, so a mode string that matches none of the four answers
  // that error.
  Result<RepairCounts> counts = fail("Nieznany tryb naprawy");
  if (mode == "quick") counts = quick_repair(state, paths, *profile, settings, backup, steps);
  else if (mode == "managed-mods") counts = managed_mods_repair(paths, *profile, steps);
  else if (mode == "factory") counts = factory_reset(state, paths, backup);
  else if (mode == "profile") counts = profile_reset(state, *profile, backup);
  if (!counts) return std::unexpected(counts.error());
  return repair_report_json(*counts, format_repair_duration(std::chrono::steady_clock::now() - started));
}

}  // namespace orvane
