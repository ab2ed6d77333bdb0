/*
 * Builds a deterministic synthetic download tree for the benchmark and can write it to disk.
 * generate_tree fills two structures: Tree.resources maps host plus path to shared bytes and a
 * content type, and Tree.payload lists every file an install must fetch, with its SHA-1, size and
 * install path. A resource's payload_index is its entry's position in payload. Jars are
 * single-entry stored zips and every other file is seeded random bytes. Metadata is built after
 * the files it describes so it can carry their hashes and sizes: payloads first, then the asset
 * index, the version JSON, the manifests and the loader documents.
 */
#include "tree.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"

namespace bench {
namespace {

using ojson = nlohmann::ordered_json;

// Host names the tree is served under; each resource key is one of these followed by a path that
// begins with '/'.
constexpr const char* kMetaHost = "piston-meta.mojang.com";
constexpr const char* kOldMetaHost = "launchermeta.mojang.com";
constexpr const char* kDataHost = "piston-data.mojang.com";
constexpr const char* kLibrariesHost = "libraries.minecraft.net";
constexpr const char* kResourcesHost = "resources.download.minecraft.net";
constexpr const char* kFabricMetaHost = "meta.fabricmc.net";
constexpr const char* kFabricMavenHost = "maven.fabricmc.net";
// Every time field uses this one value, so the JSON, and therefore its SHA-1, comes out the same
// on every run.
constexpr const char* kTime = "2024-08-08T12:24:45+00:00";

// splitmix64: fast, deterministic, good enough for incompressible filler.
struct Rng {
  // Each next() adds a fixed step to state before mixing it, so a given seed always yields the
  // same stream.
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
};

// Fills eight bytes per generator step and takes the leading part of one more step for the tail;
// for size 13, one full word goes to bytes 0–7 and five bytes of the next word go to 8–12.
std::string random_bytes(std::uint64_t size, std::uint64_t seed) {
  Rng rng{seed};
  std::string out(size, '\0');
  std::uint64_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t v = rng.next();
    std::memcpy(out.data() + i, &v, 8);
  }
  if (i < size) {
    std::uint64_t v = rng.next();
    std::memcpy(out.data() + i, &v, size - i);
  }
  return out;
}

// Little-endian writers, as the zip headers need: put16 writes the low byte first, and put32
// writes the low 16 bits and then the high 16 bits.
void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// Turns a coordinate into its repository path, with dots in the group becoming folders:
// "org.orvane.bench:lib-003:1.3.0" gives "org/orvane/bench/lib-003/1.3.0/lib-003-1.3.0.jar".
std::string maven_path(const std::string& coordinate) {
  // group:artifact:version
  auto a = coordinate.find(':');
  auto b = coordinate.find(':', a + 1);
  std::string group = coordinate.substr(0, a);
  std::string artifact = coordinate.substr(a + 1, b - a - 1);
  std::string version = coordinate.substr(b + 1);
  std::replace(group.begin(), group.end(), '.', '/');
  return fmt::format("{}/{}/{}/{}-{}.jar", group, artifact, version, artifact, version);
}

// Because path begins with '/', the key reads "host/a/b". find uses it as the lookup key, and
// write_tree uses it as a relative file path.
std::string key_of(const std::string& host, const std::string& path) { return host + path; }

}  // namespace

// "?" is reached only for a value other than the five listed.
const char* kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::client: return "client";
    case FileKind::library: return "library";
    case FileKind::asset_index: return "asset-index";
    case FileKind::asset: return "asset";
    case FileKind::loader_library: return "loader-library";
  }
  return "?";
}

// Built on first use and then returned by reference on every call.
const std::vector<std::string>& tree_hosts() {
  static const std::vector<std::string> hosts = {kMetaHost,      kOldMetaHost,     kDataHost,
                                                 kLibrariesHost, kResourcesHost,   kFabricMetaHost,
                                                 kFabricMavenHost};
  return hosts;
}

std::uint64_t Tree::payload_bytes() const {
  std::uint64_t sum = 0;
  for (const auto& f : payload) sum += f.size;
  return sum;
}

