#pragma once
// The per-profile record of what the player installed from Modrinth: .orvane/modrinth-content.json.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "lib/config_model.hpp"

namespace orvane::mods {

namespace fs = std::filesystem;

struct ModrinthContentRecord {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string project_type;  // "mod" or "shader"
  std::string version_id;
  std::string version_number;
  std::string file_name;
  std::string installed_at;

  bool operator==(const ModrinthContentRecord&) const = default;
};

struct ModrinthContentManifest {
  std::uint32_t schema_version = 1;
  std::string profile_id;
  std::string minecraft_version;
  std::vector<ModrinthContentRecord> entries;

  bool operator==(const ModrinthContentManifest&) const = default;
};

Result<fs::path> modrinth_content_manifest_path(const fs::path& instances, std::string_view profile_id);
// An empty record of the profile when there is no file.
Result<ModrinthContentManifest> load_modrinth_content_manifest(const fs::path& instances, const GameProfile& profile);
Status save_modrinth_content_manifest(const fs::path& instances, const ModrinthContentManifest& manifest);
std::string write_modrinth_content_manifest(const ModrinthContentManifest& manifest);
// One record as the file and the install's answer write it (eight keys in order).
nlohmann::ordered_json content_record_json(const ModrinthContentRecord& record);

// game/shaderpacks for "shader", game/mods for anything else.
Result<fs::path> content_target_dir(const fs::path& instances, std::string_view profile_id, std::string_view type);
// The entry's file is a regular file (not a link) in its folder, or, for a mod, in mods-disabled.
bool content_file_present(const fs::path& instances, std::string_view profile_id, const ModrinthContentRecord& record);

}  // namespace orvane::mods
