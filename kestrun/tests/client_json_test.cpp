/*
 * Tests the client document reader in two forms: text in memory through parse_client_json, and a
 * file through read_client_json. The helper outcome checks that both forms give the same result or
 * the same message. Refusal tables pin the exact message with its line and column. Other tests
 * check which keys are required, how loose libraries, rules and argument entries are, the array
 * form of records, the nesting limit, the clone helpers, and documents from a corpus directory
 * named by an environment variable. Most documents are built with doc, which puts a fixed
 * 28-column prefix before the rest.
 */
#include "kestrun/client_json.hpp"
#include "kestrun/version_json.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using kestrun::ClientJson;
using kestrun::ClientJsonArgumentRule;
using kestrun::ClientJsonLibrary;
using kestrun::ClientJsonRule;
using kestrun::StringAndClientJsonArgumentRuleValue;
using kestrun::StringAndVecStringValue;

// Every text read both ways: in memory and streamed from a file in blocks.
std::string read_via_file(std::string_view text) {
  // The file is rewound after writing because read_client_json starts at the file's current
  // position, as the stream test shows. The result is reduced to "ok" or the message so it
  // compares directly with the in-memory result.
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  auto r = kestrun::read_client_json(f);
  std::fclose(f);
  return r ? "ok" : r.error().message;
}

// Returns "ok" or the parse message. It also records a non-fatal failure when the file form
// disagrees, so every table case checks the streamed reader too.
std::string outcome(std::string_view text) {
  auto r = kestrun::parse_client_json(text);
  std::string got = r ? "ok" : r.error().message;
  EXPECT_EQ(read_via_file(text), got) << "stream and text forms differ on " << text;
  return got;
}

// On failure it records a non-fatal failure and returns a default ClientJson, so the caller's
// later checks still run and fail against unset fields.
ClientJson must_read(std::string_view text) {
  auto r = kestrun::parse_client_json(text);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : ClientJson{};
}

// {"minimumLauncherVersion":1, — 28 columns.
constexpr std::string_view P = R"({"minimumLauncherVersion":1,)";

// Every column in a doc-built case counts these 28 characters first. In
// doc(R"("javaVersion":{}})"), the 16 added characters put the missing-field report at column 44,
// the record's closing brace.
std::string doc(std::string_view rest) { return std::string(P) + std::string(rest); }

// One table row: the input text and the exact result outcome must return for it.
struct Case {
  std::string text;
  std::string expect;  // "ok" or the whole message
};

