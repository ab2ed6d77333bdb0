/*
 * Tests the per-profile managed mods manifest: its path rules, the order in which loading rejects
 * bad text, and the exact text a save writes. The fixture writes each text to
 * tmp/p1/.orvane/managed-mods.json and loads it back through load_managed_mods_manifest, so every
 * case goes through the same file and loader. Loading gives one of three results: an error, an
 * empty optional when no file exists, or the manifest. The tests compare only the error message or
 * the parsed value.
 */
#include "mods/managed_record.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mods_fixture.hpp"

namespace orvane::mods {
namespace {

using namespace testing;

// One valid entry that the tests copy and edit by text replacement. Each edited fragment must
// occur in it, since a missing one makes find return npos and replace throw std::out_of_range.
constexpr std::string_view kEntry = R"({
      "slug": "sodium",
      "name": "Sodium",
      "projectId": "AANobbMI",
      "versionId": "abc",
      "versionNumber": "0.6.0",
      "fileName": "sodium.jar",
      "downloadUrl": "https://cdn.modrinth.com/data/AANobbMI/versions/abc/sodium.jar",
      "sha1": "0123456789abcdef0123456789abcdef01234567",
      "sha512": null,
      "size": 5,
      "required": false,
      "enabled": true
    })";

// The schema number is spliced in as raw text, so a caller can pass values that are not small
// integers. Doubled braces in the format string come out as literal braces.
std::string manifest_text(std::string_view schema, std::string_view entries, std::string_view profile = "p1") {
  return fmt::format(R"({{"schemaVersion": {}, "profileId": "{}", "minecraftVersion": "1.21.11",
  "generatedAt": "2026-12-14T18:00:00+00:00", "entries": [{}]}})",
                     schema, profile, entries);
}

class ManagedRecordFile : public ::testing::Test {
 protected:
  TempDir tmp;
  // The place where the loader looks for profile p1 under the temp root, as the path test below
  // confirms.
  fs::path file = tmp / "p1" / ".orvane" / "managed-mods.json";
  Result<std::optional<ManagedModsManifest>> load() { return load_managed_mods_manifest(tmp.path(), "p1"); }
  // Writes the text, loads it, and returns the error message or an empty string on success, so
  // each case compares one string.
  std::string load_error(std::string_view text) {
    write_bytes(file, text);
    auto r = load();
    return r ? "" : r.error().message;
  }
};

TEST_F(ManagedRecordFile, PathsFollowTheProfileIdRule) {
  EXPECT_EQ(*managed_mods_manifest_path("/b", "p1"), fs::path("/b/p1/.orvane/managed-mods.json"));
  EXPECT_EQ(*profile_mods_dir("/b", "p1"), fs::path("/b/p1/game/mods"));
  // An id that steps out of the base directory is refused before any path is built.
  EXPECT_EQ(managed_mods_manifest_path("/b", "../x").error().message, "Nieprawidłowy identyfikator profilu");
  // With no file on disk, loading succeeds with an empty optional and creates nothing, not even
  // the profile directory.
  auto none = load();
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(fs::exists(tmp / "p1"));
}

