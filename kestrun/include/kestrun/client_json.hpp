#pragma once
// ClientJson: a second, read-only model of Mojang's version JSON, for the launcher's own
// reading (the Java runtime choice). It is looser than VersionJson: almost every key is
// optional without a default, a rule's action is any text, the argument lists are a map
// under any names, and sizes are signed 32-bit. The library itself never uses it.
//
// Reading streams the document onto the records: keys a record does not have are skipped
// at any depth, every array or object that is kept counts toward the nesting limit of 127,
// the top-level record being the first. Each record is also accepted as an array holding
// all of its values in key order. Errors are the JSON reader's texts with their position
// ("missing field `minimumLauncherVersion` at line 1 column 2").

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace kestrun {

struct ClientJsonRule {
  std::string action;  // any text, as written
  std::optional<std::map<std::string, std::string>> os;
  std::optional<std::map<std::string, bool>> features;
  bool operator==(const ClientJsonRule&) const = default;
};

// One argument, or several in order.
using StringAndVecStringValue = std::variant<std::string, std::vector<std::string>>;

struct ClientJsonArgumentRule {
  std::optional<std::vector<ClientJsonRule>> compatibility_rules;
  std::optional<std::vector<ClientJsonRule>> rules;
  std::optional<StringAndVecStringValue> value;
  bool operator==(const ClientJsonArgumentRule&) const = default;
};

// One entry of an argument list: a plain template, or an argument guarded by rules.
using StringAndClientJsonArgumentRuleValue = std::variant<std::string, ClientJsonArgumentRule>;

struct ClientJsonLibraryDownloadsArtifact {
  std::string path;
  std::string url;
  std::string sha1;
  std::int32_t size = 0;
  bool operator==(const ClientJsonLibraryDownloadsArtifact&) const = default;
};

struct ClientJsonLibraryDownloads {
  std::optional<ClientJsonLibraryDownloadsArtifact> artifact;
  std::optional<std::map<std::string, ClientJsonLibraryDownloadsArtifact>> classifiers;
  bool operator==(const ClientJsonLibraryDownloads&) const = default;
};

struct ClientJsonLibrary {
  std::optional<std::string> name;
  std::optional<ClientJsonLibraryDownloads> downloads;
  std::optional<std::map<std::string, std::vector<std::string>>> extract;
  std::optional<std::vector<ClientJsonRule>> rules;
  std::optional<std::map<std::string, std::string>> natives;
  std::optional<std::string> url;
  bool operator==(const ClientJsonLibrary&) const = default;
};

struct ClientJsonAssetIndex {
  std::string id;
  std::string sha1;
  std::int32_t size = 0;
  std::int32_t total_size = 0;
  std::string url;
  bool operator==(const ClientJsonAssetIndex&) const = default;
};

struct ClientJsonDownloads {
  std::string sha1;
  std::int32_t size = 0;
  std::string url;
  bool operator==(const ClientJsonDownloads&) const = default;
};

struct ClientJsonJavaVersion {
  std::string component;
  std::int32_t major_version = 0;
  bool operator==(const ClientJsonJavaVersion&) const = default;
};

struct ClientJsonLoggingFile {
  std::string id;
  std::string sha1;
  std::int32_t size = 0;
  std::string url;
  bool operator==(const ClientJsonLoggingFile&) const = default;
};

struct ClientJsonLogging {
  std::string argument;
  ClientJsonLoggingFile file;
  std::string type;
  bool operator==(const ClientJsonLogging&) const = default;
};

// Fields in the record's key order.
struct ClientJson {
  std::optional<std::string> id;
  std::optional<std::string> assets;
  std::optional<std::string> minecraft_arguments;
  std::optional<std::string> time;
  std::int32_t minimum_launcher_version = 0;  // the one required key
  std::optional<std::string> jar;
  std::optional<std::string> main_class;
  std::optional<std::string> release_time;
  std::optional<std::string> type;
  std::optional<std::string> inherits_from;
  std::optional<std::vector<ClientJsonLibrary>> libraries;
  std::optional<std::map<std::string, std::vector<StringAndClientJsonArgumentRuleValue>>> arguments;
  std::optional<ClientJsonAssetIndex> asset_index;
  std::optional<std::map<std::string, ClientJsonDownloads>> downloads;
  std::optional<ClientJsonJavaVersion> java_version;
  std::optional<std::map<std::string, ClientJsonLogging>> logging;
  std::optional<std::int32_t> compliance_level;
  bool operator==(const ClientJson&) const = default;
};

// One JSON value from the file's current position to its end, read in blocks; only white
// space may follow it. A failed read ends the reading with the system's error text.
orvane::Result<ClientJson> read_client_json(std::FILE* file);
orvane::Result<ClientJson> read_client_json(int fd);
// The same rules over a text in memory.
orvane::Result<ClientJson> parse_client_json(std::string_view text);

// Independent deep copies (the records own all their parts).
ClientJsonLibrary clone_client_json_library(const ClientJsonLibrary& library);
std::vector<ClientJsonLibrary> clone_client_json_libraries(const std::vector<ClientJsonLibrary>& libraries);
std::vector<ClientJsonRule> clone_client_json_rules(const std::vector<ClientJsonRule>& rules);
std::vector<StringAndClientJsonArgumentRuleValue> clone_client_json_arguments(
    const std::vector<StringAndClientJsonArgumentRuleValue>& arguments);

}  // namespace kestrun