// Columns name the character at which the fault was seen: "{}" reports column 2, its closing
// brace. 2e1 reports column 29 against 30 for 21.0 because it is one character shorter, and its
// message shows the parsed value `20.0`.
TEST(ClientJsonRead, RefusalsNameTheFaultAndWhere) {
  const Case cases[] = {
      // the one required key of the document
      {"{}", "missing field `minimumLauncherVersion` at line 1 column 2"},
      {R"({"id":"x","libraries":[]})", "missing field `minimumLauncherVersion` at line 1 column 25"},
      {R"({"minimumLauncherVersion":null})", "invalid type: null, expected i32 at line 1 column 30"},
      {R"({"minimumLauncherVersion":"21"})", "invalid type: string \"21\", expected i32 at line 1 column 30"},
      {R"({"minimumLauncherVersion":21.0})", "invalid type: floating point `21.0`, expected i32 at line 1 column 30"},
      {R"({"minimumLauncherVersion":2e1})", "invalid type: floating point `20.0`, expected i32 at line 1 column 29"},
      {R"({"minimumLauncherVersion":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 36"},
      // repeated own keys
      {R"({"id":"a","id":"b","minimumLauncherVersion":1})", "duplicate field `id` at line 1 column 14"},
      {R"({"id" :"a","minimumLauncherVersion":1,"id" :"b"})", "duplicate field `id` at line 1 column 43"},
      // records and their required keys
      {doc(R"("javaVersion":{}})"), "missing field `component` at line 1 column 44"},
      {doc(R"("javaVersion":{"component":"x"}})"), "missing field `majorVersion` at line 1 column 59"},
      {doc(R"("javaVersion":{"component":"x","majorVersion":"21"}})"),
       "invalid type: string \"21\", expected i32 at line 1 column 78"},
      {doc(R"("javaVersion":{"component":"x","majorVersion":21.5}})"),
       "invalid type: floating point `21.5`, expected i32 at line 1 column 78"},
      {doc(R"("assetIndex":"x"})"), "invalid type: string \"x\", expected struct ClientJsonAssetIndex at line 1 column 44"},
      {doc(R"("libraries":[null]})"), "invalid type: null, expected struct ClientJsonLibrary at line 1 column 45"},
      {doc(R"("libraries":{}})"), "invalid type: map, expected a sequence at line 1 column 40"},
      {doc(R"("libraries":[{"rules":[{"os":{}}]}]})"), "missing field `action` at line 1 column 60"},
      {doc(R"("libraries":[{"rules":[{"action":"x","features":{"a":"true"}}]}]})"),
       "invalid type: string \"true\", expected a boolean at line 1 column 87"},
      {doc(R"("libraries":[{"rules":[{"action":"allow","os":{"versionRange":{}}}]}]})"),
       "invalid type: map, expected a string at line 1 column 90"},
      // every record names itself in the wrong-kind and short-array messages
      {doc(R"("libraries":[{"downloads":5}]})"),
       "invalid type: integer `5`, expected struct ClientJsonLibraryDownloads at line 1 column 55"},
      {doc(R"("libraries":[{"downloads":{"artifact":5}}]})"),
       "invalid type: integer `5`, expected struct ClientJsonLibraryDownloadsArtifact at line 1 column 67"},
      {doc(R"("libraries":[{"rules":[5]}]})"), "invalid type: integer `5`, expected struct ClientJsonRule at line 1 column 52"},
      {doc(R"("javaVersion":5})"), "invalid type: integer `5`, expected struct ClientJsonJavaVersion at line 1 column 43"},
      {doc(R"("logging":{"client":5}})"), "invalid type: integer `5`, expected struct ClientJsonLogging at line 1 column 49"},
      {doc(R"("logging":{"client":{"argument":"a","file":5,"type":"t"}}})"),
       "invalid type: integer `5`, expected struct ClientJsonLoggingFile at line 1 column 72"},
      {doc(R"("libraries":[[]]})"), "invalid length 0, expected struct ClientJsonLibrary with 6 elements at line 1 column 43"},
      {doc(R"("libraries":[{"downloads":[null]}]})"),
       "invalid length 1, expected struct ClientJsonLibraryDownloads with 2 elements at line 1 column 60"},
      {doc(R"("libraries":[{"downloads":{"artifact":["p","u","s"]}}]})"),
       "invalid length 3, expected struct ClientJsonLibraryDownloadsArtifact with 4 elements at line 1 column 79"},
      {doc(R"("libraries":[{"rules":[["allow",null]]}]})"),
       "invalid length 2, expected struct ClientJsonRule with 3 elements at line 1 column 65"},
      {doc(R"("assetIndex":["i","s",1,1]})"),
       "invalid length 4, expected struct ClientJsonAssetIndex with 5 elements at line 1 column 54"},
      {doc(R"("downloads":{"client":["s",1]}})"),
       "invalid length 2, expected struct ClientJsonDownloads with 3 elements at line 1 column 57"},
      {doc(R"("logging":{"client":["a"]}})"),
       "invalid length 1, expected struct ClientJsonLogging with 3 elements at line 1 column 53"},
      {doc(R"("logging":{"client":["a",["i","s",1]]}})"),
       "invalid length 3, expected struct ClientJsonLoggingFile with 4 elements at line 1 column 64"},
      // 32-bit sizes
      {doc(R"("assetIndex":{"id":"i","sha1":"s","size":3000000000,"totalSize":1,"url":"u"}})"),
       "invalid value: integer `3000000000`, expected i32 at line 1 column 79"},
      {doc(R"("downloads":{"client":{"sha1":"s","size":2147483648,"url":"u"}}})"),
       "invalid value: integer `2147483648`, expected i32 at line 1 column 79"},
      {doc(R"("downloads":{"client":null}})"),
       "invalid type: null, expected struct ClientJsonDownloads at line 1 column 54"},
      // argument lists
      {doc(R"("arguments":{"game":null}})"), "invalid type: null, expected a sequence at line 1 column 52"},
      {doc(R"("arguments":{"game":[1]}})"),
       "data did not match any variant of untagged enum StringAndClientJsonArgumentRuleValue at line 1 column 51"},
      {doc(R"("arguments":{"game":[null, "x"]}})"),
       "data did not match any variant of untagged enum StringAndClientJsonArgumentRuleValue at line 1 column 55"},
      {doc(R"("arguments":{"game":[{"value":[1]}]}})"),
       "data did not match any variant of untagged enum StringAndClientJsonArgumentRuleValue at line 1 column 63"},
      {doc(R"("arguments":{"game":[{"rules":[{"os":{}}]}]}})"),
       "data did not match any variant of untagged enum StringAndClientJsonArgumentRuleValue at line 1 column 71"},
      {doc(R"("arguments":{"game":[{"rules":[{"action":"allow","features":{"f":"true"}}]}]}})"),
       "data did not match any variant of untagged enum StringAndClientJsonArgumentRuleValue at line 1 column 104"},
      {doc(R"("arguments":{"game":[{"value":"a","value":"b"}]}})"),
       "data did not match any variant of untagged enum StringAndClientJsonArgumentRuleValue at line 1 column 75"},
      {doc(R"("arguments":{"game":[[[],[]]]}})"),
       "data did not match any variant of untagged enum StringAndClientJsonArgumentRuleValue at line 1 column 57"},
      {doc(R"("arguments":{"game":[[null,null,null,null]]}})"),
       "data did not match any variant of untagged enum StringAndClientJsonArgumentRuleValue at line 1 column 71"},
      // syntax inside a buffered entry keeps the JSON reader's own message
      {doc(R"("arguments":{"game":[{"x":tru}]}})"), "expected ident at line 1 column 58"},
      // the array form
      {"[]", "invalid length 0, expected struct ClientJson with 17 elements at line 1 column 2"},
      {doc(R"("javaVersion":["x"]})"),
       "invalid length 1, expected struct ClientJsonJavaVersion with 2 elements at line 1 column 47"},
      {doc(R"("javaVersion":["x",8,9]})"), "trailing characters at line 1 column 50"},
      {doc(R"("javaVersion":["x",8,]})"), "trailing comma at line 1 column 50"},
      // the text around the document
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\"x\"", "invalid type: string \"x\", expected struct ClientJson at line 1 column 3"},
      {"\xEF\xBB\xBF{\"minimumLauncherVersion\":1}", "expected value at line 1 column 1"},
      {R"({"minimumLauncherVersion":1} x)", "trailing characters at line 1 column 30"},
      {R"({"minimumLauncherVersion":1}{})", "trailing characters at line 1 column 29"},
      {R"({"minimumLauncherVersion":1)", "EOF while parsing an object at line 1 column 27"},
      // skipped values must still be well formed
      {doc(R"("x":[1 2]})"), "expected `,` or `]` at line 1 column 36"},
      {doc("\"x\":\"\xFF\"}"), "invalid unicode code point at line 1 column 35"},
  };
  // Each case goes through outcome, so the streamed form must produce the same message.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expect) << c.text;
}

