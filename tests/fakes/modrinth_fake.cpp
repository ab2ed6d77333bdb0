/*
 * Builds Modrinth-shaped version JSON and the jar bytes it points at, and serves both from one
 * FakeServer. cdn_file and community_file register bytes at a path on the server and return a
 * ServedFile whose url carries the real host name. The ScopedTransport made from the server in the
 * constructor routes those hosts to the server. version turns ServedFiles into a version object
 * with sizes and hashes computed from the bytes, and rewrite_files replaces the files of an
 * existing object with newly served jars. versions and single register the JSON answers, and
 * downloads counts the logged requests for file paths.
 */
#include "fakes/modrinth_fake.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/files.hpp"
#include "fakes/zip_builder.hpp"
#include "orvane/build_config.hpp"

namespace orvane::fakes {

std::string ServedFile::sha1() const { return files::sha1_hex(bytes); }
std::string ServedFile::sha512() const { return files::sha512_hex(bytes); }

// The seed goes into the manifest, so jars with different seeds have different bytes and hashes.
// An empty fabric_mod_json leaves a one-entry archive.
std::string small_jar(std::string_view seed, std::string_view fabric_mod_json) {
  std::vector<ZipEntry> entries{{"META-INF/MANIFEST.MF", fmt::format("Manifest-Version: 1.0\nSeed: {}\n", seed)}};
  if (!fabric_mod_json.empty()) entries.push_back({"fabric.mod.json", std::string(fabric_mod_json)});
  return make_zip(entries);
}

std::filesystem::path corpus_dir() {
  const char* dir = std::getenv("ORVANE_CORPUS_DIR");
  // The relative default resolves against the test process's current working directory.
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path("../shared/corpus");
}

std::string corpus_text(std::string_view relative) {
  std::ifstream in(corpus_dir() / relative, std::ios::binary);
  // A missing or unreadable file gives an empty string, not an error.
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return std::move(ss).str();
}

ModrinthFake::ModrinthFake() : transport_(server_.transport()) {}

ServedFile ModrinthFake::cdn_file(std::string_view project_id, std::string_view version_id, std::string filename,
                                  std::string bytes) {
  std::string path = fmt::format("/data/{}/versions/{}/{}", project_id, version_id, filename);
  server_.serve_bytes(path, bytes);
  // Only the path is served; the host in url is what the client asks for. For example, project P,
  // version V and file a.jar are served at /data/P/versions/V/a.jar.
  return ServedFile{std::move(filename), std::move(bytes), "https://cdn.modrinth.com" + path};
}

ServedFile ModrinthFake::community_file(std::string path_name, std::string bytes) {
  std::string path = "/downloads/mods/" + path_name;
  server_.serve_bytes(path, bytes);
  return ServedFile{std::move(path_name), std::move(bytes),
                    fmt::format("https://{}{}", build::kCommunityHost, path)};
}

nlohmann::json ModrinthFake::version(std::string_view id, std::string_view project_id, std::string_view number,
                                     std::string_view type, const std::vector<ServedFile>& files,
                                     nlohmann::json dependencies) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& f : files) {
    list.push_back({{"url", f.url},
                    {"filename", f.filename},
                    {"size", f.bytes.size()},
                    {"primary", f.primary},
                    {"hashes", {{"sha1", f.sha1()}, {"sha512", f.sha512()}}}});
  }
  return {{"id", id},           {"project_id", project_id}, {"version_number", number},
          {"version_type", type}, {"files", list},          {"dependencies", std::move(dependencies)}};
}

nlohmann::json ModrinthFake::rewrite_files(nlohmann::json v) {
  // Every file of the version gets a jar seeded with the version id that names the version's
  // project. Size and hashes are recomputed from the new bytes, so the JSON matches what the
  // server now returns.
  for (auto& f : v["files"]) {
    std::string project = v["project_id"].get<std::string>();
    std::string fabric = nlohmann::json{{"id", project}, {"name", project}}.dump();
    ServedFile served = cdn_file(project, v["id"].get<std::string>(), f["filename"].get<std::string>(),
                                 small_jar(v["id"].get<std::string>(), fabric));
    f["url"] = served.url;
    f["size"] = served.bytes.size();
    f["hashes"] = {{"sha1", served.sha1()}, {"sha512", served.sha512()}};
  }
  return v;
}

void ModrinthFake::versions(std::string_view project_id, const nlohmann::json& list) {
  server_.answer("GET", fmt::format("/v2/project/{}/version", project_id), Answer(200, list.dump()));
}

void ModrinthFake::single(std::string_view version_id, const nlohmann::json& version) {
  server_.answer("GET", fmt::format("/v2/version/{}", version_id), Answer(200, version.dump()));
}

std::size_t ModrinthFake::downloads() const {
  std::size_t n = 0;
  for (const auto& r : server_.requests()) {
    if (r.path.starts_with("/data/") || r.path.starts_with("/downloads/")) ++n;
  }
  return n;
}

}  // namespace orvane::fakes
