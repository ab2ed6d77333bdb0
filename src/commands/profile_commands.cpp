/*
 * Creates, deletes and selects profiles and selects the active account, validating ids and names
 * before any change. Every change to the profile list goes through change_config. Checks that must
 * agree with the saved list, such as a duplicate or unknown id, run inside its callback. Deleting
 * moves the profile folder to a stamped backup before removing the entry, and tries to move it
 * back if the entry cannot be removed.
 */
#include "commands/profile_commands.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/text.hpp"
#include "lib/config_store.hpp"
#include "lib/hardware.hpp"
#include "lib/profile_paths.hpp"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNameRule = "Nazwa profilu musi mieć od 1 do 64 znaków";

}  // namespace

// Validity is checked before trimming. Length counts Unicode scalars, not bytes: "Łódź" is 7 bytes
// but 4 scalars. A name made only of spaces trims to empty and is refused.
Result<std::string> normalize_profile_name(std::string_view raw) {
  if (!text::is_valid_utf8(raw)) return fail(std::string(kNameRule));
  std::string name = text::trim(raw);
  const auto n = text::count_scalars(name);
  if (n < 1 || n > 64 || text::has_control_character(name)) return fail(std::string(kNameRule));
  return name;
}

// With id "abc" and stamp S this gives backups_dir/usuniety-abc-S, so two deletions of one id with
// the same stamp aim at the same path.
fs::path deleted_profile_backup_path(const fs::path& backups_dir, std::string_view id, std::string_view utc_stamp) {
  return backups_dir / fmt::format("usuniety-{}-{}", id, utc_stamp);
}

CommandResult create_profile(AppState& state, const ProfileDto& arg) {
  if (auto st = validate_profile_id(arg.id); !st) return std::unexpected(st.error());
  // Only the one supported version is accepted; the stored profile then takes its version from the
  // constant, not from arg.
  if (arg.minecraft_version != kSupportedProfileVersion)
    return fail("Ta wersja Minecraft nie jest obsługiwana przez ten profil");
  auto name = normalize_profile_name(arg.name);
  if (!name) return std::unexpected(name.error());

  GameProfile profile;
  profile.id = arg.id;
  profile.name = std::move(*name);
  profile.minecraft_version = std::string(kSupportedProfileVersion);
  profile.loader = ProfileLoader::Fabric;
  profile.performance_pack = PerformancePack::Sodium;
  profile.installed = false;
  profile.required_java_major = 21;

  // The duplicate check runs on the config being changed, so a profile added since any earlier
  // read is still caught.
  Status saved = change_config(state, [&](LauncherConfig& c) -> Status {
    bool taken = std::any_of(c.profiles.begin(), c.profiles.end(), [&](const GameProfile& p) { return p.id == profile.id; });
    if (taken) return fail("Profil o tym identyfikatorze już istnieje");
    c.profiles.push_back(profile);
    return {};
  });
  if (!saved) return std::unexpected(saved.error());

  // The answer is built from the local copy, with installed false and the memory the hardware
  // probe recommends.
  const auto hardware = probe_hardware();
  return write_profile_dto(profile_to_dto(profile, false, 0, state.paths.instances_dir, hardware.recommended_memory_mb));
}

CommandResult delete_profile(AppState& state, const std::string& profile_id) {
  if (auto st = validate_profile_id(profile_id); !st) return std::unexpected(st.error());
  // Existence and the last-profile rule are checked on a snapshot, while the removal itself
  // happens later in remove_profile_entry.
  const LauncherConfig snapshot = snapshot_config(state);
  const bool known = std::any_of(snapshot.profiles.begin(), snapshot.profiles.end(),
                                 [&](const GameProfile& p) { return p.id == profile_id; });
  if (!known) return fail("Nie znaleziono wybranego profilu");
  if (snapshot.profiles.size() == 1) return fail("Nie można usunąć ostatniego profilu");

  auto dir = profile_dir(state.paths.instances_dir, profile_id);
  if (!dir) return std::unexpected(dir.error());

  std::optional<fs::path> moved_to;
  std::error_code ec;
  // An error from exists counts as no folder, so only the entry is removed.
  if (fs::exists(*dir, ec)) {
    const auto stamp = text::format_time(text::Clock::now(), text::kStampPattern, text::Zone::utc);
    fs::path dest = deleted_profile_backup_path(state.paths.backups_dir, profile_id, stamp);
    // Never onto an earlier backup: a second deletion within the same second is refused.
    if (auto moved = files::rename_noreplace(*dir, dest); !moved)
      return fail(fmt::format("Nie można bezpiecznie przenieść profilu do {}", dest.string()), moved.error());
    moved_to = std::move(dest);
  }

  if (auto removed = remove_profile_entry(state, profile_id); !removed) {
    // The entry stays, so its folder goes back where the profile expects it.
    if (moved_to) (void)files::rename_noreplace(*moved_to, *dir);
    return std::unexpected(removed.error());
  }
  return Json(nullptr);
}

CommandResult set_active_profile(AppState& state, const std::string& profile_id) {
  // An id that is not in the list is refused, so an active id set here names a stored profile.
  Status st = change_config(state, [&](LauncherConfig& c) -> Status {
    bool known = std::any_of(c.profiles.begin(), c.profiles.end(), [&](const GameProfile& p) { return p.id == profile_id; });
    if (!known) return fail("Nie znaleziono wybranego profilu");
    c.active_profile_id = profile_id;
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return Json(nullptr);
}

CommandResult set_active_account(AppState& state, const std::string& account_id) {
  // Validation and storing are left to select_active_account.
  if (auto st = select_active_account(state, account_id); !st) return std::unexpected(st.error());
  return Json(nullptr);
}

}  // namespace orvane
