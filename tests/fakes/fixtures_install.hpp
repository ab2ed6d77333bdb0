#pragma once
// Test fixtures of the install and launch tests: temporary folders, the corpus, recorded
// progress events, generated jars, and loopback fakes of Mojang's hosts and the loader
// services that serve real documents with their digests rewritten to generated files.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.hpp"
#include "fakes/zip_builder.hpp"
#include "kestrun/downloads.hpp"

namespace kestrun::fixtures {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view part) const { return path_ / part; }

 private:
  fs::path path_;
};

// ORVANE_CORPUS_DIR when it names a folder.
std::optional<fs::path> corpus_dir();

std::string read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, std::string_view bytes);  // parents created
std::string sha1_of(std::string_view bytes);
// "/a/b" of "https://host/a/b".
std::string url_path(std::string_view url);
// Every regular file below `dir`, as paths relative to it, sorted.
std::vector<std::string> files_below(const fs::path& dir);

// Records the events a callback receives.
struct EventLog {
  std::vector<InstallEvent> events;
  ProgressCallback callback();
  // "skipped:<label>", "skipped-unverified:<label>", "started:<label>", "finished:<label>".
  std::vector<std::string> lines() const;
  std::size_t count_of(std::string_view prefix) const;
};

// A jar with one class-like entry, its bytes.
std::string plain_jar(std::string_view tag);
// Native-jar entries: META-INF, a folder, and one file for every compression method, each
// holding "<tag>:<method>".
std::vector<orvane::fakes::ZipEntry> native_entries(std::string_view tag);
std::string native_jar(std::string_view tag);
// The file names native_entries writes outside META-INF.
std::vector<std::string> native_file_names();

// Serves `bytes` at the path of `url` (any host goes to the fake).
void serve_at(orvane::fakes::FakeServer& fake, std::string_view url, std::string bytes);

struct ServedVanilla {
  std::string id;
  ojson version;                                // as served
  std::string version_url;
  std::string asset_index_id;
  std::map<std::string, std::string> assets;    // name -> hash
  std::map<std::string, std::string> library_sha1;  // artifact path -> sha1
};

// Mojang's manifest (2024-08-15) and 1.20.1 with asset index 5 from the corpus; every
// library and the client jar are generated jars (native classifiers get native jars), the
// asset index keeps `asset_count` of its objects with generated content. `edit` may change the
// version document before it is served.
ServedVanilla serve_vanilla(orvane::fakes::FakeServer& fake, const fs::path& corpus, std::size_t asset_count = 24,
                            const std::function<void(ojson&)>& edit = {});

// A small generated version `id` (client jar, two libraries, three assets, the given Java
// component and major) listed alone in a served manifest, built without the corpus.
// `edit` may change the version document before it is served.
ServedVanilla serve_generated_version(orvane::fakes::FakeServer& fake, const std::string& id,
                                      const std::string& java_component, int java_major,
                                      const std::function<void(ojson&)>& edit = {});

struct ServedLoader {
  std::string loader_version;
  std::string profile_id;
  ojson profile;
  std::vector<std::string> library_paths;  // below libraries/
};

// Fabric meta: the corpus loader list and the corpus profile moved onto `minecraft`.
ServedLoader serve_fabric(orvane::fakes::FakeServer& fake, const fs::path& corpus, const std::string& minecraft);
// Quilt meta: the corpus loader list and a profile of the same shape.
ServedLoader serve_quilt(orvane::fakes::FakeServer& fake, const fs::path& corpus, const std::string& minecraft);

// An executable shell script standing in for `java`.
fs::path write_script(const fs::path& path, std::string_view body);

struct ProcessResult {
  int exit_code = -1;
  std::string out;
};
// Runs argv (no shell) in `cwd`, capturing standard output.
ProcessResult run_capture(const std::vector<std::string>& argv, const fs::path& cwd);

}  // namespace kestrun::fixtures

#define KESTRUN_CORPUS_OR_SKIP(var)                                                \
  const auto var##_opt = ::kestrun::fixtures::corpus_dir();                        \
  if (!var##_opt) GTEST_SKIP() << "../shared/corpus is absent";                   \
  const std::filesystem::path& var = *var##_opt
