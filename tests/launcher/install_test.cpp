// The install command and pipeline against loopback Mojang, Fabric and runtime fakes.

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../commands/fixture.hpp"
#include "commands/game_commands.hpp"
#include "core/files.hpp"
#include "fakes/fixtures_install.hpp"
#include "fakes/java_runtime_fake.hpp"
#include "kestrun/downloads.hpp"
#include "launcher/install.hpp"
#include "lib/config_store.hpp"
#include "recording_host.hpp"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using orvane::fakes::FakeServer;
using orvane::fakes::ScopedTransport;

// One progress event as the host received it. The defaulted == compares whole events, and
// operator<< prints them readably on failure.
struct Event {
  std::string phase, message;
  std::uint64_t current, total, percent;
  bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.phase << " | " << e.message << " | " << e.current << "/" << e.total << "/" << e.percent;
}

// ordered_json keeps the payload's key order. Each field is converted implicitly, so a missing key
// or a key of the wrong type throws.
Event parse_event(const std::string& payload) {
  auto j = nlohmann::ordered_json::parse(payload);
  return Event{j["phase"], j["message"], j["current"], j["total"], j["percent"]};
}

// The recorded progress events, parsed; every event is an install-progress one with its keys in order.
std::vector<Event> progress(orvane::testing::RecordingHost& host) {
  std::vector<Event> out;
  for (const auto& e : host.take()) {
    EXPECT_EQ(e.name, "orvane://install-progress");
    // Checks the key order in the raw text, not just that the keys are present: each key must
    // appear after the previous one.
    EXPECT_TRUE(e.payload.starts_with("{\"phase\":") && e.payload.find("\"message\":") < e.payload.find("\"current\":") &&
                e.payload.find("\"current\":") < e.payload.find("\"total\":") &&
                e.payload.find("\"total\":") < e.payload.find("\"percent\":"))
        << e.payload;
    out.push_back(parse_event(e.payload));
  }
  return out;
}

using orvane::testing::game_profile;

// The fixture provides DataDir's directory, the fake server installed as the transport, and host_
// registered as the active host, so install events are recorded.
class Install : public orvane::testing::DataDir {
 protected:
  void SetUp() override {
    DataDir::SetUp();
    // The text cache is reset in both SetUp and TearDown, so documents cached by another test
    // cannot answer requests meant for this fake.
    kestrun::testing::reset_text_cache();
    transport_ = std::make_unique<ScopedTransport>(fake_.transport());
    shell::set_active_host(&host_);
  }
  void TearDown() override {
    // TearDown undoes SetUp in reverse order: the host is detached first, then the transport, and
    // only then does DataDir tear down.
    shell::set_active_host(nullptr);
    transport_.reset();
    kestrun::testing::reset_text_cache();
    DataDir::TearDown();
  }
  Result<Json> install(const std::string& id) { return install_profile(*state_, id); }
  // Serves a generated 1.12.2 version that asks for jre-legacy with Java 8, plus a small runtime
  // for that component.
  void serve_1_12_2() {
    vanilla_ = kestrun::fixtures::serve_generated_version(fake_, "1.12.2", "jre-legacy", 8);
    runtime_ = orvane::fakes::serve_java_runtime(fake_, "jre-legacy", orvane::fakes::small_runtime_files());
  }

  FakeServer fake_;
  std::unique_ptr<ScopedTransport> transport_;
  orvane::testing::RecordingHost host_;
  kestrun::fixtures::ServedVanilla vanilla_;
  orvane::fakes::ServedRuntime runtime_;
  // A pack step that does nothing and succeeds.
  const PackStep no_pack_ = [](const fs::path&, const GameProfile&) -> Status { return {}; };
};