// Matches the exact host and path strings with no normalising of its own. A miss returns null; a
// hit points into resources.
const Resource* Tree::find(const std::string& host, const std::string& path) const {
  auto it = resources.find(key_of(host, path));
  return it == resources.end() ? nullptr : &it->second;
}

// Builds a zip holding a single uncompressed entry, sized to come out at exactly `total` bytes.
// The fixed header sizes plus the name written twice are subtracted from `total`. For the
// 36-character client class name, the overhead is 30 + 46 + 22 + 72 = 170, so a total of 1000
// leaves 830 bytes of data.
std::string stored_zip(const std::string& entry_name, std::uint64_t total, std::uint64_t seed) {
  const std::uint64_t overhead = 30 + 46 + 22 + 2 * entry_name.size();
  // When total is no larger than the overhead, the data is empty and the archive comes out larger
  // than asked.
  const std::uint64_t data_size = total > overhead ? total - overhead : 0;
  const std::string data = random_bytes(data_size, seed);
  // A single CRC over the raw data goes into both the local and the central header.
  const auto crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  const auto size32 = static_cast<std::uint32_t>(data.size());
  const auto name_len = static_cast<std::uint32_t>(entry_name.size());

  std::string out;
  out.reserve(data.size() + overhead);
  // Local header, then the name and the raw data. Method 0 (stored) means the compressed and
  // uncompressed sizes written below are equal.
  put32(out, 0x04034b50);
  put16(out, 20);      // version needed
  put16(out, 0);       // flags
  put16(out, 0);       // stored
  put16(out, 0);       // time
  put16(out, 0x21);    // date: 1980-01-01
  put32(out, crc);
  put32(out, size32);
  put32(out, size32);
  put16(out, name_len);
  put16(out, 0);
  out += entry_name;
  out += data;

  // The central directory starts right after the data; the end record points back at this offset.
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  put32(out, 0x02014b50);
  put16(out, 20);
  put16(out, 20);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0x21);
  put32(out, crc);
  put32(out, size32);
  put32(out, size32);
  put16(out, name_len);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put32(out, 0);
  // Zero because the only local header starts at byte 0.
  put32(out, 0);  // local header offset
  out += entry_name;
  const auto central_size = static_cast<std::uint32_t>(out.size() - central_offset);

  // End record: one entry on this disk and one in total, then the central directory's size and
  // offset.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  put32(out, central_size);
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

