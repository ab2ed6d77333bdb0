/*
 * Assembles the page's first answer from one config snapshot. Every profile's mods are scanned
 * first, the hardware is probed once, and the pieces are written into a single JSON object. The
 * profile counts and the mod list both come from the same scan, so they always agree.
 */
#include "commands/bootstrap.hpp"

#include <algorithm>

#include "commands/account_commands.hpp"
#include "commands/mod_commands.hpp"
#include "lib/config_store.hpp"

namespace orvane {

Json collect_profile_dtos(const LauncherConfig& snapshot, const std::vector<mods::LocalModEntry>& mods,
                          const LauncherPaths& paths, std::uint32_t recommended_memory_mb) {
  Json list = Json::array();
  for (const auto& p : snapshot.profiles) {
    // Counts only this profile's entries without a profile_problem. For example, three entries for
    // the profile, one of them flagged, give a count of 2.
    const auto count = static_cast<std::uint64_t>(
        std::count_if(mods.begin(), mods.end(), [&](const mods::LocalModEntry& m) { return m.profile_id == p.id && !m.profile_problem; }));
    const bool active = p.id == snapshot.active_profile_id;
    list.push_back(write_profile_dto(profile_to_dto(p, active, count, paths.instances_dir, recommended_memory_mb)));
  }
  return list;
}

Json collect_mod_dtos(const std::vector<mods::LocalModEntry>& mods) {
  Json list = Json::array();
  for (const auto& m : mods) list.push_back(write_mod_dto(mod_entry_to_dto(m)));
  return list;
}

Json write_bootstrap_json(Json accounts, Json profiles, Json mods, const SettingsDto& settings,
                          const HardwareSummary& hardware) {
  Json o = Json::object();
  o["accounts"] = std::move(accounts);
  o["profiles"] = std::move(profiles);
  o["mods"] = std::move(mods);
  o["settings"] = write_settings_dto(settings);
  o["news"] = write_news_json(launcher_news());
  o["launcherVersion"] = std::string(kLauncherVersion);
  // Always true; nothing here checks connectivity.
  o["isOnline"] = true;
  o["hardware"] = write_hardware_json(hardware);
  return o;
}

CommandResult get_launcher_bootstrap(AppState& state) {
  const LauncherConfig snapshot = snapshot_config(state);
  std::vector<mods::LocalModEntry> mods;
  // A failed scan aborts the whole bootstrap with that scan's error, so the page never gets a
  // partial answer.
  for (const auto& p : snapshot.profiles) {
    auto scanned = scan_profile_mods(state, p);
    if (!scanned) return std::unexpected(scanned.error());
    mods.insert(mods.end(), scanned->begin(), scanned->end());
  }
  const HardwareSummary hardware = probe_hardware();
  return write_bootstrap_json(collect_account_views(snapshot),
                              collect_profile_dtos(snapshot, mods, state.paths, hardware.recommended_memory_mb),
                              collect_mod_dtos(mods), settings_to_dto(snapshot.settings, state.paths), hardware);
}

}  // namespace orvane