TEST_F(ManagedRecordFile, LoadChecksInOrder) {
  // The message the loader gives for any parse or structure failure; it includes the file path.
  std::string corrupt = "Uszkodzony manifest " + file.string();
  std::string entry(kEntry);
  // Returns a copy of the entry with the first occurrence of from replaced by to.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string e = entry;
    e.replace(e.find(from), from.size(), to);
    return e;
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // Schemas 0 to 3 load, and surrounding whitespace is allowed. Schema 4 gets its own error. A
  // schema one past the 32-bit unsigned range, a UTF-8 byte order mark, trailing text, a missing
  // generatedAt, a duplicate key and a string size all count as corrupt. Later checks then apply
  // one by one: the profile id must match exactly (P1 differs in case), size 0 or a sha1 one
  // character short fails the entry, and a plain http URL or a file name with a parent step each
  // fail with their own message.
  const Case cases[] = {
      {manifest_text("0", entry), ""},
      {manifest_text("1", entry), ""},
      {manifest_text("2", entry), ""},
      {"\n\t " + manifest_text("3", entry) + " \r\n", ""},
      {manifest_text("4", entry), "Manifest modów pochodzi z nowszej wersji ORVANE Client"},
      {manifest_text("4294967296", entry), corrupt},
      {"\xEF\xBB\xBF" + manifest_text("3", entry), corrupt},
      {manifest_text("3", entry) + "x", corrupt},
      {manifest_text("3", entry, "P1"), "Manifest modów ma nieprawidłowy identyfikator profilu"},
      {R"({"schemaVersion": 3, "profileId": "p1", "minecraftVersion": "1", "entries": []})", corrupt},
      {manifest_text("3", with(R"("slug": "sodium",)", R"("slug": "sodium", "slug": "x",)")), corrupt},
      {manifest_text("3", with(R"("size": 5)", R"("size": "5")")), corrupt},
      {manifest_text("3", with(R"("size": 5)", R"("size": 0)")), "Manifest zarządzanego moda Sodium jest nieprawidłowy"},
      {manifest_text("3", with("01234567\"", "0123456\"")), "Manifest zarządzanego moda Sodium jest nieprawidłowy"},
      {manifest_text("3", with("https://cdn", "http://cdn")),
       "Launcher pobiera zarządzane mody wyłącznie z bezpiecznego CDN Modrinth"},
      {manifest_text("3", with("sodium.jar\",", "../sodium.jar\",")), "Nieprawidłowa nazwa pliku moda"},
  };
  // Streaming the text after the check prints the manifest whenever a case does not match.
  for (const auto& c : cases) EXPECT_EQ(load_error(c.text), c.error) << c.text;
}

TEST_F(ManagedRecordFile, GoldenTextUnknownKeysDroppedAndMissingSha512WrittenAsNull) {
  std::string entry(kEntry);
  // Swaps the 15 characters of the sha512 field and its comma for an unknown key holding nested
  // values, so the entry has no sha512 at all.
  entry.replace(entry.find("\"sha512\": null,"), 15, "\"extra\": [1, {\"a\": 2}],");
  // Inserting after the opening brace adds an unknown top-level key as well. The load must accept
  // both unknown keys and drop them.
  write_bytes(file, manifest_text("2", entry).insert(1, R"("future": true, )"));
  auto loaded = load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  ASSERT_TRUE(loaded->has_value());
  ManagedModsManifest m = **loaded;
  EXPECT_FALSE(m.entries.at(0).sha512.has_value());
  // A non-ASCII name checks that the save writes these characters as they are, as the expected
  // text shows, not as escapes.
  m.entries[0].name = "Sodium — ąę";

  ASSERT_TRUE(save_managed_mods_manifest(tmp.path(), m).has_value());
  // The saved text drops both unknown keys, writes the absent sha512 as null, and keeps schema 2
  // as loaded.
  EXPECT_EQ(read_bytes(file), R"({
  "schemaVersion": 2,
  "profileId": "p1",
  "minecraftVersion": "1.21.11",
  "generatedAt": "2026-12-14T18:00:00+00:00",
  "entries": [
    {
      "slug": "sodium",
      "name": "Sodium — ąę",
      "projectId": "AANobbMI",
      "versionId": "abc",
      "versionNumber": "0.6.0",
      "fileName": "sodium.jar",
      "downloadUrl": "https://cdn.modrinth.com/data/AANobbMI/versions/abc/sodium.jar",
      "sha1": "0123456789abcdef0123456789abcdef01234567",
      "sha512": null,
      "size": 5,
      "required": false,
      "enabled": true
    }
  ]
})");
  // Only the manifest is left in the directory, so the save leaves no side file behind.
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"managed-mods.json"});
  auto again = load();
  ASSERT_TRUE(again.has_value() && again->has_value());
  EXPECT_EQ(**again, m);

  // An empty entry list is still written, as an empty array.
  m.entries.clear();
  ASSERT_TRUE(save_managed_mods_manifest(tmp.path(), m).has_value());
  EXPECT_NE(read_bytes(file).find("\"entries\": []"), std::string::npos);
}

}  // namespace
}  // namespace orvane::mods