// Sizes are 32-bit in the twin only: a document with a size beyond that refuses to read as
// a ClientJson while it still reads as a VersionJson.
TEST(ClientJsonRead, SizesBeyondThirtyTwoBitsAreRefusedHereOnly) {
  // Each record puts 3000000000 in a different size field: library artifact, library classifier,
  // client download, asset index total, and logging file.
  const std::string_view records[] = {
      R"("libraries":[{"name":"a:b:1","downloads":{"artifact":{"path":"p","url":"u","sha1":"s","size":3000000000}}}]})",
      R"("libraries":[{"name":"a:b:1","downloads":{"classifiers":{"c":{"path":"p","url":"u","sha1":"s","size":3000000000}}}}]})",
      R"("downloads":{"client":{"sha1":"s","size":3000000000,"url":"u"}}})",
      R"("assetIndex":{"id":"i","sha1":"s","size":1,"totalSize":3000000000,"url":"u"}})",
      R"("logging":{"client":{"argument":"a","file":{"id":"i","sha1":"s","size":3000000000,"url":"u"},"type":"t"}}})",
  };
  for (std::string_view rest : records) {
    const std::string text = doc(rest);
    const std::string got = outcome(text);
    // Only the message prefix is fixed, because each record ends the number at a different column.
    EXPECT_TRUE(got.starts_with("invalid value: integer `3000000000`, expected i32 at line 1 column ")) << got;
    auto as_version = kestrun::parse_version_json(text);
    // The same text must still parse as a VersionJson.
    EXPECT_TRUE(as_version) << text << ": " << as_version.error().message;
  }
  auto vj = kestrun::parse_version_json(doc(records[2]));
  ASSERT_TRUE(vj);
  // The VersionJson keeps the full value, so its size field is wider than 32 bits.
  EXPECT_EQ(vj->downloads.at("client").size, 3000000000);
}

