/*
 * Reads a version document's JSON into a VersionJson and writes one back out as pretty JSON.
 * Reading goes through js::parse and nested readers built on the same fields, required, optional
 * and defaulted pattern, with hand-written readers for rule actions and for the untagged
 * string-or-list and argument forms. Writing builds an nlohmann ordered_json in a fixed key order,
 * emitting null for each absent optional value and an object or array, empty where there is
 * nothing, for each map or list, so every key the readers look up appears in the output.
 */
#include "kestrun/version_json.hpp"

#include <array>
#include <exception>

#include "json_read.hpp"

namespace kestrun {

using namespace model_read;

// ---------------------------------------------------------------- reading

namespace {

R<RuleOs> read_rule_os(const Value& v) {
  static constexpr std::array<std::string_view, 3> keys{"name", "arch", "version"};
  // All three os keys go through optional, so a rule may name only the OS, only the arch, or
  // neither.
  auto f = fields(v, keys, {"struct RuleOs", "struct RuleOs with 3 elements", 3});
  if (!f) return std::unexpected(std::move(f.error()));
  RuleOs os;
  ORVANE_TRY_ASSIGN(os.name, optional((*f)[0], text));
  ORVANE_TRY_ASSIGN(os.arch, optional((*f)[1], text));
  ORVANE_TRY_ASSIGN(os.version, optional((*f)[2], text));
  return os;
}

// "allow" or "disallow"; also the one-key object form {"allow": null}.
R<RuleAction> read_rule_action(const Value& v) {
  static constexpr std::array<std::string_view, 2> words{"allow", "disallow"};
  // The object form must have exactly one member whose key is one of the two words and whose value
  // is null: {"allow": null} reads as Allow, while {"allow": true} fails as not a unit variant.
  if (v.type == js::Type::Object) {
    if (v.members.size() != 1) return std::unexpected(js::invalid_value(v, "map with a single key"));
    const js::Member& m = v.members.front();
    std::size_t index = 0;
    if (m.key == words[0]) {
      index = 0;
    } else if (m.key == words[1]) {
      index = 1;
    } else {
      // The error is placed at the end of the offending key.
      return std::unexpected(js::unknown_variant(m.key, words, m.key_end));
    }
    if (!m.value.is_null()) return std::unexpected(js::invalid_type(m.value, "unit variant"));
    return index == 0 ? RuleAction::Allow : RuleAction::Disallow;
  }
  // Any other value is matched against the two words; as_word gives the word's index, and 0 stands
  // for Allow.
  auto w = js::as_word(v, words);
  if (!w) return std::unexpected(std::move(w.error()));
  return *w == 0 ? RuleAction::Allow : RuleAction::Disallow;
}

R<Rule> read_rule(const Value& v) {
  static constexpr std::array<std::string_view, 3> keys{"action", "os", "features"};
  auto f = fields(v, keys, {"struct Rule", "struct Rule with 3 elements", 3});
  if (!f) return std::unexpected(std::move(f.error()));
  Rule r;
  // action is the only key read with required; os and features may be absent.
  ORVANE_TRY_ASSIGN(r.action, required(v, (*f)[0], "action", read_rule_action));
  ORVANE_TRY_ASSIGN(r.os, optional((*f)[1], read_rule_os));
  // features maps a feature name to the boolean the rule wants, which rule_applies compares with
  // feature_flag.
  ORVANE_TRY_ASSIGN(r.features, optional((*f)[2], [](const Value& m) { return map_of(m, boolean); }));
  return r;
}

R<std::vector<Rule>> read_rules(const Value& v) { return list_of(v, read_rule); }

}  // namespace

namespace {

R<StringOrVec> read_string_or_vec(const Value& v) {
  // A StringOrVec is a single string or an array holding only strings: ["a", 1] fails as a whole
  // rather than keeping "a".
  if (v.type == js::Type::String) return StringOrVec(v.text);
  if (v.type == js::Type::Array) {
    std::vector<std::string> items;
    bool ok = true;
    for (const Value& item : v.items) {
      if (item.type != js::Type::String) {
        ok = false;
        break;
      }
      items.push_back(item.text);
    }
    if (ok) return StringOrVec(std::move(items));
  }
  // Every mismatch, a number or an object included, ends here with the one untagged-variant
  // message, placed at the value's end.
  return std::unexpected(js::error_at("data did not match any variant of untagged enum StringOrVec", v.end));
}

R<Ruled> read_ruled(const Value& v) {
  static constexpr std::array<std::string_view, 2> keys{"rules", "value"};
  auto f = fields(v, keys, {"struct variant ArgumentValue::Ruled", "struct variant ArgumentValue::Ruled with 2 elements", 2});
  if (!f) return std::unexpected(std::move(f.error()));
  Ruled r;
  // rules goes through defaulted while value is required, so a ruled entry must carry "value".
  ORVANE_TRY_ASSIGN(r.rules, defaulted((*f)[0], read_rules));
  ORVANE_TRY_ASSIGN(r.value, required(v, (*f)[1], "value", read_string_or_vec));
  return r;
}

// A string is the plain form; anything else must be a ruled entry. Whatever fails inside a
// ruled entry is reported with the one untagged-variant text.
R<ArgumentValue> read_argument_value(const Value& v) {
  if (v.type == js::Type::String) return ArgumentValue(v.text);
  // The detailed error from read_ruled is dropped here and replaced by the generic one.
  auto ruled = read_ruled(v);
  if (!ruled) {
    return std::unexpected(js::error_at("data did not match any variant of untagged enum ArgumentValue", v.end));
  }
  return ArgumentValue(std::move(*ruled));
}

R<std::vector<ArgumentValue>> read_argument_list(const Value& v) { return list_of(v, read_argument_value); }

R<Arguments> read_arguments(const Value& v) {
  static constexpr std::array<std::string_view, 2> keys{"game", "jvm"};
  // As with the asset index objects, the figure is 0 and both lists go through defaulted.
  auto f = fields(v, keys, {"struct Arguments", "struct Arguments with 2 elements", 0});
  if (!f) return std::unexpected(std::move(f.error()));
  Arguments a;
  ORVANE_TRY_ASSIGN(a.game, defaulted((*f)[0], read_argument_list));
  ORVANE_TRY_ASSIGN(a.jvm, defaulted((*f)[1], read_argument_list));
  return a;
}

R<JavaVersion> read_java_version(const Value& v) {
  static constexpr std::array<std::string_view, 2> keys{"component", "majorVersion"};
  auto f = fields(v, keys, {"struct JavaVersion", "struct JavaVersion with 2 elements", 2});
  if (!f) return std::unexpected(std::move(f.error()));
  JavaVersion j;
  ORVANE_TRY_ASSIGN(j.component, required(v, (*f)[0], "component", text));
  // majorVersion is read as a 32-bit integer.
  ORVANE_TRY_ASSIGN(j.major_version, required(v, (*f)[1], "majorVersion", i32));
  return j;
}

R<LoggingFile> read_logging_file(const Value& v) {
  static constexpr std::array<std::string_view, 4> keys{"id", "sha1", "size", "url"};
  auto f = fields(v, keys, {"struct LoggingFile", "struct LoggingFile with 4 elements", 4});
  if (!f) return std::unexpected(std::move(f.error()));
  LoggingFile l;
  ORVANE_TRY_ASSIGN(l.id, required(v, (*f)[0], "id", text));
  ORVANE_TRY_ASSIGN(l.sha1, required(v, (*f)[1], "sha1", text));
  ORVANE_TRY_ASSIGN(l.size, required(v, (*f)[2], "size", i64));
  ORVANE_TRY_ASSIGN(l.url, required(v, (*f)[3], "url", text));
  return l;
}

R<LoggingConfig> read_logging_config(const Value& v) {
  static constexpr std::array<std::string_view, 3> keys{"argument", "file", "type"};
  auto f = fields(v, keys, {"struct LoggingConfig", "struct LoggingConfig with 3 elements", 3});
  if (!f) return std::unexpected(std::move(f.error()));
  LoggingConfig c;
  ORVANE_TRY_ASSIGN(c.argument, required(v, (*f)[0], "argument", text));
  // The file entry is itself an object and is read with read_logging_file.
  ORVANE_TRY_ASSIGN(c.file, required(v, (*f)[1], "file", read_logging_file));
  ORVANE_TRY_ASSIGN(c.type, required(v, (*f)[2], "type", text));
  return c;
}

R<AssetIndex> read_asset_index(const Value& v) {
  static constexpr std::array<std::string_view, 5> keys{"id", "sha1", "size", "totalSize", "url"};
  auto f = fields(v, keys, {"struct AssetIndex", "struct AssetIndex with 5 elements", 5});
  if (!f) return std::unexpected(std::move(f.error()));
  AssetIndex a;
  ORVANE_TRY_ASSIGN(a.id, required(v, (*f)[0], "id", text));
  ORVANE_TRY_ASSIGN(a.sha1, required(v, (*f)[1], "sha1", text));
  ORVANE_TRY_ASSIGN(a.size, required(v, (*f)[2], "size", i64));
  ORVANE_TRY_ASSIGN(a.total_size, required(v, (*f)[3], "totalSize", i64));
  ORVANE_TRY_ASSIGN(a.url, required(v, (*f)[4], "url", text));
  return a;
}

R<DownloadInfo> read_download_info(const Value& v) {
  static constexpr std::array<std::string_view, 3> keys{"sha1", "size", "url"};
  auto f = fields(v, keys, {"struct DownloadInfo", "struct DownloadInfo with 3 elements", 3});
  if (!f) return std::unexpected(std::move(f.error()));
  DownloadInfo d;
  ORVANE_TRY_ASSIGN(d.sha1, required(v, (*f)[0], "sha1", text));
  ORVANE_TRY_ASSIGN(d.size, required(v, (*f)[1], "size", i64));
  ORVANE_TRY_ASSIGN(d.url, required(v, (*f)[2], "url", text));
  return d;
}

R<LibraryArtifact> read_library_artifact(const Value& v) {
  static constexpr std::array<std::string_view, 4> keys{"path", "url", "sha1", "size"};
  auto f = fields(v, keys, {"struct LibraryArtifact", "struct LibraryArtifact with 4 elements", 4});
  if (!f) return std::unexpected(std::move(f.error()));
  LibraryArtifact a;
  ORVANE_TRY_ASSIGN(a.path, required(v, (*f)[0], "path", text));
  ORVANE_TRY_ASSIGN(a.url, required(v, (*f)[1], "url", text));
  ORVANE_TRY_ASSIGN(a.sha1, required(v, (*f)[2], "sha1", text));
  ORVANE_TRY_ASSIGN(a.size, required(v, (*f)[3], "size", i64));
  return a;
}

R<LibraryDownloads> read_library_downloads(const Value& v) {
  static constexpr std::array<std::string_view, 2> keys{"artifact", "classifiers"};
  // artifact is optional and classifiers is a map from a classifier name to its artifact, read
  // through defaulted.
  auto f = fields(v, keys, {"struct LibraryDownloads", "struct LibraryDownloads with 2 elements", 1});
  if (!f) return std::unexpected(std::move(f.error()));
  LibraryDownloads d;
  ORVANE_TRY_ASSIGN(d.artifact, optional((*f)[0], read_library_artifact));
  ORVANE_TRY_ASSIGN(d.classifiers, defaulted((*f)[1], [](const Value& m) { return map_of(m, read_library_artifact); }));
  return d;
}

R<Library> read_library(const Value& v) {
  // Only name is required; every other key of a library goes through optional or defaulted.
  static constexpr std::array<std::string_view, 6> keys{"name", "url", "rules", "downloads", "natives", "extract"};
  auto f = fields(v, keys, {"struct Library", "struct Library with 6 elements", 6});
  if (!f) return std::unexpected(std::move(f.error()));
  Library l;
  ORVANE_TRY_ASSIGN(l.name, required(v, (*f)[0], "name", text));
  ORVANE_TRY_ASSIGN(l.url, optional((*f)[1], text));
  ORVANE_TRY_ASSIGN(l.rules, defaulted((*f)[2], read_rules));
  ORVANE_TRY_ASSIGN(l.downloads, optional((*f)[3], read_library_downloads));
  ORVANE_TRY_ASSIGN(l.natives, optional((*f)[4], [](const Value& m) { return map_of(m, text); }));
  // extract maps each key to a list of strings.
  ORVANE_TRY_ASSIGN(l.extract, optional((*f)[5], [](const Value& m) {
                       return map_of(m, [](const Value& list) { return list_of(list, text); });
                     }));
  return l;
}

R<VersionJson> read_version_json(const Value& v) {
  static constexpr std::array<std::string_view, 17> keys{
      "id",        "inheritsFrom",       "type",        "mainClass", "minimumLauncherVersion", "assets",
      "assetIndex", "downloads",         "libraries",   "arguments", "minecraftArguments",     "javaVersion",
      "logging",   "jar",                "releaseTime", "time",      "complianceLevel"};
  // None of the 17 keys is read with required.
  auto f = fields(v, keys, {"struct VersionJson", "struct VersionJson with 17 elements", 17});
  if (!f) return std::unexpected(std::move(f.error()));
  // s is the slot list, indexed in the order of keys above.
  const auto& s = *f;
  VersionJson d;
  ORVANE_TRY_ASSIGN(d.id, optional(s[0], text));
  ORVANE_TRY_ASSIGN(d.inherits_from, optional(s[1], text));
  ORVANE_TRY_ASSIGN(d.type, optional(s[2], text));
  ORVANE_TRY_ASSIGN(d.main_class, optional(s[3], text));
  ORVANE_TRY_ASSIGN(d.minimum_launcher_version, optional(s[4], i32));
  ORVANE_TRY_ASSIGN(d.assets, optional(s[5], text));
  ORVANE_TRY_ASSIGN(d.asset_index, optional(s[6], read_asset_index));
  ORVANE_TRY_ASSIGN(d.downloads, defaulted(s[7], [](const Value& m) { return map_of(m, read_download_info); }));
  ORVANE_TRY_ASSIGN(d.libraries, defaulted(s[8], [](const Value& l) { return list_of(l, read_library); }));
  ORVANE_TRY_ASSIGN(d.arguments, defaulted(s[9], read_arguments));
  ORVANE_TRY_ASSIGN(d.minecraft_arguments, optional(s[10], text));
  ORVANE_TRY_ASSIGN(d.java_version, optional(s[11], read_java_version));
  ORVANE_TRY_ASSIGN(d.logging, defaulted(s[12], [](const Value& m) { return map_of(m, read_logging_config); }));
  ORVANE_TRY_ASSIGN(d.jar, optional(s[13], text));
  ORVANE_TRY_ASSIGN(d.release_time, optional(s[14], text));
  ORVANE_TRY_ASSIGN(d.time, optional(s[15], text));
  ORVANE_TRY_ASSIGN(d.compliance_level, optional(s[16], i32));
  return d;
}

// ---------------------------------------------------------------- writing

using Json = nlohmann::ordered_json;

// An absent value is written as null rather than left out, so the key is always present.
Json opt_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
// The 32-bit value is widened to a 64-bit integer before it is stored, as majorVersion is below.
Json opt_int(const std::optional<std::int32_t>& n) { return n ? Json(static_cast<std::int64_t>(*n)) : Json(nullptr); }

// ordered_json keeps insertion order, so the order of assignments in each writer below is the key
// order of the output.
Json empty_object() { return Json::object(); }
Json empty_array() { return Json::array(); }

Json write_rule_os(const RuleOs& os) {
  Json j = empty_object();
  j["name"] = opt_text(os.name);
  j["arch"] = opt_text(os.arch);
  j["version"] = opt_text(os.version);
  return j;
}

Json write_rule(const Rule& r) {
  Json j = empty_object();
  // The action is always written as the plain word, never in the one-key object form, so {"allow":
  // null} read in comes back out as "allow".
  j["action"] = r.action == RuleAction::Allow ? "allow" : "disallow";
  j["os"] = r.os ? write_rule_os(*r.os) : Json(nullptr);
  if (r.features) {
    Json m = empty_object();
    for (const auto& [k, b] : *r.features) m[k] = b;
    j["features"] = std::move(m);
  } else {
    // features is null when the rule has none, otherwise an object of booleans, mirroring how
    // read_rule reads it.
    j["features"] = nullptr;
  }
  return j;
}

Json write_rules(const std::vector<Rule>& rules) {
  Json a = empty_array();
  for (const auto& r : rules) a.push_back(write_rule(r));
  return a;
}

Json write_string_or_vec(const StringOrVec& v) {
  // A single string is written as a string and a list as an array, the two shapes
  // read_string_or_vec accepts.
  if (const auto* s = std::get_if<std::string>(&v)) return Json(*s);
  Json a = empty_array();
  for (const auto& s : std::get<std::vector<std::string>>(v)) a.push_back(s);
  return a;
}

Json write_argument_list(const std::vector<ArgumentValue>& list) {
  Json a = empty_array();
  for (const auto& item : list) {
    // Plain entries stay strings and ruled entries become objects with rules and value, the two
    // forms read_argument_value accepts.
    if (const auto* s = std::get_if<std::string>(&item)) {
      a.push_back(*s);
    } else {
      const Ruled& r = std::get<Ruled>(item);
      Json j = empty_object();
      j["rules"] = write_rules(r.rules);
      j["value"] = write_string_or_vec(r.value);
      a.push_back(std::move(j));
    }
  }
  return a;
}

Json write_library_artifact(const LibraryArtifact& a) {
  Json j = empty_object();
  j["path"] = a.path;
  j["url"] = a.url;
  j["sha1"] = a.sha1;
  j["size"] = a.size;
  return j;
}

Json write_library(const Library& l) {
  Json j = empty_object();
  j["name"] = l.name;
  j["url"] = opt_text(l.url);
  j["rules"] = write_rules(l.rules);
  if (l.downloads) {
    Json d = empty_object();
    // A missing artifact is written as null, while classifiers is always an object, empty when
    // there are none.
    d["artifact"] = l.downloads->artifact ? write_library_artifact(*l.downloads->artifact) : Json(nullptr);
    Json c = empty_object();
    for (const auto& [k, a] : l.downloads->classifiers) c[k] = write_library_artifact(a);
    d["classifiers"] = std::move(c);
    j["downloads"] = std::move(d);
  } else {
    j["downloads"] = nullptr;
  }
  if (l.natives) {
    Json m = empty_object();
    for (const auto& [k, s] : *l.natives) m[k] = s;
    j["natives"] = std::move(m);
  } else {
    j["natives"] = nullptr;
  }
  // extract becomes an object of string arrays, or null when the library has none.
  if (l.extract) {
    Json m = empty_object();
    for (const auto& [k, list] : *l.extract) {
      Json a = empty_array();
      for (const auto& s : list) a.push_back(s);
      m[k] = std::move(a);
    }
    j["extract"] = std::move(m);
  } else {
    j["extract"] = nullptr;
  }
  return j;
}

Json write_version_json(const VersionJson& d) {
  Json j = empty_object();
  j["id"] = opt_text(d.id);
  j["inheritsFrom"] = opt_text(d.inherits_from);
  j["type"] = opt_text(d.type);
  j["mainClass"] = opt_text(d.main_class);
  j["minimumLauncherVersion"] = opt_int(d.minimum_launcher_version);
  j["assets"] = opt_text(d.assets);
  // The asset index object is written with all five keys, or as null when absent.
  if (d.asset_index) {
    Json a = empty_object();
    a["id"] = d.asset_index->id;
    a["sha1"] = d.asset_index->sha1;
    a["size"] = d.asset_index->size;
    a["totalSize"] = d.asset_index->total_size;
    a["url"] = d.asset_index->url;
    j["assetIndex"] = std::move(a);
  } else {
    j["assetIndex"] = nullptr;
  }
  // downloads is always written as an object, empty when there are none.
  Json downloads = empty_object();
  for (const auto& [k, info] : d.downloads) {
    Json i = empty_object();
    i["sha1"] = info.sha1;
    i["size"] = info.size;
    i["url"] = info.url;
    downloads[k] = std::move(i);
  }
  j["downloads"] = std::move(downloads);
  Json libraries = empty_array();
  for (const auto& l : d.libraries) libraries.push_back(write_library(l));
  j["libraries"] = std::move(libraries);
  Json arguments = empty_object();
  // game and jvm are always written as arrays, so a document read with only minecraftArguments is
  // written back with two empty argument lists as well.
  arguments["game"] = write_argument_list(d.arguments.game);
  arguments["jvm"] = write_argument_list(d.arguments.jvm);
  j["arguments"] = std::move(arguments);
  j["minecraftArguments"] = opt_text(d.minecraft_arguments);
  if (d.java_version) {
    Json jv = empty_object();
    jv["component"] = d.java_version->component;
    jv["majorVersion"] = static_cast<std::int64_t>(d.java_version->major_version);
    j["javaVersion"] = std::move(jv);
  } else {
    j["javaVersion"] = nullptr;
  }
  // Each logging entry is written with its argument, its nested file object and its type, in that
  // order.
  Json logging = empty_object();
  for (const auto& [k, c] : d.logging) {
    Json cj = empty_object();
    cj["argument"] = c.argument;
    Json f = empty_object();
    f["id"] = c.file.id;
    f["sha1"] = c.file.sha1;
    f["size"] = c.file.size;
    f["url"] = c.file.url;
    cj["file"] = std::move(f);
    cj["type"] = c.type;
    logging[k] = std::move(cj);
  }
  j["logging"] = std::move(logging);
  j["jar"] = opt_text(d.jar);
  j["releaseTime"] = opt_text(d.release_time);
  j["time"] = opt_text(d.time);
  j["complianceLevel"] = opt_int(d.compliance_level);
  return j;
}

}  // namespace

// Parse errors are returned as they are; a parsed value then goes through read_version_json.
orvane::Result<VersionJson> parse_version_json(std::string_view text) {
  auto doc = js::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return read_version_json(*doc);
}

// The tree is built first and js::pretty formats it; an exception from either step turns into a
// failed result carrying its message.
orvane::Result<std::string> serialize_version_json(const VersionJson& doc) {
  try {
    return js::pretty(write_version_json(doc));
  } catch (const std::exception& e) {
    // Only allocation can fail here.
    return orvane::fail(e.what());
  }
}

}  // namespace kestrun
