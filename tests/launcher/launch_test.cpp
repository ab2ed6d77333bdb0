// The play button end to end: an installed fixture profile started with a fake game jar on a
// runtime that execs the machine's JDK, and the exit watcher.

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../commands/fixture.hpp"
#include "auth/sessions.hpp"
#include "commands/game_commands.hpp"
#include "core/text.hpp"
#include "fakes/fixtures_install.hpp"
#include "fakes/memory_credentials.hpp"
#include "fakes/java_runtime_fake.hpp"
#include "kestrun/downloads.hpp"
#include "launcher/game_exit.hpp"
#include "launcher/jvm_arguments.hpp"
#include "launcher/tree_lock.hpp"
#include "lib/config_store.hpp"
#include "lib/service_contexts.hpp"
#include "orvane/build_config.hpp"
#include "recording_host.hpp"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvane::fakes::FakeServer;
using orvane::fakes::ScopedTransport;
using ojson = nlohmann::ordered_json;

// The same value is the cached session's UUID and the account's UUID, which lets the launch find a
// session for "acc" without signing in.
constexpr const char* kUuid = "069a79f444e94726a5befca90e38aaf5";
// The bytes in the middle are not ASCII, so the checks below see whether the token reaches the
// game's arguments byte for byte and whether it turns up anywhere else.
constexpr const char* kToken = "mc-token-\xE2\x9C\x93-secret";

#ifdef ORVANE_FAKE_GAME_JAR
// Supplied by the build; when it is not defined, the empty value makes SetUp skip every Launch
// test.
constexpr const char* kFakeGameJar = ORVANE_FAKE_GAME_JAR;
#else
constexpr const char* kFakeGameJar = "";
#endif

// What the fake game writes about itself: its working directory, its classpath, and its JVM
// options and program arguments in the order it saw them.
struct Report {
  std::string cwd, cp;
  std::vector<std::string> jvm, args;
};

// Each line is split at its first '=', so a value may hold more of them: "jvm=-Dfake.exit=7" gives
// key "jvm" and value "-Dfake.exit=7". Repeated jvm and arg lines append in file order, and
// unknown keys are dropped.
Report read_report(const fs::path& file) {
  Report r;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "cwd") r.cwd = value;
    else if (key == "cp") r.cp = value;
    else if (key == "jvm") r.jvm.push_back(value);
    else if (key == "arg") r.args.push_back(value);
  }
  return r;
}

// Children of every thread of this process, read from /proc.
bool eventually_no_zombie_children(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool zombie = false;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream children(task.path() / "children");
      for (std::string pid; children >> pid;) {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name in stat sits in parentheses and may hold spaces or ')', so the state
        // letter is looked for right after the last ')'; "Z" means zombie. A child that is gone
        // before its stat is opened gives an empty line and is not counted.
        const auto close = line.rfind(')');
        zombie = zombie || (close != std::string::npos && line.compare(close, 4, ") Z ") == 0);
      }
    }
    // Polls every 20 ms and returns false only if a zombie is still seen after the limit has
    // passed.
    if (!zombie) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// Each test starts from profile v1122 installed from the fake server, a cached Minecraft session
