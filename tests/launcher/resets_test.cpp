// The factory and profile resets of the repair command, and the rule that a backup never takes
// an earlier backup's name.

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "../commands/fixture.hpp"
#include "commands/repair_commands.hpp"
#include "fakes/fixtures_install.hpp"
#include "fakes/tmpfs_mount.hpp"
#include "launcher/resets.hpp"
#include "lib/config_store.hpp"
#include "lib/hardware.hpp"
#include "platform/trash.hpp"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using kestrun::fixtures::files_below;
using kestrun::fixtures::read_bytes;
using kestrun::fixtures::write_bytes;
using orvane::testing::sample_account;
using orvane::testing::sample_profile;

// A launcher that has been used: two accounts, two own profiles with overrides, settings away
// from their defaults, and a shared tree with a few files. The Trash lives in the test folder.
class Resets : public orvane::testing::DataDir {
 protected:
  // Builds a configuration that differs from the defaults both in fields the resets touch and in
  // fields they must keep, so each assertion can tell a reset value from a kept one; before_ keeps
  // this exact configuration and make_state turns it into the fixture's state.
  void SetUp() override {
    LauncherConfig c = default_launcher_config();
    c.accounts = {sample_account("a1"), sample_account("a2")};
    c.accounts[1].username = "Drugi";
    // The second account is made active, so the factory check, which requires the active account
    // to survive, would notice a fallback to the first one.
    c.active_account_id = "a2";
    // The profile reset clears these overrides, while installed, installed_version_id and
    // last_played_at must come through it unchanged.
    GameProfile mine = sample_profile("moj", "Mój profil");
    mine.installed = true;
    mine.installed_version_id = "fabric-loader-0.19.3-1.21.11";
    mine.memory_override_mb = 3000;
    mine.jvm_preset_override = JvmPreset::Streaming;
    mine.custom_jvm_args = "-XX:+UseZGC";
    mine.last_played_at = "2026-01-02T03:04:05+00:00";
    // A second own profile with overrides; the profile reset test expects it untouched, which
    // shows that only the named profile is reset.
    GameProfile other = sample_profile("inny", "Inny");
    other.memory_override_mb = 2048;
    other.custom_jvm_args = "-Dx=1";
    // Pushed after the configuration's default profile, so "moj" sits at index 1 and "inny" at
    // index 2, which the profile reset test asserts.
    c.profiles.push_back(mine);
    c.profiles.push_back(other);
    c.active_profile_id = "moj";
    // Every setting is moved off its default; the profile reset restores only the memory, JVM,
    // Java and on_game_start ones, so auto_update, keep_launcher_open, show_snapshots,
    // reduce_motion, backup_before_repair, resolution, fullscreen and locale must keep these
    // values.
    LauncherSettings& s = c.settings;
    s.on_game_start = OnGameStart::Keep;
    s.auto_update = false;
    s.automatic_memory = false;
    s.max_memory_mb = 12000;
    s.min_memory_mb = 1024;
    s.jvm_preset = JvmPreset::Custom;
    s.custom_jvm_args = "-Xss4m";
    s.managed_java = false;
    s.custom_java_paths = {{17, "/opt/java17/bin/java"}, {21, "/opt/java21/bin/java"}};
    s.keep_launcher_open = false;
    s.show_snapshots = true;
    s.reduce_motion = true;
    s.backup_before_repair = false;
    s.resolution = "1920x1080";
    s.fullscreen = true;
    s.locale = "en-US";
    // Copied before make_state, so the tests compare against the configuration as it was handed
    // over.
    before_ = c;
    make_state(c);
    // Each file holds "plik " plus its own path, so a copied or moved file can be matched to where
    // it came from.
    tree_ = {"versions/1.21.11/1.21.11.json", "libraries/a/b.jar", "assets/indexes/29.json",
             "runtime/java-runtime-delta/linux/.version"};
    for (const auto& f : tree_) write_bytes(paths_.minecraft_dir / f, "plik " + f);
    // Sorted after writing because files_below results are compared to tree_ element by element.
    std::sort(tree_.begin(), tree_.end());

    // The home Trash follows XDG_DATA_HOME, so it is pointed at root_/xdg; an unset variable stays
    // std::nullopt, so TearDown unsets it again rather than leaving it empty.
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_xdg_ = old;
    ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
  }
  // Restores the environment before DataDir::TearDown, so no later test sees the redirected Trash.
  void TearDown() override {
    if (old_xdg_) ::setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    DataDir::TearDown();
  }
  Result<Json> repair(const std::string& mode, const std::string& id, bool backup) {
    return repair_installation(*state_, mode, id, backup);
  }
  // Sorting fixes the order: "cache-..." comes before "ustawienia-profilu-..." because 'c'
  // precedes 'u', and the factory test relies on that when it reads names[0] and names[1].
  std::vector<std::string> backup_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(paths_.backups_dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The report without its duration.
  static std::string counters(const Json& report) {
    // Works on a copy because the report is const; the duration must still look like two digit
    // pairs split by a colon before it is dropped, since its value varies between runs.
    Json c = report;
    EXPECT_TRUE(std::regex_match(c.at("duration").get<std::string>(), std::regex(R"(\d\d:\d\d)")));
    c.erase("duration");
    // The expected strings are compared to this text as it stands, so their key order and spacing
    // must match the dump.
    return c.dump();
  }
  // The home Trash under the redirected XDG_DATA_HOME; tests require it to stay absent when
  // backups or another disk's Trash are used.
  fs::path trash() const { return root_ / "xdg/Trash"; }

  LauncherConfig before_;
  std::vector<std::string> tree_;
  std::optional<std::string> old_xdg_;
};

// A factory reset leaves only the default profile, not installed and active, with default
// settings, while accounts, the active account and the schema version carry over.
void expect_factory_config(const LauncherConfig& c, const LauncherConfig& before) {
  EXPECT_EQ(c.profiles, default_profiles());
  // Checked before indexing, so an empty profile list fails here instead of reading out of range.
  ASSERT_EQ(c.profiles.size(), 1u);
  EXPECT_EQ(c.profiles[0].id, "fabric-1-21-11");
  EXPECT_FALSE(c.profiles[0].installed);
  EXPECT_EQ(c.active_profile_id, "fabric-1-21-11");
  EXPECT_EQ(c.settings, default_launcher_settings());
  EXPECT_EQ(c.accounts, before.accounts);
  EXPECT_EQ(c.active_account_id, before.active_account_id);
  EXPECT_EQ(c.schema_version, before.schema_version);
}

// ---- factory ----------------------------------------------------------------------------------

TEST_F(Resets, FactoryWithBackupKeepsTheTreeAndLauncherJsonInBackups) {
  // Read before the repair so the launcher.json copy can be compared with the file the reset
  // replaced.
  const std::string config_before = read_text(paths_.config_file);
  auto r = repair("factory", "moj", true);
  ASSERT_TRUE(r) << r.error().chain_text();
  // A factory reset reports one checked and one repaired item, with or without a tree.
  EXPECT_EQ(counters(*r), R"({"checked":1,"repaired":1,"skipped":0})");

  const auto names = backup_names();
  ASSERT_EQ(names.size(), 2u);
  std::smatch m;
  // Captures the stamp of the tree folder so the next check can require the launcher.json copy to
  // carry the same stamp.
  ASSERT_TRUE(std::regex_match(names[0], m, std::regex(R"(cache-(\d{8}-\d{6}))"))) << names[0];
  EXPECT_EQ(names[1], "ustawienia-profilu-" + m[1].str() + ".json");
  // The tree is copied with its relative paths intact, and each file's content is checked next.
  EXPECT_EQ(files_below(paths_.backups_dir / names[0]), tree_);
  for (const auto& f : tree_) EXPECT_EQ(read_bytes(paths_.backups_dir / names[0] / f), "plik " + f);
  // The copy holds the profiles and settings the reset replaced.
  EXPECT_EQ(read_bytes(paths_.backups_dir / names[1]), config_before);

  EXPECT_TRUE(fs::is_directory(paths_.minecraft_dir));
  // The game folder is kept but left empty.
  EXPECT_TRUE(fs::is_empty(paths_.minecraft_dir));
  expect_factory_config(on_disk(), before_);
  EXPECT_EQ(live(), on_disk());
  // With a backup the tree goes to backups, so the home Trash is never created.
  EXPECT_FALSE(fs::exists(trash()));
}

TEST_F(Resets, FactoryWithoutBackupPutsTheTreeInTheTrash) {
  auto r = repair("factory", "moj", false);
  ASSERT_TRUE(r) << r.error().chain_text();
  EXPECT_EQ(counters(*r), R"({"checked":1,"repaired":1,"skipped":0})");
  // Without a backup nothing lands in backups, not even a launcher.json copy.
  EXPECT_TRUE(backup_names().empty());
  // The tree moves into the Trash's files folder under the game folder's name, with a matching
  // .trashinfo entry in info.
  EXPECT_EQ(files_below(trash() / "files/minecraft"), tree_);
  const std::string info = read_bytes(trash() / "info/minecraft.trashinfo");
  // Path is the absolute game folder as trashinfo_path_value encodes it; only the prefix is
  // checked because DeletionDate holds the time of the move.
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + platform::trashinfo_path_value(paths_.minecraft_dir.string()) +
                               "\nDeletionDate="))
      << info;
  EXPECT_TRUE(fs::is_empty(paths_.minecraft_dir));
  expect_factory_config(on_disk(), before_);
}

