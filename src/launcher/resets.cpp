/*
 * Moves the shared game tree aside, copies launcher.json into backups and puts configuration back
 * to defaults. Every backup name goes through claim_backup_name, whose callback creates one
 * candidate exclusively: a no-replace rename for the tree, a non-overwriting copy for
 * launcher.json. A name taken between the check and the write shows up as a failing create, and
 * the next suffix is tried. The config resets edit the loaded LauncherConfig inside change_config
 * callbacks.
 */
#include "launcher/resets.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/text.hpp"
#include "lib/config_store.hpp"
#include "platform/trash.hpp"

namespace orvane::launcher {

namespace fs = std::filesystem;

namespace {

// Enough for any burst of backups within one stamp; past it something else is wrong.
constexpr int kMaxBackupNameTries = 1000;

Error system_error(const fs::path& path, const std::error_code& ec) {
  return Error(fmt::format("{}: {}", path.string(), ec.message()));
}

}  // namespace

Result<fs::path> claim_backup_name(const fs::path& dir, std::string_view stem, std::string_view extension,
                                   const std::function<Result<bool>(const fs::path&)>& claim) {
  // The first try has no suffix and later ones start at -2, so stem cache-S with no extension runs
  // cache-S, cache-S-2, cache-S-3. A claim error ends the search at once; only a false answer
  // moves on.
  for (int n = 1; n <= kMaxBackupNameTries; ++n) {
    fs::path candidate =
        dir / (n == 1 ? fmt::format("{}{}", stem, extension) : fmt::format("{}-{}{}", stem, n, extension));
    auto taken = claim(candidate);
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return candidate;
  }
  // When all 1000 names are taken, the error names the unsuffixed candidate with the file-exists
  // message.
  return fail(fmt::format("{}: {}", (dir / fmt::format("{}{}", stem, extension)).string(),
                          std::make_error_code(std::errc::file_exists).message()));
}

fs::path cache_backup_path(const fs::path& backups_dir, std::string_view stamp) {
  return backups_dir / fmt::format("cache-{}", stamp);
}

Status reset_game_cache(const fs::path& minecraft_dir, const fs::path& cache_backup, bool backup) {
  std::error_code ec;
  // symlink_status does not follow links, so a symlink in the tree's place, even a dangling one,
  // counts as present and is itself moved rather than its target.
  if (fs::exists(fs::symlink_status(minecraft_dir, ec))) {
    if (backup) {
      fs::path tried = cache_backup;
      auto moved = claim_backup_name(cache_backup.parent_path(), cache_backup.filename().string(), "",
                                     [&](const fs::path& candidate) -> Result<bool> {
                                       tried = candidate;
                                       if (auto r = files::rename_noreplace(minecraft_dir, candidate); !r) {
                                         std::error_code ignored;
                                         if (fs::exists(fs::symlink_status(candidate, ignored))) return false;
                                         return std::unexpected(r.error());
                                       }
                                       return true;
                                     });
      if (!moved) return fail(fmt::format("Nie można utworzyć kopii {}", tried.string()), moved.error());
    } else if (auto trashed = platform::move_to_trash(minecraft_dir); !trashed) {
      return fail("Nie można przenieść cache do Kosza", trashed.error());
    }
  }
  // Runs after the move or trash and also when there was no tree, so success leaves an existing
  // directory in place.
  fs::create_directories(minecraft_dir, ec);
  if (ec) return std::unexpected(system_error(minecraft_dir, ec));
  return {};
}

Status reset_config_to_defaults(AppState& state) {
  // Profiles, the active id and settings are replaced wholesale; other fields are untouched by
  // this callback.
  return change_config(state, [](LauncherConfig& config) -> Status {
    config.profiles = default_profiles();
    config.active_profile_id = std::string(kDefaultProfileId);
    config.settings = default_launcher_settings();
    return {};
  });
}

Result<std::optional<fs::path>> backup_launcher_config(const LauncherPaths& paths, std::string_view stamp) {
  std::error_code ec;
  // A missing file, a directory or a status error gives an empty optional, not a failure.
  if (!fs::is_regular_file(paths.config_file, ec)) return std::optional<fs::path>();
  fs::path tried;
  auto copied = claim_backup_name(paths.backups_dir, fmt::format("ustawienia-profilu-{}", stamp), ".json",
                                  [&](const fs::path& candidate) -> Result<bool> {
                                    tried = candidate;
                                    // Without overwrite the copy creates its target exclusively.
                                    std::error_code copy_ec;
                                    if (fs::copy_file(paths.config_file, candidate, fs::copy_options::none, copy_ec))
                                      return true;
                                    // file_exists is the only error read as a taken name; a second
                                    // backup within one stamp becomes
                                    // ustawienia-profilu-<stamp>-2.json.
                                    if (copy_ec == std::errc::file_exists) return false;
                                    return std::unexpected(system_error(candidate, copy_ec));
                                  });
  if (!copied) return fail(fmt::format("Nie można utworzyć {}", tried.string()), copied.error());
  return std::optional<fs::path>(std::move(*copied));
}

Status backup_launcher_config(AppState& state) {
  auto copied = backup_launcher_config(state.paths, text::stamp_now());
  if (!copied) return std::unexpected(copied.error());
  return {};
}

Status reset_profile_settings(AppState& state, std::string_view profile_id, std::uint32_t memory_mb) {
  return change_config(state, [&](LauncherConfig& config) -> Status {
    auto profile = std::find_if(config.profiles.begin(), config.profiles.end(),
                                [&](const GameProfile& p) { return p.id == profile_id; });
    // An unknown id fails the whole change.
    if (profile == config.profiles.end()) return fail("Nie znaleziono profilu podczas resetu");
    profile->memory_override_mb.reset();
    profile->jvm_preset_override.reset();
    profile->custom_jvm_args.reset();
    // config.settings is the config-wide block, not a field of the found profile, so these resets
    // apply launcher-wide. memory_mb becomes the maximum and the minimum is fixed at 512.
    LauncherSettings& s = config.settings;
    s.automatic_memory = true;
    s.max_memory_mb = memory_mb;
    s.min_memory_mb = 512;
    s.jvm_preset = JvmPreset::Automatic;
    s.custom_jvm_args.clear();
    s.managed_java = true;
    s.custom_java_paths.clear();
    s.on_game_start = OnGameStart::Minimize;
    return {};
  });
}

}  // namespace orvane::launcher
