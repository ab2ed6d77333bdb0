// The repair command, the quick repair against loopback Mojang, Fabric and runtime fakes, and
// the managed-mods repair through a recording stand-in for the mods subsystem.

#include <future>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "../commands/fixture.hpp"
#include "commands/game_commands.hpp"
#include "commands/repair_commands.hpp"
#include "core/files.hpp"
#include "fakes/fixtures_install.hpp"
#include "fakes/java_runtime_fake.hpp"
#include "kestrun/downloads.hpp"
#include "kestrun/loaders.hpp"
#include "launcher/install.hpp"
#include "launcher/repair.hpp"
#include "launcher/tree_lock.hpp"
#include "lib/config_store.hpp"
#include "mods/managed_record.hpp"

namespace orvane::launcher {

// Lets GoogleTest print a RepairCounts in failure messages as its three named counters.
void PrintTo(const RepairCounts& c, std::ostream* os) {
  *os << "checked " << c.checked << ", repaired " << c.repaired << ", skipped " << c.skipped;
}

namespace {

namespace fs = std::filesystem;
using kestrun::fixtures::files_below;
using kestrun::fixtures::read_bytes;
using kestrun::fixtures::write_bytes;
using mods::ManagedModRecord;
using mods::ManagedModsManifest;
using orvane::fakes::FakeServer;
using orvane::fakes::ScopedTransport;
using orvane::testing::game_profile;


// The display name is "Mod " plus the file name, which is why failures read "Nie udało się
// naprawić Mod sodium.jar".
ManagedModRecord mod(std::string file_name, bool enabled, bool required = false) {
  ManagedModRecord r;
  r.name = "Mod " + file_name;
  r.file_name = std::move(file_name);
  r.enabled = enabled;
  r.required = required;
  return r;
}

// The bytes a managed mod's file holds when it is intact.
std::string jar_of(const ManagedModRecord& r) { return "jar of " + r.file_name; }

// The mods subsystem as the repairs see it: a manifest in memory (mirrored by a file on disk,
// which the quick repair looks at), files intact when they hold jar_of(record), downloads that
// write jar_of(record) unless the file name is in `failing`. Every call is logged.
struct FakeMods {
  // The base that load_manifest and install_pack must be given. Logged paths are made relative to
  // it.
  fs::path instances;
  // What load_manifest hands back. Empty means the profile has no record.
  std::optional<ManagedModsManifest> manifest;
  // File names whose download fails without writing anything.
  std::set<std::string> failing;
  mods::PackInstallReport pack_report;
  std::optional<ManagedModsManifest> pack_writes;  // the manifest the pack step creates
  // Runs inside load before the manifest is returned. Tests use it to throw, or to change the
  // config in the middle of a repair.
  std::function<void()> on_load;
  std::vector<std::string> calls;

  fs::path manifest_file(const std::string& profile_id) const { return instances / profile_id / ".orvane/managed-mods.json"; }
  // Writes a placeholder "{}" where the record file lives, so a quick repair that checks the disk
  // sees a record. The fake never parses it.
  void set_manifest(ManagedModsManifest m) {
    write_bytes(manifest_file(m.profile_id), "{}");
    manifest = std::move(m);
  }