// The seed is incremented before each random file, so every file gets its own stream, and the same
// options always give the same bytes and hashes.
Tree generate_tree(const TreeOptions& o) {
  Tree tree;
  tree.options = o;
  std::uint64_t seed = o.seed;

  // A repeated key replaces the earlier resource. A payload_index of -1 marks a resource that is
  // not a payload file.
  auto add_resource = [&](const std::string& host, const std::string& path, std::string bytes,
                          std::string content_type, int payload_index = -1) {
    Resource r;
    r.bytes = std::make_shared<const std::string>(std::move(bytes));
    r.content_type = std::move(content_type);
    r.payload_index = payload_index;
    tree.resources[key_of(host, path)] = std::move(r);
  };
  // The returned reference stays valid only until the next push_back into payload, so callers read
  // from it right away.
  auto add_payload = [&](FileKind kind, const std::string& host, const std::string& path,
                         const std::string& name, std::string bytes, const std::string& install_path,
                         const char* content_type) -> const PayloadFile& {
    PayloadFile f;
    f.kind = kind;
    f.host = host;
    f.path = path;
    f.name = name;
    f.sha1 = orvane::files::sha1_hex(bytes);
    f.size = bytes.size();
    f.install_path = install_path;
    tree.payload.push_back(f);
    // The index is this entry's position in payload; the server uses it to count and corrupt
    // requests for this file.
    add_resource(host, path, std::move(bytes), content_type, static_cast<int>(tree.payload.size() - 1));
    return tree.payload.back();
  };

  const std::string& id = o.version_id;

  // Client jar.
  std::string client = stored_zip("net/minecraft/client/main/Main.class", o.client_bytes, ++seed);
  const std::string client_sha1 = orvane::files::sha1_hex(client);
  const std::string client_path = fmt::format("/v1/objects/{}/client.jar", client_sha1);
  add_payload(FileKind::client, kDataHost, client_path, id, std::move(client),
              fmt::format("versions/{}/{}.jar", id, id), "application/java-archive");
  // Copied, because later push_backs may move the vector's elements and leave a reference
  // dangling.
  const PayloadFile client_file = tree.payload.back();

  // Libraries.
  ojson libraries = ojson::array();
  for (int i = 0; i < o.library_count; ++i) {
    // The minor version cycles through 0–6; i = 12 gives "org.orvane.bench:lib-012:1.5.0".
    const std::string coordinate = fmt::format("org.orvane.bench:lib-{:03}:1.{}.0", i, i % 7);
    const std::string path = maven_path(coordinate);
    std::string bytes = stored_zip(fmt::format("org/orvane/bench/Lib{:03}.class", i), o.library_bytes, ++seed);
    const auto& f = add_payload(FileKind::library, kLibrariesHost, "/" + path, coordinate, std::move(bytes),
                                "libraries/" + path, "application/java-archive");
    ojson artifact;
    artifact["path"] = path;
    artifact["sha1"] = f.sha1;
    artifact["size"] = f.size;
    // path has no leading slash, so a single slash follows the host here, while the resource key
    // uses "/" + path.
    artifact["url"] = fmt::format("https://{}/{}", kLibrariesHost, path);
    ojson lib;
    lib["downloads"]["artifact"] = artifact;
    lib["name"] = coordinate;
    libraries.push_back(lib);
  }

  // Asset objects, then their index.
  nlohmann::json objects = nlohmann::json::object();  // sorted keys, as Mojang writes the index
  std::uint64_t total_size = 0;
  for (int i = 0; i < o.asset_count; ++i) {
    // Names spread over 50 folders; i = 123 gives "minecraft/sounds/bench/g23/o00123.ogg".
    const std::string name = fmt::format("minecraft/sounds/bench/g{:02}/o{:05}.ogg", i % 50, i);
    std::string bytes = random_bytes(o.asset_bytes, ++seed);
    const std::string hash = orvane::files::sha1_hex(bytes);
    // Objects are served and installed under the first two hex characters of their hash.
    const std::string prefix = hash.substr(0, 2);
    add_payload(FileKind::asset, kResourcesHost, fmt::format("/{}/{}", prefix, hash), name, std::move(bytes),
                fmt::format("assets/objects/{}/{}", prefix, hash), "application/octet-stream");
    objects[name] = {{"hash", hash}, {"size", o.asset_bytes}};
    total_size += o.asset_bytes;
  }
  nlohmann::json index_doc;
  index_doc["objects"] = std::move(objects);
  // The compact dump is hashed and is also what gets served, so the sha1 and size in the version
  // JSON match the downloaded bytes.
  std::string index_text = index_doc.dump();
  const std::string index_sha1 = orvane::files::sha1_hex(index_text);
  const std::uint64_t index_size = index_text.size();
  add_payload(FileKind::asset_index, kMetaHost, fmt::format("/v1/packages/{}/{}.json", index_sha1, o.asset_index_id),
              o.asset_index_id, std::move(index_text), fmt::format("assets/indexes/{}.json", o.asset_index_id),
              "application/json");

  // Version JSON.
  ojson version;
  version["arguments"]["game"] = {"--username",    "${auth_player_name}", "--version",     "${version_name}",
                                  "--gameDir",     "${game_directory}",   "--assetsDir",   "${assets_root}",
                                  "--assetIndex",  "${assets_index_name}", "--uuid",       "${auth_uuid}",
                                  "--accessToken", "${auth_access_token}", "--clientId",   "${clientid}",
                                  "--xuid",        "${auth_xuid}",        "--userType",    "${user_type}",
                                  "--versionType", "${version_type}"};
  version["arguments"]["jvm"] = {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"};
  version["assetIndex"] = {{"id", o.asset_index_id},
                           {"sha1", index_sha1},
                           {"size", index_size},
                           {"totalSize", total_size},
                           {"url", fmt::format("https://{}/v1/packages/{}/{}.json", kMetaHost, index_sha1,
                                               o.asset_index_id)}};
  version["assets"] = o.asset_index_id;
  version["complianceLevel"] = 1;
  version["downloads"]["client"] = {{"sha1", client_file.sha1},
                                    {"size", client_file.size},
                                    {"url", fmt::format("https://{}{}", kDataHost, client_file.path)}};
  version["id"] = id;
  version["javaVersion"] = {{"component", "java-runtime-delta"}, {"majorVersion", 21}};
  version["libraries"] = libraries;
  version["mainClass"] = "net.minecraft.client.main.Main";
  version["minimumLauncherVersion"] = 21;
  version["releaseTime"] = kTime;
  version["time"] = kTime;
  version["type"] = "release";
  // Hashed as written with two-space indents. The manifests carry this hash, and the version JSON
  // is added as a plain resource rather than a payload file.
  const std::string version_text = version.dump(2);
  const std::string version_sha1 = orvane::files::sha1_hex(version_text);
  const std::string version_path = fmt::format("/v1/packages/{}/{}.json", version_sha1, id);
  add_resource(kMetaHost, version_path, version_text, "application/json");

  // Version manifests (v2 and the older form), under both metadata host names.
  ojson entry = {{"id", id},
                 {"type", "release"},
                 {"url", fmt::format("https://{}{}", kMetaHost, version_path)},
                 {"time", kTime},
                 {"releaseTime", kTime}};
  // Only the v2 entry carries the version's sha1 and compliance level; the older manifest lists
  // just the base fields.
  ojson entry_v2 = entry;
  entry_v2["sha1"] = version_sha1;
  entry_v2["complianceLevel"] = 1;
  ojson manifest_v2 = {{"latest", {{"release", id}, {"snapshot", id}}}, {"versions", ojson::array({entry_v2})}};
  ojson manifest_v1 = {{"latest", {{"release", id}, {"snapshot", id}}}, {"versions", ojson::array({entry})}};
  // Each manifest is served under both metadata hosts, which adds four resources.
  for (const char* host : {kMetaHost, kOldMetaHost}) {
    add_resource(host, "/mc/game/version_manifest_v2.json", manifest_v2.dump(2), "application/json");
    add_resource(host, "/mc/game/version_manifest.json", manifest_v1.dump(2), "application/json");
  }

  // Fabric: loader list, loader libraries, profile.
  const std::string& lv = o.loader_version;
  tree.fabric_id = fmt::format("fabric-loader-{}-{}", lv, id);
  std::vector<std::string> loader_names = {"org.ow2.asm:asm:9.7.1",
                                           "org.ow2.asm:asm-analysis:9.7.1",
                                           "org.ow2.asm:asm-commons:9.7.1",
                                           "org.ow2.asm:asm-tree:9.7.1",
                                           "org.ow2.asm:asm-util:9.7.1",
                                           "net.fabricmc:sponge-mixin:0.15.4+mixin.0.8.7",
                                           "net.fabricmc:intermediary:" + id,
                                           "net.fabricmc:fabric-loader:" + lv};
  // Keeps the last names so the loader stays last: a count of 3 keeps sponge-mixin, intermediary
  // and fabric-loader, and a count of zero or below keeps none.
  if (o.loader_library_count < static_cast<int>(loader_names.size())) {
    // Keep the loader itself last, as Fabric does.
    std::vector<std::string> kept(loader_names.end() - std::max(o.loader_library_count, 0), loader_names.end());
    loader_names = kept;
  }
  // Fills up to the count by inserting extras just before the loader: a count of 10 adds extra-08
  // and extra-09.
  for (int i = static_cast<int>(loader_names.size()); i < o.loader_library_count; ++i) {
    loader_names.insert(loader_names.end() - 1, fmt::format("net.fabricmc.bench:extra-{:02}:1.0.0", i));
  }
  ojson loader_libraries = ojson::array();
  for (const auto& coordinate : loader_names) {
    const std::string path = maven_path(coordinate);
    // The entry name takes the text after the first colon, so "org.ow2.asm:asm:9.7.1" becomes
    // "fabric/asm:9.7.1.class".
    std::string bytes = stored_zip("fabric/" + coordinate.substr(coordinate.find(':') + 1) + ".class",
                                   o.loader_library_bytes, ++seed);
    const auto& f = add_payload(FileKind::loader_library, kFabricMavenHost, "/" + path, coordinate,
                                std::move(bytes), "libraries/" + path, "application/java-archive");
    // Only the repository root is given as url; the file's path follows from its name through
    // maven_path, which matches where it is served.
    loader_libraries.push_back({{"name", coordinate},
                                {"url", fmt::format("https://{}/", kFabricMavenHost)},
                                {"sha1", f.sha1},
                                {"size", f.size}});
  }
  ojson profile;
  profile["id"] = tree.fabric_id;
  profile["inheritsFrom"] = id;
  profile["releaseTime"] = kTime;
  profile["time"] = kTime;
  profile["type"] = "release";
  profile["mainClass"] = "net.fabricmc.loader.impl.launch.knot.KnotClient";
  profile["arguments"] = {{"game", ojson::array()},
                          {"jvm", ojson::array({"-DFabricMcEmu= net.minecraft.client.main.Main "})}};
  profile["libraries"] = loader_libraries;
  // This address lies below the loader list's address, which is why write_tree stores the list in
  // a folder.
  add_resource(kFabricMetaHost, fmt::format("/v2/versions/loader/{}/{}/profile/json", id, lv), profile.dump(),
               "application/json");
  // An unstable build listed first, as the real list often has.
  ojson loaders = ojson::array();
  // The first entry is an unstable build, so a client that takes the first entry without checking
  // "stable" gets the beta version.
  loaders.push_back({{"separator", "."},
                     {"build", 10},
                     {"maven", fmt::format("net.fabricmc:fabric-loader:{}-beta.1", lv)},
                     {"version", lv + "-beta.1"},
                     {"stable", false}});
  loaders.push_back({{"separator", "."},
                     {"build", 9},
                     {"maven", "net.fabricmc:fabric-loader:" + lv},
                     {"version", lv},
                     {"stable", true}});
  add_resource(kFabricMetaHost, "/v2/versions/loader", loaders.dump(2), "application/json");
  return tree;
}

// Mirrors every resource to dir/host/path, then writes files.tsv listing the payload files in
// payload order.
orvane::Status write_tree(const Tree& tree, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& [key, resource] : tree.resources) {
    // A document whose address is also a folder of other documents (the loader list) is
    // written inside that folder.
    auto next = tree.resources.upper_bound(key);
    const bool is_folder = next != tree.resources.end() && next->first.starts_with(key + "/");
    const fs::path target = is_folder ? dir / key / "_index" : dir / key;
    // create_directories does not set ec when the folders already exist.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return orvane::fail(fmt::format("cannot create {}: {}", target.parent_path().string(), ec.message()));
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(resource.bytes->data(), static_cast<std::streamsize>(resource.bytes->size()));
    // A failed open or a short write leaves the stream failed and stops the whole write.
    if (!out) return orvane::fail(fmt::format("cannot write {}", target.string()));
  }
  std::ofstream list(dir / "files.tsv", std::ios::trunc);
  list << "kind\tsha1\tsize\turl\tinstall_path\n";
  for (const auto& f : tree.payload) {
    list << kind_name(f.kind) << '\t' << f.sha1 << '\t' << f.size << "\thttps://" << f.host << f.path << '\t'
         << f.install_path << '\n';
  }
  // This single check covers both the open and every row, since a stream stays failed once an
  // operation fails.
  if (!list) return orvane::fail("cannot write files.tsv");
  return {};
}

}  // namespace bench
