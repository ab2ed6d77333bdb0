/*
 * Tests the reader and writer for version documents: parse_version_json turns JSON text into a
 * VersionJson model or an error with a message, and serialize_version_json writes a model back as
 * JSON indented by two spaces. The helpers read_ok and write record a test failure on error but
 * still return an empty model or string, so a test keeps running to its later checks. The tests
 * check five things: keys are written in one fixed order per record no matter how the input orders
 * them; absent values are written as null, {} or []; written text reads back to an equal model;
 * refused input gives an exact error message; and the table cases are handed to check_reads as
 * ReadCase lists.
 */
#include <gtest/gtest.h>

#include "kestrun/version_json.hpp"
#include "read_check.hpp"

namespace kestrun {
namespace {

using test::check_reads;
using test::ReadCase;

// On failure this prints the input and the error message, then returns a default VersionJson so
// the caller's comparisons still run instead of dereferencing an empty result.
VersionJson read_ok(std::string_view text) {
  auto r = parse_version_json(text);
  // The conditional calls r.error() only when there is no value, since the message exists only in
  // that case.
  EXPECT_TRUE(r) << text << "\n-> " << (r ? "" : r.error().message);
  return r ? *r : VersionJson{};
}

// Same pattern as read_ok: a failed write is recorded and an empty string comes back, so the
// following string comparison fails visibly.
std::string write(const VersionJson& v) {
  auto r = serialize_version_json(v);
  EXPECT_TRUE(r);
  return r ? *r : std::string();
}

// An empty object gives the default model, yet writing it still emits every key. Optional scalars
// and records become null, maps become {}, libraries becomes [], and arguments is always an object
// with empty game and jvm lists.
TEST(VersionJson, EmptyDocumentReadsEmptyAndWritesAllKeys) {
  VersionJson v = read_ok("{}");
  EXPECT_EQ(v, VersionJson{});
  EXPECT_EQ(write(v),
            "{\n"
            "  \"id\": null,\n"
            "  \"inheritsFrom\": null,\n"
            "  \"type\": null,\n"
            "  \"mainClass\": null,\n"
            "  \"minimumLauncherVersion\": null,\n"
            "  \"assets\": null,\n"
            "  \"assetIndex\": null,\n"
            "  \"downloads\": {},\n"
            "  \"libraries\": [],\n"
            "  \"arguments\": {\n"
            "    \"game\": [],\n"
            "    \"jvm\": []\n"
            "  },\n"
            "  \"minecraftArguments\": null,\n"
            "  \"javaVersion\": null,\n"
            "  \"logging\": {},\n"
            "  \"jar\": null,\n"
            "  \"releaseTime\": null,\n"
            "  \"time\": null,\n"
            "  \"complianceLevel\": null\n"
            "}");
}

// The input lists the keys in a different order from the output, so the expected text shows each
// record's own write order. Absent optional fields of nested records (library url, rule os, os
// arch and version, features) come out as null. An object argument entry without rules gets
// "rules": []. Negative values such as size -1 and majorVersion -8 are kept.
TEST(VersionJson, EveryRecordWrittenInDeclaredOrder) {
  const std::string text = R"({
    "complianceLevel": 1, "time": "t", "releaseTime": "rt", "jar": "j",
    "logging": {"client": {"type": "log4j2-xml", "file": {"url": "u", "size": -1, "sha1": "s", "id": "c.xml"},
                           "argument": "-Dlog=${path}"}},
    "javaVersion": {"majorVersion": -8, "component": "java-runtime-delta"},
    "minecraftArguments": "--a b",
    "arguments": {"jvm": ["-X", {"value": ["-a", "-b"]}],
                  "game": [{"rules": [{"features": {"is_demo_user": true}, "action": "allow"}], "value": "--demo"},
                           {"rules": [{"os": {"name": "windows"}, "action": "disallow"}], "value": "x"}]},
    "libraries": [{"name": "a:b:1"},
                  {"extract": {"exclude": ["META-INF/"]}, "natives": {"windows": "natives-windows-${arch}"},
                   "downloads": {"classifiers": {"natives-windows-64": {"size": 2, "sha1": "h2", "url": "u2", "path": "p2"}},
                                 "artifact": {"size": 1, "sha1": "h1", "url": "u1", "path": "p1"}},
                   "rules": [{"action": "allow", "features": {}}], "url": "https://m/", "name": "c:d:2"}],
    "downloads": {"client": {"url": "cu", "size": 5, "sha1": "cs"}},
    "assetIndex": {"url": "au", "totalSize": 9, "size": 8, "sha1": "as", "id": "29"},
    "assets": "29", "minimumLauncherVersion": 21, "mainClass": "M", "type": "release",
    "inheritsFrom": "1.0", "id": "x"})";
  VersionJson v = read_ok(text);
  EXPECT_EQ(write(v), R"({
  "id": "x",
  "inheritsFrom": "1.0",
  "type": "release",
  "mainClass": "M",
  "minimumLauncherVersion": 21,
  "assets": "29",
  "assetIndex": {
    "id": "29",
    "sha1": "as",
    "size": 8,
    "totalSize": 9,
    "url": "au"
  },
  "downloads": {
    "client": {
      "sha1": "cs",
      "size": 5,
      "url": "cu"
    }
  },
  "libraries": [
    {
      "name": "a:b:1",
      "url": null,
      "rules": [],
      "downloads": null,
      "natives": null,
      "extract": null
    },
    {
      "name": "c:d:2",
      "url": "https://m/",
      "rules": [
        {
          "action": "allow",
          "os": null,
          "features": {}
        }
      ],
      "downloads": {
        "artifact": {
          "path": "p1",
          "url": "u1",
          "sha1": "h1",
          "size": 1
        },
        "classifiers": {
          "natives-windows-64": {
            "path": "p2",
            "url": "u2",
            "sha1": "h2",
            "size": 2
          }
        }
      },
      "natives": {
        "windows": "natives-windows-${arch}"
      },
      "extract": {
        "exclude": [
          "META-INF/"
        ]
      }
    }
  ],
  "arguments": {
    "game": [
      {
        "rules": [
          {
            "action": "allow",
            "os": null,
            "features": {
              "is_demo_user": true
            }
          }
        ],
        "value": "--demo"
      },
      {
        "rules": [
          {
            "action": "disallow",
            "os": {
              "name": "windows",
              "arch": null,
              "version": null
            },
            "features": null
          }
        ],
        "value": "x"
      }
    ],
    "jvm": [
      "-X",
      {
        "rules": [],
        "value": [
          "-a",
          "-b"
        ]
      }
    ]
  },
  "minecraftArguments": "--a b",
  "javaVersion": {
    "component": "java-runtime-delta",
    "majorVersion": -8
  },
  "logging": {
    "client": {
      "argument": "-Dlog=${path}",
      "file": {
        "id": "c.xml",
        "sha1": "s",
        "size": -1,
        "url": "u"
      },
      "type": "log4j2-xml"
    }
  },
  "jar": "j",
  "releaseTime": "rt",
  "time": "t",
  "complianceLevel": 1
})");
  // Written text reads back to the same model, and writes the same bytes again.
  VersionJson again = read_ok(write(v));
  EXPECT_EQ(again, v);
  EXPECT_EQ(write(again), write(v));
}

