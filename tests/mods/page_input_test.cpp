// What the page names in mod commands: a mod key, a picked file, a Modrinth title. Only what
// the launcher listed itself is moved, and only a plain jar of an accepted name is copied in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "mods/local_mods.hpp"
#include "mods/mod_actions.hpp"
#include "mods/modrinth_content.hpp"
#include "mods/modrinth_install.hpp"
#include "mods/verified_download.hpp"
#include "mods_fixture.hpp"

namespace orvane::mods {
namespace {

using namespace testing;
using nlohmann::json;
using namespace std::string_literals;

// Every file below `root` with its bytes, links not followed.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  // Keys are paths relative to root. Entries that are not regular files get a trailing "/" and
  // empty bytes, so a folder that appears or disappears also changes the map.
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The non-throwing increment(ec) is used, so an iteration error ends the walk early instead of
  // throwing out of the test.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) out[fs::relative(it->path(), root).string()] = read_bytes(it->path());
    else out[fs::relative(it->path(), root).string() + "/"] = "";
  }
  return out;
}

// Fixture with two Fabric profiles, p1 and p2. p1 holds one listed mod (mine.jar), a disabled jar,
// a non-jar in its mods folder, and jars outside that folder: one in game/ and one in the instance
// root. p2 holds theirs.jar. Each of these is a target that a crafted key from the page might try
// to reach.
class PageModIds : public ModsState {
 protected:
  void SetUp() override {
    ModsState::SetUp();
    with_profiles({fabric("p1"), fabric("p2")});
    write_bytes(mods() / "mine.jar", mod_jar("mine"));
    write_bytes(off() / "spare.jar", mod_jar("spare"));
    write_bytes(mods() / "notes.txt", "not a mod");
    write_bytes(instances() / "p1" / "game" / "outside.jar", mod_jar("outside"));
    write_bytes(instances() / "p1" / "loose.jar", mod_jar("loose"));
    write_bytes(mods("p2") / "theirs.jar", mod_jar("theirs"));
  }
  // Returns "" on success and the error text otherwise, so each expectation compares one string.
  std::string toggle(const std::string& key, bool on) {
    auto s = mods::toggle_mod(*state, key, on);
    return s ? "" : s.error().message;
  }
  std::string remove(const std::string& key) {
    auto s = mods::remove_user_mod(*state, key);
    return s ? "" : s.error().message;
  }
};

TEST_F(PageModIds, KeysThatNameNoListedModMoveNothing) {
  const std::string outside = (instances() / "p1" / "game" / "outside.jar").string();
  // Each key tries a different way to reach a file p1 does not list: parent escapes, an absolute
  // path, another profile's mod, a non-jar, a trailing slash, newline or embedded NUL, changed
  // case in the name or profile id, a single-colon separator, and a missing, unknown or escaping
  // profile part.
  const std::vector<std::string> keys{
      "p1::../outside.jar",
      "p1::../../loose.jar",
      "p1::../mods-disabled/spare.jar",
      "p1::" + outside,
      "p1::../../../p2/game/mods/theirs.jar",
      "p1::notes.txt",
      "p1::theirs.jar",
      "p1::..",
      "p1::.",
      "p1::",
      "p1::mine.jar/",
      "p1::mine.jar\n",
      "p1::mine.jar\0x"s,
      "p1::MINE.jar",
      "P1::mine.jar",
      "p1:mine.jar",
      "::mine.jar",
      "mine.jar",
      "p3::mine.jar",
      "../p1::mine.jar",
  };
  // One snapshot of the whole temp tree, compared after every attempt, so a move, delete or new
  // folder from any call fails the test even if that call also returned the error.
  const auto before = tree_of(tmp.path());
  for (const auto& key : keys) {
    // The key is dumped as JSON so control characters and the embedded NUL show escaped in failure
    // output.
    SCOPED_TRACE(json(key).dump());
    EXPECT_EQ(toggle(key, false), "Nie znaleziono wybranego moda");
    EXPECT_EQ(toggle(key, true), "Nie znaleziono wybranego moda");
    EXPECT_EQ(remove(key), "Nie znaleziono wybranego moda");
  }
  EXPECT_EQ(tree_of(tmp.path()), before);
  // The listed ones still answer to their own keys.
  EXPECT_EQ(toggle("p1::mine.jar", false), "");
  // The same file the cross-profile traversal key tried to reach is removable only through its own
  // profile's key.
  EXPECT_EQ(remove("p2::theirs.jar"), "");
}

