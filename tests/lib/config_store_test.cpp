/*
 * Tests the on-disk configuration store and the shared, locked configuration state. Loading is
 * checked over a table of file contents with four outcomes, over migration of older schemas to
 * schema 3, over creating a missing file, over recovery from launcher.json.tmp and
 * launcher.json.previous, and over reporting an unreadable path without replacing it. Saving is
 * checked to let a new file take the name while a hard link keeps the old bytes, and to leave no
 * temporary or previous copy behind, on success and on each failure path. The ConfigState fixture
 * pairs an AppState with a TempDir to check that change_config applies, saves and rolls back, and
 * that lookups and removals follow their rules.
 */
#include "lib/config_store.hpp"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config_fixtures.hpp"
#include "temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// A schema-2 document whose active profile is "old-profile", whose built-in id "fabric-1-21-11"
// carries a custom name, and whose settings hold an unknown key. kSchema2Migrated shows the
// result: schema 3, "old-profile" dropped, the active id moved to the built-in id, the built-in
// name restored, stored fields such as memoryOverrideMb kept, the unknown key removed and missing
// settings filled in.
constexpr std::string_view kSchema2 = R"json({
  "schemaVersion": 2,
  "activeAccountId": "acc-1",
  "activeProfileId": "old-profile",
  "accounts": [{"id": "acc-1", "username": "Steve", "minecraftUuid": "8667ba71b85a4004af54457a9734eed7",
                "skinUrl": "https://textures.minecraft.net/texture/abc", "status": "ready", "lastUsedAt": "dziś, 12:00"}],
  "profiles": [
    {"id": "old-profile", "name": "Stary", "minecraftVersion": "1.20.1", "loader": "vanilla",
     "performancePack": "vanilla", "installed": true, "requiredJavaMajor": 17},
    {"id": "fabric-1-21-11", "name": "Mój Fabric", "minecraftVersion": "1.21.11", "loader": "fabric",
     "performancePack": "sodium", "installedVersionId": "fabric-loader-0.18.1-1.21.11", "installed": true,
     "requiredJavaMajor": 21, "memoryOverrideMb": 4096, "lastPlayedAt": "2026-01-02T03:04:05Z"}
  ],
  "settings": {"maxMemoryMb": 8192, "customJavaPaths": {"21": "/opt/jdk21"}, "legacyFlag": true}
})json";

// Expected bytes after migration in the writer's layout: two-space indent, every key present, and
// absent optionals written as null.
constexpr std::string_view kSchema2Migrated = R"json({
  "schemaVersion": 3,
  "activeAccountId": "acc-1",
  "activeProfileId": "fabric-1-21-11",
  "accounts": [
    {
      "id": "acc-1",
      "username": "Steve",
      "minecraftUuid": "8667ba71b85a4004af54457a9734eed7",
      "skinUrl": "https://textures.minecraft.net/texture/abc",
      "status": "ready",
      "lastUsedAt": "dziś, 12:00"
    }
  ],
  "profiles": [
    {
      "id": "fabric-1-21-11",
      "name": "ORVANE Custom 1.21.11",
      "minecraftVersion": "1.21.11",
      "loader": "fabric",
      "performancePack": "sodium",
      "installedVersionId": "fabric-loader-0.18.1-1.21.11",
      "installed": true,
      "requiredJavaMajor": 21,
      "memoryOverrideMb": 4096,
      "jvmPresetOverride": null,
      "customJvmArgs": null,
      "lastPlayedAt": "2026-01-02T03:04:05Z"
    }
  ],
  "settings": {
    "onGameStart": "minimize",
    "autoUpdate": true,
    "automaticMemory": true,
    "maxMemoryMb": 8192,
    "minMemoryMb": 512,
    "jvmPreset": "automatic",
    "customJvmArgs": "",
    "managedJava": true,
    "customJavaPaths": {
      "21": "/opt/jdk21"
    },
    "keepLauncherOpen": true,
    "showSnapshots": false,
    "reduceMotion": false,
    "backupBeforeRepair": true,
    "resolution": "auto",
    "fullscreen": false,
    "locale": "pl-PL"
  }
})json";

