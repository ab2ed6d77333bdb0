#pragma once
// Mojang's version JSON as the library works with it. Reading is tolerant (unknown keys are
// skipped, a missing collection is empty, null is absent for optional values) but strict
// about what it keeps (a repeated key fails, integers must fit their width); writing emits
// every key of every record in declared order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace kestrun {

enum class RuleAction { Allow, Disallow };

struct RuleOs {
  std::optional<std::string> name;
  std::optional<std::string> arch;
  std::optional<std::string> version;
  bool operator==(const RuleOs&) const = default;
};

struct Rule {
  RuleAction action = RuleAction::Allow;
  std::optional<RuleOs> os;
  std::optional<std::map<std::string, bool>> features;
  bool operator==(const Rule&) const = default;
};

// One argument, or several in order.
using StringOrVec = std::variant<std::string, std::vector<std::string>>;

// An argument entry that applies only when its rules allow it.
struct Ruled {
  std::vector<Rule> rules;
  StringOrVec value;
  bool operator==(const Ruled&) const = default;
};

// A plain argument template, or a ruled entry.
using ArgumentValue = std::variant<std::string, Ruled>;

struct Arguments {
  std::vector<ArgumentValue> game;
  std::vector<ArgumentValue> jvm;
  bool operator==(const Arguments&) const = default;
};

struct JavaVersion {
  std::string component;
  std::int32_t major_version = 0;
  bool operator==(const JavaVersion&) const = default;
};

struct LoggingFile {
  std::string id;
  std::string sha1;
  std::int64_t size = 0;
  std::string url;
  bool operator==(const LoggingFile&) const = default;
};

struct LoggingConfig {
  std::string argument;
  LoggingFile file;
  std::string type;
  bool operator==(const LoggingConfig&) const = default;
};

struct AssetIndex {
  std::string id;
  std::string sha1;
  std::int64_t size = 0;
  std::int64_t total_size = 0;
  std::string url;
  bool operator==(const AssetIndex&) const = default;
};

struct DownloadInfo {
  std::string sha1;
  std::int64_t size = 0;
  std::string url;
  bool operator==(const DownloadInfo&) const = default;
};

struct LibraryArtifact {
  std::string path;  // below `libraries`, "/" between parts
  std::string url;
  std::string sha1;
  std::int64_t size = 0;
  bool operator==(const LibraryArtifact&) const = default;
};

struct LibraryDownloads {
  std::optional<LibraryArtifact> artifact;
  std::map<std::string, LibraryArtifact> classifiers;
  bool operator==(const LibraryDownloads&) const = default;
};

struct Library {
  std::string name;  // Maven coordinate
  std::optional<std::string> url;
  std::vector<Rule> rules;
  std::optional<LibraryDownloads> downloads;
  std::optional<std::map<std::string, std::string>> natives;               // os name -> classifier
  std::optional<std::map<std::string, std::vector<std::string>>> extract;  // "exclude" -> prefixes
  bool operator==(const Library&) const = default;
};

struct VersionJson {
  std::optional<std::string> id;
  std::optional<std::string> inherits_from;
  std::optional<std::string> type;
  std::optional<std::string> main_class;
  std::optional<std::int32_t> minimum_launcher_version;
  std::optional<std::string> assets;
  std::optional<AssetIndex> asset_index;
  std::map<std::string, DownloadInfo> downloads;
  std::vector<Library> libraries;
  Arguments arguments;
  std::optional<std::string> minecraft_arguments;
  std::optional<JavaVersion> java_version;
  std::map<std::string, LoggingConfig> logging;
  std::optional<std::string> jar;
  std::optional<std::string> release_time;
  std::optional<std::string> time;
  std::optional<std::int32_t> compliance_level;
  bool operator==(const VersionJson&) const = default;
};

// The whole document (UTF-8 JSON text); the JSON reader's error on any fault.
orvane::Result<VersionJson> parse_version_json(std::string_view text);
// Pretty JSON text: two-space indentation, every key, no final line break. It does not fail
// for this model (bytes that are not UTF-8 are written as U+FFFD); callers still get a
// Result so that a writer error has one road.
orvane::Result<std::string> serialize_version_json(const VersionJson& doc);

}  // namespace kestrun