// Here the key is genuine, because it comes from the scan's own listing. The refusal therefore
// comes from a name check inside toggle and remove, not from the lookup.
TEST_F(PageModIds, ListedNamesWithControlCharactersAreNeitherSwitchedNorRemoved) {
  for (const std::string name : {"bell\a.jar", "esc\x1b[2J.jar", "line\nbreak.jar", "del\x7f.jar"}) {
    SCOPED_TRACE(json(name).dump());
    write_bytes(mods() / name, mod_jar("odd"));
    // profiles[0] is p1, in the order SetUp passed to with_profiles.
    auto listed = scan_profile_mods(instances(), state->config.value.profiles[0]);
    ASSERT_TRUE(listed.has_value());
    const LocalModEntry* entry = nullptr;
    for (const auto& e : *listed)
      if (e.file_name == name) entry = &e;
    ASSERT_NE(entry, nullptr) << "the file is listed";
    const std::string key = mod_key(*entry);
    const auto before = tree_of(tmp.path());
    EXPECT_EQ(toggle(key, false), "Nieprawidłowa nazwa pliku moda");
    EXPECT_EQ(remove(key), "Nieprawidłowa nazwa pliku moda");
    EXPECT_EQ(tree_of(tmp.path()), before);
    // The odd file is deleted at the end of each round, so the next name's scan and snapshot start
    // from the same tree.
    fs::remove(mods() / name);
  }
}

// Fixture with the single profile p1. import returns "ok:" plus the stored file name, or the error
// text.
class PageImport : public ModsState {
 protected:
  void SetUp() override {
    ModsState::SetUp();
    with_profiles({fabric("p1")});
  }
  std::string import(const fs::path& source) {
    auto r = mods::import_user_mod(*state, "p1", source);
    return r ? "ok:" + *r : r.error().message;
  }
};