TEST(ClientJsonRead, OnlyMinimumLauncherVersionIsRequired) {
  ClientJson only;
  only.minimum_launcher_version = 21;
  // Only minimumLauncherVersion is given, and the result equals a default record with just that
  // field set.
  auto cj = must_read(R"({"minimumLauncherVersion": 21})");
  EXPECT_EQ(cj, only);

  // An explicit null for an optional key reads the same as leaving the key out; the negative
  // launcher version is accepted.
  cj = must_read(R"({"complianceLevel": null, "libraries": null, "javaVersion": null, "arguments": null,
                     "downloads": null, "logging": null, "assetIndex": null, "id": null,
                     "minimumLauncherVersion": -3})");
  only.minimum_launcher_version = -3;
  EXPECT_EQ(cj, only);

  // An empty array or object is kept as a value that is set but empty, unlike null.
  cj = must_read(R"({"minimumLauncherVersion": 1, "libraries": [], "arguments": {}, "downloads": {}})");
  ASSERT_TRUE(cj.libraries && cj.arguments && cj.downloads);  // set, and empty
  EXPECT_TRUE(cj.libraries->empty());
  EXPECT_TRUE(cj.arguments->empty());
  EXPECT_TRUE(cj.downloads->empty());
  EXPECT_FALSE(cj.logging);
}

TEST(ClientJsonRead, LibrariesAndRulesAreLoose) {
  // Unknown keys such as "other" in a rule are skipped. An os map keeps every key it is given, the
  // unknown "x" included. Sizes of -1 and 2147483647, the ends of what the test uses of the signed
  // 32-bit range, are accepted.
  auto cj = must_read(doc(R"("libraries": [
      {},
      {"name": "a:b:1", "url": "https://example.invalid/"},
      {"rules": [{"action": "deny"}, {"action": "allow", "os": {"name": "linux", "arch": "x86", "x": "y"},
                  "features": {"f": true}, "other": [1]}],
       "natives": {"linux": "natives-linux"}, "extract": {"exclude": ["META-INF/"]},
       "downloads": {"artifact": {"path": "p", "url": "u", "sha1": "s", "size": -1},
                     "classifiers": {"c": {"path": "p2", "url": "u2", "sha1": "s2", "size": 2147483647}}}}
    ]})"));
  ASSERT_TRUE(cj.libraries);
  ASSERT_EQ(cj.libraries->size(), 3u);
  // An empty object reads as a library with every field unset.
  EXPECT_EQ((*cj.libraries)[0], ClientJsonLibrary{});
  EXPECT_EQ((*cj.libraries)[1].name, "a:b:1");
  EXPECT_EQ((*cj.libraries)[1].url, "https://example.invalid/");
  const auto& lib = (*cj.libraries)[2];
  ASSERT_TRUE(lib.rules);
  EXPECT_EQ((*lib.rules)[0].action, "deny");
  EXPECT_FALSE((*lib.rules)[0].os);
  EXPECT_FALSE((*lib.rules)[0].features);
  // Three entries: name, arch and the unknown x.
  EXPECT_EQ((*lib.rules)[1].os->size(), 3u);
  EXPECT_EQ((*lib.rules)[1].os->at("x"), "y");
  EXPECT_EQ((*lib.rules)[1].features->at("f"), true);
  EXPECT_EQ(lib.natives->at("linux"), "natives-linux");
  EXPECT_EQ(lib.extract->at("exclude").at(0), "META-INF/");
  EXPECT_EQ(lib.downloads->artifact->size, -1);
  EXPECT_EQ(lib.downloads->classifiers->at("c").size, 2147483647);
}

