/*
 * Loads, checks and saves the per-profile Modrinth content manifest, and answers where a content
 * entry's file lives and whether it is still there. Loading reads the JSON strictly. It then
 * refuses a file written for another profile, for another Minecraft version or with a newer
 * schema, and checks each entry's id, file name and type. Saving replaces the whole file, writing
 * the same eight-key records in a fixed order.
 */
#include "mods/modrinth_content.hpp"

#include <sys/stat.h>

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/json_fields.hpp"
#include "core/json_strict.hpp"
#include "lib/profile_paths.hpp"
#include "mods/modrinth.hpp"
#include "mods/verified_download.hpp"

namespace orvane::mods {

namespace {

constexpr std::array<std::string_view, 4> kManifestKeys{"schemaVersion", "profileId", "minecraftVersion", "entries"};
constexpr std::array<std::string_view, 8> kRecordKeys{"projectId",     "slug",     "title",    "projectType",
                                                      "versionId",     "versionNumber", "fileName", "installedAt"};

// fields lists the members in kRecordKeys order, so index i reads key i; all eight keys are
// required strings.
Result<ModrinthContentRecord> read_record(const json::Value& v) {
  auto f = json::record_of(v, kRecordKeys, "struct ModrinthContentRecord");
  if (!f) return std::unexpected(std::move(f.error()));
  ModrinthContentRecord r;
  std::string* fields[] = {&r.project_id, &r.slug,           &r.title,     &r.project_type,
                           &r.version_id, &r.version_number, &r.file_name, &r.installed_at};
  for (std::size_t i = 0; i < kRecordKeys.size(); ++i) {
    ORVANE_TRY(f->required(i, *fields[i], json::as_string));
  }
  return r;
}

Result<ModrinthContentManifest> read_manifest(const json::Value& v) {
  auto f = json::record_of(v, kManifestKeys, "struct ModrinthContentManifest");
  if (!f) return std::unexpected(std::move(f.error()));
  ModrinthContentManifest m;
  ORVANE_TRY(f->required(0, m.schema_version, json::as_u32));
  ORVANE_TRY(f->required(1, m.profile_id, json::as_string));
  ORVANE_TRY(f->required(2, m.minecraft_version, json::as_string));
  ORVANE_TRY(f->required(3, m.entries, json::list_of<ModrinthContentRecord>(read_record)));
  return m;
}

// Uses lstat, so a symbolic link gives false even when it points to a regular file; a missing path
// gives false too.
bool regular_not_link(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Example: a profile folder P gives P/.orvane/modrinth-content.json; an error from profile_dir is
// returned unchanged.
Result<fs::path> modrinth_content_manifest_path(const fs::path& instances, std::string_view profile_id) {
  auto dir = profile_dir(instances, profile_id);
  if (!dir) return dir;
  return *dir / ".orvane" / "modrinth-content.json";
}

std::string write_modrinth_content_manifest(const ModrinthContentManifest& m) {
  // ordered_json keeps keys in insertion order, so the file's key order is the order written here.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["schemaVersion"] = m.schema_version;
  doc["profileId"] = m.profile_id;
  doc["minecraftVersion"] = m.minecraft_version;
  doc["entries"] = nlohmann::ordered_json::array();
  for (const auto& r : m.entries) doc["entries"].push_back(content_record_json(r));
  return json::pretty(doc);
}

nlohmann::ordered_json content_record_json(const ModrinthContentRecord& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["projectId"] = r.project_id;
  o["slug"] = r.slug;
  o["title"] = r.title;
  o["projectType"] = r.project_type;
  o["versionId"] = r.version_id;
  o["versionNumber"] = r.version_number;
  o["fileName"] = r.file_name;
  o["installedAt"] = r.installed_at;
  return o;
}

Result<ModrinthContentManifest> load_modrinth_content_manifest(const fs::path& instances, const GameProfile& profile) {
  auto path = modrinth_content_manifest_path(instances, profile.id);
  if (!path) return std::unexpected(std::move(path.error()));
  struct stat st {};
  // stat follows links, and any failure counts as absent. A missing file, or something that is not
  // a regular file, gives a fresh schema-1 manifest for the profile with no entries; this call
  // does not write it.
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return ModrinthContentManifest{1, profile.id, profile.minecraft_version, {}};
  }
  auto bytes = files::read_file(*path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto doc = json::parse(*bytes);
  Result<ModrinthContentManifest> m = doc ? read_manifest(*doc) : std::unexpected(doc.error());
  // A parse error and a shape error both end here, worded with the manifest path.
  if (!m) return fail(fmt::format("Uszkodzony manifest Modrinth {}", path->string()), m.error());
  // Schema versions 0 and 1 are accepted. Changing the profile's Minecraft version makes an
  // existing manifest fail to load until it is replaced.
  if (m->schema_version > 1 || m->profile_id != profile.id || m->minecraft_version != profile.minecraft_version) {
    return fail("Manifest Modrinth nie pasuje do wybranego profilu");
  }
  // Entries are checked after the header, and the first bad id or file name returns that check's
  // own error.
  for (const auto& r : m->entries) {
    if (auto s = validate_modrinth_id(r.project_id); !s) return std::unexpected(std::move(s.error()));
    if (auto s = validate_mod_file_name(r.file_name); !s) return std::unexpected(std::move(s.error()));
    if (r.project_type != "mod" && r.project_type != "shader") {
      return fail("Manifest Modrinth zawiera nieprawidłowy typ projektu");
    }
  }
  return m;
}

Status save_modrinth_content_manifest(const fs::path& instances, const ModrinthContentManifest& manifest) {
  auto path = modrinth_content_manifest_path(instances, manifest.profile_id);
  if (!path) return std::unexpected(std::move(path.error()));
  // The .orvane folder is created first, since a fresh manifest may never have been saved.
  if (auto s = create_folders(path->parent_path()); !s) return s;
  return write_file_replacing(*path, write_modrinth_content_manifest(manifest));
}

Result<fs::path> content_target_dir(const fs::path& instances, std::string_view profile_id, std::string_view type) {
  auto game = profile_game_dir(instances, profile_id);
  if (!game) return game;
  // Any type but "shader" maps to mods, unknown types included.
  return *game / (type == "shader" ? "shaderpacks" : "mods");
}

bool content_file_present(const fs::path& instances, std::string_view profile_id, const ModrinthContentRecord& r) {
  auto dir = content_target_dir(instances, profile_id, r.project_type);
  if (!dir) return false;
  // The entry's own folder is tried first; a shader is looked for only in shaderpacks.
  if (regular_not_link(*dir / fs::path(r.file_name))) return true;
  if (r.project_type != "mod") return false;
  auto game = profile_game_dir(instances, profile_id);
  // A disabled mod kept in mods-disabled still counts as present.
  return game && regular_not_link(*game / "mods-disabled" / fs::path(r.file_name));
}

}  // namespace orvane::mods