TEST(VersionJson, TextsAreEscapedExactly) {
  VersionJson v;
  v.id = "q\" b\\ s/ \b\t\n\f\r \x01\x1f\x7f ż€😀";
  const std::string out = write(v);
  // The expected text is joined from three literals so that the raw 0x7f byte can sit between the
  // raw strings. The trailing "," shows the id line is followed by the next key.
  EXPECT_NE(out.find(R"("id": "q\" b\\ s/ \b\t\n\f\r \u0001\u001f)" "\x7f" R"( ż€😀",)"), std::string::npos) << out;
  // Reading the escaped output back restores the exact original bytes.
  EXPECT_EQ(read_ok(out).id, v.id);
}

// 32-bit fields accept -2147483648 through 2147483647 and refuse one past either end, and file
// sizes allow the full 64-bit range. A float is refused even when it is whole, and 1e1 is reported
// as 10.0. Null is accepted for optional scalars and records but refused for logging, downloads,
// libraries, arguments and its lists. Unknown keys, including case variants of real ones, are
// skipped, while a repeated known key is an error.
TEST(VersionJson, OptionalNullsAndIntegerWidths) {
  // Message shared by each case where a floating point number stands where a 32-bit integer is
  // required.
  const std::string bad_i32_type = "invalid type: floating point `1.0`, expected i32";
  const std::vector<ReadCase> cases = {
      {R"({"complianceLevel": null})"},
      {R"({"complianceLevel": 1.0})", bad_i32_type, "1.0"},
      {R"({"minimumLauncherVersion": 2147483648})", "invalid value: integer `2147483648`, expected i32", "2147483648"},
      {R"({"minimumLauncherVersion": -2147483649})", "invalid value: integer `-2147483649`, expected i32",
       "-2147483649"},
      {R"({"minimumLauncherVersion": 2147483647, "complianceLevel": -2147483648})"},
      {R"({"minimumLauncherVersion": 1e1})", "invalid type: floating point `10.0`, expected i32", "1e1"},
      {R"({"javaVersion": {"component": "x", "majorVersion": -8}})"},
      {R"({"javaVersion": {"component": "x", "majorVersion": 21.0}})",
       "invalid type: floating point `21.0`, expected i32", "21.0"},
      {R"({"javaVersion": {"component": "x"}})", "missing field `majorVersion`", R"("x"})"},
      {R"({"javaVersion": {"component": null, "majorVersion": 8}})", "invalid type: null, expected a string", "null"},
      {R"({"javaVersion": null, "jar": null, "id": null, "assetIndex": null})"},
      {R"({"logging": {"c": {"argument": "a", "type": "t", "file": {"id": "i", "sha1": "s", "size": -1, "url": "u"}}}})"},
      {R"({"logging": {"c": {"argument": "a", "type": "t", "file": {"id": "i", "sha1": "s", "size": 9223372036854775808, "url": "u"}}}})",
       "invalid value: integer `9223372036854775808`, expected i64", "9223372036854775808"},
      {R"({"logging": {"c": {"argument": "a", "type": "t", "file": {"id": "i", "sha1": "s", "size": -9223372036854775808, "url": "u"}}}})"},
      {R"({"logging": {"c": {"argument": "a", "type": "t"}}})", "missing field `file`", R"("t"})"},
      {R"({"logging": null})", "invalid type: null, expected a map", "null"},
      {R"({"downloads": null})", "invalid type: null, expected a map", "null"},
      {R"({"downloads": {"client": {"sha1": "s", "url": "u"}}})", "missing field `size`", R"("u"})"},
      {R"({"libraries": null})", "invalid type: null, expected a sequence", "null"},
      {R"({"arguments": null})", "invalid type: null, expected struct Arguments", "null"},
      {R"({"arguments": {"game": null}})", "invalid type: null, expected a sequence", "null"},
      {R"({"assetIndex": 5})", "invalid type: integer `5`, expected struct AssetIndex", "5"},
      {R"({"javaVersion": "21"})", "invalid type: string \"21\", expected struct JavaVersion", R"("21")"},
      {R"({"logging": {"c": 5}})", "invalid type: integer `5`, expected struct LoggingConfig", "5"},
      {R"({"logging": {"c": {"argument": "a", "file": 5, "type": "t"}}})",
       "invalid type: integer `5`, expected struct LoggingFile", "5"},
      {R"({"downloads": {"client": 5}})", "invalid type: integer `5`, expected struct DownloadInfo", "5"},
      {R"({"assetIndex": {"id": "1", "sha1": "s", "size": 1, "url": "u"}})", "missing field `totalSize`", R"("u"})"},
      {R"({"id": 5})", "invalid type: integer `5`, expected a string", "5"},
      {R"({"id": "a", "id": "b"})", "duplicate field `id`", R"("a", "id")"},
      {R"({"ID": 5, "Id": [], "extra": {"x": [1, {"y": null}]}, "more": null, "inheritsfrom": 1})"},
      {"{} \n\t\r\n "},
      {"{} x", "trailing characters", "{} x"},
      {"{}{", "trailing characters", "{}{"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("x")", "invalid type: string \"x\", expected struct VersionJson", R"("x")"},
      {"null", "invalid type: null, expected struct VersionJson", "null"},
      {"[]", "invalid length 0, expected struct VersionJson with 17 elements", "[]"},
      {"{\"id\": \"\xff\"}", "invalid unicode code point"},
  };
  // Entries with only a text are expected to read; the others list the exact message the reader
  // must give.
  check_reads(cases, parse_version_json);
}

// Null and absent optional values read as empty optionals, and unknown keys are read but not
// stored.
TEST(VersionJson, NullAndAbsentValuesAreWrittenBackAsNull) {
  VersionJson v = read_ok(R"({"complianceLevel": null, "javaVersion": {"component": "c", "majorVersion": -8},
                               "minecraftArguments": "--x ${y}", "unknown": {"a": 1}})");
  EXPECT_FALSE(v.compliance_level);
  ASSERT_TRUE(v.java_version);
  EXPECT_EQ(v.java_version->major_version, -8);
  const std::string out = write(v);
  EXPECT_NE(out.find("\"complianceLevel\": null"), std::string::npos);
  EXPECT_NE(out.find("\"majorVersion\": -8"), std::string::npos);
  // Unknown keys are dropped, so they never reach the written text.
  EXPECT_EQ(out.find("unknown"), std::string::npos);
  // An older document with only minecraftArguments gets the arguments object with two lists.
  EXPECT_NE(out.find("\"arguments\": {\n    \"game\": [],\n    \"jvm\": []\n  }"), std::string::npos);
}

