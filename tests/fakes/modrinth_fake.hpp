#pragma once
// A loopback fake of Modrinth's API and CDN and of the community's download host, on one
// FakeServer that is the process-wide test transport while it lives.
//
//   ModrinthFake fake;
//   auto v = fake.version("abc", "AANobbMI", "0.6.0", "release", {fake.jar("sodium-0.6.0.jar")});
//   fake.versions("AANobbMI", {v});   // GET /v2/project/AANobbMI/version answers [v]

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.hpp"

namespace orvane::fakes {

// A file served by the fake: its bytes and where it lives.
struct ServedFile {
  std::string filename;
  std::string bytes;
  std::string url;  // https://cdn.modrinth.com/... or the community host
  bool primary = true;
  std::string sha1() const;
  std::string sha512() const;
};

// A small distinct jar (a ZIP with one entry, plus fabric.mod.json when `fabric_mod_json` is set).
std::string small_jar(std::string_view seed, std::string_view fabric_mod_json = {});

// Reads ../shared/corpus/<relative>; empty when the corpus is absent.
std::string corpus_text(std::string_view relative);
std::filesystem::path corpus_dir();

class ModrinthFake {
 public:
  ModrinthFake();
  ModrinthFake(const ModrinthFake&) = delete;
  ModrinthFake& operator=(const ModrinthFake&) = delete;

  FakeServer& server() { return server_; }

  // A jar served at https://cdn.modrinth.com/data/<project>/versions/<version>/<filename>.
  ServedFile cdn_file(std::string_view project_id, std::string_view version_id, std::string filename,
                      std::string bytes);
  // A file served at https://<community host>/downloads/mods/<path_name>.
  ServedFile community_file(std::string path_name, std::string bytes);

  // A version object naming these files (url, filename, size, sha1/sha512, primary).
  static nlohmann::json version(std::string_view id, std::string_view project_id, std::string_view number,
                                std::string_view type, const std::vector<ServedFile>& files,
                                nlohmann::json dependencies = nlohmann::json::array());
  // Rewrites every file of a version object (e.g. from the corpus) to a jar served now, whose
  // fabric.mod.json names the version's project.
  nlohmann::json rewrite_files(nlohmann::json version);

  // GET /v2/project/<id>/version answers the list; GET /v2/version/<id> answers one object.
  void versions(std::string_view project_id, const nlohmann::json& list);
  void single(std::string_view version_id, const nlohmann::json& version);

  std::vector<LoggedRequest> requests() const { return server_.requests(); }
  std::size_t downloads() const;  // requests for /data/ and /downloads/ paths

 private:
  FakeServer server_;
  ScopedTransport transport_;
};

}  // namespace orvane::fakes
