/*
 * Locates, reads, checks and writes a profile's managed-mods.json record. Loading goes from the
 * path through a stat and a file read to a JSON parse, then a field-by-field decode into
 * ManagedModsManifest, then the schema, owner and per-record checks. Saving creates the .orvane
 * folder and replaces the whole file with freshly serialised text. The key arrays and the index
 * numbers in the readers must stay in step, because index i in a reader always means the i-th key
 * of its array.
 */
#include "mods/managed_record.hpp"

#include <sys/stat.h>

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/json_fields.hpp"
#include "core/json_strict.hpp"
#include "lib/profile_paths.hpp"
#include "mods/verified_download.hpp"

namespace orvane::mods {

namespace {

// The readers refer to these keys by position, so reordering this array changes which field each
// index reads. The writer emits the same names in the same order.
constexpr std::array<std::string_view, 5> kManifestKeys{"schemaVersion", "profileId", "minecraftVersion",
                                                        "generatedAt", "entries"};
// Position 8, sha512, is the only key read with `optional`, so a record may carry no SHA-512
// digest. The other eleven fields are all read with `required`.
constexpr std::array<std::string_view, 12> kRecordKeys{"slug",        "name",   "projectId", "versionId",
                                                       "versionNumber", "fileName", "downloadUrl", "sha1",
                                                       "sha512",      "size",   "required",  "enabled"};

// Each ORVANE_TRY returns early, so a record yields either a fully filled ManagedModRecord or the
// error of the first bad field in key order. `size` is decoded as an unsigned 64-bit value.
Result<ManagedModRecord> read_record(const json::Value& v) {
  auto f = json::record_of(v, kRecordKeys, "struct ManagedModRecord");
  if (!f) return std::unexpected(std::move(f.error()));
  ManagedModRecord r;
  ORVANE_TRY(f->required(0, r.slug, json::as_string));
  ORVANE_TRY(f->required(1, r.name, json::as_string));
  ORVANE_TRY(f->required(2, r.project_id, json::as_string));
  ORVANE_TRY(f->required(3, r.version_id, json::as_string));
  ORVANE_TRY(f->required(4, r.version_number, json::as_string));
  ORVANE_TRY(f->required(5, r.file_name, json::as_string));
  ORVANE_TRY(f->required(6, r.download_url, json::as_string));
  ORVANE_TRY(f->required(7, r.sha1, json::as_string));
  ORVANE_TRY(f->optional(8, r.sha512, json::as_string));
  ORVANE_TRY(f->required(9, r.size, json::as_u64));
  ORVANE_TRY(f->required(10, r.required, json::as_bool));
  ORVANE_TRY(f->required(11, r.enabled, json::as_bool));
  return r;
}

Result<ManagedModsManifest> read_manifest(const json::Value& v) {
  auto f = json::record_of(v, kManifestKeys, "struct ManagedModsManifest");
  if (!f) return std::unexpected(std::move(f.error()));
  ManagedModsManifest m;
  ORVANE_TRY(f->required(0, m.schema_version, json::as_u32));
  ORVANE_TRY(f->required(1, m.profile_id, json::as_string));
  ORVANE_TRY(f->required(2, m.minecraft_version, json::as_string));
  ORVANE_TRY(f->required(3, m.generated_at, json::as_string));
  // Every element of `entries` goes through read_record, so a single malformed record makes the
  // whole manifest fail to decode.
  ORVANE_TRY(f->required(4, m.entries, json::list_of<ManagedModRecord>(read_record)));
  return m;
}

nlohmann::ordered_json record_json(const ManagedModRecord& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["slug"] = r.slug;
  o["name"] = r.name;
  o["projectId"] = r.project_id;
  o["versionId"] = r.version_id;
  o["versionNumber"] = r.version_number;
  o["fileName"] = r.file_name;
  o["downloadUrl"] = r.download_url;
  o["sha1"] = r.sha1;
  // An absent digest is written as JSON null rather than dropped. The key is therefore present in
  // every written record.
  o["sha512"] = r.sha512 ? nlohmann::ordered_json(*r.sha512) : nlohmann::ordered_json(nullptr);
  o["size"] = r.size;
  o["required"] = r.required;
  o["enabled"] = r.enabled;
  return o;
}

}  // namespace

// An error from profile_dir is passed through unchanged. On success the record sits in the
// profile's hidden .orvane folder, beside the game folder rather than inside it.
Result<fs::path> managed_mods_manifest_path(const fs::path& profiles, std::string_view profile_id) {
  auto dir = profile_dir(profiles, profile_id);
  if (!dir) return dir;
  return *dir / ".orvane" / "managed-mods.json";
}

// mods and mods-disabled are sibling folders under the game folder. Switching a jar on or off
// moves it between the two.
Result<fs::path> profile_mods_dir(const fs::path& profiles, std::string_view profile_id) {
  auto dir = profile_game_dir(profiles, profile_id);
  if (!dir) return dir;
  return *dir / "mods";
}

Result<fs::path> profile_disabled_mods_dir(const fs::path& profiles, std::string_view profile_id) {
  auto dir = profile_game_dir(profiles, profile_id);
  if (!dir) return dir;
  return *dir / "mods-disabled";
}

// ordered_json keeps insertion order, so keys come out in the order assigned here, not sorted.
// Entries keep the vector's order.
std::string write_managed_mods_manifest(const ManagedModsManifest& m) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["schemaVersion"] = m.schema_version;
  doc["profileId"] = m.profile_id;
  doc["minecraftVersion"] = m.minecraft_version;
  doc["generatedAt"] = m.generated_at;
  doc["entries"] = nlohmann::ordered_json::array();
  for (const auto& r : m.entries) doc["entries"].push_back(record_json(r));
  return json::pretty(doc);
}