// Inside map-valued fields a repeated key is allowed and the later value replaces the earlier one.
// A repeated field name of a record is refused instead (see the duplicate `id` case above).
TEST(VersionJson, LaterMapEntryWins) {
  VersionJson v = read_ok(R"({"downloads": {"client": {"sha1": "a", "size": 1, "url": "u1"},
                                             "client": {"sha1": "b", "size": 2, "url": "u2"}}})");
  ASSERT_EQ(v.downloads.size(), 1u);
  EXPECT_EQ(v.downloads.at("client").sha1, "b");
  VersionJson w = read_ok(R"({"libraries": [{"name": "a:b:1", "natives": {"windows": "x", "windows": "y"}}]})");
  // natives is a map, so of the two "windows" entries the later "y" is kept.
  EXPECT_EQ(w.libraries[0].natives->at("windows"), "y");
}

// Each argument entry is a plain string, or a record with optional rules and a required value that
// is a string or a list of strings. Any failure inside an entry is reported as the generic
// untagged-enum message rather than the inner error, placed at the entry's last character.
TEST(VersionJson, ArgumentEntries) {
  const std::string untagged = "data did not match any variant of untagged enum ArgumentValue";
  // The argument list is the last thing in each text; the error follows the failing entry.
  struct Case {
    std::string args;
    // True when the text must read; the remaining cases must fail with the untagged message.
    bool ok;
    std::string entry = {};  // the failing entry as written
  };
  // Among these cases, action is case sensitive, and it may also be a map with one key whose value
  // is null. Unknown os keys such as versionRange are ignored. The array form of a record is
  // [rules, value], with each rule as [action, os, features], and every position must be present.
  const std::vector<Case> cases = {
      {R"(["--plain", {"rules": [], "value": "v"}, {"value": ["a", "b"]}])", true},
      {R"([5])", false, "5"},
      {R"(["ok", null])", false, "null"},
      {R"([true])", false, "true"},
      {R"([{"rules": []}])", false, R"({"rules": []})"},
      {R"([{"value": 5}])", false, R"({"value": 5})"},
      {R"([{"value": ["a", 1]}])", false, R"({"value": ["a", 1]})"},
      {R"([{"value": null}])", false, R"({"value": null})"},
      {R"([{"rules": [{"action": "Allow"}], "value": "v"}])", false, R"({"rules": [{"action": "Allow"}], "value": "v"})"},
      {R"([{"rules": [{"action": "allow", "features": {"is_demo_user": "true"}}], "value": "v"}])", false,
       R"({"rules": [{"action": "allow", "features": {"is_demo_user": "true"}}], "value": "v"})"},
      {R"([{"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "v"}])", true},
      {R"([{"rules": null, "value": "v"}])", false, R"({"rules": null, "value": "v"})"},
      {R"([{"value": "a", "value": "b"}])", false, R"({"value": "a", "value": "b"})"},
      {R"([{"rules": [{"action": "allow", "os": {"name": "windows", "versionRange": {"min": "10"}}}], "value": "v"}])",
       true},
      {R"([{"rules": [{"action": {"disallow": null}}], "value": "v"}])", true},
      {R"([{"rules": [{"action": {"disallow": 1}}], "value": "v"}])", false,
       R"({"rules": [{"action": {"disallow": 1}}], "value": "v"})"},
      // The array forms of a record.
      {R"([[[], "v"], [[["allow", null, null]], ["a"]], [[[{"allow": null}, null, null]], "b"]])", true},
      {R"([["v"]])", false, R"(["v"])"},
      {R"([[[["allow"]], "v"]])", false, R"([[["allow"]], "v"])"},
  };
  for (const auto& c : cases) {
    // The list is placed last so that the first match of the failing entry in the text is the
    // entry itself.
    const std::string text = R"({"arguments": {"game": )" + c.args + "}}";
    auto r = parse_version_json(text);
    if (c.ok) {
      EXPECT_TRUE(r) << text << " -> " << r.error().message;
      continue;
    }
    ASSERT_FALSE(r) << text;
    // Worked example: for [5] the text is {"arguments": {"game": [5]}}, so "5" is found at index
    // 24.
    const auto at = text.find(c.entry);
    ASSERT_NE(at, std::string::npos);
    // Columns count from 1, so index plus length gives the column of the entry's last character:
    // 24 + 1 makes the expected message end in "column 25".
    EXPECT_EQ(r.error().message, untagged + " at line 1 column " + std::to_string(at + c.entry.size())) << text;
  }
}

