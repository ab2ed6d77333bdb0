/*
 * Builds the fixtures the install tests run against: scratch folders, corpus lookup, byte and path
 * helpers, a recorder of progress events, and generated jars. The serve_* functions read real
 * documents from the corpus or build them from scratch. They replace every downloadable file with
 * a generated jar or text and rewrite each sha1 and size to match those bytes. They register the
 * bytes on a FakeServer by URL path alone, so the documents served agree with the files served.
 * Each returns a Served* record of ids, paths and digests for tests to check against.
 */
#include "fakes/fixtures_install.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

#include "core/files.hpp"
#include "core/process.hpp"
#include "kestrun/maven.hpp"

namespace kestrun::fixtures {

using orvane::fakes::ZipEntry;
using orvane::fakes::ZipMethod;

// mkdtemp fills in the trailing XXXXXX of the pattern in place and creates the folder, so path_ is
// set from the filled-in pattern; on failure it throws and no TempDir exists.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kestrun-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Owner permissions are added back first, so a test that made something below the folder read-only
// or unreadable does not block remove_all; both calls report errors through ec rather than
// throwing.
TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// An unset or empty variable, or one naming something that is not a folder, gives nullopt, which
// KESTRUN_CORPUS_OR_SKIP turns into a skipped test.
std::optional<fs::path> corpus_dir() {
  const char* env = std::getenv("ORVANE_CORPUS_DIR");
  if (env == nullptr || *env == '\0') return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(env, ec)) return std::nullopt;
  return fs::path(env);
}

// Reads the whole file in binary mode; a file that cannot be opened throws, and an empty file
// gives an empty string.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Missing parent folders are created first, and that call throws on failure; the file is
// truncated, and a failed open or write leaves the stream failed, which throws after the write.
void write_bytes(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string sha1_of(std::string_view bytes) { return orvane::files::sha1_hex(bytes); }

std::string url_path(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  auto slash = url.find('/', scheme + 3);
  if (slash == std::string_view::npos) return "/";
  auto query = url.find('?', slash);
  return std::string(url.substr(slash, query == std::string_view::npos ? std::string_view::npos : query - slash));
}

// A missing folder gives an empty list; paths use forward slashes and are sorted, so tests can
// compare them with a fixed list whatever order the walk produced.
std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The lambda captures nothing, so it reaches the EventLog through context; the log must outlive
// every use of the returned callback, and events are appended in arrival order.
ProgressCallback EventLog::callback() {
  return ProgressCallback{
      .context = this,
      .function = [](void* ctx, InstallEvent e) { static_cast<EventLog*>(ctx)->events.push_back(std::move(e)); },
  };
}

// Any variant alternative other than Skipped, Started and Finished becomes other, so unexpected
// kinds still show up in the total.
std::vector<std::string> EventLog::lines() const {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (const auto* s = std::get_if<InstallEvent::Skipped>(&e.value)) {
      out.push_back((s->unverified ? "skipped-unverified:" : "skipped:") + s->label);
    } else if (const auto* st = std::get_if<InstallEvent::Started>(&e.value)) {
      out.push_back("started:" + st->label);
    } else if (const auto* f = std::get_if<InstallEvent::Finished>(&e.value)) {
      out.push_back("finished:" + f->label);
    } else {
      out.push_back("other");
    }
  }
  return out;
}