TEST(ClientJsonRead, ArgumentEntriesTakeEitherForm) {
  // The arguments map takes any key name. Each entry is either a string or a rule record. The
  // record's array form holds three values: compatibility rules, rules and value, as the "custom"
  // entry shows. Unknown keys such as "ignored" are skipped whatever they hold.
  auto cj = must_read(doc(R"("arguments": {
      "game": ["--demo", {}, {"rules": [], "value": ["a", "b"]}],
      "jvm": [{"compatibility_rules": [{"action": "allow"}], "value": "-Xss1M", "ignored": {"deep": [[[]]]}}],
      "custom": [[null, [{"action": "x"}], "v"]],
      "empty": []
    }})"));
  ASSERT_TRUE(cj.arguments);
  const auto& args = *cj.arguments;
  ASSERT_EQ(args.size(), 4u);
  const auto& game = args.at("game");
  ASSERT_EQ(game.size(), 3u);
  EXPECT_EQ(std::get<std::string>(game[0]), "--demo");
  // {} is read as a rule record with nothing set, not refused.
  EXPECT_EQ(std::get<ClientJsonArgumentRule>(game[1]), ClientJsonArgumentRule{});
  const auto& ruled = std::get<ClientJsonArgumentRule>(game[2]);
  ASSERT_TRUE(ruled.rules);
  EXPECT_TRUE(ruled.rules->empty());
  EXPECT_FALSE(ruled.compatibility_rules);
  // value accepts a list as well as a single string.
  EXPECT_EQ(ruled.value, (StringAndVecStringValue{std::vector<std::string>{"a", "b"}}));

  const auto& jvm = std::get<ClientJsonArgumentRule>(args.at("jvm").at(0));
  EXPECT_FALSE(jvm.rules);
  EXPECT_EQ(jvm.compatibility_rules->at(0).action, "allow");
  EXPECT_EQ(std::get<std::string>(*jvm.value), "-Xss1M");

  // The null first element leaves compatibility_rules unset, and the second element fills rules.
  const auto& custom = std::get<ClientJsonArgumentRule>(args.at("custom").at(0));
  EXPECT_FALSE(custom.compatibility_rules);
  EXPECT_EQ(custom.rules->at(0).action, "x");
  EXPECT_TRUE(args.at("empty").empty());
}