// A plain string stays a std::string, and an object without rules becomes a Ruled with empty
// rules. A list value is kept as a vector of strings. The array form decodes into a Ruled whose
// rule has Disallow and an os name.
TEST(VersionJson, ArgumentShapesAreKept) {
  VersionJson v = read_ok(R"({"arguments": {"jvm": ["-X", {"value": "one"}, {"value": ["a", "b"]},
      [[["disallow", {"name": "osx"}, null]], "arr"]]}})");
  ASSERT_EQ(v.arguments.jvm.size(), 4u);
  EXPECT_EQ(std::get<std::string>(v.arguments.jvm[0]), "-X");
  const Ruled& one = std::get<Ruled>(v.arguments.jvm[1]);
  EXPECT_TRUE(one.rules.empty());
  EXPECT_EQ(std::get<std::string>(one.value), "one");
  EXPECT_EQ(std::get<std::vector<std::string>>(std::get<Ruled>(v.arguments.jvm[2]).value),
            (std::vector<std::string>{"a", "b"}));
  const Ruled& arr = std::get<Ruled>(v.arguments.jvm[3]);
  ASSERT_EQ(arr.rules.size(), 1u);
  EXPECT_EQ(arr.rules[0].action, RuleAction::Disallow);
  EXPECT_EQ(arr.rules[0].os->name, "osx");
  // Every shape, including the array form, writes back as text that reads to the same model.
  EXPECT_EQ(read_ok(write(v)), v);
}

