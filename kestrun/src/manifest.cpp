/*
 * Turns the JSON text of version manifests, asset indexes, Fabric and Quilt loader version lists
 * and the version list manifest into typed records. Each public function hands its text to
 * parse_with, which parses once and runs one private reader on the root value; readers of nested
 * objects and lists call each other through list_of and map_of. Every object reader follows the
 * same steps: fields() looks the object's keys up in the order of its static key array, then each
 * slot is read with required, optional or defaulted, and ORVANE_TRY_ASSIGN returns the first error
 * unchanged.
 */
#include "kestrun/manifest.hpp"

#include <array>

#include "json_read.hpp"

namespace kestrun {

using namespace model_read;

namespace {

R<VersionManifestEntry> read_manifest_entry(const Value& v) {
  static constexpr std::array<std::string_view, 2> keys{"id", "url"};
  // The slots in *f follow the order of keys, so (*f)[0] is "id" and (*f)[1] is "url"; reordering
  // the array without also changing the indexes below would swap the fields.
  auto f = fields(v, keys, {"struct VersionManifestEntry", "struct VersionManifestEntry with 2 elements", 2});
  // A value that fields() refuses fails here, before any single field is read.
  if (!f) return std::unexpected(std::move(f.error()));
  VersionManifestEntry e;
  // Unlike optional and defaulted, required also receives the whole object and the key name.
  ORVANE_TRY_ASSIGN(e.id, required(v, (*f)[0], "id", text));
  ORVANE_TRY_ASSIGN(e.url, required(v, (*f)[1], "url", text));
  return e;
}

R<VersionManifest> read_manifest(const Value& v) {
  static constexpr std::array<std::string_view, 1> keys{"versions"};
  auto f = fields(v, keys, {"struct VersionManifest", "struct VersionManifest with 1 element", 1});
  if (!f) return std::unexpected(std::move(f.error()));
  VersionManifest m;
  // The list reader runs read_manifest_entry on each element, and any error from it fails the
  // whole manifest through ORVANE_TRY_ASSIGN.
  ORVANE_TRY_ASSIGN(m.versions,
                     required(v, (*f)[0], "versions", [](const Value& l) { return list_of(l, read_manifest_entry); }));
  return m;
}

R<AssetObject> read_asset_object(const Value& v) {
  static constexpr std::array<std::string_view, 2> keys{"hash", "size"};
  auto f = fields(v, keys, {"struct AssetObject", "struct AssetObject with 2 elements", 2});
  if (!f) return std::unexpected(std::move(f.error()));
  AssetObject o;
  ORVANE_TRY_ASSIGN(o.hash, required(v, (*f)[0], "hash", text));
  // Sizes are held as 64-bit integers, so byte counts above 2^31 still fit.
  ORVANE_TRY_ASSIGN(o.size, required(v, (*f)[1], "size", i64));
  return o;
}

R<AssetIndexJson> read_asset_index_json(const Value& v) {
  static constexpr std::array<std::string_view, 1> keys{"objects"};
  // The last figure is 0 here, where most readers pass their key count, and "objects" is read with
  // defaulted instead of required.
  auto f = fields(v, keys, {"struct AssetIndexJson", "struct AssetIndexJson with 1 element", 0});
  if (!f) return std::unexpected(std::move(f.error()));
  AssetIndexJson a;
  ORVANE_TRY_ASSIGN(a.objects, defaulted((*f)[0], [](const Value& m) { return map_of(m, read_asset_object); }));
  return a;
}

R<FabricLoaderVersion> read_fabric(const Value& v) {
  static constexpr std::array<std::string_view, 5> keys{"separator", "build", "maven", "version", "stable"};
  auto f = fields(v, keys, {"struct FabricLoaderVersion", "struct FabricLoaderVersion with 5 elements", 5});
  if (!f) return std::unexpected(std::move(f.error()));
  FabricLoaderVersion e;
  ORVANE_TRY_ASSIGN(e.separator, required(v, (*f)[0], "separator", text));
  ORVANE_TRY_ASSIGN(e.build, required(v, (*f)[1], "build", i32));
  ORVANE_TRY_ASSIGN(e.maven, required(v, (*f)[2], "maven", text));
  ORVANE_TRY_ASSIGN(e.version, required(v, (*f)[3], "version", text));
  ORVANE_TRY_ASSIGN(e.stable, required(v, (*f)[4], "stable", boolean));
  return e;
}

R<QuiltLoaderVersion> read_quilt(const Value& v) {
  static constexpr std::array<std::string_view, 6> keys{"maven", "version", "build", "separator", "file_size", "hashes"};
  // Four keys are read with required; file_size goes through optional and hashes through defaulted
  // as a map of text, matching the figure 4 passed here.
  auto f = fields(v, keys, {"struct QuiltLoaderVersion", "struct QuiltLoaderVersion with 6 elements", 4});
  if (!f) return std::unexpected(std::move(f.error()));
  QuiltLoaderVersion e;
  ORVANE_TRY_ASSIGN(e.maven, required(v, (*f)[0], "maven", text));
  ORVANE_TRY_ASSIGN(e.version, required(v, (*f)[1], "version", text));
  ORVANE_TRY_ASSIGN(e.build, required(v, (*f)[2], "build", i32));
  ORVANE_TRY_ASSIGN(e.separator, required(v, (*f)[3], "separator", text));
  ORVANE_TRY_ASSIGN(e.file_size, optional((*f)[4], i64));
  ORVANE_TRY_ASSIGN(e.hashes, defaulted((*f)[5], [](const Value& m) { return map_of(m, text); }));
  return e;
}

R<VersionListManifestJsonVersion> read_list_version(const Value& v) {
  static constexpr std::array<std::string_view, 7> keys{"id", "type", "url", "time", "releaseTime", "sha1",
                                                        "complianceLevel"};
  auto f = fields(v, keys,
                  {"struct VersionListManifestJsonVersion", "struct VersionListManifestJsonVersion with 7 elements", 7});
  if (!f) return std::unexpected(std::move(f.error()));
  VersionListManifestJsonVersion e;
  ORVANE_TRY_ASSIGN(e.id, required(v, (*f)[0], "id", text));
  ORVANE_TRY_ASSIGN(e.type, required(v, (*f)[1], "type", text));
  ORVANE_TRY_ASSIGN(e.url, required(v, (*f)[2], "url", text));
  ORVANE_TRY_ASSIGN(e.time, required(v, (*f)[3], "time", text));
  ORVANE_TRY_ASSIGN(e.release_time, required(v, (*f)[4], "releaseTime", text));
  ORVANE_TRY_ASSIGN(e.sha1, required(v, (*f)[5], "sha1", text));
  ORVANE_TRY_ASSIGN(e.compliance_level, required(v, (*f)[6], "complianceLevel", i32));
  return e;
}

R<VersionListManifestJson> read_list_manifest(const Value& v) {
  static constexpr std::array<std::string_view, 2> keys{"latest", "versions"};
  auto f = fields(v, keys, {"struct VersionListManifestJson", "struct VersionListManifestJson with 2 elements", 2});
  if (!f) return std::unexpected(std::move(f.error()));
  VersionListManifestJson m;
  // "latest" is read as a map from each key to a text value.
  ORVANE_TRY_ASSIGN(m.latest, required(v, (*f)[0], "latest", [](const Value& x) { return map_of(x, text); }));
  ORVANE_TRY_ASSIGN(m.versions,
                     required(v, (*f)[1], "versions", [](const Value& l) { return list_of(l, read_list_version); }));
  return m;
}

// The return type is whatever the reader returns, so one helper serves object and list readers
// alike; a parse error is moved into that same result type before the reader ever runs.
template <class F>
auto parse_with(std::string_view text_in, F&& read) -> decltype(read(std::declval<const Value&>())) {
  auto doc = js::parse(text_in);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return read(*doc);
}

}  // namespace

orvane::Result<VersionManifest> parse_version_manifest(std::string_view t) { return parse_with(t, read_manifest); }

orvane::Result<AssetIndexJson> parse_asset_index_json(std::string_view t) {
  return parse_with(t, read_asset_index_json);
}

orvane::Result<std::vector<FabricLoaderVersion>> parse_fabric_loader_versions(std::string_view t) {
  // Fabric and Quilt documents are top-level arrays, so the reader is list_of over the per-entry
  // reader.
  return parse_with(t, [](const Value& v) { return list_of(v, read_fabric); });
}

orvane::Result<std::vector<QuiltLoaderVersion>> parse_quilt_loader_versions(std::string_view t) {
  return parse_with(t, [](const Value& v) { return list_of(v, read_quilt); });
}

orvane::Result<VersionListManifestJson> parse_version_list_manifest(std::string_view t) {
  return parse_with(t, read_list_manifest);
}

// Works on a versions array that is already parsed, so no text is parsed again.
orvane::Result<std::vector<VersionListManifestJsonVersion>> deserialize_version_list_versions(
    const orvane::json::Value& versions) {
  return list_of(versions, read_list_version);
}

orvane::Result<std::vector<VersionListManifestJsonVersion>> deserialize_version_list_versions(std::string_view t) {
  return parse_with(t, [](const Value& v) { return list_of(v, read_list_version); });
}

}  // namespace kestrun