  // The closures capture this, so the FakeMods must outlive the returned access. In the fixture it
  // is a member that lives as long as steps_.
  ManagedModsAccess access() {
    return ManagedModsAccess{
        .load_manifest = [this](const fs::path& base, std::string_view) -> Result<std::optional<ManagedModsManifest>> {
          EXPECT_EQ(base, instances);
          calls.push_back("load");
          if (on_load) on_load();
          return manifest;
        },
        .verify_file = [this](const fs::path& file, const ManagedModRecord& r) -> Result<bool> {
          // A file counts as intact only when its bytes equal jar_of(record).
          calls.push_back("verify " + file.lexically_relative(instances).string());
          return read_bytes(file) == jar_of(r);
        },
        .download = [this](http::Session&, const ManagedModRecord& r, const fs::path& target) -> Status {
          calls.push_back("download " + target.lexically_relative(instances).string());
          if (failing.contains(r.file_name)) return fail("Nie udało się pobrać " + r.file_name);
          write_bytes(target, jar_of(r));
          return {};
        },
        .install_pack = [this](const fs::path& base, const GameProfile& p) -> Result<mods::PackInstallReport> {
          EXPECT_EQ(base, instances);
          calls.push_back("pack " + p.id);
          if (pack_writes) {
            for (const auto& r : pack_writes->entries)
              write_bytes(instances / p.id / "game" / (r.enabled ? "mods" : "mods-disabled") / r.file_name, jar_of(r));
            set_manifest(*pack_writes);
          }
          return pack_report;
        },
    };
  }
};

// Stamps the profile id and Minecraft version of p. The repair compares both against the profile.
ManagedModsManifest manifest_of(const GameProfile& p, std::vector<ManagedModRecord> entries) {
  ManagedModsManifest m;
  m.profile_id = p.id;
  m.minecraft_version = p.minecraft_version;
  m.entries = std::move(entries);
  return m;
}

// Each test gets a fresh data folder from DataDir, downloads routed to a fake server, and
// RepairSteps whose mods and LaunchWrapper steps are fakes.
class Repair : public orvane::testing::DataDir {
 protected:
  void SetUp() override {
    DataDir::SetUp();
    // Cleared on both sides of every test, so no test sees text cached by another.
    kestrun::testing::reset_text_cache();
    transport_ = std::make_unique<ScopedTransport>(fake_.transport());
    mods_.instances = paths_.instances_dir;
    steps_.mods = mods_.access();
    // Checks that it is given the shared game root and counts its calls. It returns the expected
    // jar path without writing or checking any file.
    steps_.launchwrapper = [this](const fs::path& root) -> Result<fs::path> {
      EXPECT_EQ(root, paths_.minecraft_dir);
      ++launchwrapper_calls_;
      return root / "libraries/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar";
    };
  }
  void TearDown() override {
    transport_.reset();
    kestrun::testing::reset_text_cache();
    DataDir::TearDown();
  }
  // Serves a generated version together with the Java runtime component it names.
  void serve(const std::string& version, const std::string& component, int major) {
    vanilla_ = kestrun::fixtures::serve_generated_version(fake_, version, component, major);
    orvane::fakes::serve_java_runtime(fake_, component, orvane::fakes::small_runtime_files());
  }
  Result<Json> repair(const std::string& mode, const std::string& id, bool backup) {
    return repair_installation_with(*state_, mode, id, backup, steps_);
  }
  // How many files the game launch library reports valid on the tree as it is (and that it
  // fetches none): the n of an intact tree.
  std::uint64_t library_reports_valid(const GameProfile& p) {
    // Runs the launch library directly on the current tree. No "finished:" event means it fetched
    // nothing, so the tree was intact and the count of "skipped" events is n.
    kestrun::fixtures::EventLog log;
    EXPECT_TRUE(kestrun::install_with_loader(paths_.minecraft_dir, install_request(p), log.callback()));
    EXPECT_EQ(log.count_of("finished:"), 0u);
    return log.count_of("skipped");
  }
  // The report's three counters.
  static RepairCounts counts_of(const Json& report) {
    return {report.at("checked").get<std::uint64_t>(), report.at("repaired").get<std::uint64_t>(),
            report.at("skipped").get<std::uint64_t>()};
  }
  // Sorted by name, so timestamped folders come out oldest first and names[1] is the later backup.
  std::vector<std::string> backup_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(paths_.backups_dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  FakeServer fake_;
  std::unique_ptr<ScopedTransport> transport_;
  kestrun::fixtures::ServedVanilla vanilla_;
  FakeMods mods_;
  RepairSteps steps_;
  // How many times the fake LaunchWrapper step ran.
  int launchwrapper_calls_ = 0;
};

// ---- the command -------------------------------------------------------------------------------

TEST(RepairCommand, DurationIsWholeMinutesAndSeconds) {
  using namespace std::chrono;
  // Durations are cut down to whole seconds: 59.9 s gives 00:59 and 999 ms gives 00:00. Minutes
  // are not capped at 59, so 6000 s gives 100:00.
  const std::pair<steady_clock::duration, const char*> cases[] = {
      {seconds(0), "00:00"},          {seconds(14), "00:14"},     {seconds(75), "01:15"},
      {milliseconds(59900), "00:59"}, {seconds(3600), "60:00"},   {seconds(6000), "100:00"},
      {seconds(3599), "59:59"},       {milliseconds(999), "00:00"},
  };
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(format_repair_duration(elapsed), text) << text;
}

TEST(RepairCommand, ReportKeysInOrder) {
  // The dump must list the keys in exactly this order, with duration last.
  EXPECT_EQ(repair_report_json({3, 1, 2}, "01:15").dump(), R"({"checked":3,"repaired":1,"skipped":2,"duration":"01:15"})");
}

TEST_F(Repair, ProfileIsLookedUpBeforeTheMode) {
  add_profiles({game_profile("v", "1.12.2", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8)});
  const std::string before = read_text(paths_.config_file);
  // An unknown profile is reported even when the mode is also bogus, and a malformed id is refused
  // before the mode is looked at. Modes match exactly: "Quick", an empty mode and the underscore
  // spelling are all unknown.
  const struct {
    const char* mode;
    const char* id;
    const char* error;
  } cases[] = {
      {"bogus", "nobody", "Nie znaleziono wybranego profilu"},
      {"quick", "nobody", "Nie znaleziono wybranego profilu"},
      {"factory", "zły id", "Nieprawidłowy identyfikator profilu"},
      {"Quick", "v", "Nieznany tryb naprawy"},
      {"", "v", "Nieznany tryb naprawy"},
      {"managed_mods", "v", "Nieznany tryb naprawy"},
  };
  for (const auto& c : cases) {
    auto r = repair(c.mode, c.id, true);
    ASSERT_FALSE(r) << c.mode;
    EXPECT_EQ(r.error().message, c.error) << c.mode << " " << c.id;
  }
  // None of the failed calls reached the mods subsystem, made a backup although one was asked for,
  // or rewrote the config.
  EXPECT_TRUE(mods_.calls.empty());
  EXPECT_TRUE(backup_names().empty());
  EXPECT_EQ(read_text(paths_.config_file), before);
}

TEST_F(Repair, ManagedModsModeOnAVanillaProfileTouchesNothing) {
  add_profiles({game_profile("v", "1.12.2", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8)});
  // A vanilla profile has no managed mods: one check, counted as skipped, none repaired. The regex
  // accepts any duration from 00:00 to 00:09.
  auto r = repair("managed-mods", "v", true);
  ASSERT_TRUE(r) << r.error().chain_text();
  EXPECT_TRUE(std::regex_match(r->dump(), std::regex(R"(\{"checked":1,"repaired":0,"skipped":1,"duration":"00:0\d"\})")))
      << r->dump();
  EXPECT_TRUE(mods_.calls.empty());
  // Only launcher.json exists, so no instance or backup folder was created.
  EXPECT_TRUE(files_below(paths_.data_dir) == std::vector<std::string>{"launcher.json"});
}

TEST_F(Repair, ManagedModsModeOfAFabricProfile) {
  const auto p = game_profile("fab", "1.21.11", ProfileLoader::Fabric, PerformancePack::Sodium, 21);
  add_profiles({p});
  // No record: the pack is built anew and its counts are the report's.
  mods_.pack_report = {{"Iris pominięto: brak wersji"}, 2, 3, 1};
  auto built = repair("managed-mods", "fab", false);
  ASSERT_TRUE(built) << built.error().chain_text();
  EXPECT_EQ(counts_of(*built), (RepairCounts{6, 2, 4}));
  EXPECT_EQ(mods_.calls, (std::vector<std::string>{"load", "pack fab"}));

  // With a record: its files are checked.
  mods_.calls.clear();
  mods_.set_manifest(manifest_of(p, {mod("sodium.jar", true, true)}));
  auto checked = repair("managed-mods", "fab", false);
  ASSERT_TRUE(checked) << checked.error().chain_text();
  EXPECT_EQ(counts_of(*checked), (RepairCounts{1, 1, 0}));
  // The mode loads the manifest twice. The mod file is absent, so it goes straight to download
  // with no verify and counts as repaired.
  EXPECT_EQ(mods_.calls, (std::vector<std::string>{"load", "load", "download fab/game/mods/sodium.jar"}));

  // Its failure is the command's.
  mods_.failing = {"sodium.jar"};
  // The file is removed so the download is tried again. Sodium is required, so its failure fails
  // the whole command.
  fs::remove(paths_.instances_dir / "fab/game/mods/sodium.jar");
  auto failed = repair("managed-mods", "fab", false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Nie udało się naprawić Mod sodium.jar");
}

// ---- repair_managed_mods ----------------------------------------------------------------------

TEST_F(Repair, ManagedModsAreCheckedInTheFolderTheirRecordNames) {
  const auto p = game_profile("fab", "1.21.11", ProfileLoader::Fabric, PerformancePack::Sodium, 21);
  // The enabled flag decides the folder looked in: mods for enabled records, mods-disabled for
  // disabled ones.
  const fs::path game = paths_.instances_dir / "fab/game";
  auto intact = mod("intact.jar", true);
  auto misplaced = mod("misplaced.jar", true);     // sits in mods-disabled while enabled
  auto disabled = mod("disabled.jar", false);      // missing from mods-disabled
  auto broken = mod("broken.jar", true);           // changed on disk
  auto optional = mod("optional.jar", true);       // its download fails
  auto stale_optional = mod("stale.jar", false);   // changed, and its download fails
  write_bytes(game / "mods/intact.jar", jar_of(intact));
  write_bytes(game / "mods-disabled/misplaced.jar", jar_of(misplaced));
  // A copy in the folder the record does not name is neither checked nor removed.
  write_bytes(game / "mods/disabled.jar", jar_of(disabled));  // the other folder is not looked at
  write_bytes(game / "mods/broken.jar", "zmieniony");
  write_bytes(game / "mods-disabled/stale.jar", "stary");
  mods_.set_manifest(manifest_of(p, {intact, misplaced, disabled, broken, optional, stale_optional}));
  mods_.failing = {"optional.jar", "stale.jar"};

  auto r = repair_managed_mods(paths_.instances_dir, p, mods_.access());
  ASSERT_TRUE(r) << r.error().chain_text();
  // Six records checked. misplaced, disabled and broken are repaired and intact is skipped. The
  // two failed downloads are neither repaired nor skipped, because they are not required.
  EXPECT_EQ(*r, (RepairCounts{6, 3, 1}));
  // Missing files go straight to download. Present files are verified first, and a failed verify
  // is followed by a download.
  EXPECT_EQ(mods_.calls, (std::vector<std::string>{
                             "load",
                             "verify fab/game/mods/intact.jar",
                             "download fab/game/mods/misplaced.jar",
                             "download fab/game/mods-disabled/disabled.jar",
                             "verify fab/game/mods/broken.jar",
                             "download fab/game/mods/broken.jar",
                             "download fab/game/mods/optional.jar",
                             "verify fab/game/mods-disabled/stale.jar",
                             "download fab/game/mods-disabled/stale.jar",
                         }));
  // Restoring misplaced.jar into mods leaves its copy in mods-disabled in place.
  EXPECT_EQ(read_bytes(game / "mods/misplaced.jar"), jar_of(misplaced));
  EXPECT_EQ(read_bytes(game / "mods-disabled/misplaced.jar"), jar_of(misplaced));
  EXPECT_EQ(read_bytes(game / "mods-disabled/disabled.jar"), jar_of(disabled));
  EXPECT_EQ(read_bytes(game / "mods/disabled.jar"), jar_of(disabled));
  EXPECT_EQ(read_bytes(game / "mods/broken.jar"), jar_of(broken));
  // A failed optional download leaves no file behind. A stale file keeps its old bytes.
  EXPECT_FALSE(fs::exists(game / "mods/optional.jar"));
  EXPECT_EQ(read_bytes(game / "mods-disabled/stale.jar"), "stary");
}

TEST_F(Repair, ARequiredModThatCannotBeRestoredEndsTheRepair) {
  const auto p = game_profile("fab", "1.21.11", ProfileLoader::Fabric, PerformancePack::Sodium, 21);
  // A required record that cannot be restored ends the repair with an error named after the
  // record, with the download error kept as its cause.
  auto first = mod("first.jar", true);
  auto api = mod("fabric-api.jar", true, true);
  api.name = "Fabric API";
  mods_.set_manifest(manifest_of(p, {first, api, mod("after.jar", true)}));
  mods_.failing = {"fabric-api.jar"};
  auto r = repair_managed_mods(paths_.instances_dir, p, mods_.access());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Nie udało się naprawić Fabric API");
  ASSERT_TRUE(r.error().cause);
  EXPECT_EQ(r.error().cause->message, "Nie udało się pobrać fabric-api.jar");
  // What was restored before stays; nothing after it is tried.
  EXPECT_EQ(read_bytes(paths_.instances_dir / "fab/game/mods/first.jar"), jar_of(first));
  // after.jar is never verified or downloaded, because the run stops at the failed required mod.
  EXPECT_EQ(mods_.calls.back(), "download fab/game/mods/fabric-api.jar");
}

TEST_F(Repair, AManifestOfAnotherProfileOrVersionIsRefused) {
  const auto p = game_profile("fab", "1.21.11", ProfileLoader::Fabric, PerformancePack::Sodium, 21);
  // A record whose owner or Minecraft version differs from the profile is refused before any file
  // work. The instance folder is never created.
  for (auto [owner, version] : {std::pair{"inny", "1.21.11"}, std::pair{"fab", "1.21.10"}}) {
    auto m = manifest_of(p, {mod("a.jar", true)});
    m.profile_id = owner;
    m.minecraft_version = version;
    mods_.manifest = m;
    auto r = repair_managed_mods(paths_.instances_dir, p, mods_.access());
    ASSERT_FALSE(r) << owner << " " << version;
    EXPECT_EQ(r.error().message, "Manifest modów należy do innego profilu lub wersji Minecraft");
  }
  EXPECT_FALSE(fs::exists(paths_.instances_dir / "fab"));

  // The mods subsystem's own reader already refuses another profile's record.
  auto m = manifest_of(p, {});
  m.profile_id = "inny";
  write_bytes(paths_.instances_dir / "fab/.orvane/managed-mods.json", mods::write_managed_mods_manifest(m));
  // Without an access argument the real mods subsystem is used, and its reader rejects the foreign
  // profile id with its own message.
  auto real = repair_managed_mods(paths_.instances_dir, p);
  ASSERT_FALSE(real);
  EXPECT_EQ(real.error().message, "Manifest modów ma nieprawidłowy identyfikator profilu");
}

TEST_F(Repair, NoManifestMeansNothingToRestore) {
  const auto p = game_profile("fab", "1.21.11", ProfileLoader::Fabric, PerformancePack::Sodium, 21);
  // With no manifest, both the fake and the real subsystem report zero counts and create nothing.
  auto fake = repair_managed_mods(paths_.instances_dir, p, mods_.access());
  ASSERT_TRUE(fake);
  EXPECT_EQ(*fake, RepairCounts{});
  auto real = repair_managed_mods(paths_.instances_dir, p);
  ASSERT_TRUE(real) << real.error().chain_text();
  EXPECT_EQ(*real, RepairCounts{});
  EXPECT_FALSE(fs::exists(paths_.instances_dir / "fab"));
}

TEST_F(Repair, ARepairTaskThatDiesIsReportedAndFreesTheTree) {
  serve("1.12.2", "jre-legacy", 8);
  add_profiles({game_profile("of", "1.12.2", ProfileLoader::Vanilla, PerformancePack::OptiFineImport, 8),
                game_profile("fab", "1.21.11", ProfileLoader::Fabric, PerformancePack::Sodium, 21)});
  // Both steps throw. The command turns the exception into an error for its mode, and
  // lock_game_tree can take the lock again afterwards, so the dead task did not keep the tree.
  steps_.launchwrapper = [](const fs::path&) -> Result<fs::path> { throw std::runtime_error("awaria"); };
  mods_.on_load = [] { throw std::runtime_error("awaria"); };
  const struct {
    const char* mode;
    const char* id;
    const char* error;
  } cases[] = {
      {"quick", "of", "Zadanie naprawy zostało przerwane"},
      {"managed-mods", "fab", "Zadanie naprawy modów zostało przerwane"},
  };
  for (const auto& [mode, id, error] : cases) {
    auto r = repair(mode, id, false);
    ASSERT_FALSE(r) << mode;
    EXPECT_EQ(r.error().message, error);
    EXPECT_TRUE(lock_game_tree().owns_lock());
  }
  // The quick repair that died did not mark the profile installed.
  EXPECT_FALSE(stored("of")->installed);
}

TEST_F(Repair, RepairsTakeTurnsWithOtherWorkOnTheSharedTree) {
  add_profiles({game_profile("fab", "1.21.11", ProfileLoader::Fabric, PerformancePack::Sodium, 21)});
  // Placed so the loop can show which mode clears the versions folder.
  write_bytes(paths_.minecraft_dir / "versions/x/x.json", "{}");
  for (const char* mode : {"quick", "managed-mods", "factory"}) {
    SCOPED_TRACE(mode);
    mods_.calls.clear();
    // While the test holds the tree lock, every mode waits: after 300 ms it has not finished, has
    // not loaded mods and has not removed anything. Its result is not checked; only that it waited
    // its turn.
    auto tree = lock_game_tree();
    auto running = std::async(std::launch::async, [&] { return repair(mode, "fab", true); });
    EXPECT_EQ(running.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_TRUE(mods_.calls.empty());
    EXPECT_TRUE(fs::exists(paths_.minecraft_dir / "versions/x/x.json"));
    tree.unlock();
    running.get();
  }
  // The file still existed at the start of the factory iteration, so the factory repair removed
  // it.
  EXPECT_FALSE(fs::exists(paths_.minecraft_dir / "versions/x/x.json"));
}

TEST(RepairCounting, LibraryEvents) {
  using E = kestrun::InstallEvent;
  // Skipped counts as checked and skipped whatever its flag. Finished counts as checked and
  // repaired. Started, Stage and Progress count nothing. Starting from 5 shows the counters are
  // added to, not overwritten.
  const std::pair<E, RepairCounts> cases[] = {
      {E{E::Skipped{"a", false}}, {1, 0, 1}},
      {E{E::Skipped{"b", true}}, {1, 0, 1}},
      {E{E::Finished{"c"}}, {1, 1, 0}},
      {E{E::Started{"d", "/x/d"}}, {0, 0, 0}},
      {E{E::Stage{kestrun::InstallStage::assets}}, {0, 0, 0}},
      {E{E::Progress{1, 2, "x"}}, {0, 0, 0}},
  };
  for (const auto& [event, expected] : cases) {
    RepairCounts counts{5, 5, 5};
    count_repair_event(counts, event);
    EXPECT_EQ(counts, (RepairCounts{5 + expected.checked, 5 + expected.repaired, 5 + expected.skipped}));
  }
  EXPECT_EQ(pack_counts({{"x"}, 2, 3, 1}), (RepairCounts{6, 2, 4}));
}

// ---- the quick repair ---------------------------------------------------------------------------

TEST_F(Repair, QuickRepairKeepsAnIntactTreeAndRestoresABrokenLibrary) {
  serve("1.12.2", "jre-legacy", 8);
  add_profiles({game_profile("v", "1.12.2", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8)});
  // Installs with a pack step that does nothing, so no mods record is made.
  ASSERT_TRUE(install_profile_with(*state_, "v", [](const fs::path&, const GameProfile&) -> Status { return {}; }));
  // The record of the install is lost; the repair writes it again.
  ASSERT_TRUE(change_config(*state_, [](LauncherConfig& c) -> Status {
    c.profiles.back().installed = false;
    c.profiles.back().installed_version_id.reset();
    return {};
  }));

  // Every file intact; the OptiFine check of a vanilla profile without an import is counted as
  // checked only.
  auto intact = repair("quick", "v", false);
  ASSERT_TRUE(intact) << intact.error().chain_text();
  // Expected: n files skipped, plus one more check for the OptiFine import that counts as neither
  // repaired nor skipped.
  const std::uint64_t n = library_reports_valid(*stored("v"));
  EXPECT_GE(n, 7u);  // client, two libraries, the asset index, three assets
  EXPECT_EQ(counts_of(*intact), (RepairCounts{n + 1, 0, n}));
  EXPECT_TRUE(stored("v")->installed);
  EXPECT_EQ(stored("v")->installed_version_id, "1.12.2");
  // No record exists and the profile is vanilla, so mods are only loaded, never verified or
  // rebuilt.
  EXPECT_EQ(mods_.calls, std::vector<std::string>{"load"});

  // Corrupting one library moves one count from skipped to repaired, and the repair restores the
  // file's SHA-1.
  const auto& [lib, sha1] = *vanilla_.library_sha1.begin();
  write_bytes(paths_.minecraft_dir / "libraries" / lib, "uszkodzona biblioteka");
  auto mended = repair("quick", "v", false);
  ASSERT_TRUE(mended) << mended.error().chain_text();
  EXPECT_EQ(counts_of(*mended), (RepairCounts{n + 1, 1, n - 1}));
  EXPECT_EQ(files::sha1_file_hex(paths_.minecraft_dir / "libraries" / lib).value(), sha1);
  // No backup was asked for. A vanilla profile never calls the LaunchWrapper step.
  EXPECT_TRUE(backup_names().empty());
  EXPECT_EQ(launchwrapper_calls_, 0);
}

TEST_F(Repair, QuickRepairBackupHoldsOnlyTheRecordsThatExist) {
  serve("1.12.2", "jre-legacy", 8);
  add_profiles({game_profile("v", "1.12.2", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8)});
  const fs::path records = paths_.instances_dir / "v/.orvane";
  // Only existing records are copied into a backup, so this file will appear there.
  write_bytes(records / "managed-mods.json", "managed record");

  // Never installed: no version document is copied, and no import record exists.
  auto first = repair("quick", "v", true);
  ASSERT_TRUE(first) << first.error().chain_text();
  auto names = backup_names();
  ASSERT_EQ(names.size(), 1u);
  // Folder names are the profile id, then the date, the time and the milliseconds.
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(v-\d{8}-\d{6}-\d{3})"))) << names[0];
  EXPECT_EQ(files_below(paths_.backups_dir / names[0]), std::vector<std::string>{"managed-mods.json"});
  EXPECT_EQ(read_bytes(paths_.backups_dir / names[0] / "managed-mods.json"), "managed record");

  // Now recorded as installed: the version document comes along, beside the first backup.
  write_bytes(records / "optifine-import.json", "import record");
  auto second = repair("quick", "v", true);
  ASSERT_TRUE(second) << second.error().chain_text();
  names = backup_names();
  ASSERT_EQ(names.size(), 2u);
  const fs::path latest = paths_.backups_dir / names[1];
  EXPECT_EQ(files_below(latest), (std::vector<std::string>{"managed-mods.json", "optifine-import.json", "version.json"}));
  EXPECT_EQ(read_bytes(latest / "version.json"), read_bytes(paths_.minecraft_dir / "versions/1.12.2/1.12.2.json"));
  EXPECT_EQ(files_below(paths_.backups_dir / names[0]), std::vector<std::string>{"managed-mods.json"});
}

TEST_F(Repair, QuickRepairBackupFoldersNeverMeet) {
  // Two repairs of one profile within one millisecond get two folders.
  auto a = create_quick_backup_dir(paths_.backups_dir, "v", "20260101-120000-000");
  auto b = create_quick_backup_dir(paths_.backups_dir, "v", "20260101-120000-000");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->filename(), "v-20260101-120000-000");
  EXPECT_EQ(b->filename(), "v-20260101-120000-000-2");
  // A file of that name is taken too.
  write_bytes(paths_.backups_dir / "w-20260101-120000-000", "x");
  EXPECT_EQ(create_quick_backup_dir(paths_.backups_dir, "w", "20260101-120000-000")->filename(),
            "w-20260101-120000-000-2");
}

TEST_F(Repair, QuickRepairOfAnOptiFineImportProfileWithoutAnImport) {
  serve("1.8.9", "jre-legacy", 8);
  add_profiles({game_profile("of", "1.8.9", ProfileLoader::Vanilla, PerformancePack::OptiFineImport, 8)});
  // The first repair installs the tree. The second checks n files, LaunchWrapper and the import (n
  // + 2), skipping the files and LaunchWrapper (n + 1). LaunchWrapper runs once per repair, so it
  // is called twice in all.
  ASSERT_TRUE(repair("quick", "of", false));
  // On the intact tree: the files kept, LaunchWrapper checked and kept, the missing import
  // checked only.
  auto r = repair("quick", "of", false);
  ASSERT_TRUE(r) << r.error().chain_text();
  const std::uint64_t n = library_reports_valid(*stored("of"));
  EXPECT_EQ(counts_of(*r), (RepairCounts{n + 2, 0, n + 1}));
  EXPECT_EQ(launchwrapper_calls_, 2);

  // A failing LaunchWrapper step fails the repair with an error naming LaunchWrapper.
  steps_.launchwrapper = [](const fs::path&) -> Result<fs::path> { return fail("Suma kontrolna się nie zgadza"); };
  auto failed = repair("quick", "of", false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Nie udało się naprawić LaunchWrapper");
}

TEST_F(Repair, AProfileDeletedDuringTheQuickRepairIsReportedAfterTheFilesAreRepaired) {
  serve("1.12.2", "jre-legacy", 8);
  add_profiles({game_profile("gone", "1.12.2", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8)});
  // Deletes the profile while the repair is running. The files are still repaired: the libraries
  // match their SHA-1, the runtime is present, and the stored config equals the file on disk.
  mods_.on_load = [&] {
    ASSERT_TRUE(change_config(*state_, [](LauncherConfig& c) -> Status {
      std::erase_if(c.profiles, [](const GameProfile& p) { return p.id == "gone"; });
      return {};
    }));
  };
  auto r = repair("quick", "gone", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Profil został usunięty podczas naprawy");
  EXPECT_FALSE(stored("gone"));
  for (const auto& [lib, sha1] : vanilla_.library_sha1)
    EXPECT_EQ(files::sha1_file_hex(paths_.minecraft_dir / "libraries" / lib).value(), sha1) << lib;
  EXPECT_TRUE(fs::exists(paths_.minecraft_dir / "runtime/jre-legacy/linux/.version"));
  EXPECT_EQ(live(), on_disk());
}

TEST_F(Repair, QuickRepairFailures) {
  add_profiles({game_profile("v", "1.12.2", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8)});
  // Nothing served: the library's error below the step's sentence; the record stays as it was.
  auto r = repair("quick", "v", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Nie udało się naprawić plików Profil v");
  EXPECT_FALSE(stored("v")->installed);
  EXPECT_TRUE(fs::is_directory(paths_.instances_dir / "v/game"));

  // The game files are there, the Java runtime is not.
  vanilla_ = kestrun::fixtures::serve_generated_version(fake_, "1.12.2", "jre-legacy", 8);
  auto java = repair("quick", "v", false);
  ASSERT_FALSE(java);
  EXPECT_EQ(java.error().message, "Nie udało się sprawdzić oficjalnego runtime Java");
  EXPECT_FALSE(stored("v")->installed);
}

TEST_F(Repair, QuickRepairOfAFabricProfileRebuildsAMissingPackThenChecksIt) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  serve("1.20.1", "java-runtime-gamma", 17);
  auto fabric = kestrun::fixtures::serve_fabric(fake_, corpus, "1.20.1");
  const auto p = game_profile("fab", "1.20.1", ProfileLoader::Fabric, PerformancePack::Sodium, 17);
  add_profiles({p});
  // The pack step writes an enabled required Sodium and a disabled Iris, and reports 2 as its
  // first number.
  mods_.pack_writes = manifest_of(p, {mod("sodium.jar", true, true), mod("iris.jar", false)});
  mods_.pack_report = {{}, 2, 0, 0};

  // No record yet: the mod check counts nothing, then the pack is built and counted.
  auto first = repair("quick", "fab", false);
  ASSERT_TRUE(first) << first.error().chain_text();
  EXPECT_EQ(mods_.calls, (std::vector<std::string>{"load", "pack fab"}));
  EXPECT_EQ(stored("fab")->installed_version_id, fabric.profile_id);

  // Intact: the n files the library reports valid and the k = 2 mods of the new record, all kept.
  mods_.calls.clear();
  auto again = repair("quick", "fab", false);
  ASSERT_TRUE(again) << again.error().chain_text();
  const std::uint64_t n = library_reports_valid(p);
  EXPECT_GE(n, 15u);  // the seven game files and eight loader libraries
  // The record now on disk stops the pack from being rebuilt. The two mods are verified, each in
  // the folder its enabled flag names, and kept.
  EXPECT_EQ(counts_of(*again), (RepairCounts{n + 2, 0, n + 2}));
  EXPECT_EQ(mods_.calls, (std::vector<std::string>{"load", "verify fab/game/mods/sodium.jar",
                                                   "verify fab/game/mods-disabled/iris.jar"}));
}

}  // namespace
}  // namespace orvane::launcher