// Each case is the text of one library, placed inside a libraries list. Only name is required and
// non-null. rules may be absent but not null, and action must be exactly allow or disallow,
// whether written as a string or as a map with a single key. Artifact sizes are 64-bit integers,
// and negative values are allowed. A library may also be a list of six positions, and a
// one-element downloads list is accepted while an empty one is refused.
TEST(VersionJson, Libraries) {
  const std::vector<ReadCase> cases = {
      {R"({"name": "a:b:1"})"},
      {R"({"url": "u"})", "missing field `name`", R"({"url": "u"})"},
      {R"({"name": null})", "invalid type: null, expected a string", "null"},
      {R"({"name": "a:b:1", "url": null, "downloads": null, "natives": null, "extract": null})"},
      {R"({"name": "a:b:1", "rules": null})", "invalid type: null, expected a sequence", "null"},
      {R"({"name": "a:b:1", "rules": [{"action": "deny"}]})",
       "unknown variant `deny`, expected `allow` or `disallow`", R"("deny")"},
      {R"({"name": "a:b:1", "rules": [{"action": "Allow"}]})",
       "unknown variant `Allow`, expected `allow` or `disallow`", R"("Allow")"},
      {R"({"name": "a:b:1", "rules": [{"os": {"name": "osx"}}]})", "missing field `action`", R"("osx"}})"},
      {R"({"name": "a:b:1", "rules": [{"action": "allow", "features": {"x": "true"}}]})",
       "invalid type: string \"true\", expected a boolean", R"("true")"},
      {R"({"name": "a:b:1", "rules": [{"action": "allow", "features": null}]})"},
      {R"({"name": "a:b:1", "rules": [{"action": {"allow": null, "disallow": null}}]})",
       "invalid value: map, expected map with a single key", R"({"action": )"},
      {R"({"name": "a:b:1", "rules": [{"action": {"deny": null}}]})",
       "unknown variant `deny`, expected `allow` or `disallow`", R"("deny")"},
      {R"({"name": "a:b:1", "rules": [{"action": "allow", "action": "allow"}]})", "duplicate field `action`",
       R"("allow", "action")"},
      {R"({"name": "a:b:1", "downloads": {}})"},
      {R"({"name": "a:b:1", "downloads": {"classifiers": null}})", "invalid type: null, expected a map", "null"},
      {R"({"name": "a:b:1", "downloads": {"artifact": null}})"},
      {R"({"name": "a:b:1", "downloads": {"artifact": {"path": "p", "url": "u", "sha1": "s"}}})",
       "missing field `size`", R"("s"})"},
      {R"({"name": "a:b:1", "downloads": {"artifact": {"path": "p", "url": "u", "sha1": "s", "size": -1}}})"},
      {R"({"name": "a:b:1", "downloads": {"artifact": {"path": "p", "url": "u", "sha1": "s", "size": 12.0}}})",
       "invalid type: floating point `12.0`, expected i64", "12.0"},
      {R"({"name": "a:b:1", "downloads": {"classifiers": {"x": {"path": "p", "url": "u", "size": 1}}}})",
       "missing field `sha1`", R"("size": 1})"},
      {R"({"name": "a:b:1", "natives": {"windows": 3}})", "invalid type: integer `3`, expected a string", "3"},
      {R"({"name": "a:b:1", "extract": {"exclude": "META-INF/"}})",
       "invalid type: string \"META-INF/\", expected a sequence", R"("META-INF/")"},
      {R"({"name": "a:b:1", "name": "c:d:2"})", "duplicate field `name`", R"("a:b:1", "name")"},
      {R"(7)", "invalid type: integer `7`, expected struct Library", "7"},
      {R"({"name": "a:b:1", "rules": [5]})", "invalid type: integer `5`, expected struct Rule", "5"},
      {R"({"name": "a:b:1", "rules": [{"action": "allow", "os": "windows"}]})",
       "invalid type: string \"windows\", expected struct RuleOs", R"("windows")"},
      {R"({"name": "a:b:1", "downloads": 5})", "invalid type: integer `5`, expected struct LibraryDownloads", "5"},
      {R"({"name": "a:b:1", "downloads": {"artifact": 5}})", "invalid type: integer `5`, expected struct LibraryArtifact",
       "5"},
      {R"(["a:b:1", null, [], null, null, null])"},
      {R"(["a:b:1", null, []])", "invalid length 3, expected struct Library with 6 elements", R"(["a:b:1", null, []])"},
      {R"(["a:b:1", null, [], null, null, null, 7])", "trailing characters", "null, null, null, 7"},
      {R"({"name": "a:b:1", "downloads": [null]})"},
      {R"({"name": "a:b:1", "downloads": []})", "invalid length 0, expected struct LibraryDownloads with 2 elements",
       "[]"},
  };
  const std::string prefix = R"({"libraries": [)";
  // The full input is prefix + library + "]}", and prefix.size() is passed to check_reads along
  // with the cases.
  check_reads(cases, [&](const std::string& lib) { return parse_version_json(prefix + lib + "]}"); }, prefix.size());
}