TEST(ClientJsonRead, LaterMapEntryWinsAndRecordsHaveAnArrayForm) {
  // Repeated keys inside a map are not refused the way duplicate fields are: the later "client"
  // entry replaces the earlier one.
  auto cj = must_read(doc(R"("downloads": {"client": {"sha1": "1", "size": 1, "url": "u"},
                                             "client": {"sha1": "2", "size": 2, "url": "u"}},
                             "javaVersion": ["java-runtime-delta", 21],
                             "logging": {"client": ["-D${path}", ["id", "s", -1, "u"], "log4j2-xml"]}})"));
  EXPECT_EQ(cj.downloads->at("client").sha1, "2");
  // javaVersion in array form is component then majorVersion; logging's is argument, file and
  // type, with file in its own four-value form.
  EXPECT_EQ(cj.java_version->component, "java-runtime-delta");
  EXPECT_EQ(cj.java_version->major_version, 21);
  EXPECT_EQ(cj.logging->at("client").file.size, -1);

  // The whole document as 17 values in key order.
  auto arr = must_read(R"(["1.0", "idx", null, "t", 9, null, "Main", "r", "release", null,
                           [], {"game": ["x"]}, ["5", "s", 1, 2, "u"], {}, null, {}, 3])");
  // Known positions are 0 for id, 4 for minimumLauncherVersion, 6 for mainClass, 12 for the asset
  // index in its five-value form with totalSize fourth, and 16 for complianceLevel.
  EXPECT_EQ(arr.id, "1.0");
  EXPECT_EQ(arr.minimum_launcher_version, 9);
  EXPECT_EQ(arr.main_class, "Main");
  EXPECT_EQ(arr.asset_index->total_size, 2);
  EXPECT_EQ(arr.compliance_level, 3);
  EXPECT_FALSE(arr.minecraft_arguments);
  // One value short gives a length error at the closing bracket, on the text's second line.
  EXPECT_EQ(outcome(R"(["1.0", "idx", null, "t", 9, null, "Main", "r", "release", null,
                       [], {"game": ["x"]}, ["5", "s", 1, 2, "u"], {}, null, {}])"),
            "invalid length 16, expected struct ClientJson with 17 elements at line 2 column 80");
  // One value too many is reported as trailing characters, as with extra values in a record's
  // array form.
  EXPECT_EQ(outcome(R"(["1.0", "idx", null, "t", 9, null, "Main", "r", "release", null,
                       [], {"game": ["x"]}, ["5", "s", 1, 2, "u"], {}, null, {}, 3, 4])"),
            "trailing characters at line 2 column 85");
}

// Nesting: the top-level record is the first of 127 levels. An argument entry stands at
// level 4 (document, arguments, list, entry); values of keys nobody reads have no limit.
TEST(ClientJsonRead, NestingLimitHoldsInsideArgumentEntriesOnly) {
  // Builds an argument entry whose unread key x holds the given number of nested arrays. With four
  // levels above them, 123 arrays make 127 levels and pass. 124 fails at column 178: 28 prefix
  // characters, 26 more up to x's colon, then the 124th bracket.
  auto entry_with = [](std::size_t arrays) {
    return doc(R"("arguments":{"game":[{"x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}]}}");
  };
  EXPECT_EQ(outcome(entry_with(123)), "ok");
  EXPECT_EQ(outcome(entry_with(124)), "recursion limit exceeded at line 1 column 178");
  // Here x sits directly in the top-level record, outside any argument entry, so its 100000 levels
  // are not counted.
  std::string deep = doc("\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
  EXPECT_EQ(outcome(deep), "ok");
}

TEST(ClientJsonRead, StreamStartsAtTheFilesPositionAndReportsReadFailures) {
  std::FILE* f = std::tmpfile();
  std::string text = "prefix {\"minimumLauncherVersion\": 4, \"id\": \"x\"}\n\n";
  std::fwrite(text.data(), 1, text.size(), f);
  // Seeking past the 7 characters of "prefix " makes the reader start at the opening brace; the
  // trailing blank lines are accepted.
  std::fseek(f, 7, SEEK_SET);
  auto r = kestrun::read_client_json(f);
  std::fclose(f);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->id, "x");

  // Blocks end inside a skipped string and inside a kept one; both forms agree on the
  // position of a fault read after them.
  std::string big = "{\"x\": \"" + std::string(65530, 'a') + "\", \"id\": \"" + std::string(70000, 'b') +
                    "\",\n \"minimumLauncherVersion\": 2,\n \"id\": 1}";
  EXPECT_EQ(outcome(big), "duplicate field `id` at line 3 column 5");
  // Renaming the last key to jar removes the duplicate. The fault moves to the integer at column
  // 9, which shows that jar expects a string.
  big.replace(big.rfind("\"id\""), 4, "\"jar\"");
  EXPECT_EQ(outcome(big), "invalid type: integer `1`, expected a string at line 3 column 9");

  // A directory opens as a descriptor but fails when read. read_client_json also accepts a
  // descriptor, and the message is the system's text for that read failure.
  int dir = ::open(std::filesystem::temp_directory_path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  auto bad = kestrun::read_client_json(dir);
  ::close(dir);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Is a directory");
}

