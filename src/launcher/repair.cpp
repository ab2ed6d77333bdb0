/*
 * Repairs a profile's files and counts what was checked, repaired and skipped. run_quick_repair
 * holds the game-tree lock for the whole run. It can first back up the profile's records into a
 * new backup folder, then reinstalls the version through kestrun, ensures Java, restores managed
 * mods and handles the loader-specific extras. Mod and LaunchWrapper work goes through the
 * function objects in RepairSteps and ManagedModsAccess, so other implementations can be passed
 * in. repair_managed_mods takes no lock itself; both callers shown hold it around the call.
 */
#include "launcher/repair.hpp"

#include <algorithm>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "core/text.hpp"
#include "kestrun/loaders.hpp"
#include "launcher/install.hpp"
#include "launcher/java_runtime.hpp"
#include "launcher/launchwrapper.hpp"
#include "mods/optifine_import.hpp"
#include "launcher/resets.hpp"
#include "launcher/tree_lock.hpp"
#include "lib/config_store.hpp"
#include "lib/profile_paths.hpp"
#include "lib/setup.hpp"
#include "mods/verified_download.hpp"

namespace orvane::launcher {

namespace fs = std::filesystem;

namespace {

Error system_error(const fs::path& path, const std::error_code& ec) {
  return Error(fmt::format("{}: {}", path.string(), ec.message()));
}

Status create_folders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(system_error(dir, ec));
  return {};
}

// Uses symlink_status, so a symbolic link, even one to a regular file, does not count and its
// record is fetched again; an error also gives false.
bool is_regular_file_here(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

}  // namespace

// Each member wraps the matching mods:: function unchanged, giving the set that
// default_repair_steps uses.
ManagedModsAccess managed_mods_access() {
  return ManagedModsAccess{
      .load_manifest = [](const fs::path& instances, std::string_view profile_id) {
        return mods::load_managed_mods_manifest(instances, profile_id);
      },
      .verify_file = [](const fs::path& file,
                        const mods::ManagedModRecord& record) { return mods::verify_managed_file(file, record); },
      .download = [](http::Session& client, const mods::ManagedModRecord& record,
                     const fs::path& target) { return mods::download_managed_mod(client, record, target); },
      .install_pack = [](const fs::path& instances,
                         const GameProfile& profile) { return mods::install_performance_pack(instances, profile); },
  };
}

RepairSteps default_repair_steps() {
  return RepairSteps{
      .mods = managed_mods_access(),
      .launchwrapper = [](const fs::path& minecraft_dir) { return ensure_launchwrapper(minecraft_dir); },
  };
}

// Only Skipped and Finished events are counted, each adding one to checked; every other event kind
// leaves the counts unchanged.
void count_repair_event(RepairCounts& counts, const kestrun::InstallEvent& event) {
  if (std::holds_alternative<kestrun::InstallEvent::Skipped>(event.value)) {
    ++counts.checked;
    ++counts.skipped;
  } else if (std::holds_alternative<kestrun::InstallEvent::Finished>(event.value)) {
    ++counts.checked;
    ++counts.repaired;
  }
}

// Already-valid and skipped files both count as skipped: 3 downloaded, 5 valid and 1 skipped give
// checked 9, repaired 3, skipped 6.
RepairCounts pack_counts(const mods::PackInstallReport& report) {
  return RepairCounts{
      .checked = report.downloaded + report.already_valid + report.skipped,
      .repaired = report.downloaded,
      .skipped = report.already_valid + report.skipped,
  };
}

Status copy_into_backup(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  // A missing or non-regular source is not an error: nothing is copied and the backup simply lacks
  // that file.
  if (!fs::is_regular_file(source, ec)) return {};
  if (auto made = create_folders(destination.parent_path()); !made) return made;
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
  if (ec)
    return fail(fmt::format("Nie można utworzyć kopii {} w {}", source.string(), destination.string()),
                system_error(destination, ec));
  return {};
}

Result<fs::path> create_quick_backup_dir(const fs::path& backups_dir, std::string_view profile_id,
                                         std::string_view stamp) {
  if (auto made = create_folders(backups_dir); !made) return std::unexpected(made.error());
  // The callback tries to create each candidate folder. true claims it, false reports the name as
  // already taken, and any other error ends the search.
  return claim_backup_name(backups_dir, fmt::format("{}-{}", profile_id, stamp), "",
                           [](const fs::path& candidate) -> Result<bool> {
                             std::error_code ec;
                             if (fs::create_directory(candidate, ec)) return true;
                             // Not created and no error: a folder of that name is already there.
                             if (!ec || ec == std::errc::file_exists) return false;
                             return std::unexpected(system_error(candidate, ec));
                           });
}

namespace {

// Copies up to three records into a new folder named from the profile id and a millisecond stamp.
// Records that do not exist are left out, and a profile with no recorded version id gets no
// version.json.
Status back_up_profile_records(const LauncherPaths& paths, const GameProfile& profile) {
  auto dir = create_quick_backup_dir(paths.backups_dir, profile.id, text::stamp_millis_now());
  if (!dir) return std::unexpected(dir.error());
  auto managed = mods::managed_mods_manifest_path(paths.instances_dir, profile.id);
  if (!managed) return std::unexpected(managed.error());
  if (auto copied = copy_into_backup(*managed, *dir / "managed-mods.json"); !copied) return copied;
  auto optifine = mods::optifine_import_path(paths.instances_dir, profile.id);
  if (!optifine) return std::unexpected(optifine.error());
  if (auto copied = copy_into_backup(*optifine, *dir / "optifine-import.json"); !copied) return copied;
  if (profile.installed_version_id) {
    const std::string& v = *profile.installed_version_id;
    if (auto copied = copy_into_backup(paths.minecraft_dir / "versions" / v / (v + ".json"), *dir / "version.json");
        !copied)
      return copied;
  }
  return {};
}

}  // namespace

Result<QuickRepairResult> run_quick_repair(const LauncherPaths& paths, const GameProfile& profile,
                                           const LauncherSettings& settings, bool backup, const RepairSteps& steps) {
  // The same files an install or another repair writes: one at a time.
  auto tree = lock_game_tree();
  if (auto folders = ensure_data_folders(paths); !folders) return std::unexpected(folders.error());
  auto game = profile_game_dir(paths.instances_dir, profile.id);
  if (!game) return std::unexpected(game.error());
  if (auto made = create_folders(*game); !made) return std::unexpected(made.error());

  if (backup)
    if (auto saved = back_up_profile_records(paths, profile); !saved) return std::unexpected(saved.error());

  QuickRepairResult result;
  // Every install event passes through count_repair_event, so the library's skipped and finished
  // files go into the same counts as the mods.
  auto count = [&result](kestrun::InstallEvent event) { count_repair_event(result.counts, event); };
  auto installed =
      kestrun::install_with_loader(paths.minecraft_dir, install_request(profile), kestrun::progress_to(count));
  if (!installed) return fail(fmt::format("Nie udało się naprawić plików {}", profile.name), installed.error().to_error());
  result.version_id = std::move(*installed);

  if (auto java = ensure_java_runtime(paths, profile, settings); !java)
    return fail("Nie udało się sprawdzić oficjalnego runtime Java", java.error());

  auto manifest_path = mods::managed_mods_manifest_path(paths.instances_dir, profile.id);
  if (!manifest_path) return std::unexpected(manifest_path.error());
  std::error_code ec;
  // Whether the manifest existed is read before managed mods are repaired, so a Fabric profile
  // that had none gets its performance pack installed below; an error while checking reads as no
  // manifest.
  const bool had_manifest = fs::is_regular_file(*manifest_path, ec);

  auto restored = repair_managed_mods(paths.instances_dir, profile, steps.mods);
  if (!restored) return std::unexpected(restored.error());
  result.counts += *restored;

  if (profile.loader == ProfileLoader::Fabric) {
    if (!had_manifest) {
      auto report = steps.mods.install_pack(paths.instances_dir, profile);
      if (!report) return std::unexpected(report.error());
      result.counts += pack_counts(*report);
    }
  } else {
    if (profile.performance_pack == PerformancePack::OptiFineImport) {
      if (auto lw = steps.launchwrapper(paths.minecraft_dir); !lw)
        return fail("Nie udało się naprawić LaunchWrapper", lw.error());
      // LaunchWrapper adds one checked and one skipped, since RepairCounts' fields are checked,
      // repaired and skipped in that order.
      result.counts += RepairCounts{1, 0, 1};
    }
    // Only reported through the counters: a missing or broken import does not stop the repair.
    const bool import_ok = mods::validate_optifine_import(paths.instances_dir, profile).has_value();
    // The import always adds one checked, and one skipped only when it is valid, so a profile with
    // no import adds checked 1, skipped 0.
    result.counts += RepairCounts{1, 0, import_ok ? 1u : 0u};
  }
  return result;
}

Status mark_profile_repaired(AppState& state, std::string_view profile_id, const std::string& version_id) {
  // Runs inside change_config; if the profile was removed in the meantime the change fails and the
  // installed fields are not written.
  return change_config(state, [&](LauncherConfig& config) -> Status {
    auto profile = std::find_if(config.profiles.begin(), config.profiles.end(),
                                [&](const GameProfile& p) { return p.id == profile_id; });
    if (profile == config.profiles.end()) return fail("Profil został usunięty podczas naprawy");
    profile->installed = true;
    profile->installed_version_id = version_id;
    return {};
  });
}

Result<RepairCounts> run_managed_mods_repair(const LauncherPaths& paths, const GameProfile& profile,
                                             const ManagedModsAccess& mods) {
  // A Vanilla profile has no managed mods and returns one checked and one skipped without taking
  // the lock.
  if (profile.loader == ProfileLoader::Vanilla) return RepairCounts{1, 0, 1};
  auto tree = lock_game_tree();
  auto manifest = mods.load_manifest(paths.instances_dir, profile.id);
  if (!manifest) return std::unexpected(manifest.error());
  // With no manifest, the performance pack is installed from scratch and its report is turned into
  // counts; otherwise repair_managed_mods loads the manifest again.
  if (!*manifest) {
    auto report = mods.install_pack(paths.instances_dir, profile);
    if (!report) return std::unexpected(report.error());
    return pack_counts(*report);
  }
  return repair_managed_mods(paths.instances_dir, profile, mods);
}

Result<RepairCounts> repair_managed_mods(const fs::path& instances, const GameProfile& profile,
                                         const ManagedModsAccess& mods) {
  auto manifest = mods.load_manifest(instances, profile.id);
  if (!manifest) return std::unexpected(manifest.error());
  RepairCounts counts;
  // No manifest means there is nothing to repair, and all counts are zero.
  if (!*manifest) return counts;
  const mods::ManagedModsManifest& m = **manifest;
  // A manifest for another profile id or Minecraft version stops the repair before any folder is
  // made or any download starts.
  if (m.profile_id != profile.id || m.minecraft_version != profile.minecraft_version)
    return fail("Manifest modów należy do innego profilu lub wersji Minecraft");

  auto client = build_download_client();
  if (!client) return std::unexpected(client.error());
  auto enabled_dir = mods::profile_mods_dir(instances, profile.id);
  if (!enabled_dir) return std::unexpected(enabled_dir.error());
  auto disabled_dir = mods::profile_disabled_mods_dir(instances, profile.id);
  if (!disabled_dir) return std::unexpected(disabled_dir.error());
  // Both folders are created up front, so a download into either one has a parent.
  for (const auto& dir : {*enabled_dir, *disabled_dir})
    if (auto made = create_folders(dir); !made) return std::unexpected(made.error());

  for (const auto& record : m.entries) {
    ++counts.checked;
    // Only the folder the record names: a copy in the other one is not this record's file.
    const fs::path target = (record.enabled ? *enabled_dir : *disabled_dir) / record.file_name;
    // Only an existing regular file is verified. A mismatch, a link or a missing file goes on to
    // download, while an error from verify_file stops the whole repair.
    if (is_regular_file_here(target)) {
      auto same = mods.verify_file(target, record);
      if (!same) return std::unexpected(same.error());
      if (*same) {
        ++counts.skipped;
        continue;
      }
    }
    if (auto fetched = mods.download(*client, record, target); fetched) {
      ++counts.repaired;
    } else if (record.required) {
      return fail(fmt::format("Nie udało się naprawić {}", record.name), fetched.error());
    }
  }
  return counts;
}

}  // namespace orvane::launcher
