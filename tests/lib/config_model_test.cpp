/*
 * Checks the launcher configuration model by reading JSON text into a LauncherConfig, writing it
 * back and comparing records. Defaults, the word tables of each closed set, a table of accepted
 * documents and a table of refused documents all go through read_launcher_config and
 * write_launcher_config. Round trips depend on the writer emitting every key, with null for absent
 * optionals, so that reading its own output restores an equal record. A refused document needs
 * only a failed result whose message is not empty.
 */
#include "lib/config_model.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config_fixtures.hpp"

namespace orvane {
namespace {

// Reads text the test expects to be accepted. On failure it reports the error chain and the input,
// then returns a default-constructed LauncherConfig so the test can go on to its later checks
// instead of dereferencing an empty result.
LauncherConfig read_ok(std::string_view text) {
  auto c = read_launcher_config(text);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().chain_text()) << "\n" << text;
  return c ? *c : LauncherConfig{};
}

// "{}" must equal the default record, and writing that record must give the shared fixture text
// byte for byte. The fixture therefore pins the writer's key order, indentation and spelling of
// null.
TEST(ConfigModel, EmptyObjectIsTheDefaultAndWritesEveryKey) {
  const LauncherConfig c = read_ok("{}");
  EXPECT_EQ(c, default_launcher_config());
  EXPECT_EQ(write_launcher_config(c), testing::kDefaultConfigText);
  // The writer's own output reads back to the same record.
  EXPECT_EQ(read_ok(testing::kDefaultConfigText), c);
}

// Editing one returned default must not leak into later calls. After profiles are cleared and a
// Java path is added on a copy, fresh calls still give one profile and no custom paths, and the
// active profile id is the first built-in profile's id.
TEST(ConfigModel, DefaultsAreBuiltFresh) {
  LauncherConfig a = default_launcher_config();
  a.profiles.clear();
  a.settings.custom_java_paths[17] = "/x";
  EXPECT_EQ(default_launcher_config().profiles.size(), 1u);
  EXPECT_TRUE(default_launcher_settings().custom_java_paths.empty());
  EXPECT_EQ(default_launcher_config().active_profile_id, default_profiles().front().id);
}

// Fills every field with awkward values: a quote and a newline in an id, non-ASCII names, absent
// optionals, the widest 8-bit Java major (255) and 32-bit memory override (4294967295), a zero
// memory setting, and Java paths listed out of order. A single write-then-read must reproduce the
// whole record.
TEST(ConfigModel, FullRecordRoundTrips) {
  LauncherConfig c = default_launcher_config();
  c.active_account_id = "acc-\"1\"\n";
  c.accounts.push_back({"acc-1", "Żółw", "0123456789abcdef0123456789abcdef", "https://textures/x.png",
                        AccountStatus::NeedsApproval, "wczoraj"});
  c.accounts.push_back({"acc-2", "Steve", "fedc", std::nullopt, AccountStatus::SessionExpired, std::nullopt});
  GameProfile p = default_profiles().front();
  p.id = "vanilla-1";
  p.loader = ProfileLoader::Vanilla;
  p.performance_pack = PerformancePack::OptiFineImport;
  p.installed_version_id = "1.20.1";
  p.installed = true;
  p.required_java_major = 255;
  p.memory_override_mb = 4294967295u;
  p.jvm_preset_override = JvmPreset::Streaming;
  p.custom_jvm_args = "-Xss2m";
  p.last_played_at = "2026-01-02T03:04:05Z";
  c.profiles.push_back(p);
  c.settings.on_game_start = OnGameStart::Keep;
  c.settings.jvm_preset = JvmPreset::ManyMods;
  // The std::map stores keys 8, 0 and 21 sorted as 0, 8, 21, so the listed order does not matter.
  // The backslashes check escaping of paths.
  c.settings.custom_java_paths = {{8, "/jvm/8"}, {0, "/jvm/0"}, {21, "C:\\Java\\21"}};
  c.settings.locale = "en-US";
  c.settings.max_memory_mb = 0;
  EXPECT_EQ(read_ok(write_launcher_config(c)), c);
}

// Each word maps to a value and back to the same word. Matching is case-sensitive, so a
// capitalised or lower-cased variant, or the empty string, yields no value.
TEST(ConfigModel, WordsOfEveryClosedSet) {
  for (auto w : {"vanilla", "fabric"}) EXPECT_EQ(to_word(*profile_loader_from_word(w)), w);
  for (auto w : {"optiFineImport", "sodium", "vanilla"}) EXPECT_EQ(to_word(*performance_pack_from_word(w)), w);
  for (auto w : {"ready", "sessionExpired", "needsApproval"}) EXPECT_EQ(to_word(*account_status_from_word(w)), w);
  for (auto w : {"minimize", "close", "keep"}) EXPECT_EQ(to_word(*on_game_start_from_word(w)), w);
  for (auto w : {"automatic", "lowMemory", "balanced", "manyMods", "streaming", "custom"})
    EXPECT_EQ(to_word(*jvm_preset_from_word(w)), w);
  EXPECT_FALSE(profile_loader_from_word("Fabric"));
  EXPECT_FALSE(performance_pack_from_word("optifineimport"));
  EXPECT_FALSE(on_game_start_from_word("Minimize"));
  EXPECT_FALSE(jvm_preset_from_word(""));
}

// Shared members of a minimal profile object. It leaves out installed and requiredJavaMajor, which
// the refused table shows are required.
constexpr std::string_view kProfile =
    R"("id":"p","name":"P","minecraftVersion":"1.20.1","loader":"vanilla","performancePack":"vanilla")";

// Puts the profile members and the caller's extra members, each starting with a comma, into a
// document holding a single profile.
std::string with_profile(std::string_view extra) {
  return std::string(R"({"profiles":[{)") + std::string(kProfile) + std::string(extra) + "}]}";
}

// Each row pairs an accepted document with a check on the parsed record. The loop asserts success
// first, so no check ever sees an error result.
TEST(ConfigModel, AcceptedDocuments) {
  struct Row {
    const char* name;
    std::string doc;
    std::function<void(const LauncherConfig&)> check;
  };
  const std::vector<Row> rows = {
      {"schema only", R"({"schemaVersion": 2})",
       [](const LauncherConfig& c) {
         LauncherConfig d = default_launcher_config();
         d.schema_version = 2;
         EXPECT_EQ(c, d);
       }},
      {"one setting", R"({"settings": {"maxMemoryMb": 8192}})",
       [](const LauncherConfig& c) {
         LauncherConfig d = default_launcher_config();
         d.settings.max_memory_mb = 8192;
         EXPECT_EQ(c, d);
       }},
      {"empty settings", R"({"settings": {}})",
       [](const LauncherConfig& c) { EXPECT_EQ(c.settings, default_launcher_settings()); }},
      {"profile optionals missing", with_profile(R"(,"installed":true,"requiredJavaMajor":17)"),
       [](const LauncherConfig& c) {
         // ASSERT stops this lambda alone when the size is wrong, so the index below never runs
         // past the end.
         ASSERT_EQ(c.profiles.size(), 1u);
         const GameProfile& p = c.profiles[0];
         EXPECT_TRUE(p.installed);
         EXPECT_EQ(p.required_java_major, 17);
         EXPECT_FALSE(p.installed_version_id || p.memory_override_mb || p.jvm_preset_override || p.custom_jvm_args ||
                      p.last_played_at);
         // A missing optional is written back as an explicit null, so the output always carries
         // every key.
         EXPECT_NE(write_launcher_config(c).find(R"("memoryOverrideMb": null)"), std::string::npos);
       }},
      {"profile optionals null",
       with_profile(R"(,"installed":false,"requiredJavaMajor":0,"installedVersionId":null,"memoryOverrideMb":null,)"
                    R"("jvmPresetOverride":null,"customJvmArgs":null,"lastPlayedAt":null)"),
       [](const LauncherConfig& c) {
         ASSERT_EQ(c.profiles.size(), 1u);
         EXPECT_FALSE(c.profiles[0].jvm_preset_override);
       }},
      {"account optionals missing",
       R"({"activeAccountId":null,"accounts":[{"id":"a","username":"u","minecraftUuid":"m","status":"ready"}]})",
       [](const LauncherConfig& c) {
         ASSERT_EQ(c.accounts.size(), 1u);
         EXPECT_FALSE(c.accounts[0].skin_url);
         EXPECT_FALSE(c.accounts[0].last_used_at);
         // An explicit null is accepted for the active account id, unlike activeProfileId, which
         // the refused table rejects as null.
         EXPECT_FALSE(c.active_account_id);
         const std::string out = write_launcher_config(c);
         EXPECT_NE(out.find(R"("skinUrl": null)"), std::string::npos);
         EXPECT_NE(out.find(R"("lastUsedAt": null)"), std::string::npos);
       }},
      {"unknown keys at every level",
       R"({"extra":{"deep":[1,2,{"x":null}]},"settings":{"theme":"dark","locale":"en-US"},)"
       R"("accounts":[{"id":"a","username":"u","minecraftUuid":"m","status":"ready","tier":5}]})",
       [](const LauncherConfig& c) {
         EXPECT_EQ(c.settings.locale, "en-US");
         const std::string out = write_launcher_config(c);
         // Unknown keys at any depth are accepted on read but dropped, so none of them shows up in
         // the written text.
         EXPECT_EQ(out.find("extra"), std::string::npos);
         EXPECT_EQ(out.find("theme"), std::string::npos);
         EXPECT_EQ(out.find("tier"), std::string::npos);
       }},
      {"java paths sorted, later duplicate wins",
       R"({"settings":{"customJavaPaths":{"21":"/a","8":"/b","21":"/c","0":"/z"}}})",
       [](const LauncherConfig& c) {
         // Of the keys "21", "8", "21" and "0", the second "21" replaces "/a" with "/c", so a
         // repeated key is allowed in this map even though repeated keys elsewhere are refused.
         // Keys are ordered as numbers, so the output runs 0, 8, 21 and not "0", "21", "8" as text
         // would.
         const std::map<std::uint8_t, std::string> want{{0, "/z"}, {8, "/b"}, {21, "/c"}};
         EXPECT_EQ(c.settings.custom_java_paths, want);
         const std::string out = write_launcher_config(c);
         EXPECT_NE(out.find("\"customJavaPaths\": {\n      \"0\": \"/z\",\n      \"8\": \"/b\",\n      \"21\": \"/c\"\n    }"),
                   std::string::npos)
             << out;
       }},
      {"active profile naming nothing", R"({"activeProfileId":"nope","profiles":[]})",
       [](const LauncherConfig& c) {
         // The active id is not checked against the profile list when reading, and an empty list
         // is written as an empty array.
         EXPECT_EQ(c.active_profile_id, "nope");
         EXPECT_TRUE(c.profiles.empty());
         EXPECT_NE(write_launcher_config(c).find(R"("profiles": [])"), std::string::npos);
       }},
      {"white space around", " \t\r\n{}\n\n ", [](const LauncherConfig& c) { EXPECT_EQ(c, default_launcher_config()); }},
      {"widest values", R"({"schemaVersion":4294967295,"settings":{"minMemoryMb":4294967295}})",
       [](const LauncherConfig& c) {
         // 4294967295 is the largest unsigned 32-bit value. The refused table shows that
         // 4294967296 fails.
         EXPECT_EQ(c.schema_version, 4294967295u);
         EXPECT_EQ(c.settings.min_memory_mb, 4294967295u);
       }},
  };
  // SCOPED_TRACE tags each failure with the row name, because every row shares one loop.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto c = read_launcher_config(r.doc);
    ASSERT_TRUE(c.has_value()) << c.error().chain_text();
    r.check(*c);
  }
}