// Shorthand for the writer, so records can be compared by their exact saved text.
std::string config_text(const LauncherConfig& c) { return write_launcher_config(c); }

// Default record plus one Ready account per id, each with a fixed username and uuid and no
// optionals. An empty list gives the plain default.
LauncherConfig config_with_accounts(std::initializer_list<const char*> ids) {
  LauncherConfig c = default_launcher_config();
  for (const char* id : ids) c.accounts.push_back({id, "user", "uuid", std::nullopt, AccountStatus::Ready, std::nullopt});
  return c;
}

// ---- loading ---------------------------------------------------------------------------------

TEST(ConfigLoad, FixtureTable) {
  // Loaded means read as it stands at schema 3 and left untouched. LoadedAndRewritten means
  // migrated and written back. Damaged means a failed parse, reported with the file path and a
  // cause. Newer means a valid document with a schema above 3.
  enum class Outcome { Loaded, LoadedAndRewritten, Damaged, Newer };
  struct Row {
    const char* name;
    std::string file;
    Outcome outcome;
    std::string rewritten = {};  // expected bytes for LoadedAndRewritten
  };
  LauncherConfig schema1 = default_launcher_config();
  // "form feed before the object" is Damaged because form feed is not JSON white space. "damaged
  // newer file" is Damaged and not Newer: a document that fails to read is reported as damaged
  // before its schema is considered.
  const std::vector<Row> rows = {
      {"empty object", "{}", Outcome::Loaded},
      {"current schema with unknown keys", R"({"schemaVersion":3,"future":{"a":1},"settings":{"x":1}})", Outcome::Loaded},
      {"written default", std::string(testing::kDefaultConfigText), Outcome::Loaded},
      {"schema 2 migrates", std::string(kSchema2), Outcome::LoadedAndRewritten, std::string(kSchema2Migrated)},
      {"schema 1 without profiles", R"({"schemaVersion":1,"activeProfileId":"x"})", Outcome::LoadedAndRewritten,
       std::string(testing::kDefaultConfigText)},
      {"schema 0 with an empty profile list", R"({"schemaVersion":0,"profiles":[]})", Outcome::LoadedAndRewritten,
       std::string(testing::kDefaultConfigText)},
      {"schema 4", R"({"schemaVersion":4})", Outcome::Newer},
      {"schema 4294967295", R"({"schemaVersion":4294967295,"profiles":[]})", Outcome::Newer},
      {"byte order mark", "\xEF\xBB\xBF{}", Outcome::Damaged},
      {"trailing text", "{}\n// comment", Outcome::Damaged},
      {"second value", "{} {}", Outcome::Damaged},
      {"empty file", "", Outcome::Damaged},
      {"form feed before the object", "\f{}", Outcome::Damaged},
      {"wrong type", R"({"settings":{"autoUpdate":"yes"}})", Outcome::Damaged},
      {"out of range", R"({"settings":{"maxMemoryMb":-512}})", Outcome::Damaged},
      {"fraction", R"({"settings":{"minMemoryMb":0.5}})", Outcome::Damaged},
      {"wrong word", R"({"settings":{"jvmPreset":"Balanced"}})", Outcome::Damaged},
      {"damaged newer file", R"({"schemaVersion":4,"settings":{"locale":1}})", Outcome::Damaged},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh folder for each row, so files left by one row cannot change the next.
    TempDir dir;
    const fs::path file = dir / "launcher.json";
    write_bytes(file, r.file);
    auto loaded = load_launcher_config(file);
    switch (r.outcome) {
      case Outcome::Loaded: {
        ASSERT_TRUE(loaded.has_value()) << loaded.error().chain_text();
        auto direct = read_launcher_config(r.file);
        ASSERT_TRUE(direct.has_value());
        // A current-schema file must load to the same record the plain reader gives.
        EXPECT_EQ(*loaded, *direct);
        EXPECT_EQ(loaded->schema_version, 3u);
        EXPECT_EQ(read_bytes(file), r.file);  // only read, never rewritten
        break;
      }
      case Outcome::LoadedAndRewritten:
        ASSERT_TRUE(loaded.has_value()) << loaded.error().chain_text();
        // The migrated record is written back, and its text equals both the file and the expected
        // bytes.
        EXPECT_EQ(read_bytes(file), r.rewritten);
        EXPECT_EQ(config_text(*loaded), r.rewritten);
        break;
      case Outcome::Damaged:
        ASSERT_FALSE(loaded.has_value());
        // The top-level message names the file path, and the parser's own error sits in the cause.
        EXPECT_EQ(loaded.error().message, "Uszkodzony plik konfiguracji " + file.string());
        ASSERT_TRUE(loaded.error().cause);
        EXPECT_FALSE(loaded.error().cause->message.empty());
        EXPECT_EQ(read_bytes(file), r.file);
        break;
      case Outcome::Newer:
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().message, "Konfiguracja pochodzi z nowszej wersji ORVANE CLIENT");
        EXPECT_EQ(read_bytes(file), r.file);
        break;
    }
    // Rows that only read or refuse must create no temporary file. No row may leave a previous
    // copy.
    if (r.outcome != Outcome::LoadedAndRewritten) {
      EXPECT_FALSE(fs::exists(dir / "launcher.json.tmp"));
    }
    EXPECT_FALSE(fs::exists(dir / "launcher.json.previous"));
  }
}