// for the account, and a recording host that collects events and window operations.
class Launch : public orvane::testing::DataDir {
 protected:
  void SetUp() override {
    // Checked before DataDir::SetUp, so a machine without the jar or the JDK creates nothing.
    if (std::string(kFakeGameJar).empty() || orvane::fakes::machine_jdk_home().empty())
      GTEST_SKIP() << "needs the fake game jar and openjdk-17";
    DataDir::SetUp();
    kestrun::testing::reset_text_cache();
    // From here on the launcher's HTTP goes to fake_; TearDown drops the transport before DataDir
    // is torn down.
    transport_ = std::make_unique<ScopedTransport>(fake_.transport());
    shell::set_active_host(&host_);
    state_->auth = std::make_shared<MicrosoftAuth>();
    // Cached for 3600 seconds, so every launch in these tests finds a live session for kUuid.
    auth::cache_minecraft_session(*state_->auth, auth::MinecraftSession{kUuid, "Gracz", SecretText(std::string(kToken))}, 3600);

    const std::string jar = kestrun::fixtures::read_bytes(kFakeGameJar);
    const std::string jar_url = "https://libraries.minecraft.net/orvane/fake-game/1/fake-game-1.jar";
    kestrun::fixtures::serve_at(fake_, jar_url, jar);
    // A generated 1.12.2 version that needs the jre-legacy runtime, major 8. Its main class is the
    // fake game, and its added library is the fake jar with its real SHA-1 and size, so the
    // install verifies it.
    kestrun::fixtures::serve_generated_version(fake_, "1.12.2", "jre-legacy", 8, [&](ojson& v) {
      v["mainClass"] = "orvane.FakeGame";
      v["libraries"].push_back({{"name", "orvane:fake-game:1"},
                                {"downloads", {{"artifact", {{"path", "orvane/fake-game/1/fake-game-1.jar"},
                                                             {"sha1", kestrun::fixtures::sha1_of(jar)},
                                                             {"size", jar.size()},
                                                             {"url", jar_url}}}}}});
    });
    // The jre-legacy runtime that the version asks for is served too, so the install can fetch it.
    orvane::fakes::serve_java_runtime(fake_, "jre-legacy", orvane::fakes::small_runtime_files());

    GameProfile p;
    p.id = "v1122";
    p.name = "Stara wersja";
    p.minecraft_version = "1.12.2";
    p.required_java_major = 8;
    // The exit events the tests wait for all carry 7, the value set here.
    p.custom_jvm_args = "-Dfake.exit=7";
    AccountSummary a;
    a.id = "acc";
    a.username = "Gracz";
    a.minecraft_uuid = kUuid;
    // Stored as expired so the first test can see a successful launch turn it back to Ready.
    a.status = AccountStatus::SessionExpired;
    // change_config updates the live state and the config file together; on_disk() and live() read
    // them back later.
    ASSERT_TRUE(change_config(state_->config, paths_.config_file, [&](LauncherConfig& c) -> Status {
      c.profiles.push_back(p);
      c.accounts.push_back(a);
      return {};
    }));
    auto installed = install_profile(*state_, "v1122");
    ASSERT_TRUE(installed) << installed.error().chain_text();
    // Drops whatever the install recorded, so the tests see only the launch's events.
    host_.take();
  }
  void TearDown() override {
    // Unset here, before the host_ member is destroyed.
    shell::set_active_host(nullptr);
    transport_.reset();
    kestrun::testing::reset_text_cache();
    DataDir::TearDown();
  }
  Result<Json> launch(const std::string& profile = "v1122", const std::string& account = "acc") {
    // Defaults to the installed profile and the account added in SetUp.
    return launch_profile(*state_, profile, account);
  }
  void set_on_game_start(OnGameStart value) {
    ASSERT_TRUE(change_config(state_->config, paths_.config_file, [&](LauncherConfig& c) -> Status {
      c.settings.on_game_start = value;
      return {};
    }));
  }

  // Declared before transport_, so the transport that points at it is destroyed first.
  FakeServer fake_;
  std::unique_ptr<ScopedTransport> transport_;
  orvane::testing::RecordingHost host_;
};