// Rebuilds the lines on every call and counts those starting with prefix; skipped: does not match
// skipped-unverified:x because the character after skipped differs, so the two kinds are counted
// apart.
std::size_t EventLog::count_of(std::string_view prefix) const {
  auto all = lines();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// The tag goes into both an entry name and its content, so jars made with different tags have
// different bytes and different sha1 values, which keeps served libraries apart.
std::string plain_jar(std::string_view tag) {
  return orvane::fakes::make_zip({
      ZipEntry{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n", ZipMethod::deflate, false},
      ZipEntry{"fixture/" + std::string(tag) + ".txt", "jar " + std::string(tag), ZipMethod::deflate, false},
  });
}

namespace {
struct MethodName {
  ZipMethod method;
  const char* name;
};
// native_entries and native_file_names both walk this table, so the names a test expects match the
// entries written.
constexpr MethodName kMethods[] = {
    {ZipMethod::stored, "stored"}, {ZipMethod::deflate, "deflate"}, {ZipMethod::bzip2, "bzip2"},
    {ZipMethod::lzma, "lzma"},     {ZipMethod::zstd, "zstd"},       {ZipMethod::xz, "xz"},
};
}  // namespace

// Entries come out in a fixed order: the manifest, the linux/ folder entry, then one
// lib<method>.so per row of kMethods, for example linux/libzstd.so compressed with zstd.
std::vector<ZipEntry> native_entries(std::string_view tag) {
  std::vector<ZipEntry> entries = {
      ZipEntry{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n", ZipMethod::deflate, false},
      ZipEntry{"linux/", "", ZipMethod::stored, false},
  };
  for (const auto& m : kMethods) {
    // Repetitive content so that every method really compresses.
    std::string data = std::string(tag) + ":" + m.name + "\n";
    for (int i = 0; i < 50; ++i) data += "native library body " + std::to_string(i) + "\n";
    entries.push_back(ZipEntry{std::string("linux/lib") + m.name + ".so", data, m.method, false});
  }
  return entries;
}

std::string native_jar(std::string_view tag) { return orvane::fakes::make_zip(native_entries(tag)); }

std::vector<std::string> native_file_names() {
  std::vector<std::string> out;
  for (const auto& m : kMethods) out.push_back(std::string("linux/lib") + m.name + ".so");
  return out;
}

// Only the URL path is registered, so the host is dropped and any host routed to the fake answers
// it; the bytes go out with the default octet-stream type.
void serve_at(orvane::fakes::FakeServer& fake, std::string_view url, std::string bytes) {
  fake.serve_bytes(url_path(url), std::move(bytes));
}

// Serves the corpus manifest unchanged, then rewrites the 1.20.1 document so each download points
// at generated bytes with matching sha1 and size. edit runs after all digests are set, so an edit
// that changes a digest or URL is served exactly as made.
ServedVanilla serve_vanilla(orvane::fakes::FakeServer& fake, const fs::path& corpus, std::size_t asset_count,
                            const std::function<void(ojson&)>& edit) {
  ServedVanilla out;
  out.id = "1.20.1";
  const std::string manifest_text =
      read_bytes(corpus / "mojang-manifest" / "version_manifest_v2-2024-08-15-reindented.json");
  ojson manifest = ojson::parse(manifest_text);
  // Scans every entry, so a repeated id would leave the last URL; no match leaves version_url
  // empty, which throws below.
  for (const auto& entry : manifest["versions"]) {
    if (entry["id"] == out.id) out.version_url = entry["url"];
  }
  if (out.version_url.empty()) throw std::runtime_error("1.20.1 missing from the manifest");
  fake.serve_bytes("/mc/game/version_manifest_v2.json", manifest_text, "application/json");

  ojson version =
      ojson::parse(read_bytes(corpus / "mojang-version" / "modern-1.20.1-2024-08-15-uses-asset-index-5.json"));

  // Client jar.
  {
    std::string bytes = plain_jar("client-" + out.id);
    auto& client = version["downloads"]["client"];
    client["sha1"] = sha1_of(bytes);
    client["size"] = bytes.size();
    serve_at(fake, client["url"].get<std::string>(), std::move(bytes));
  }
  // Libraries.
  for (auto& lib : version["libraries"]) {
    auto& artifact = lib["downloads"]["artifact"];
    const std::string name = lib["name"];
    auto coordinate = parse_maven_coordinate(name);
    // A coordinate that fails to parse or has no classifier counts as a plain library; only a
    // natives-* classifier gets the native jar.
    const bool native = coordinate && coordinate->classifier && coordinate->classifier->starts_with("natives-");
    std::string bytes = native ? native_jar(name) : plain_jar(name);
    artifact["sha1"] = sha1_of(bytes);
    artifact["size"] = bytes.size();
    out.library_sha1[artifact["path"].get<std::string>()] = artifact["sha1"];
    serve_at(fake, artifact["url"].get<std::string>(), std::move(bytes));
  }
  // Asset index: a spread of the real names, generated content.
  {
    ojson index = ojson::parse(read_bytes(corpus / "asset-index" / "5-sha1-2dc7096b-raw.json"));
    const auto& objects = index["objects"];
    const std::size_t total = objects.size();
    // With, say, 4000 objects and asset_count 24, step is 166 and objects 0, 166, 332 and so on
    // are kept until 24 are taken; the inner max avoids dividing by zero when asset_count is 0,
    // and the outer keeps step at least 1 when asset_count exceeds the total.
    const std::size_t step = std::max<std::size_t>(1, total / std::max<std::size_t>(1, asset_count));
    ojson kept = ojson::object();
    std::size_t i = 0;
    for (auto it = objects.begin(); it != objects.end() && kept.size() < asset_count; ++it, ++i) {
      if (i % step != 0) continue;
      const std::string content = "asset " + it.key();
      const std::string hash = sha1_of(content);
      kept[it.key()] = ojson{{"hash", hash}, {"size", content.size()}};
      out.assets[it.key()] = hash;
      // Assets are served at /<first two hex digits>/<hash> of their generated content, so the
      // digest in the index and the served bytes agree.
      fake.serve_bytes("/" + hash.substr(0, 2) + "/" + hash, content);
    }
    ojson new_index = ojson{{"objects", kept}};
    std::string index_text = new_index.dump();
    auto& asset_index = version["assetIndex"];
    // The digest is taken over the exact compact dump that is served, so the index must not change
    // after this point.
    asset_index["sha1"] = sha1_of(index_text);
    asset_index["size"] = index_text.size();
    out.asset_index_id = asset_index["id"];
    serve_at(fake, asset_index["url"].get<std::string>(), std::move(index_text));
  }
  if (edit) edit(version);
  out.version = version;
  // Served with two-space indentation after edit, so out.version holds exactly the document the
  // client downloads.
  serve_at(fake, out.version_url, version.dump(2));
  return out;
}

// Builds a version without the corpus; URLs embed the sha1 of the id or of the content, so
// different ids or bytes get different paths, and every digest is computed from the bytes served.
ServedVanilla serve_generated_version(orvane::fakes::FakeServer& fake, const std::string& id,
                                      const std::string& java_component, int java_major,
                                      const std::function<void(ojson&)>& edit) {
  ServedVanilla out;
  out.id = id;
  out.version_url = "https://piston-meta.mojang.com/v1/packages/" + sha1_of(id) + "/" + id + ".json";
  const std::string client = plain_jar("client-" + id);
  const std::string client_url = "https://piston-data.mojang.com/v1/objects/" + sha1_of(client) + "/client.jar";
  serve_at(fake, client_url, client);
  ojson libraries = ojson::array();
  // Two fixed coordinates; each jar is served at its Maven path under libraries.minecraft.net, and
  // that same path keys library_sha1.
  for (const char* name : {"com.example:alpha:1.0", "org.example:beta:2.1"}) {
    auto coordinate = parse_maven_coordinate(name);
    const std::string path = maven_repository_url_path(*coordinate);
    const std::string bytes = plain_jar(name);
    const std::string url = "https://libraries.minecraft.net/" + path;
    serve_at(fake, url, bytes);
    out.library_sha1[path] = sha1_of(bytes);
    libraries.push_back({{"name", name},
                         {"downloads", {{"artifact", {{"path", path}, {"sha1", sha1_of(bytes)}, {"size", bytes.size()}, {"url", url}}}}}});
  }
  ojson objects = ojson::object();
  for (const char* name : {"minecraft/sounds/a.ogg", "minecraft/lang/pl_pl.json", "icons/icon_16x16.png"}) {
    const std::string content = std::string("asset ") + name;
    const std::string hash = sha1_of(content);
    objects[name] = {{"hash", hash}, {"size", content.size()}};
    out.assets[name] = hash;
    fake.serve_bytes("/" + hash.substr(0, 2) + "/" + hash, content);
  }
  const std::string index_text = ojson{{"objects", objects}}.dump();
  out.asset_index_id = "gen-" + id;
  const std::string index_url = "https://piston-meta.mojang.com/v1/packages/" + sha1_of(index_text) + "/" + out.asset_index_id + ".json";
  serve_at(fake, index_url, index_text);
  out.version = {
      {"arguments", {{"game", {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir",
                               "${game_directory}", "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}",
                               "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}"}},
                     {"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}}},
      {"assetIndex", {{"id", out.asset_index_id}, {"sha1", sha1_of(index_text)}, {"size", index_text.size()},
                      {"totalSize", 100}, {"url", index_url}}},
      {"assets", out.asset_index_id},
      {"complianceLevel", 1},
      {"downloads", {{"client", {{"sha1", sha1_of(client)}, {"size", client.size()}, {"url", client_url}}}}},
      {"id", id},
      {"javaVersion", {{"component", java_component}, {"majorVersion", java_major}}},
      {"libraries", libraries},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"minimumLauncherVersion", 21},
      {"releaseTime", "2017-09-18T08:39:46+00:00"},
      {"time", "2017-09-18T08:39:46+00:00"},
      {"type", "release"},
  };
  // edit runs before the version is served and before the manifest is built, so the manifest's
  // sha1 is over the edited text; both dump(2) calls produce the same bytes.
  if (edit) edit(out.version);
  serve_at(fake, out.version_url, out.version.dump(2));
  const ojson manifest = {
      {"latest", {{"release", id}, {"snapshot", id}}},
      {"versions", {{{"id", id}, {"type", "release"}, {"url", out.version_url}, {"time", "2017-09-18T08:39:46+00:00"},
                     {"releaseTime", "2017-09-18T08:39:46+00:00"}, {"sha1", sha1_of(out.version.dump(2))},
                     {"complianceLevel", 1}}}},
  };
  // The manifest lists only this version and names it as both latest release and latest snapshot.
  fake.serve_bytes("/mc/game/version_manifest_v2.json", manifest.dump(), "application/json");
  return out;
}

namespace {

// Every library must parse as a Maven coordinate or this throws; each jar is served at the root
// path of its Maven layout, and the profile at
// <meta_path>/versions/loader/<minecraft>/<loader>/profile/json.
ServedLoader serve_profile(orvane::fakes::FakeServer& fake, const std::string& meta_path, ojson profile,
                           const std::string& loader_version, const std::string& minecraft) {
  ServedLoader out;
  out.loader_version = loader_version;
  out.profile_id = profile["id"];
  for (const auto& lib : profile["libraries"]) {
    auto coordinate = parse_maven_coordinate(lib["name"].get<std::string>());
    if (!coordinate) throw std::runtime_error("bad coordinate in a profile");
    const std::string path = maven_repository_url_path(*coordinate);
    out.library_paths.push_back(path);
    fake.serve_bytes("/" + path, plain_jar(lib["name"].get<std::string>()));
  }
  out.profile = profile;
  fake.serve_bytes(meta_path + "/versions/loader/" + minecraft + "/" + loader_version + "/profile/json",
                   profile.dump(), "application/json");
  return out;
}

}  // namespace

// The loader is the first entry of the corpus list marked stable; if none is, loader stays empty
// and the id and coordinates below are built with an empty version.
ServedLoader serve_fabric(orvane::fakes::FakeServer& fake, const fs::path& corpus, const std::string& minecraft) {
  const std::string list_text = read_bytes(corpus / "fabric-meta" / "v2-versions-loader-reindented.json");
  fake.serve_bytes("/v2/versions/loader", list_text, "application/json");
  std::string loader;
  for (const auto& entry : ojson::parse(list_text)) {
    if (entry["stable"].get<bool>()) {
      loader = entry["version"];
      break;
    }
  }
  ojson profile = ojson::parse(
      read_bytes(corpus / "fabric-meta" / "profile-fabric-loader-0.16.9-1.21.1-as-written-by-installer.json"));
  profile["id"] = "fabric-loader-" + loader + "-" + minecraft;
  profile["inheritsFrom"] = minecraft;
  // The checks read the name copied before any change; for example, with minecraft 1.20.1 the
  // intermediary entry becomes net.fabricmc:intermediary:1.20.1 and the loader entry takes the
  // chosen stable version.
  for (auto& lib : profile["libraries"]) {
    std::string name = lib["name"];
    if (name.starts_with("net.fabricmc:intermediary:")) lib["name"] = "net.fabricmc:intermediary:" + minecraft;
    if (name.starts_with("net.fabricmc:fabric-loader:")) lib["name"] = "net.fabricmc:fabric-loader:" + loader;
  }
  return serve_profile(fake, "/v2", profile, loader, minecraft);
}

ServedLoader serve_quilt(orvane::fakes::FakeServer& fake, const fs::path& corpus, const std::string& minecraft) {
  const std::string list_text = read_bytes(corpus / "quilt-meta" / "v3-versions-loader-reindented.json");
  fake.serve_bytes("/v3/versions/loader", list_text, "application/json");
  // The first entry of the list is taken as the loader; an empty list makes at() throw.
  const std::string loader = ojson::parse(list_text).at(0)["version"];
  ojson profile = {
      {"id", "quilt-loader-" + loader + "-" + minecraft},
      {"inheritsFrom", minecraft},
      {"type", "release"},
      {"mainClass", "org.quiltmc.loader.impl.launch.knot.KnotClient"},
      {"arguments", {{"game", ojson::array()}}},
      {"libraries",
       {
           {{"name", "net.fabricmc:intermediary:" + minecraft}, {"url", "https://maven.fabricmc.net/"}},
           {{"name", "org.quiltmc:quilt-loader:" + loader}, {"url", "https://maven.quiltmc.org/repository/release/"}},
       }},
  };
  // Quilt's loader comes from its own repository: served there under the repository prefix.
  ServedLoader out = serve_profile(fake, "/v3", profile, loader, minecraft);
  for (const auto& lib : profile["libraries"]) {
    auto coordinate = parse_maven_coordinate(lib["name"].get<std::string>());
    std::string base = url_path(lib["url"].get<std::string>());
    while (!base.empty() && base.back() == '/') base.pop_back();
    fake.serve_bytes(base + "/" + maven_repository_url_path(*coordinate), plain_jar(lib["name"].get<std::string>()));
  }
  return out;
}

// A shebang and a closing newline are added around body; the permissions replace the file's mode
// with owner rwx plus group read and execute, giving others nothing.
fs::path write_script(const fs::path& path, std::string_view body) {
  write_bytes(path, "#!/bin/sh\n" + std::string(body) + "\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return path;
}

// Runs with a 120 second limit and at most 64 MiB of captured output; when the process layer gives
// no result, the defaults come back: exit_code -1 and empty out.
ProcessResult run_capture(const std::vector<std::string>& argv, const fs::path& cwd) {
  orvane::process::Spec spec;
  spec.argv = argv;
  spec.working_dir = cwd;
  ProcessResult result;
  auto ran = orvane::process::run_capture(spec, std::chrono::seconds(120), 64 * 1024 * 1024);
  if (!ran) return result;
  result.exit_code = ran->exit_code;
  result.out = std::move(ran->out);
  return result;
}

}  // namespace kestrun::fixtures