// Calls migrate_launcher_config directly. Of three profiles, "other" is dropped, both copies with
// the built-in id stay in their order, stored fields such as installed survive, and only the first
// copy takes the built-in name.
TEST(ConfigLoad, MigrationKeepsEveryStoredCopyOfTheBuiltInProfile) {
  LauncherConfig c = default_launcher_config();
  c.schema_version = 2;
  GameProfile first = default_profiles().front();
  first.name = "A";
  first.installed = true;
  GameProfile other = first;
  other.id = "other";
  GameProfile second = first;
  second.name = "B";
  c.profiles = {other, first, second};
  const LauncherConfig m = migrate_launcher_config(c);
  ASSERT_EQ(m.profiles.size(), 2u);
  EXPECT_EQ(m.profiles[0].name, "ORVANE Custom 1.21.11");  // only the first gets the built-in name
  EXPECT_TRUE(m.profiles[0].installed);
  EXPECT_EQ(m.profiles[1].name, "B");
  EXPECT_EQ(m.schema_version, 3u);
  EXPECT_EQ(m.active_profile_id, "fabric-1-21-11");
}

// The "sub" folder does not exist yet. Loading creates it, writes the default text and leaves no
// side files.
TEST(ConfigLoad, MissingFileIsCreatedFromTheDefaults) {
  TempDir dir;
  const fs::path file = dir / "sub" / "launcher.json";
  auto loaded = load_launcher_config(file);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().chain_text();
  EXPECT_EQ(*loaded, default_launcher_config());
  EXPECT_EQ(read_bytes(file), testing::kDefaultConfigText);
  EXPECT_FALSE(fs::exists(dir / "sub" / "launcher.json.tmp"));
  EXPECT_FALSE(fs::exists(dir / "sub" / "launcher.json.previous"));
}

// An existing path that cannot be read is reported with its path and a cause, not replaced by
// defaults.
TEST(ConfigLoad, UnreadableFileIsReportedAndNotReplaced) {
  TempDir dir;
  const fs::path file = dir / "launcher.json";
  fs::create_directories(file);  // a folder in its place: exists, cannot be read as a file
  auto loaded = load_launcher_config(file);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, "Nie można odczytać " + file.string());
  EXPECT_TRUE(loaded.error().cause);
  // The folder is still there, so the failed load wrote nothing over it.
  EXPECT_TRUE(fs::is_directory(file));

  // A metadata query that fails for another reason than a missing file writes nothing.
  write_bytes(dir / "plain", "x");
  // A path below a regular file cannot be queried. The message names the requested path, and no
  // default file is created.
  const fs::path below_file = dir / "plain" / "launcher.json";
  loaded = load_launcher_config(below_file);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, "Nie można odczytać " + below_file.string());
}