TEST_F(Launch, TheGameGetsTheLaunchersCommandAndItsExitIsReported) {
  auto r = launch();
  ASSERT_TRUE(r) << r.error().chain_text();
  // A successful launch answers with a null JSON value while the game keeps running.
  EXPECT_EQ(*r, Json(nullptr));
  // The in-progress flag is already cleared when launch returns, before the game has exited.
  EXPECT_FALSE(state_->launch_in_progress.load());
  EXPECT_EQ(host_.wait_for("orvane://game-exited", 60s), std::optional<std::string>("7"));
  // With the default setting the main window is minimized, the same as with OnGameStart::Minimize
  // below.
  EXPECT_EQ(host_.take_window_ops(), std::vector<std::string>{"minimize:main"});

  const fs::path game_dir = paths_.instances_dir / "v1122" / "game";
  const Report report = read_report(game_dir / "fake-game-report.txt");
  // Compared in canonical form, since the data directory's path may pass through symlinks that the
  // game's own view of its directory resolves.
  EXPECT_EQ(report.cwd, fs::canonical(game_dir).string());
  // The launcher's options first: the six fixed ones and the custom one, as built for this machine.
  GameProfile p = find_profile(*state_, "v1122").value();
  // Built again from the same profile and settings, so the expected options follow this machine
  // instead of being written out.
  auto own = build_jvm_arguments(p, snapshot_config(*state_).settings).value();
  ASSERT_EQ(own.size(), 7u);
  EXPECT_EQ(own.back(), "-Dfake.exit=7");
  ASSERT_GT(report.jvm.size(), own.size());
  EXPECT_EQ(std::vector<std::string>(report.jvm.begin(), report.jvm.begin() + 7), own);
  // Then the library's: the natives folder, then the classpath joined with ":".
  EXPECT_TRUE(report.jvm[7].starts_with("-Djava.library.path=")) << report.jvm[7];
  EXPECT_NE(report.cp.find(":"), std::string::npos);
  EXPECT_NE(report.cp.find("orvane/fake-game/1/fake-game-1.jar"), std::string::npos) << report.cp;
  // No ';' shows the classpath uses only the ':' separator.
  EXPECT_EQ(report.cp.find(';'), std::string::npos);
  // The token only right after --accessToken.
  auto at = std::find(report.args.begin(), report.args.end(), "--accessToken");
  ASSERT_NE(at, report.args.end());
  ASSERT_NE(at + 1, report.args.end());
  EXPECT_EQ(*(at + 1), kToken);
  // Exactly one argument equals the token, and no JVM option contains it.
  EXPECT_EQ(std::count(report.args.begin(), report.args.end(), kToken), 1);
  for (const auto& j : report.jvm) EXPECT_EQ(j.find(kToken), std::string::npos) << j;

  const LauncherConfig stored = on_disk();
  EXPECT_EQ(stored.active_profile_id, "v1122");
  EXPECT_EQ(stored.active_account_id, "acc");
  const GameProfile& played = *std::find_if(stored.profiles.begin(), stored.profiles.end(),
                                            [](const GameProfile& g) { return g.id == "v1122"; });
  ASSERT_TRUE(played.last_played_at);
  // last_played_at is written in UTC with an explicit offset and parses to within five minutes of
  // now.
  EXPECT_TRUE(played.last_played_at->ends_with("+00:00")) << *played.last_played_at;
  const auto when = text::parse_rfc3339(*played.last_played_at);
  ASSERT_TRUE(when);
  EXPECT_LT(std::chrono::abs(text::Clock::now() - *when), 5min);
  const AccountSummary& used = stored.accounts.back();
  // The account's last use is stored as display text, and its status goes from SessionExpired to
  // Ready.
  EXPECT_EQ(used.last_used_at, "Przed chwilą");
  EXPECT_EQ(used.status, AccountStatus::Ready);
}

// The launch walks the Java runtime under the shared tree's lock: work that asks for the tree
// while the walk is under way gets it only once the walk is complete.
TEST_F(Launch, TheJavaStepHoldsTheSharedTreeUntilTheRuntimeIsComplete) {
  // Removing the runtime's .version marker makes the next launch fetch and walk the runtime again.
  const fs::path marker = paths_.minecraft_dir / "runtime/jre-legacy/linux/.version";
  ASSERT_TRUE(fs::remove(marker));  // the next launch walks the runtime again
  auto served = orvane::fakes::serve_java_runtime(fake_, "jre-legacy", orvane::fakes::small_runtime_files());
  std::promise<void> asking;
  std::optional<bool> complete_when_granted;
  std::thread other;
  // On the first manifest request another thread asks for the tree lock, and the answer is held
  // until that thread has started asking. The lock is thus requested while the walk is under way.
  fake_.route("GET", served.manifest_path, [&](const orvane::fakes::LoggedRequest&) {
    if (!other.joinable()) {
      other = std::thread([&] {
        asking.set_value();
        auto tree = lock_game_tree();
        // Records whether the marker had been written back by the time the lock was granted.
        complete_when_granted = fs::exists(marker);
      });
      asking.get_future().wait();
    }
    return orvane::fakes::Answer(200, served.manifest.dump());
  });
  auto r = launch();
  ASSERT_TRUE(r) << r.error().chain_text();
  EXPECT_EQ(host_.wait_for("orvane://game-exited", 60s), std::optional<std::string>("7"));
  // No thread means the manifest was never fetched.
  ASSERT_TRUE(other.joinable()) << "the launch did not walk the runtime";
  other.join();
  EXPECT_EQ(complete_when_granted, std::optional<bool>(true));
}