TEST(ClientJsonClone, CopiesAreIndependent) {
  std::vector<ClientJsonLibrary> libs(2);
  libs[0].name = "a:b:1";
  ClientJsonRule rule;
  rule.action = "allow";
  rule.os = std::map<std::string, std::string>{{"name", "linux"}};
  libs[0].rules = std::vector<ClientJsonRule>{rule};
  libs[1].extract = std::map<std::string, std::vector<std::string>>{{"exclude", {"META-INF/"}}};
  // The copy must start equal and stay unchanged when the source's nested os map, extract list and
  // length are changed afterwards.
  auto copy = kestrun::clone_client_json_libraries(libs);
  EXPECT_EQ(copy, libs);
  (*libs[0].rules)[0].os->at("name") = "osx";
  libs[1].extract->at("exclude").clear();
  libs.pop_back();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ((*copy[0].rules)[0].os->at("name"), "linux");
  EXPECT_EQ(copy[1].extract->at("exclude").size(), 1u);

  ClientJsonArgumentRule guarded;
  guarded.rules = std::vector<ClientJsonRule>{rule};
  guarded.value = StringAndVecStringValue{std::vector<std::string>{"a"}};
  // The vector holds both alternatives, a plain string and a rule record, so both go through the
  // clone.
  std::vector<StringAndClientJsonArgumentRuleValue> args{"--demo", guarded};
  auto args_copy = kestrun::clone_client_json_arguments(args);
  std::get<ClientJsonArgumentRule>(args[1]).rules->clear();
  EXPECT_EQ(std::get<std::string>(args_copy[0]), "--demo");
  EXPECT_EQ(std::get<ClientJsonArgumentRule>(args_copy[1]).rules->size(), 1u);

  // Cloning only the rules and changing the clone leaves the library's rules as they were.
  auto rules = kestrun::clone_client_json_rules(*copy[0].rules);
  rules[0].action = "disallow";
  EXPECT_EQ((*copy[0].rules)[0].action, "allow");
  // A single library clones to an equal value.
  auto one = kestrun::clone_client_json_library(copy[1]);
  EXPECT_EQ(one, copy[1]);
}

// ---- real documents ----