// A save interrupted after launcher.json was moved aside (by an earlier version of the
// save, or any crash that leaves the file missing) must not turn into a default
// configuration that drops accounts and profiles.
TEST(ConfigLoad, InterruptedSaveLosesNothing) {
  // old_text holds one account and new_text two. torn_text is the first half of new_text, which
  // cannot parse as a document.
  const std::string old_text = config_text(config_with_accounts({"old"}));
  const std::string new_text = config_text(config_with_accounts({"old", "new"}));
  const std::string torn_text = new_text.substr(0, new_text.size() / 2);
  struct Row {
    const char* name;
    std::optional<std::string> previous;
    std::optional<std::string> tmp;
    std::string expected;
  };
  // Each row sets only the side files; launcher.json itself is absent. A complete temporary copy
  // wins. Otherwise the previous copy is restored. With neither, a torn temporary file gives the
  // defaults.
  const std::vector<Row> rows = {
      {"moved aside, new copy complete", old_text, new_text, new_text},
      {"moved aside, new copy torn", old_text, torn_text, old_text},
      {"moved aside, new copy empty", old_text, std::string(), old_text},
      {"moved aside, no new copy", old_text, std::nullopt, old_text},
      {"first save never published", std::nullopt, new_text, new_text},
      {"only a torn first save", std::nullopt, torn_text, std::string(testing::kDefaultConfigText)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    const fs::path file = dir / "launcher.json";
    if (r.previous) write_bytes(dir / "launcher.json.previous", *r.previous);
    if (r.tmp) write_bytes(dir / "launcher.json.tmp", *r.tmp);
    auto loaded = load_launcher_config(file);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().chain_text();
    // The chosen text is both the loaded record and the new launcher.json.
    EXPECT_EQ(config_text(*loaded), r.expected);
    EXPECT_EQ(read_bytes(file), r.expected);

    // The next save leaves launcher.json alone beside no stale copies.
    ASSERT_TRUE(save_launcher_config(file, *loaded).has_value());
    // Saving the same record again gives the same bytes, so the recovered file is already in the
    // writer's form.
    EXPECT_EQ(read_bytes(file), r.expected);
    EXPECT_FALSE(fs::exists(dir / "launcher.json.previous"));
    EXPECT_FALSE(fs::exists(dir / "launcher.json.tmp"));
  }
}

// A restored previous copy goes through migration like any other load, so schema-2 text comes back
// as its schema-3 form.
TEST(ConfigLoad, RestoredOlderSchemaIsMigrated) {
  TempDir dir;
  write_bytes(dir / "launcher.json.previous", kSchema2);
  auto loaded = load_launcher_config(dir / "launcher.json");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().chain_text();
  EXPECT_EQ(read_bytes(dir / "launcher.json"), kSchema2Migrated);
}

// ---- saving ----------------------------------------------------------------------------------

TEST(ConfigSave, ReplacesTheFileAndRemovesAStalePreviousCopy) {
  TempDir dir;
  const fs::path file = dir / "launcher.json";
  write_bytes(file, "{}");
  // The stale previous copy must be removed by the save.
  write_bytes(dir / "launcher.json.previous", "stale");
  // A reader of the old file keeps reading it whole: the new one takes its name.
  fs::create_hard_link(file, dir / "held");
  const LauncherConfig c = config_with_accounts({"a"});
  ASSERT_TRUE(save_launcher_config(file, c).has_value());
  // The name now holds the new text, while the hard link still reads "{}", so the save put a new
  // file in place rather than rewriting the old one.
  EXPECT_EQ(read_bytes(file), config_text(c));
  EXPECT_EQ(read_bytes(dir / "held"), "{}");
  EXPECT_FALSE(fs::exists(dir / "launcher.json.previous"));
  EXPECT_FALSE(fs::exists(dir / "launcher.json.tmp"));
  // Both side paths are the config file name with ".tmp" or ".previous" appended, in the same
  // folder.
  EXPECT_EQ(config_temp_path(file), dir / "launcher.json.tmp");
  EXPECT_EQ(config_previous_path(file), dir / "launcher.json.previous");
}

// Each block forces one failure path and checks that launcher.json keeps its old content or state.
TEST(ConfigSave, FailuresLeaveTheOldFile) {
  const LauncherConfig c = config_with_accounts({"a"});
  {
    SCOPED_TRACE("temporary file cannot be written");
    TempDir dir;
    const fs::path file = dir / "launcher.json";
    write_bytes(file, "{}");
    // A non-empty folder named launcher.json.tmp stops the temporary file from being created. The
    // error names that path and carries a cause.
    fs::create_directories(dir / "launcher.json.tmp" / "x");
    auto st = save_launcher_config(file, c);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message, "Nie można zapisać " + (dir / "launcher.json.tmp").string());
    EXPECT_TRUE(st.error().cause);
    EXPECT_EQ(read_bytes(file), "{}");
  }
  {
    SCOPED_TRACE("new file cannot be published");
    TempDir dir;
    const fs::path file = dir / "launcher.json";
    // launcher.json is a non-empty folder, so the temporary file can be written but cannot take
    // the name. The publish error is returned and the folder survives.
    fs::create_directories(file / "x");
    auto st = save_launcher_config(file, c);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message, "Nie można opublikować " + file.string());
    EXPECT_TRUE(fs::exists(file / "x"));
    // The failed save leaves nothing that a later start would restore.
    EXPECT_FALSE(fs::exists(dir / "launcher.json.tmp"));
    // With the folder gone, a load gives the defaults, which shows that the failed save left no
    // copy for recovery to pick up.
    fs::remove_all(file);
    auto loaded = load_launcher_config(file);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, default_launcher_config());
  }
  {
    SCOPED_TRACE("temporary file written in part");
    TempDir dir;
    const fs::path file = dir / "launcher.json";
    write_bytes(file, "{}");
    // A file-size limit makes the write fail after the temporary file was created.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, a write past the file-size limit returns an error instead of ending
    // the test process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 16 bytes is smaller than the written record, so the temporary file is created but the write
    // fails partway.
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto st = save_launcher_config(file, c);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message, "Nie można zapisać " + (dir / "launcher.json.tmp").string());
    // The partly written temporary file is removed, and the original stays "{}".
    EXPECT_FALSE(fs::exists(dir / "launcher.json.tmp"));
    EXPECT_EQ(read_bytes(file), "{}");
  }
  {
    SCOPED_TRACE("parent folder cannot be created");
    TempDir dir;
    write_bytes(dir / "plain", "x");
    // Creating plain/sub fails because plain is a regular file.
    auto st = save_launcher_config(dir / "plain" / "sub" / "launcher.json", c);
    ASSERT_FALSE(st.has_value());
    EXPECT_FALSE(st.error().message.starts_with("Nie można")) << st.error().message;  // the system's own text
    EXPECT_FALSE(st.error().message.empty());
  }
}