TEST_F(Resets, FactoryWithoutBackupOnAnotherDiskUsesThatDisksTrash) {
  // Puts root_/data on its own tmpfs, so the game folder is on a different file system from the
  // home Trash; where mounting is not allowed the test is skipped with the reason.
  orvane::testing::TmpfsMount disk(root_ / "data");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  // The mount hides what SetUp wrote under root_/data, so the state and the tree are written again
  // onto the new disk.
  make_state(before_);
  for (const auto& f : tree_) write_bytes(paths_.minecraft_dir / f, "plik " + f);

  auto r = repair("factory", "moj", false);
  ASSERT_TRUE(r) << r.error().chain_text();
  // On another disk the Trash sits at the top of the mount, named .Trash- plus the user id, e.g.
  // .Trash-1000 for uid 1000.
  const fs::path disk_trash = disk.dir() / (".Trash-" + std::to_string(::getuid()));
  EXPECT_EQ(files_below(disk_trash / "files/minecraft"), tree_);
  const std::string info = read_bytes(disk_trash / "info/minecraft.trashinfo");
  // Here Path is relative to the mount's top, where the home Trash held an absolute path.
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=minecraft\nDeletionDate=")) << info;
  EXPECT_FALSE(fs::exists(trash()));
  EXPECT_TRUE(fs::is_empty(paths_.minecraft_dir));
  expect_factory_config(on_disk(), before_);
}