TEST(ConfigModel, RefusedDocuments) {
  // The rows show the rules the reader keeps: exactly one top-level object with only JSON white
  // space around it, no repeated keys outside customJavaPaths, required profile and account fields
  // present, exact integers within each field's width (8192.0 is refused although it is whole),
  // the exact type for every field, null only for optional fields, case-sensitive words from each
  // closed set, Java keys that are decimal numbers from 0 to 255, and valid UTF-8.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"byte order mark", "\xEF\xBB\xBF{}"},
      {"trailing text", "{} x"},
      {"second value", "{}{}"},
      {"not an object", "[]"},
      {"empty text", ""},
      {"malformed", R"({"settings":)"},
      {"repeated top-level key", R"({"activeProfileId":"a","activeProfileId":"b"})"},
      {"repeated settings key", R"({"settings":{"fullscreen":true,"fullscreen":false}})"},
      {"repeated profile key", with_profile(R"(,"installed":true,"installed":true,"requiredJavaMajor":21)")},
      {"profile without installed", with_profile(R"(,"requiredJavaMajor":21)")},
      {"profile without requiredJavaMajor", with_profile(R"(,"installed":true)")},
      {"account without status", R"({"accounts":[{"id":"a","username":"u","minecraftUuid":"m"}]})"},
      {"requiredJavaMajor 256", with_profile(R"(,"installed":true,"requiredJavaMajor":256)")},
      {"requiredJavaMajor negative", with_profile(R"(,"installed":true,"requiredJavaMajor":-1)")},
      {"negative maxMemoryMb", R"({"settings":{"maxMemoryMb":-1}})"},
      {"maxMemoryMb with a fraction", R"({"settings":{"maxMemoryMb":8192.5}})"},
      {"maxMemoryMb written 8192.0", R"({"settings":{"maxMemoryMb":8192.0}})"},
      {"maxMemoryMb above 32 bits", R"({"settings":{"maxMemoryMb":4294967296}})"},
      {"memoryOverrideMb as text", with_profile(R"(,"installed":true,"requiredJavaMajor":21,"memoryOverrideMb":"4096")")},
      {"schemaVersion as text", R"({"schemaVersion":"3"})"},
      {"boolean as text", R"({"settings":{"autoUpdate":"true"}})"},
      {"boolean as number", R"({"settings":{"fullscreen":0}})"},
      {"number for a text", R"({"activeProfileId":5})"},
      {"object for a list", R"({"accounts":{}})"},
      {"null for a text", R"({"activeProfileId":null})"},
      {"null for settings", R"({"settings":null})"},
      {"null for a setting", R"({"settings":{"locale":null}})"},
      {"null for profiles", R"({"profiles":null})"},
      {"null for installed", with_profile(R"(,"installed":null,"requiredJavaMajor":21)")},
      {"onGameStart capitalised", R"({"settings":{"onGameStart":"Minimize"}})"},
      {"unknown loader",
       R"({"profiles":[{"id":"p","name":"P","minecraftVersion":"1.20.1","loader":"forge","performancePack":"vanilla",)"
       R"("installed":true,"requiredJavaMajor":21}]})"},
      {"unknown jvm preset", R"({"settings":{"jvmPreset":"fast"}})"},
      {"unknown status", R"({"accounts":[{"id":"a","username":"u","minecraftUuid":"m","status":"Ready"}]})"},
      {"word as an object", R"({"settings":{"onGameStart":{"minimize":null}}})"},
      {"java key not a number", R"({"settings":{"customJavaPaths":{"java17":"/x"}}})"},
      {"java key 256", R"({"settings":{"customJavaPaths":{"256":"/x"}}})"},
      {"java key negative", R"({"settings":{"customJavaPaths":{"-1":"/x"}}})"},
      {"java key empty", R"({"settings":{"customJavaPaths":{"":"/x"}}})"},
      {"java path null", R"({"settings":{"customJavaPaths":{"17":null}}})"},
      {"java paths as a list", R"({"settings":{"customJavaPaths":["/x"]}})"},
      {"profile as a list", R"({"profiles":[["p","P","1.20.1","vanilla","vanilla",null,true,21,null,null,null,null]]})"},
      {"invalid UTF-8", "{\"activeProfileId\":\"\xC3\x28\"}"},
  };
  // Every row must fail. The message is checked only when the read did fail, so a wrongly accepted
  // row is reported once and never reaches an absent error.
  for (const auto& [name, doc] : rows) {
    auto c = read_launcher_config(doc);
    EXPECT_FALSE(c.has_value()) << name << ": " << doc;
    if (!c) {
      EXPECT_FALSE(c.error().message.empty()) << name;
    }
  }
}

}  // namespace
}  // namespace orvane