std::filesystem::path corpus_dir() {
  // When ORVANE_CORPUS_DIR is unset this gives an empty path, and both corpus tests skip.
  const char* dir = std::getenv("ORVANE_CORPUS_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

std::string slurp(const std::filesystem::path& p) {
  // Gives an empty string when nothing could be read, which the corpus test refuses with its
  // non-empty assertion.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct CorpusCase {
  std::string_view file;
  std::string_view expect;  // "ok" or the refusal
};

TEST(ClientJsonCorpus, PublishedDocumentsReadCompletelyOrAsTheModelRefuses) {
  auto root = corpus_dir();
  // Skips unless the expected subfolder exists under the corpus root.
  if (root.empty() || !std::filesystem::exists(root / "mojang-version")) GTEST_SKIP() << "../shared/corpus is absent";
  // Files whose content the model cannot hold are listed with their exact refusal rather than left
  // out.
  const CorpusCase cases[] = {
      {"mojang-version/modern-1.21.11.json", "ok"},
      {"mojang-version/modern-1.20.1-2024-08-15-uses-asset-index-5.json", "ok"},
      {"mojang-version/legacy-1.12.2-minecraftArguments.json", "ok"},
      {"mojang-version/legacy-1.8.9-minecraftArguments.json", "ok"},
      {"mojang-version/old-1.7.10-raw-as-served-2019.json", "ok"},
      {"mojang-version/old-1.6.4-no-javaVersion-no-complianceLevel.json", "ok"},
      {"mojang-version/old-1.5.2-pre-1.6-assets-launchwrapper.json", "ok"},
      {"mojang-version/very-old-rd-132211-old_alpha.json", "ok"},
      // 26.x rules carry os.versionRange, an object where the model keeps only texts.
      {"mojang-version/newest-26.2-default-user-jvm.json",
       "data did not match any variant of untagged enum StringAndClientJsonArgumentRuleValue at line 1 column 371"},
      {"forge-version-json/1.7.10-Forge10.13.3.1400-1.7.10.json",
       "invalid type: floating point `14.0`, expected i32 at line 8 column 32"},
      {"forge-version-json/1.17.1-forge-37.0.97.json", "missing field `minimumLauncherVersion` at line 377 column 1"},
      {"fabric-meta/profile-fabric-loader-0.16.9-1.21.1-as-written-by-installer.json",
       "missing field `minimumLauncherVersion` at line 1 column 2857"},
  };
  for (const auto& c : cases) {
    auto path = root / c.file;
    std::string text = slurp(path);
    ASSERT_FALSE(text.empty()) << path;
    auto from_text = kestrun::parse_client_json(text);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    auto streamed = kestrun::read_client_json(f);
    std::fclose(f);
    // The expected outcome is checked on the text form. The stream form must then match it in
    // success and in either content or message.
    EXPECT_EQ(from_text ? "ok" : from_text.error().message, c.expect) << c.file;
    ASSERT_EQ(streamed.has_value(), from_text.has_value()) << c.file;
    if (from_text) {
      EXPECT_EQ(*streamed, *from_text) << c.file;
    } else {
      EXPECT_EQ(streamed.error().message, from_text.error().message) << c.file;
    }
  }
}

TEST(ClientJsonCorpus, ModernAndLegacyContent) {
  auto root = corpus_dir();
  if (root.empty() || !std::filesystem::exists(root / "mojang-version")) GTEST_SKIP() << "../shared/corpus is absent";
  // Spot values from one newer document: counts, sizes, the logging file id, and the first jvm
  // argument's rule and list value.
  auto modern = kestrun::parse_client_json(slurp(root / "mojang-version/modern-1.21.11.json"));
  ASSERT_TRUE(modern) << modern.error().message;
  EXPECT_EQ(modern->id, "1.21.11");
  EXPECT_EQ(modern->minimum_launcher_version, 21);
  EXPECT_EQ(modern->compliance_level, 1);
  EXPECT_EQ(modern->java_version, (kestrun::ClientJsonJavaVersion{"java-runtime-delta", 21}));
  EXPECT_EQ(modern->libraries->size(), 107u);
  EXPECT_EQ(modern->asset_index->total_size, 450238369);
  EXPECT_EQ(modern->downloads->at("client").size, 31152600);
  EXPECT_EQ(modern->logging->at("client").file.id, "client-1.21.2.xml");
  const auto& jvm = modern->arguments->at("jvm");
  const auto& first = std::get<ClientJsonArgumentRule>(jvm.at(0));
  EXPECT_EQ(first.rules->at(0).os->at("name"), "osx");
  EXPECT_EQ(std::get<std::vector<std::string>>(*first.value), std::vector<std::string>{"-XstartOnFirstThread"});
  EXPECT_FALSE(modern->minecraft_arguments);

  auto legacy = kestrun::parse_client_json(slurp(root / "mojang-version/legacy-1.12.2-minecraftArguments.json"));
  ASSERT_TRUE(legacy) << legacy.error().message;
  // In this older document arguments is absent and minecraft_arguments is set.
  EXPECT_FALSE(legacy->arguments);
  EXPECT_TRUE(legacy->minecraft_arguments);
  // Finds one library by name to check its natives, extract and the classifier download they refer
  // to.
  const ClientJsonLibrary* platform = nullptr;
  for (const auto& lib : *legacy->libraries)
    if (lib.name && lib.name == "org.lwjgl.lwjgl:lwjgl-platform:2.9.4-nightly-20150209") platform = &lib;
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->natives->at("linux"), "natives-linux");
  EXPECT_EQ(platform->extract->at("exclude"), std::vector<std::string>{"META-INF/"});
  EXPECT_EQ(platform->downloads->classifiers->at("natives-linux").size, 578680);

  // A document with neither javaVersion nor complianceLevel reads with both unset.
  auto old = kestrun::parse_client_json(slurp(root / "mojang-version/old-1.6.4-no-javaVersion-no-complianceLevel.json"));
  ASSERT_TRUE(old) << old.error().message;
  EXPECT_FALSE(old->java_version);
  EXPECT_FALSE(old->compliance_level);
  EXPECT_EQ(old->minimum_launcher_version, 4);
}

}  // namespace