// ---- the change rule and the shared look-ups ------------------------------------------------

class ConfigState : public ::testing::Test {
 protected:
  // Each test gets a fresh folder, and the state's config path points at launcher.json inside it.
  void SetUp() override { state.paths.config_file = dir / "launcher.json"; }

  // Sets the in-memory record and the file to the same content, so tests can check both against
  // one expected value.
  void install(LauncherConfig c) {
    state.config.value = c;
    ASSERT_TRUE(save_launcher_config(state.paths.config_file, c).has_value());
  }
  // Parses the file as saved. On a parse failure it records the failure and returns a default
  // record.
  LauncherConfig on_disk() {
    auto c = read_launcher_config(read_bytes(state.paths.config_file));
    EXPECT_TRUE(c.has_value());
    return c ? *c : LauncherConfig{};
  }
  // Copy of the built-in profile with both id and name set to the given id, so duplicates can be
  // told apart by renaming.
  static GameProfile profile(const char* id) {
    GameProfile p = default_profiles().front();
    p.id = id;
    p.name = id;
    return p;
  }

  // dir is declared before state, so SetUp can use it and it outlives state.
  TempDir dir;
  AppState state;
};

// The mutation's own result value is passed back, and the change is visible both in
// snapshot_config and on disk.
TEST_F(ConfigState, ChangeIsSavedUnderTheLock) {
  install(default_launcher_config());
  auto r = change_config(state, [](LauncherConfig& c) -> Result<int> {
    c.settings.max_memory_mb = 1234;
    return 7;
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 7);
  EXPECT_EQ(snapshot_config(state).settings.max_memory_mb, 1234u);
  EXPECT_EQ(on_disk().settings.max_memory_mb, 1234u);
}

// A mutation that returns a failure has its partial edits discarded in memory, the file is not
// written, and its own error message is passed through.
TEST_F(ConfigState, RefusedChangeIsRolledBack) {
  install(default_launcher_config());
  const std::string before = read_bytes(state.paths.config_file);
  auto st = change_config(state, [](LauncherConfig& c) -> Status {
    c.profiles.clear();
    c.settings.locale = "en-US";
    return fail("odmowa");
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "odmowa");
  EXPECT_EQ(snapshot_config(state), default_launcher_config());
  EXPECT_EQ(read_bytes(state.paths.config_file), before);
}

TEST_F(ConfigState, FailedSaveRestoresTheSnapshot) {
  install(config_with_accounts({"a"}));
  // Saves now fail at the temporary file, so every change below must end with this snapshot
  // unchanged.
  const LauncherConfig before = snapshot_config(state);
  fs::create_directories(dir / "launcher.json.tmp" / "x");  // every save now fails
  auto r = change_config(state, [](LauncherConfig& c) -> Result<std::string> {
    c.accounts.clear();
    return std::string("done");
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with("Nie można zapisać"));
  EXPECT_EQ(snapshot_config(state), before);

  // The account exists, so this change can fail only at the save. The record must still equal
  // before afterwards.
  EXPECT_FALSE(select_active_account(state, "a").has_value());
  EXPECT_EQ(snapshot_config(state), before);
  // This removal fails as well, and either way it leaves the record unchanged.
  EXPECT_FALSE(remove_profile_entry(state, "fabric-1-21-11").has_value());
  EXPECT_EQ(snapshot_config(state), before);
}

// The exception leaves change_config, the cleared profiles are undone, and the later
// snapshot_config call must still succeed, which the test takes as proof that the lock was
// released.
TEST_F(ConfigState, ChangeThatThrowsLeavesTheLockUsableAndTheRecordIntact) {
  install(default_launcher_config());
  EXPECT_THROW(change_config(state,
                             [](LauncherConfig& c) -> Status {
                               c.profiles.clear();
                               throw std::runtime_error("boom");
                             }),
               std::runtime_error);
  EXPECT_EQ(snapshot_config(state), default_launcher_config());
}

// Four threads each make ten changes, adding ids t*100+i, so thread 3, step 9 adds "309" and all
// 40 ids are distinct. If each change reads and writes under the lock, none is lost, and the last
// save on disk equals memory.
TEST_F(ConfigState, ConcurrentChangesAllLand) {
  install(config_with_accounts({}));
  constexpr int kThreads = 4, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto st = change_config(state, [&](LauncherConfig& c) -> Status {
          c.accounts.push_back({std::to_string(t * 100 + i), "u", "m", std::nullopt, AccountStatus::Ready, std::nullopt});
          return {};
        });
        EXPECT_TRUE(st.has_value());
        (void)snapshot_config(state);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(snapshot_config(state).accounts.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(on_disk(), snapshot_config(state));
}

// Two profiles share id "b". The second one is renamed so the test can see which one is returned.
TEST_F(ConfigState, FindProfileAndAccount) {
  LauncherConfig c = config_with_accounts({"acc-1", "acc-2"});
  c.profiles = {profile("a"), profile("b"), profile("b")};
  c.profiles[2].name = "second b";
  install(c);

  auto p = find_profile(state, "b");
  ASSERT_TRUE(p.has_value());
  // find_profile returns the first profile whose id matches, and matching is case-sensitive.
  EXPECT_EQ(p->name, "b");  // the first match
  EXPECT_EQ(find_profile(state, "B").error().message, "Nie znaleziono wybranego profilu");
  // "../a" and the empty id are refused as invalid, with a message different from not found.
  // find_account reports the empty id only as not found.
  EXPECT_EQ(find_profile(state, "../a").error().message, "Nieprawidłowy identyfikator profilu");
  EXPECT_EQ(find_profile(state, "").error().message, "Nieprawidłowy identyfikator profilu");

  auto a = find_account(state, "acc-2");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->id, "acc-2");
  EXPECT_EQ(find_account(state, "ACC-2").error().message, "Nie znaleziono wybranego konta");
  EXPECT_EQ(find_account(state, "").error().message, "Nie znaleziono wybranego konta");
}

// Each row gives the profiles, the active id, the id to remove, the ids expected to remain
// (nullopt when refused) and the expected active id. For example, {a, b, a, c} with active "a",
// removing "a", drops both "a" entries and leaves b, c with active "b". The rows show that
// removing the active id moves the active id to the first remaining profile, even when no entry
// matched, and is refused when no profile remains.
TEST_F(ConfigState, RemoveProfileEntry) {
  struct Row {
    const char* name;
    std::vector<const char*> profiles;
    const char* active;
    const char* remove;
    std::optional<std::vector<const char*>> left;  // nullopt: refused
    const char* active_after;
  };
  const std::vector<Row> rows = {
      {"only profile, active", {"a"}, "a", "a", std::nullopt, "a"},
      {"only profile, another active", {"a"}, "z", "a", std::vector<const char*>{}, "z"},
      {"active id shared by two", {"a", "b", "a", "c"}, "a", "a", std::vector<const char*>{"b", "c"}, "b"},
      {"inactive profile", {"a", "b"}, "a", "b", std::vector<const char*>{"a"}, "a"},
      {"active id names no profile", {"a", "b"}, "x", "x", std::vector<const char*>{"a", "b"}, "a"},
      {"empty list, active id", {}, "x", "x", std::nullopt, "x"},
      {"empty list, another id", {}, "x", "y", std::vector<const char*>{}, "x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LauncherConfig c = default_launcher_config();
    c.profiles.clear();
    for (const char* id : r.profiles) c.profiles.push_back(profile(id));
    c.active_profile_id = r.active;
    install(c);
    auto st = remove_profile_entry(state, r.remove);
    const LauncherConfig now = snapshot_config(state);
    // On refusal both memory and disk must still equal the installed record exactly.
    if (!r.left) {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().message, "Brak profilu zastępczego");
      EXPECT_EQ(now, c);
      EXPECT_EQ(on_disk(), c);
      continue;
    }
    ASSERT_TRUE(st.has_value()) << st.error().message;
    std::vector<std::string> ids;
    for (const GameProfile& p : now.profiles) ids.push_back(p.id);
    EXPECT_EQ(ids, std::vector<std::string>(r.left->begin(), r.left->end()));
    EXPECT_EQ(now.active_profile_id, r.active_after);
    EXPECT_EQ(on_disk(), now);
  }
}

// An unknown id is refused without changing the active id or the file's bytes. A known id is
// switched and saved.
TEST_F(ConfigState, SelectActiveAccount) {
  LauncherConfig c = config_with_accounts({"acc-1", "acc-2"});
  c.active_account_id = "acc-1";
  install(c);
  const std::string before = read_bytes(state.paths.config_file);

  auto st = select_active_account(state, "acc-3");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "Nie znaleziono wybranego konta");
  EXPECT_EQ(snapshot_config(state).active_account_id, "acc-1");
  EXPECT_EQ(read_bytes(state.paths.config_file), before);

  ASSERT_TRUE(select_active_account(state, "acc-2").has_value());
  EXPECT_EQ(snapshot_config(state).active_account_id, "acc-2");
  EXPECT_EQ(on_disk().active_account_id, "acc-2");
}

}  // namespace
}  // namespace orvane