// prepare, a download/finished pair per file, runtime, ready; answers the labels in order.
std::vector<std::string> expect_first_install(const std::vector<Event>& events, const std::string& name, int java) {
  std::vector<std::string> labels;
  EXPECT_GE(events.size(), 4u);
  // Returns early so that the indexing below never reads past a list that is too short.
  if (events.size() < 4) return labels;
  EXPECT_EQ(events.front(), (Event{"prepare", "Przygotowywanie " + name, 0, 0, 0}));
  // done counts finished files. For two files a and b the events are: prepare, download a (0),
  // finished a (1), download b (1), finished b (2), runtime, ready.
  std::size_t i = 1;
  std::uint64_t done = 0;
  // The condition i + 1 < size keeps events[i + 1] in range. The loop stops at the first event
  // that is neither download nor verify, and that event must be runtime.
  while (i + 1 < events.size() && (events[i].phase == "download" || events[i].phase == "verify")) {
    // The library also reports a file it has just fetched and checks again (the asset index).
    if (events[i].phase == "verify") {
      EXPECT_EQ(events[i].current, ++done) << events[i];
      ++i;
      continue;
    }
    const std::string label = events[i].message;
    EXPECT_EQ(events[i], (Event{"download", label, done, 0, 0}));
    EXPECT_EQ(events[i + 1], (Event{"download", "Pobrano: " + label, done + 1, 0, 0}));
    labels.push_back(label);
    ++done;
    i += 2;
  }
  // The runtime event names the Java major passed in.
  EXPECT_EQ(events[i], (Event{"runtime", "Sprawdzanie Javy " + std::to_string(java), 0, 0, 0}));
  // The final event reports 1 of 1 and 100 percent.
  EXPECT_EQ(events.back(), (Event{"ready", name + " jest gotowy", 1, 1, 100}));
  return labels;
}

TEST_F(Install, Vanilla112InstallsWithItsEventsAndASecondInstallFetchesNothing) {
  serve_1_12_2();
  add_profiles({game_profile("v1122", "1.12.2", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8)});
  auto r = install("v1122");
  ASSERT_TRUE(r) << r.error().chain_text();
  // A successful install command answers JSON null.
  EXPECT_EQ(*r, Json(nullptr));
  auto events = progress(host_);
  const auto labels = expect_first_install(events, "Profil v1122", 8);
  // The labels in download order: the client, two libraries, the asset index, then the assets.
  EXPECT_EQ(labels, (std::vector<std::string>{"client 1.12.2", "com.example:alpha:1.0", "org.example:beta:2.1",
                                              "assets index gen-1.12.2", "asset icons/icon_16x16.png",
                                              "asset minecraft/lang/pl_pl.json", "asset minecraft/sounds/a.ogg"}));
  auto stored_profile = stored("v1122");
  ASSERT_TRUE(stored_profile);
  EXPECT_TRUE(stored_profile->installed);
  EXPECT_EQ(stored_profile->installed_version_id, "1.12.2");
  // .version marks a runtime whose walk completed.
  EXPECT_TRUE(fs::exists(paths_.minecraft_dir / "runtime/jre-legacy/linux/.version"));
  EXPECT_TRUE(fs::exists(paths_.instances_dir / "v1122/game/options.txt"));
  // The instance's game folders are created even when they are empty.
  for (const char* sub : {"mods", "mods-disabled", "config", "resourcepacks", "shaderpacks", "saves", "screenshots", "logs"})
    EXPECT_TRUE(fs::is_directory(paths_.instances_dir / "v1122/game" / sub)) << sub;

  // Again: every file is "Gotowe", nothing is fetched but the documents.
  fake_.clear_log();
  ASSERT_TRUE(install("v1122"));
  events = progress(host_);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().phase, "prepare");
  std::uint64_t done = 0;
  std::vector<std::string> again;
  // On the second run, every event after prepare except the last two must be a verify, with
  // current counting up from 1. The final two events go unchecked.
  for (std::size_t i = 1; i + 2 < events.size(); ++i) {
    EXPECT_EQ(events[i].phase, "verify") << events[i];
    EXPECT_EQ(events[i].current, ++done);
    again.push_back(events[i].message);
  }
  // Each first-install label must come back with the "Gotowe: " prefix. There may be extra verify
  // events, such as the asset index being checked twice.
  EXPECT_GE(again.size(), labels.size());
  for (const auto& label : labels) EXPECT_NE(std::find(again.begin(), again.end(), "Gotowe: " + label), again.end()) << label;
  // Only the version manifest and the 1.12.2 version document are requested; no file is downloaded
  // again.
  for (const auto& req : fake_.requests())
    EXPECT_TRUE(req.path == "/mc/game/version_manifest_v2.json" || req.path.ends_with("/1.12.2.json")) << req.path;
}

