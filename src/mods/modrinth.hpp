#pragma once
// Modrinth's v2 API: the version answer models, the pack's version lookups, single versions
// by id, required dependencies and the identifier rule.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.hpp"
#include "core/json_strict.hpp"
#include "core/result.hpp"
#include "core/tasks.hpp"
#include "mods/managed_record.hpp"

namespace orvane::mods {

struct ModrinthFile {
  std::string url;
  std::string filename;
  std::uint64_t size = 0;
  bool primary = false;
  std::map<std::string, std::string> hashes;

  bool operator==(const ModrinthFile&) const = default;
};

struct ModrinthDependency {
  std::optional<std::string> version_id;
  std::optional<std::string> project_id;
  std::string dependency_type;

  bool operator==(const ModrinthDependency&) const = default;
};

struct ModrinthVersion {
  std::string id;
  std::string project_id;
  std::string version_number;
  std::string version_type;
  std::vector<ModrinthFile> files;
  std::vector<ModrinthDependency> dependencies;

  bool operator==(const ModrinthVersion&) const = default;
};

// "https://api.modrinth.com/v2"
std::string modrinth_api_base();

// One version object, or a list of them (JSON reader messages on failure).
Result<ModrinthVersion> read_modrinth_version(const json::Value& v);
Result<std::vector<ModrinthVersion>> read_modrinth_versions(const json::Value& v);

// 1-64 of A-Z a-z 0-9 _ -; else "Nieprawidłowy identyfikator projektu Modrinth".
Status validate_modrinth_id(std::string_view id);

// The first release of the versions that fit Fabric on this Minecraft version, else the first.
Result<ModrinthVersion> resolve_pack_version(http::Session& client, std::string_view project_id,
                                             std::string_view minecraft_version);
// The sentences of one kind of Modrinth request: no answer, a 400-599 status, an unreadable body.
struct ModrinthApiTexts {
  std::string_view no_answer;
  std::string_view refused;
  std::string_view bad_body;
  // A body that broke off or did not arrive in time; `no_answer` when empty. The search names
  // such a body an invalid result.
  std::string_view body_failed = {};
};
// The pack's lookup of the version another pack mod requires.
inline constexpr ModrinthApiTexts kPackDependencyTexts{"Modrinth nie odpowiada", "Modrinth odrzucił zgodną wersję zależności",
                                                       "Modrinth zwrócił nieprawidłową wersję zależności"};
// /v2/version/{id} after the id rule.
Result<ModrinthVersion> fetch_modrinth_version(http::Session& client, std::string_view version_id,
                                               const ModrinthApiTexts& texts = kPackDependencyTexts);

// The first "required" dependency on exactly this project, or none.
std::optional<ModrinthDependency> find_required_dependency(const std::vector<ModrinthDependency>& deps,
                                                           std::string_view project_id);

// ["a"] written compactly as JSON (the value of Modrinth's list parameters).
std::string json_string_list(std::string_view item);

// GET of a JSON answer; each failure is worded with its text over the cause.
Result<json::Value> get_modrinth_json(http::Session& client, const std::string& url, const ModrinthApiTexts& texts);
// The same, read as a list of versions; a body that is not one is `bad_body`.
Result<std::vector<ModrinthVersion>> get_modrinth_versions(http::Session& client, const std::string& url,
                                                           const ModrinthApiTexts& texts);
// The first version whose type is "release", else the first; none for an empty list.
std::optional<ModrinthVersion> pick_release(std::vector<ModrinthVersion> versions);

// The first primary file with the extension (ASCII case-insensitive), else the first such file.
const ModrinthFile* choose_content_file(const ModrinthVersion& version, std::string_view extension);
// The download record of one file of a version (name, address, size and digests checked), enabled
// and not required; the caller names the project. A size out of range fails with `bad_size`.
Result<ManagedModRecord> managed_record_of(const ModrinthVersion& version, const ModrinthFile& file,
                                           std::string_view bad_size);

using tasks::wait_on_blocking_pool;

}  // namespace orvane::mods