TEST_F(Resets, FactoryWithoutATreeCreatesIt) {
  fs::remove_all(paths_.minecraft_dir);
  // Runs once with a backup and once without; both must recreate an empty game folder.
  for (bool backup : {true, false}) {
    auto r = repair("factory", "moj", backup);
    ASSERT_TRUE(r) << r.error().chain_text();
    EXPECT_EQ(counters(*r), R"({"checked":1,"repaired":1,"skipped":0})");
    EXPECT_TRUE(fs::is_directory(paths_.minecraft_dir));
    EXPECT_TRUE(fs::is_empty(paths_.minecraft_dir));
    expect_factory_config(on_disk(), before_);
    // The profile the command looked up is gone now: make it exist again for the next round.
    ASSERT_TRUE(change_config(*state_, [](LauncherConfig& c) -> Status {
      c.profiles.push_back(sample_profile("moj"));
      return {};
    }));
    // The reset recreated the folder, so it is removed again for the next round.
    fs::remove_all(paths_.minecraft_dir);
  }
  // Only the launcher.json copy of the run with a backup.
  ASSERT_EQ(backup_names().size(), 1u);
  EXPECT_TRUE(backup_names()[0].starts_with("ustawienia-profilu-"));
}

TEST_F(Resets, FactoryFailuresMoveNothingAndKeepLauncherJson) {
  const std::string config_before = read_text(paths_.config_file);
  // what labels the trace, backup picks the mode, arrange breaks one thing and error is the
  // expected message prefix.
  struct Case {
    const char* what;
    bool backup;
    std::function<void()> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      // The launcher.json copy fails before the tree is touched.
      {"no backups folder", true, [&] { fs::remove_all(paths_.backups_dir); }, "Nie można utworzyć " +
                                                                                   paths_.backups_dir.string() +
                                                                                   "/ustawienia-profilu-"},
      // The Trash cannot be made: never deleted instead.
      {"Trash is a file", false, [&] { write_bytes(trash(), "nie folder"); }, "Nie można przenieść cache do Kosza"},
  };
  // Both cases share one fixture, so each ends by undoing its arrangement.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case removes the backups folder so the launcher.json copy cannot be written; the
    // second puts a file where the home Trash folder must go.
    c.arrange();
    auto r = repair("factory", "moj", c.backup);
    ASSERT_FALSE(r);
    // Only a prefix is checked, since the first message goes on with the copy's stamped name.
    EXPECT_TRUE(r.error().message.starts_with(c.error)) << r.error().message;
    // No tree file moved, launcher.json is unchanged and the configuration in memory still equals
    // before_.
    EXPECT_EQ(files_below(paths_.minecraft_dir), tree_);
    EXPECT_EQ(read_text(paths_.config_file), config_before);
    EXPECT_EQ(live(), before_);
    // Brings back the backups folder and removes the file in the Trash's place before the next
    // case.
    fs::create_directories(paths_.backups_dir);
    fs::remove_all(trash());
  }
}