// A downloads object with no keys still reads as present, with no artifact and empty classifiers.
// Writing it emits both keys explicitly, and the result reads back equal to the model.
TEST(VersionJson, LibraryWithOnlyNameWritesNullsAndEmptyRules) {
  VersionJson v = read_ok(R"({"libraries": [{"name": "a:b:1", "downloads": {}}, {"name": "n:n:1",
      "natives": {"windows": "natives-windows-${arch}"}, "extract": {"other": []}}]})");
  const Library& a = v.libraries[0];
  EXPECT_FALSE(a.url);
  EXPECT_TRUE(a.rules.empty());
  ASSERT_TRUE(a.downloads);
  EXPECT_FALSE(a.downloads->artifact);
  EXPECT_TRUE(a.downloads->classifiers.empty());
  EXPECT_EQ(v.libraries[1].natives->at("windows"), "natives-windows-${arch}");
  const std::string out = write(v);
  EXPECT_NE(out.find(R"("downloads": {
        "artifact": null,
        "classifiers": {}
      },)"),
            std::string::npos)
      << out;
  EXPECT_EQ(read_ok(out), v);
}

// A rule os that has only a name writes arch and version as null, in the order name, arch,
// version.
TEST(VersionJson, RuleOsWithOnlyNameWritesTheOthersAsNull) {
  VersionJson v = read_ok(R"({"libraries": [{"name": "a:b:1", "rules": [{"action": "allow", "os": {"name": "osx"}}]}]})");
  const std::string out = write(v);
  EXPECT_NE(out.find(R"("os": {
            "name": "osx",
            "arch": null,
            "version": null
          },)"),
            std::string::npos)
      << out;
}

// 200 nested arrays inside an unknown key are refused with a recursion-limit error. This shows the
// depth is limited even for content that would otherwise be skipped.
TEST(VersionJson, DeepNestingIsRefused) {
  std::string deep = R"({"unknown": )" + std::string(200, '[') + std::string(200, ']') + "}";
  auto r = parse_version_json(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("recursion limit exceeded"), std::string::npos) << r.error().message;
}

}  // namespace
}  // namespace kestrun