TEST_F(Launch, ASecondLaunchDuringThePreparationIsRefusedAndAThirdAfterItStarts) {
  std::optional<Result<Json>> first;
  std::thread t;
  {
    // The preparation waits for the shared tree at its Java step.
    auto tree = lock_game_tree();
    // The first launch runs on its own thread and blocks at its Java step until this scope's lock
    // is released.
    t = std::thread([&] { first = launch(); });
    while (!state_->launch_in_progress.load()) std::this_thread::sleep_for(5ms);
    // Asked on a thread of its own: a second launch let through would wait for the tree this test
    // holds, and must fail the test rather than hang it.
    auto second = std::async(std::launch::async, [&] { return launch(); });
    // Up to 60 s for the second launch; a refused launch answers at once.
    const bool answered = second.wait_for(60s) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the second launch was not refused: it waits for the shared tree";
    if (answered) {
      auto r = second.get();
      EXPECT_FALSE(r);
      if (!r) {
        EXPECT_EQ(r.error().message, "Trwa już przygotowywanie innego uruchomienia Minecraft");
      }
    }
    // The first launch is still preparing, so the flag stays set after the refusal.
    EXPECT_TRUE(state_->launch_in_progress.load());
    if (!answered) {
      // Lets the stuck launches go on, so both threads can be waited for before leaving.
      tree.unlock();
      second.wait();
      t.join();
      return;
    }
  }
  // The lock was released at the end of the scope, so the first launch can go on.
  t.join();
  ASSERT_TRUE(first && *first) << (first && !*first ? first->error().chain_text() : "");
  // Once the first launch has returned, another is accepted; two exit events follow, one for each
  // game.
  auto third = launch();
  ASSERT_TRUE(third) << third.error().chain_text();
  EXPECT_EQ(host_.wait_for("orvane://game-exited", 60s), std::optional<std::string>("7"));
  EXPECT_EQ(host_.wait_for("orvane://game-exited", 60s), std::optional<std::string>("7"));
}

TEST_F(Launch, WhatHappensToTheWindowFollowsTheSetting) {
  struct {
    OnGameStart setting;
    std::vector<std::string> ops;
  } cases[] = {{OnGameStart::Close, {"hide:main"}}, {OnGameStart::Keep, {}}, {OnGameStart::Minimize, {"minimize:main"}}};
  for (const auto& c : cases) {
    set_on_game_start(c.setting);
    ASSERT_TRUE(launch());
    EXPECT_EQ(host_.wait_for("orvane://game-exited", 60s), std::optional<std::string>("7"));
    // take_window_ops also clears the record, so each case sees only the operations of its own
    // launch.
    EXPECT_EQ(host_.take_window_ops(), c.ops);
  }
}

