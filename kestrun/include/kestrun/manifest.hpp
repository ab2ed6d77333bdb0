#pragma once
// The documents the library reads besides version JSON: Mojang's version manifest (two
// models), asset index files and the Fabric and Quilt loader lists. Read only; read by the
// same rules as version JSON.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_strict.hpp"
#include "core/result.hpp"

namespace kestrun {

struct VersionManifestEntry {
  std::string id;
  std::string url;
  bool operator==(const VersionManifestEntry&) const = default;
};

struct VersionManifest {
  std::vector<VersionManifestEntry> versions;
  bool operator==(const VersionManifest&) const = default;
};

struct AssetObject {
  std::string hash;
  std::int64_t size = 0;
  bool operator==(const AssetObject&) const = default;
};

struct AssetIndexJson {
  std::map<std::string, AssetObject> objects;
  bool operator==(const AssetIndexJson&) const = default;
};

struct FabricLoaderVersion {
  std::string separator;
  std::int32_t build = 0;
  std::string maven;
  std::string version;
  bool stable = false;
  bool operator==(const FabricLoaderVersion&) const = default;
};

struct QuiltLoaderVersion {
  std::string maven;
  std::string version;
  std::int32_t build = 0;
  std::string separator;
  std::optional<std::int64_t> file_size;
  std::map<std::string, std::string> hashes;
  bool operator==(const QuiltLoaderVersion&) const = default;
};

struct VersionListManifestJsonVersion {
  std::string id;
  std::string type;
  std::string url;
  std::string time;
  std::string release_time;
  std::string sha1;
  std::int32_t compliance_level = 0;
  bool operator==(const VersionListManifestJsonVersion&) const = default;
};

// The manifest as the launcher reads it when it resolves a version itself (every key required).
struct VersionListManifestJson {
  std::map<std::string, std::string> latest;
  std::vector<VersionListManifestJsonVersion> versions;
  bool operator==(const VersionListManifestJson&) const = default;
};

orvane::Result<VersionManifest> parse_version_manifest(std::string_view text);
orvane::Result<AssetIndexJson> parse_asset_index_json(std::string_view text);
// A JSON array of entries, as the metadata services answer.
orvane::Result<std::vector<FabricLoaderVersion>> parse_fabric_loader_versions(std::string_view text);
orvane::Result<std::vector<QuiltLoaderVersion>> parse_quilt_loader_versions(std::string_view text);
orvane::Result<VersionListManifestJson> parse_version_list_manifest(std::string_view text);
// The manifest's "versions" array alone; one faulty entry fails the whole list.
orvane::Result<std::vector<VersionListManifestJsonVersion>> deserialize_version_list_versions(
    const orvane::json::Value& versions);
orvane::Result<std::vector<VersionListManifestJsonVersion>> deserialize_version_list_versions(std::string_view text);

}  // namespace kestrun