// Any file the player picked may be read; what is not a plain jar of an accepted name and size
// never reaches the mods folder.
TEST_F(PageImport, OnlyAPlainJarOfAcceptedNameAndSizeIsCopied) {
  const fs::path pick = tmp / "pick";
  fs::create_directories(pick / "folder.jar");
  write_bytes(pick / "folder.jar" / "fabric.mod.json", "{}");
  // A named pipe. Opening it for reading would block until a writer appears, so the test finishing
  // at all shows it is refused before any read.
  ASSERT_EQ(::mkfifo((pick / "pipe.jar").c_str(), 0600), 0);
  for (const char* name : {"bell\a.jar", "line\nbreak.jar", "back\\slash.jar", "C:drive.jar"})
    write_bytes(pick / name, mod_jar("odd"));
  {
    const int fd = ::open((pick / "huge.jar").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // One byte over kMaxModFileSize, to hit the size limit at its exact edge.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxModFileSize + 1)), 0);  // sparse: takes no space
    ::close(fd);
  }

  struct Case {
    fs::path source;
    std::string answer;
  };
  const std::vector<Case> cases{
      {pick / "folder.jar", "Nie znaleziono pliku " + (pick / "folder.jar").string()},
      {pick / "pipe.jar", "Nie znaleziono pliku " + (pick / "pipe.jar").string()},
      {pick / "bell\a.jar", "Nieprawidłowa nazwa pliku moda"},
      {pick / "line\nbreak.jar", "Nieprawidłowa nazwa pliku moda"},
      {pick / "back\\slash.jar", "Nieprawidłowa nazwa pliku moda"},
      {pick / "C:drive.jar", "Nieprawidłowa nazwa pliku moda"},
      {pick / "huge.jar", "Plik moda ma nieprawidłowy rozmiar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json(c.source.string()).dump());
    EXPECT_EQ(import(c.source), c.answer);
  }
  // Checked after every refusal: not one of them may create p1's instance folder.
  EXPECT_FALSE(fs::exists(instances() / "p1")) << "not even the mods folder is made";

  // The refusals above are the rules, not a copy that never works: a plain jar of a good name is
  // copied whole, and it is all the mods folder holds.
  const std::string jar = mod_jar("mine");
  // A name with non-ASCII letters is accepted and kept as is, so the name rule is not ASCII-only.
  write_bytes(pick / "mój-mod.jar", jar);
  ASSERT_EQ(import(pick / "mój-mod.jar"), "ok:mój-mod.jar");
  EXPECT_TRUE(read_bytes(mods() / "mój-mod.jar") == jar);
  std::vector<std::string> held;
  // The folder must list exactly this one name, with no temporary or partial file left beside it.
  for (const auto& e : fs::directory_iterator(mods())) held.push_back(e.path().filename().string());
  EXPECT_EQ(held, std::vector<std::string>{"mój-mod.jar"});
  EXPECT_TRUE(read_bytes(pick / "mój-mod.jar") == jar) << "the picked file stays";
}

// A zip holding optifine/Installer.class is imported to an OptiFine profile. The name check still
// refuses bad names before anything is created under the profile.
TEST_F(PageImport, AnOptiFineInstallerOfARefusedNameIsNotCopied) {
  with_profiles({optifine("old")});
  const fs::path pick = tmp / "pick";
  for (const char* name : {"OptiFine_1.12.2_HD_U_G5\a.jar", "OptiFine_1.12.2_HD_U_G5\n.jar", "OptiFine_1.12.2\\HD.jar"}) {
    SCOPED_TRACE(json(name).dump());
    fakes::write_zip(pick / name, {{"optifine/Installer.class", "a"}});
    auto r = mods::import_user_mod(*state, "old", pick / name);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Nieprawidłowa nazwa pliku moda");
  }
  EXPECT_FALSE(fs::exists(instances() / "old")) << "neither the installer folder nor a record is made";
}

class PageModrinthTexts : public ModsState {
 protected:
  fakes::ModrinthFake fake;
  void SetUp() override {
    ModsState::SetUp();
    with_profiles({fabric("p1")});
  }
};

// The page's title and slug are stored in the profile's record: trimmed and cut by characters.
TEST_F(PageModrinthTexts, TitleAndSlugAreCutBeforeTheyAreRecorded) {
  // The fake serves one release, v1, with one jar, so the install has a single file to pick.
  auto file = fake.cdn_file("MODA", "v1", "a.jar", fakes::small_jar("a", R"({"id": "a"})"));
  fake.versions("MODA", json::array({fakes::ModrinthFake::version("v1", "MODA", "v1", "release", {file})}));
  std::string title;
  // There are 130 two-byte UTF-8 characters, 260 bytes in all. The expected stored title is 120
  // characters (240 bytes), so the limit counts characters, not bytes. The slug works the same
  // way: 90 characters cut to 80.
  for (int i = 0; i < 130; ++i) title += "ż";
  std::string slug;
  for (int i = 0; i < 90; ++i) slug += "ś";
  // The slug comes before the title here. Each is wrapped in whitespace (space, tab, newline) so
  // trimming is checked before cutting.
  auto r = install_modrinth_project(*state, "p1", "MODA", " " + slug + " ", "\t" + title + "\n", "mod");
  ASSERT_TRUE(r.has_value()) << r.error().chain_text();
  std::string title_120, slug_80;
  for (int i = 0; i < 120; ++i) title_120 += "ż";
  for (int i = 0; i < 80; ++i) slug_80 += "ś";
  auto stored = load_modrinth_content_manifest(instances(), fabric("p1"));
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->entries.size(), 1u);
  EXPECT_EQ(stored->entries[0].title, title_120);
  EXPECT_EQ(stored->entries[0].slug, slug_80);
}

}  // namespace
}  // namespace orvane::mods