TEST_F(Launch, FailuresGiveTheirTextsAndClearTheFlag) {
  ASSERT_TRUE(change_config(state_->config, paths_.config_file, [&](LauncherConfig& c) -> Status {
    // "fresh" is a copy of the installed profile marked as not installed; "stranger" is an account
    // whose UUID has no cached session.
    GameProfile fresh = c.profiles.back();
    fresh.id = "fresh";
    fresh.installed = false;
    c.profiles.push_back(fresh);
    AccountSummary stranger = c.accounts.back();
    stranger.id = "stranger";
    stranger.minecraft_uuid = "11111111111111111111111111111111";
    c.accounts.push_back(stranger);
    return {};
  }));
  // The expected text comes from the same session lookup the launch makes, so this case follows
  // whatever message auth gives.
  const std::string no_session = auth::auth_error_text(
      auth::ensure_minecraft_session(*state_->auth, "11111111111111111111111111111111").error());
  struct Case {
    const char* name;
    std::function<void()> before;
    std::string profile, account, error;
  } cases[] = {
      {"bad id", [] {}, "bad id", "acc", "Nieprawidłowy identyfikator profilu"},
      {"unknown profile", [] {}, "nobody", "acc", "Nie znaleziono wybranego profilu"},
      {"not installed", [] {}, "fresh", "acc", "Najpierw zainstaluj wybrany profil"},
      {"unknown account", [] {}, "v1122", "nobody", "Nie znaleziono wybranego konta"},
      {"no session", [] {}, "v1122", "stranger", no_session},
      {"resolution", [&] {
         // An upper-case X is not accepted as the separator between width and height.
         ASSERT_TRUE(change_config(state_->config, paths_.config_file, [](LauncherConfig& c) -> Status {
           c.settings.resolution = "1920X1080";
           return {};
         }));
       }, "v1122", "acc", "Rozdzielczość musi mieć format szerokośćxwysokość"},
      {"no sign-in", [&] { state_->auth.reset(); }, "v1122", "acc", std::string(auth::kNotConfiguredText)},
  };
  for (const auto& c : cases) {
    c.before();
    auto r = launch(c.profile, c.account);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.error) << c.name;
    // Every failure, whichever check raised it, leaves the flag cleared.
    EXPECT_FALSE(state_->launch_in_progress.load()) << c.name;
  }
  // No failed launch touched the window.
  EXPECT_TRUE(host_.take_window_ops().empty());
}

TEST_F(Launch, AFailedSaveAfterTheStartIsReportedAndTheGameGoesUnwatched) {
  const std::string before = read_text(paths_.config_file);
  // Saves fail from here until mend_saves, so the launch's final save fails after the game has
  // started.
  break_saves();
  auto r = launch();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Nie można")) << r.error().message;
  EXPECT_FALSE(state_->launch_in_progress.load());
  mend_saves();
  // The failed save left the config file as it was.
  EXPECT_EQ(read_text(paths_.config_file), before);
  // The game ran (its report is there) but no exit event follows.
  const fs::path report = paths_.instances_dir / "v1122/game/fake-game-report.txt";
  // Polls for up to 6 s (300 × 20 ms) for the report that the running game writes.
  for (int i = 0; i < 300 && !fs::exists(report); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::exists(report));
  EXPECT_EQ(host_.wait_for("orvane://game-exited", 1500ms), std::nullopt);
  EXPECT_TRUE(host_.take_window_ops().empty());
  // Unwatched, yet reaped: no child of ours is left a zombie.
  EXPECT_TRUE(eventually_no_zombie_children(3s));
}

