#pragma once
// A synthetic version tree: every document and file an install of one Minecraft version with
// the Fabric loader needs, under the production host names, with real SHA-1s.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace bench {

struct TreeOptions {
  std::string version_id = "1.21.1";
  std::string asset_index_id = "17";
  std::string loader_version = "0.16.9";
  std::uint64_t client_bytes = 8ull * 1024 * 1024;
  int library_count = 50;
  std::uint64_t library_bytes = 100 * 1024;
  int asset_count = 3000;
  std::uint64_t asset_bytes = 2 * 1024;
  int loader_library_count = 8;
  std::uint64_t loader_library_bytes = 100 * 1024;
  std::uint64_t seed = 20240917;
};

enum class FileKind { client, library, asset_index, asset, loader_library };
const char* kind_name(FileKind kind);

// One file an install must leave on disk (documents that installers rewrite, like version
// JSONs, are not among them).
struct PayloadFile {
  FileKind kind = FileKind::asset;
  std::string host;
  std::string path;          // server path, "/" first
  std::string name;          // library coordinate, asset name, version id, index id
  std::string sha1;
  std::uint64_t size = 0;
  std::string install_path;  // relative path in the usual game-folder layout
};

struct Resource {
  std::shared_ptr<const std::string> bytes;
  std::string content_type;
  int payload_index = -1;  // index into Tree::payload, -1 for metadata documents
};

struct Tree {
  TreeOptions options;
  std::string fabric_id;  // id of the loader profile
  std::map<std::string, Resource> resources;  // key: host + path
  std::vector<PayloadFile> payload;

  std::uint64_t payload_bytes() const;
  const Resource* find(const std::string& host, const std::string& path) const;
};

// Host names the tree is served under.
const std::vector<std::string>& tree_hosts();

Tree generate_tree(const TreeOptions& options);

// Writes every resource to dir/<host>/<path> and dir/files.tsv (kind, sha1, size, host+path,
// install path).
orvane::Status write_tree(const Tree& tree, const std::filesystem::path& dir);

// A ZIP archive holding one stored entry, `total` bytes long when that is above the archive's
// own overhead (jar-shaped files for libraries and the client).
std::string stored_zip(const std::string& entry_name, std::uint64_t total, std::uint64_t seed);

}  // namespace bench
