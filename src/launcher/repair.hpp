#pragma once
// Repairing one profile: the quick repair (game files, loader, Java, managed mods, LaunchWrapper
// and the OptiFine import check, with an optional backup of the profile's records) and the
// managed-mods repair. Both only add or replace files the launcher manages itself; worlds,
// settings and the player's own mods stay as they are. Both hold the shared-tree lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.hpp"
#include "core/result.hpp"
#include "kestrun/downloads.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"
#include "mods/managed_record.hpp"
#include "mods/performance_pack.hpp"

namespace orvane::launcher {

struct RepairCounts {
  std::uint64_t checked = 0;
  std::uint64_t repaired = 0;
  std::uint64_t skipped = 0;

  RepairCounts& operator+=(const RepairCounts& o) {
    checked += o.checked;
    repaired += o.repaired;
    skipped += o.skipped;
    return *this;
  }
  bool operator==(const RepairCounts&) const = default;
};

// What the repairs use of the managed mods.
struct ManagedModsAccess {
  std::function<Result<std::optional<mods::ManagedModsManifest>>(const std::filesystem::path& instances,
                                                                  std::string_view profile_id)>
      load_manifest;
  // True when the existing file matches the record.
  std::function<Result<bool>(const std::filesystem::path& file, const mods::ManagedModRecord& record)> verify_file;
  // Puts a checked copy of the record's file at `target`; leaves the target as it was on failure.
  std::function<Status(http::Session& client, const mods::ManagedModRecord& record,
                       const std::filesystem::path& target)>
      download;
  std::function<Result<mods::PackInstallReport>(const std::filesystem::path& instances, const GameProfile& profile)>
      install_pack;
};
// The mods subsystem's own functions.
ManagedModsAccess managed_mods_access();

struct RepairSteps {
  ManagedModsAccess mods;
  // Keeps LaunchWrapper intact in the shared game tree.
  std::function<Result<std::filesystem::path>(const std::filesystem::path& minecraft_dir)> launchwrapper;
};
RepairSteps default_repair_steps();

// A file the library found valid is checked and kept; a file it downloaded is checked and repaired.
void count_repair_event(RepairCounts& counts, const kestrun::InstallEvent& event);

// Downloaded entries are repaired, valid and left-out ones kept; all of them checked.
RepairCounts pack_counts(const mods::PackInstallReport& report);

// Copies `source` onto `destination` when it is a regular file; nothing otherwise.
Status copy_into_backup(const std::filesystem::path& source, const std::filesystem::path& destination);

// backups/<profileId>-<stamp>, created exclusively (or the next free name).
Result<std::filesystem::path> create_quick_backup_dir(const std::filesystem::path& backups_dir,
                                                      std::string_view profile_id, std::string_view stamp);

struct QuickRepairResult {
  RepairCounts counts;
  std::string version_id;  // what the game launch library installed
};

Result<QuickRepairResult> run_quick_repair(const LauncherPaths& paths, const GameProfile& profile,
                                           const LauncherSettings& settings, bool backup,
                                           const RepairSteps& steps = default_repair_steps());

// Records the repaired install in launcher.json ("Profil został usunięty podczas naprawy" when
// the profile is gone by now).
Status mark_profile_repaired(AppState& state, std::string_view profile_id, const std::string& version_id);

Result<RepairCounts> run_managed_mods_repair(const LauncherPaths& paths, const GameProfile& profile,
                                             const ManagedModsAccess& mods = managed_mods_access());

// Brings every file of the profile's managed-mods record back to the recorded one.
Result<RepairCounts> repair_managed_mods(const std::filesystem::path& instances, const GameProfile& profile,
                                         const ManagedModsAccess& mods = managed_mods_access());

}  // namespace orvane::launcher
