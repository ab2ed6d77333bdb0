/*
 * Loads a version document by id from root/versions/<id>/<id>.json and follows its inheritsFrom
 * chain, reading each document with read_one and folding them into one VersionJson with
 * merge_version_json. Merging starts at the document that inherits from nothing and lays each
 * nearer one on top, so the requested version's values win. An id that comes up twice in the chain
 * stops loading with an error that names the path walked.
 */
#include "kestrun/version_loader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kestrun/paths.hpp"

namespace kestrun {

namespace fs = std::filesystem;

namespace {

// An id that is_plain_file_name refuses is rejected before it is joined into a path. A read or
// JSON failure comes back as an error, never as a partial document.
Result<VersionJson> read_one(const fs::path& root, const std::string& id) {
  if (!is_plain_file_name(id)) return fail(KestrunError::InvalidVersionId{id});
  fs::path file = root / "versions" / id / (id + ".json");
  std::string bytes;
  {
    // Whole file; a folder or an unreadable file is the system's error.
    std::FILE* f = std::fopen(file.c_str(), "rb");
    // errno from fopen becomes the returned error.
    if (f == nullptr) return fail(io_error(std::error_code(errno, std::system_category())));
    char buf[64 * 1024];
    for (;;) {
      std::size_t n = std::fread(buf, 1, sizeof buf, f);
      bytes.append(buf, n);
      if (n < sizeof buf) {
        if (std::ferror(f)) {
          // A short read means either end of file or a failure, and ferror tells them apart. EIO
          // is reported when errno was left at zero.
          int err = errno != 0 ? errno : EIO;
          std::fclose(f);
          return fail(io_error(std::error_code(err, std::system_category())));
        }
        break;
      }
    }
    std::fclose(f);
  }
  auto doc = parse_version_json(bytes);
  if (!doc) return fail(KestrunError::Json{std::move(doc.error())});
  return std::move(*doc);
}

template <class T>
void take_if(std::optional<T>& into, const std::optional<T>& child) {
  if (child) into = child;
}

}  // namespace

// Fields that child sets replace the parent's. Map entries replace the parent's by name. Libraries
// and argument lists are appended after the parent's.
VersionJson merge_version_json(VersionJson parent, const VersionJson& child) {
  VersionJson& m = parent;
  // Before `inheritsFrom` is overwritten: the far end's id names the client jar.
  if (child.jar) {
    m.jar = child.jar;
  } else if (!m.jar) {
    m.jar = child.inherits_from;
  }
  take_if(m.id, child.id);
  take_if(m.inherits_from, child.inherits_from);
  take_if(m.type, child.type);
  take_if(m.main_class, child.main_class);
  take_if(m.minimum_launcher_version, child.minimum_launcher_version);
  take_if(m.assets, child.assets);
  take_if(m.asset_index, child.asset_index);
  for (const auto& [name, info] : child.downloads) m.downloads.insert_or_assign(name, info);
  m.libraries.insert(m.libraries.end(), child.libraries.begin(), child.libraries.end());
  m.arguments.game.insert(m.arguments.game.end(), child.arguments.game.begin(), child.arguments.game.end());
  m.arguments.jvm.insert(m.arguments.jvm.end(), child.arguments.jvm.begin(), child.arguments.jvm.end());
  take_if(m.minecraft_arguments, child.minecraft_arguments);
  take_if(m.java_version, child.java_version);
  for (const auto& [name, config] : child.logging) m.logging.insert_or_assign(name, config);
  take_if(m.release_time, child.release_time);
  take_if(m.time, child.time);
  take_if(m.compliance_level, child.compliance_level);
  return parent;
}

Result<VersionJson> load_version_json(const fs::path& root, std::string_view id) {
  // The chain from the requested version to the far end; merged from the far end inwards.
  std::vector<std::string> seen;
  std::vector<VersionJson> chain;
  std::string next(id);
  for (;;) {
    // An id already walked means a cycle; for a→b→a the message reads "version inheritance cycle:
    // a -> b -> a".
    if (std::find(seen.begin(), seen.end(), next) != seen.end()) {
      std::string path;
      for (const auto& s : seen) path += s + " -> ";
      return fail(KestrunError::Other{fmt::format("version inheritance cycle: {}{}", path, next)});
    }
    auto doc = read_one(root, next);
    if (!doc) return fail(std::move(doc.error()));
    seen.push_back(next);
    std::optional<std::string> parent = doc->inherits_from;
    chain.push_back(std::move(*doc));
    if (!parent) break;
    next = *parent;
  }
  VersionJson merged = std::move(chain.back());
  // i is decremented in the test itself, so for three documents this merges chain[1] and then
  // chain[0]; a single document is returned unmerged.
  for (std::size_t i = chain.size() - 1; i-- > 0;) merged = merge_version_json(std::move(merged), chain[i]);
  return merged;
}

}  // namespace kestrun