// The launchwrapper jar is served as 32999 'x' bytes, so after its event the step fails its
// checksum check against the manifest.
TEST_F(Install, OptiFineImportProfileChecksLaunchWrapper) {
  vanilla_ = kestrun::fixtures::serve_generated_version(fake_, "1.8.9", "jre-legacy", 8);
  orvane::fakes::serve_java_runtime(fake_, "jre-legacy", orvane::fakes::small_runtime_files());
  // The fake cannot serve the real jar: the step shows its event, then its failure.
  fake_.serve_bytes("/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar", std::string(32999, 'x'));
  add_profiles({game_profile("of", "1.8.9", ProfileLoader::Vanilla, PerformancePack::OptiFineImport, 8)});
  auto r = install("of");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Nie udało się przygotować LaunchWrapper");
  ASSERT_TRUE(r.error().cause);
  EXPECT_EQ(r.error().cause->message, "Suma kontrolna LaunchWrapper nie zgadza się z oficjalnym manifestem");
  auto events = progress(host_);
  ASSERT_FALSE(events.empty());
  // The failing step's event is the last one, with total 1 and percent 0, and it comes right after
  // the runtime event.
  EXPECT_EQ(events.back(), (Event{"optifine-runtime", "Sprawdzanie biblioteki LaunchWrapper", 0, 1, 0}));
  EXPECT_EQ(events[events.size() - 2].phase, "runtime");
  // A failed install leaves installed false.
  EXPECT_FALSE(stored("of")->installed);
}