// The checks run in order: parse, shape, schema, owner, then each record. Parse and shape failures
// are both wrapped in one "corrupt manifest" message naming the path, with the cause attached.
// Only a schema above kManagedSchemaVersion is refused: schemaVersion 4 fails, while 2 or 3 loads.
// A manifest that names another profile fails the id check. The first record that fails validation
// ends the call with that record's own error.
Result<ManagedModsManifest> read_managed_mods_manifest(std::string_view text, const fs::path& path,
                                                       std::string_view profile_id) {
  auto corrupt = [&](Error cause) { return fail(fmt::format("Uszkodzony manifest {}", path.string()), cause); };
  auto doc = json::parse(text);
  if (!doc) return corrupt(doc.error());
  auto manifest = read_manifest(*doc);
  if (!manifest) return corrupt(manifest.error());
  if (manifest->schema_version > kManagedSchemaVersion) {
    return fail("Manifest modów pochodzi z nowszej wersji ORVANE Client");
  }
  if (manifest->profile_id != profile_id) return fail("Manifest modów ma nieprawidłowy identyfikator profilu");
  for (const auto& r : manifest->entries) {
    if (auto s = validate_managed_mod_record(r); !s) return std::unexpected(std::move(s.error()));
  }
  return manifest;
}

Result<std::optional<ManagedModsManifest>> load_managed_mods_manifest(const fs::path& profiles,
                                                                      std::string_view profile_id) {
  auto path = managed_mods_manifest_path(profiles, profile_id);
  if (!path) return std::unexpected(std::move(path.error()));
  struct stat st {};
  // Any stat failure, not only a missing file, yields an empty optional instead of an error.
  if (::stat(path->c_str(), &st) != 0) return std::optional<ManagedModsManifest>{};
  auto text = files::read_file(*path);
  // Once stat has succeeded, a failed read becomes an error that names the path.
  if (!text) return fail(fmt::format("Nie można odczytać {}", path->string()), text.error());
  auto manifest = read_managed_mods_manifest(*text, *path, profile_id);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return std::optional<ManagedModsManifest>(std::move(*manifest));
}

// The path comes from manifest.profile_id, so the file is saved under the profile the manifest
// names. The folders are created first because .orvane may not exist yet.
Status save_managed_mods_manifest(const fs::path& profiles, const ManagedModsManifest& manifest) {
  auto path = managed_mods_manifest_path(profiles, manifest.profile_id);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto s = create_folders(path->parent_path()); !s) return s;
  return write_file_replacing(*path, write_managed_mods_manifest(manifest));
}

}  // namespace orvane::mods
