#pragma once
// The per-profile record of the managed performance pack: .orvane/managed-mods.json.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orvane::mods {

namespace fs = std::filesystem;

// One file that the launcher put into a profile's game folder on its own account.
struct ManagedModRecord {
  std::string slug;
  std::string name;  // display name, used in messages
  std::string project_id;
  std::string version_id;
  std::string version_number;
  std::string file_name;
  std::string download_url;
  std::string sha1;
  std::optional<std::string> sha512;
  std::uint64_t size = 0;
  bool required = false;
  bool enabled = false;  // true: lives in mods, false: in mods-disabled

  bool operator==(const ManagedModRecord&) const = default;
};

struct ManagedModsManifest {
  std::uint32_t schema_version = 3;
  std::string profile_id;
  std::string minecraft_version;
  std::string generated_at;
  std::vector<ManagedModRecord> entries;

  bool operator==(const ManagedModsManifest&) const = default;
};

inline constexpr std::uint32_t kManagedSchemaVersion = 3;

// B/P/.orvane/managed-mods.json and B/P/game/mods, after the profile id rule; nothing is touched.
Result<fs::path> managed_mods_manifest_path(const fs::path& profiles, std::string_view profile_id);
Result<fs::path> profile_mods_dir(const fs::path& profiles, std::string_view profile_id);
// B/P/game/mods-disabled.
Result<fs::path> profile_disabled_mods_dir(const fs::path& profiles, std::string_view profile_id);

// The record text: two-space indentation, keys in their fixed order, sha512 always written.
std::string write_managed_mods_manifest(const ManagedModsManifest& manifest);
// Parses and checks a record text; `path` names the file in messages, `profile_id` is the owner.
Result<ManagedModsManifest> read_managed_mods_manifest(std::string_view text, const fs::path& path,
                                                       std::string_view profile_id);

// None when there is no file.
Result<std::optional<ManagedModsManifest>> load_managed_mods_manifest(const fs::path& profiles,
                                                                      std::string_view profile_id);
Status save_managed_mods_manifest(const fs::path& profiles, const ManagedModsManifest& manifest);

}  // namespace orvane::mods