TEST_F(Install, FabricProfileRunsThePackStepAndRecordsTheFabricVersion) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  kestrun::fixtures::serve_generated_version(fake_, "1.20.1", "java-runtime-gamma", 17);
  auto fabric = kestrun::fixtures::serve_fabric(fake_, corpus, "1.20.1");
  orvane::fakes::serve_java_runtime(fake_, "java-runtime-gamma", orvane::fakes::small_runtime_files());
  add_profiles({game_profile("fab", "1.20.1", ProfileLoader::Fabric, PerformancePack::Sodium, 17)});
  std::vector<std::string> packed;
  // install_profile_with takes the pack step as a parameter, so the test can record its calls and
  // later make it fail.
  auto r = install_profile_with(*state_, "fab", [&](const fs::path& instances, const GameProfile& p) -> Status {
    EXPECT_EQ(instances, paths_.instances_dir);
    packed.push_back(p.id);
    return {};
  });
  ASSERT_TRUE(r) << r.error().chain_text();
  // The pack step ran exactly once, for this profile.
  EXPECT_EQ(packed, std::vector<std::string>{"fab"});
  auto events = progress(host_);
  ASSERT_GE(events.size(), 3u);
  // The mods event comes second to last, just before ready.
  EXPECT_EQ(events[events.size() - 2], (Event{"mods", "Sprawdzanie lekkiego pakietu modów", 0, 0, 0}));
  // installed_version_id records the loader's profile id, not the plain game version.
  EXPECT_EQ(stored("fab")->installed_version_id, fabric.profile_id);

  // A failing pack step: Java and the video settings are in place, the profile stays not installed.
  ASSERT_TRUE(change_config(state_->config, paths_.config_file, [](LauncherConfig& c) -> Status {
    for (auto& p : c.profiles) p.installed = false;
    return {};
  }));
  fs::remove_all(paths_.instances_dir / "fab");
  // When the pack step fails, the error wraps the step's failure as its cause. The earlier steps'
  // output stays on disk, but the profile is not marked installed.
  auto failed = install_profile_with(*state_, "fab", [](const fs::path&, const GameProfile&) -> Status {
    return fail("Modrinth nie odpowiada");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Nie udało się zainstalować pakietu wydajnościowego");
  EXPECT_EQ(failed.error().cause->message, "Modrinth nie odpowiada");
  EXPECT_TRUE(fs::exists(paths_.instances_dir / "fab/.orvane/adaptive-performance.json"));
  EXPECT_TRUE(fs::exists(paths_.minecraft_dir / "runtime/java-runtime-gamma/linux/.version"));
  EXPECT_FALSE(stored("fab")->installed);
}

TEST_F(Install, TwoInstallsOfOneVersionTakeTurnsAndBothSucceed) {
  serve_1_12_2();
  add_profiles({game_profile("a", "1.12.2", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8),
                game_profile("b", "1.12.2", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8)});
  Result<Json> ra, rb;
  // Two threads install profiles of the same version at the same time.
  std::thread ta([&] { ra = install("a"); });
  std::thread tb([&] { rb = install("b"); });
  ta.join();
  tb.join();
  ASSERT_TRUE(ra) << ra.error().chain_text();
  ASSERT_TRUE(rb) << rb.error().chain_text();
  EXPECT_TRUE(stored("a")->installed);
  EXPECT_TRUE(stored("b")->installed);
  // One install's work never overlaps the other's.
  std::vector<std::string> phases;
  for (const auto& e : progress(host_))
    if (e.phase == "prepare" || e.phase == "runtime") phases.push_back(e.phase);
  // The phases alternate prepare, runtime, prepare, runtime, so the second install's prepare comes
  // only after the first install has reached runtime.
  EXPECT_EQ(phases, (std::vector<std::string>{"prepare", "runtime", "prepare", "runtime"}));
  // The tree verifies.
  for (const auto& [path, sha1] : vanilla_.library_sha1)
    EXPECT_EQ(files::sha1_file_hex(paths_.minecraft_dir / "libraries" / path).value(), sha1) << path;
}

TEST_F(Install, AProfileDeletedDuringTheInstallIsNotRecorded) {
  serve_1_12_2();
  add_profiles({game_profile("gone", "1.12.2", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8)});
  // The host calls on_event for each event it receives. When the runtime event arrives, this hook
  // erases the profile from the config while the install is still running.
  host_.on_event = [&](const orvane::testing::RecordingHost::Emitted& e) {
    if (parse_event(e.payload).phase != "runtime") return;
    ASSERT_TRUE(change_config(state_->config, paths_.config_file, [](LauncherConfig& c) -> Status {
      std::erase_if(c.profiles, [](const GameProfile& p) { return p.id == "gone"; });
      return {};
    }));
  };
  auto r = install("gone");
  // Cleared so that the hook no longer acts on events later in this test.
  host_.on_event = nullptr;
  const std::string before = read_text(paths_.config_file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Profil został usunięty podczas instalacji");
  EXPECT_EQ(read_text(paths_.config_file), before);
  // The erased profile is not added back.
  EXPECT_FALSE(stored("gone"));
}

TEST_F(Install, CommandFailures) {
  // An id containing a space is rejected before any lookup is made.
  EXPECT_EQ(install("bad id").error().message, "Nieprawidłowy identyfikator profilu");
  EXPECT_EQ(install("nobody").error().message, "Nie znaleziono wybranego profilu");
  add_profiles({game_profile("old", "1.12", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8)});
  // Version 1.12 is not on the supported Vanilla list, although 1.12.2 is.
  EXPECT_EQ(install("old").error().message, "Ten profil Vanilla nie znajduje się na obsługiwanej liście");
  // All three validation failures happen before any progress event is sent.
  EXPECT_TRUE(progress(host_).empty());
  // No manifest served: the library's error below the step's sentence.
  add_profiles({game_profile("v", "1.12.2", ProfileLoader::Vanilla, PerformancePack::Vanilla, 8)});
  // No version is served for this profile, so the install fails with the step's sentence naming
  // the profile, and the profile stays not installed.
  auto r = install("v");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Nie udało się zainstalować Profil v");
  EXPECT_FALSE(stored("v")->installed);
}

TEST(InstallPipeline, ProfileSupport) {
  struct {
    ProfileLoader loader;
    const char* version;
    const char* error;  // empty: supported
  } cases[] = {
      {ProfileLoader::Fabric, "1.16.4", "ORVANE Client obsługuje Fabric od Minecraft 1.16.5"},
      {ProfileLoader::Fabric, "1.16.5", ""},
      {ProfileLoader::Fabric, "1.21.11", ""},
      {ProfileLoader::Fabric, "1.8.9", "ORVANE Client obsługuje Fabric od Minecraft 1.16.5"},
      {ProfileLoader::Vanilla, "1.12.2", ""},
      {ProfileLoader::Vanilla, "1.8.8", ""},
      {ProfileLoader::Vanilla, "1.8.9", ""},
      {ProfileLoader::Vanilla, "1.12", "Ten profil Vanilla nie znajduje się na obsługiwanej liście"},
      {ProfileLoader::Vanilla, "1.8", "Ten profil Vanilla nie znajduje się na obsługiwanej liście"},
      {ProfileLoader::Vanilla, "1.12.2 ", "Ten profil Vanilla nie znajduje się na obsługiwanej liście"},
      {ProfileLoader::Vanilla, "1.21.11", "Ten profil Vanilla nie znajduje się na obsługiwanej liście"},
  };
  // ProfileLoader::Fabric is accepted from 1.16.5 upward, 1.21.11 included. Vanilla is accepted
  // only for the exact listed versions, so a trailing space or a nearby version is rejected.
  for (const auto& c : cases) {
    GameProfile p;
    p.loader = c.loader;
    p.minecraft_version = c.version;
    auto r = check_profile_support(p);
    // An empty error string marks a supported case.
    if (std::string(c.error).empty()) EXPECT_TRUE(r) << c.version;
    else EXPECT_EQ(r.error().message, c.error) << c.version;
  }
}

TEST(InstallPipeline, LibraryEventsBecomeProgress) {
  using E = kestrun::InstallEvent;
  // A single relay is shared by all cases, so its count carries over. Each Skipped adds one (1, 2,
  // 3), Started reports the count (3), Finished adds one (4), and every Stage reports 4. Progress
  // events pass their own values through without changing the count.
  InstallRelay relay;
  const std::vector<std::pair<kestrun::InstallEvent, Event>> cases = {
      {E{E::Skipped{"a", false}}, {"verify", "Gotowe: a", 1, 0, 0}},
      {E{E::Skipped{"b", true}}, {"verify", "Gotowe: b", 2, 0, 0}},
      {E{E::Skipped{"c", false}}, {"verify", "Gotowe: c", 3, 0, 0}},
      {E{E::Started{"d", "/x/d"}}, {"download", "d", 3, 0, 0}},
      {E{E::Finished{"d"}}, {"download", "Pobrano: d", 4, 0, 0}},
      {E{E::Progress{7, 0, "m"}}, {"download", "m", 7, 0, 0}},
      {E{E::Progress{7, std::nullopt, "m"}}, {"download", "m", 7, 0, 0}},
      {E{E::Progress{150, 100, "m"}}, {"download", "m", 150, 100, 100}},
      {E{E::Progress{1, 3, "m"}}, {"download", "m", 1, 3, 33}},
      {E{E::Progress{UINT64_MAX, 2, "m"}}, {"download", "m", UINT64_MAX, 2, 100}},
      {E{E::Stage{kestrun::InstallStage::resolve}}, {"resolve", "Sprawdzanie wersji gry", 4, 0, 0}},
      {E{E::Stage{kestrun::InstallStage::libraries}}, {"libraries", "Sprawdzanie bibliotek", 4, 0, 0}},
      {E{E::Stage{kestrun::InstallStage::assets}}, {"assets", "Sprawdzanie plików gry", 4, 0, 0}},
      {E{E::Stage{kestrun::InstallStage::runtime}}, {"runtime", "Instalowanie Javy", 4, 0, 0}},
      {E{E::Stage{kestrun::InstallStage::natives}}, {"natives", "Przygotowywanie bibliotek natywnych", 4, 0, 0}},
      {E{E::Stage{kestrun::InstallStage::loader}}, {"loader", "Instalowanie Fabric Loader", 4, 0, 0}},
      {E{E::Stage{kestrun::InstallStage::verify}}, {"verify", "Weryfikowanie instalacji", 4, 0, 0}},
  };
  // Percent comes from current and total: 1 of 3 gives 33, a current at or past total gives 100
  // (even for UINT64_MAX of 2), and a total that is zero or absent gives 0.
  for (const auto& [event, want] : cases) {
    const InstallProgress p = progress_of_event(relay, event);
    EXPECT_EQ((Event{p.phase, p.message, p.current, p.total, p.percent}), want);
  }
  // install_progress_json writes the keys in a fixed order and escapes quotes in the message.
  EXPECT_EQ(install_progress_json({"download", "a \"b\"", 1, 2, 3}),
            R"({"phase":"download","message":"a \"b\"","current":1,"total":2,"percent":3})");
}

}  // namespace
}  // namespace orvane::launcher