// Friends see the player playing while the game runs and online again after it; a friends
// service that is down never stands in the game's way.
TEST_F(Launch, FriendsSeeThePlayerPlayingThenOnlineAndAServiceDownChangesNothing) {
  auto store = std::make_shared<orvane::fakes::MemoryCredentialStore>();
  // The friends client keeps its credentials in memory.
  auto friends = build_friends_client(std::string("https://") + build::kCommunityHost + "/api/friends", store);
  ASSERT_TRUE(friends);
  state_->friends = *friends;
  // The fake answers the friends sign-in with tokens and answers every presence report with 204.
  fake_.answer("POST", "/api/friends/v1/auth/minecraft",
               orvane::fakes::Answer(200, R"({"accessToken":"fr-access","expiresIn":3600,"refreshToken":"fr-r"})"));
  fake_.answer("POST", "/api/friends/v1/presence", orvane::fakes::Answer(204));
  ASSERT_TRUE(launch());
  EXPECT_EQ(host_.wait_for("orvane://game-exited", 60s), std::optional<std::string>("7"));
  // The exit report is sent on a task of its own.
  for (int i = 0; i < 500 && fake_.count("POST", "/api/friends/v1/presence") < 2; ++i) std::this_thread::sleep_for(20ms);
  std::vector<orvane::fakes::LoggedRequest> sent;
  for (auto& r : fake_.requests())
    if (r.path.starts_with("/api/friends/")) sent.push_back(r);
  // First a sign-in with the Minecraft token, then "playing" while the game runs and "online"
  // after it, both sent with the friends access token.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].path, "/api/friends/v1/auth/minecraft");
  EXPECT_EQ(sent[0].body, std::string(R"({"accessToken":")") + kToken + "\"}");
  EXPECT_EQ(sent[1].body,
            R"({"build":"0.1.7","presence":"playing","server":null,"shareServer":false,"statusMessage":"ORVANE Client 1.12.2"})");
  EXPECT_EQ(sent[2].body, R"({"build":"0.1.7","presence":"online","server":null,"shareServer":false,"statusMessage":null})");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer fr-access");
  EXPECT_EQ(sent[2].header("Authorization"), "Bearer fr-access");

  // The service down: the game starts and exits as before, nothing is reported.
  FakeServer gone;
  state_->friends->http.transport = gone.transport();
  gone.stop();
  state_->friends->sessions.map.clear();
  fake_.clear_log();
  ASSERT_TRUE(launch());
  EXPECT_EQ(host_.wait_for("orvane://game-exited", 60s), std::optional<std::string>("7"));
  // Gives any background report 200 ms to show up before the log is checked.
  std::this_thread::sleep_for(200ms);
  for (const auto& r : fake_.requests()) EXPECT_FALSE(r.path.starts_with("/api/friends/")) << r.path;
}

// No install here: finish_launch is called directly on the data directory's config.
class FinishLaunch : public orvane::testing::DataDir {};

TEST_F(FinishLaunch, AProfileGoneMeanwhileIsStillTheActiveOne) {
  AccountSummary a;
  a.id = "acc";
  ASSERT_TRUE(change_config(state_->config, paths_.config_file, [&](LauncherConfig& c) -> Status {
    c.accounts.push_back(a);
    return {};
  }));
  const auto before = on_disk().profiles;
  // "gone" is not among the profiles, yet it still becomes the active profile, and the profile
  // list is left as it was.
  ASSERT_TRUE(finish_launch(*state_, "gone", "2026-12-14T19:00:00+00:00", "acc"));
  const LauncherConfig stored = on_disk();
  EXPECT_EQ(stored.active_profile_id, "gone");
  EXPECT_EQ(stored.active_account_id, "acc");
  EXPECT_EQ(stored.profiles, before);
  EXPECT_EQ(stored.accounts.back().last_used_at, "Przed chwilą");
  // The live state matches what was saved.
  EXPECT_EQ(live(), stored);
}

TEST(GameExit, TheWatcherReportsTheBareCode) {
  struct {
    const char* script;
    const char* payload;
  } cases[] = {{"exit 0", "0"}, {"exit 7", "7"}, {"exit 255", "255"}, {"kill -9 $$", "-1"}};
  for (const auto& c : cases) {
    orvane::testing::RecordingHost host;
    process::Spec spec;
    spec.argv = {"/bin/sh", "-c", c.script};
    auto child = process::spawn(spec);
    ASSERT_TRUE(child);
    // The events are taken right after the call, so the watcher has already reported the exit when
    // it returns.
    watch_game_exit(GameExitWatch{std::move(*child), &host, std::nullopt, nullptr});
    auto events = host.take();
    ASSERT_EQ(events.size(), 1u) << c.script;
    EXPECT_EQ(events[0].name, "orvane://game-exited");
    EXPECT_EQ(events[0].payload, c.payload) << c.script;
  }
}

}  // namespace
}  // namespace orvane::launcher