// ---- backup names -----------------------------------------------------------------------------

TEST_F(Resets, BackupsNeverReplaceAnEarlierBackup) {
  // One fixed stamp for every copy, so each name after the first collides and must get a suffix.
  const std::string stamp = "20260101-120000";
  // Three launcher.json copies within one stamp.
  std::vector<std::string> copies;
  // Each round first sets max_memory_mb to 4000, 4001 and then 4002, so the three copies differ in
  // content.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(change_config(*state_, [&](LauncherConfig& c) -> Status {
      c.settings.max_memory_mb = 4000 + i;
      return {};
    }));
    // The outer result must succeed and its inner value must hold the copy's path; the error chain
    // is printed only for a failed result.
    auto copy = backup_launcher_config(paths_, stamp);
    ASSERT_TRUE(copy && *copy) << (copy ? "" : copy.error().chain_text());
    copies.push_back((*copy)->filename().string());
    EXPECT_EQ(read_bytes(**copy), read_text(paths_.config_file));
  }
  // The first copy keeps the bare stamp; later ones get -2 and -3, with no -1.
  EXPECT_EQ(copies, (std::vector<std::string>{"ustawienia-profilu-20260101-120000.json",
                                              "ustawienia-profilu-20260101-120000-2.json",
                                              "ustawienia-profilu-20260101-120000-3.json"}));
  // The first copy still differs from the third, so a later copy did not overwrite it.
  EXPECT_NE(read_bytes(paths_.backups_dir / copies[0]), read_bytes(paths_.backups_dir / copies[2]));

  // A second tree within the same stamp goes beside the first.
  const fs::path cache = cache_backup_path(paths_.backups_dir, stamp);
  // With true the tree moves into cache and the game folder is emptied.
  ASSERT_TRUE(reset_game_cache(paths_.minecraft_dir, cache, true));
  write_bytes(paths_.minecraft_dir / "druga.txt", "druga");
  // Same target again: the existing cache folder is kept and this tree goes to cache-<stamp>-2.
  ASSERT_TRUE(reset_game_cache(paths_.minecraft_dir, cache, true));
  EXPECT_EQ(files_below(cache), tree_);
  EXPECT_EQ(files_below(paths_.backups_dir / "cache-20260101-120000-2"), std::vector<std::string>{"druga.txt"});
  EXPECT_TRUE(fs::is_empty(paths_.minecraft_dir));
}

// ---- profile ----------------------------------------------------------------------------------

TEST_F(Resets, ProfileResetSetsTheTableAndKeepsTheRest) {
  auto r = repair("profile", "moj", false);
  ASSERT_TRUE(r) << r.error().chain_text();
  // Eight checked and eight repaired, and the second run below reports the same, so the counts do
  // not follow how many values actually changed.
  EXPECT_EQ(counters(*r), R"({"checked":8,"repaired":8,"skipped":0})");
  EXPECT_TRUE(backup_names().empty());

  // Built from before_, so every field not reset below must equal its SetUp value.
  LauncherConfig expected = before_;
  GameProfile& mine = expected.profiles[1];
  ASSERT_EQ(mine.id, "moj");
  mine.memory_override_mb.reset();
  mine.jvm_preset_override.reset();
  mine.custom_jvm_args.reset();
  LauncherSettings& s = expected.settings;
  s.automatic_memory = true;
  // The reset writes the recommended memory, so the expected value comes from the same probe on
  // the machine running the test.
  s.max_memory_mb = probe_hardware().recommended_memory_mb;
  s.min_memory_mb = 512;
  s.jvm_preset = JvmPreset::Automatic;
  s.custom_jvm_args.clear();
  s.managed_java = true;
  s.custom_java_paths.clear();
  s.on_game_start = OnGameStart::Minimize;
  EXPECT_EQ(on_disk(), expected);
  EXPECT_EQ(live(), expected);

  // Already at the defaults: the same report, and the recommendation again.
  ASSERT_TRUE(change_config(*state_, [](LauncherConfig& c) -> Status {
    // Moves max_memory_mb off the default so the second reset must write the recommendation again.
    c.settings.max_memory_mb = 1;
    return {};
  }));
  auto again = repair("profile", "moj", false);
  ASSERT_TRUE(again);
  EXPECT_EQ(counters(*again), R"({"checked":8,"repaired":8,"skipped":0})");
  EXPECT_EQ(on_disk(), expected);
}

TEST_F(Resets, ProfileResetWithoutLauncherJsonWritesItAnew) {
  fs::remove(paths_.config_file);
  auto r = repair("profile", "moj", true);
  ASSERT_TRUE(r) << r.error().chain_text();
  // A backup was asked for, yet no copy appears, as there was no file to copy.
  EXPECT_TRUE(backup_names().empty());
  ASSERT_TRUE(fs::exists(paths_.config_file));
  EXPECT_EQ(on_disk(), live());
  // The new file holds reset settings while accounts carry over.
  EXPECT_EQ(on_disk().settings.jvm_preset, JvmPreset::Automatic);
  EXPECT_EQ(on_disk().accounts, before_.accounts);
}

TEST_F(Resets, AProfileGoneBeforeTheResetLeavesLauncherJsonUnchanged) {
  const std::string config_before = read_text(paths_.config_file);
  // Called directly with an id that no profile has.
  auto r = reset_profile_settings(*state_, "nieznany", 4096);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Nie znaleziono profilu podczas resetu");
  EXPECT_EQ(read_text(paths_.config_file), config_before);
  EXPECT_EQ(live(), before_);
}

TEST_F(Resets, TwoProfileResetsWithinOneSecondKeepTwoBackups) {
  // Taken before each reset, because the first reset changes launcher.json and the second must
  // back up that changed file.
  const std::string first_config = read_text(paths_.config_file);
  ASSERT_TRUE(repair("profile", "moj", true));
  const std::string second_config = read_text(paths_.config_file);
  ASSERT_TRUE(repair("profile", "moj", true));
  const auto names = backup_names();
  ASSERT_EQ(names.size(), 2u);
  for (const auto& n : names)
    EXPECT_TRUE(std::regex_match(n, std::regex(R"(ustawienia-profilu-\d{8}-\d{6}(-2)?\.json)"))) << n;
  // Each copy holds the launcher.json its reset found.
  std::set<std::string> contents{read_bytes(paths_.backups_dir / names[0]), read_bytes(paths_.backups_dir / names[1])};
  EXPECT_EQ(contents, (std::set<std::string>{first_config, second_config}));
}

}  // namespace
}  // namespace orvane::launcher
