// Launch preparation: version id choice, resolution, the OptiFine-import edits.

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/fixtures_install.hpp"
#include "fakes/zip_builder.hpp"
#include "launcher/launch_prep.hpp"
#include "launcher/tree_lock.hpp"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using kestrun::fixtures::TempDir;
using Strings = std::vector<std::string>;

TEST(LaunchPrep, VersionIdChoice) {
  struct Case {
    const char* name;
    ProfileLoader loader;
    std::optional<std::string> installed;
    Strings folders;
    std::string want;  // id or error sentence
    bool ok;
  } cases[] = {
      {"recorded id as stored", ProfileLoader::Fabric, " fabric-x ", {}, " fabric-x ", true},
      {"blank id, vanilla", ProfileLoader::Vanilla, "   ", {}, "1.21.1", true},
      {"no id, vanilla", ProfileLoader::Vanilla, std::nullopt, {}, "1.21.1", true},
      {"byte order, not version order", ProfileLoader::Fabric, "  ",
       {"fabric-loader-0.16.10-1.21.1", "fabric-loader-0.9.0-1.21.1", "1.21.1"}, "fabric-loader-0.9.0-1.21.1", true},
      {"suffix must match", ProfileLoader::Fabric, std::nullopt,
       {"fabric-loader-0.16.10-1.21.11", "fabric-loader-0.16.10-1.21.1"}, "fabric-loader-0.16.10-1.21.1", true},
      {"prefix and suffix share nothing", ProfileLoader::Fabric, std::nullopt, {"fabric-loader-1.21.1"},
       "fabric-loader-1.21.1", true},
      {"none", ProfileLoader::Fabric, std::nullopt, {"fabric-loader-0.16.10-1.21.11", "quilt-loader-1-1.21.1"},
       "Profil Mój profil nie został jeszcze zainstalowany", false},
  };
  for (const auto& c : cases) {
    TempDir root;
    fs::create_directories(root / "versions");
    // Only folders are created; the names alone drive the choice.
    for (const auto& f : c.folders) fs::create_directories(root / "versions" / f);
    GameProfile p;
    // The profile name appears verbatim in the not-installed message of the "none" row.
    p.name = "Mój profil";
    p.minecraft_version = "1.21.1";
    p.loader = c.loader;
    p.installed_version_id = c.installed;
    auto r = choose_launch_version_id(root.path(), p);
    if (c.ok) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message;
      EXPECT_EQ(*r, c.want) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, c.want) << c.name;
    }
  }
  // Without a versions folder at all, a Fabric profile with no recorded id fails with a read error
  // naming that folder, not with the not-installed message.
  TempDir empty;
  GameProfile fabric;
  fabric.loader = ProfileLoader::Fabric;
  fabric.minecraft_version = "1.21.1";
  EXPECT_EQ(choose_launch_version_id(empty.path(), fabric).error().message,
            "Nie można odczytać " + (empty / "versions").string());
}

// Only lowercase "auto" means no size; otherwise the text must be width, a lowercase x, then
// height. A lone leading '+' is allowed on the width, but a space or '-' is not. Overflow, an
// extra x part or an empty side fails on that side. The bounds are inclusive: 640 to 7680 wide and
// 360 to 4320 high.
TEST(LaunchPrep, Resolution) {
  using R = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* text;
    R want;
    const char* error;
  } cases[] = {
      {"auto", std::nullopt, nullptr},
      {"1920x1080", std::pair{1920u, 1080u}, nullptr},
      {"+1920x1080", std::pair{1920u, 1080u}, nullptr},
      {"640x360", std::pair{640u, 360u}, nullptr},
      {"7680x4320", std::pair{7680u, 4320u}, nullptr},
      {"1920X1080", std::nullopt, "Rozdzielczość musi mieć format szerokośćxwysokość"},
      {"Auto", std::nullopt, "Rozdzielczość musi mieć format szerokośćxwysokość"},
      {" 1920x1080", std::nullopt, "Nieprawidłowa szerokość okna"},
      {"-1920x1080", std::nullopt, "Nieprawidłowa szerokość okna"},
      {"x1080", std::nullopt, "Nieprawidłowa szerokość okna"},
      {"99999999999x1080", std::nullopt, "Nieprawidłowa szerokość okna"},
      {"1920x1080x2", std::nullopt, "Nieprawidłowa wysokość okna"},
      {"1920x", std::nullopt, "Nieprawidłowa wysokość okna"},
      {"1920x++1080", std::nullopt, "Nieprawidłowa wysokość okna"},
      {"639x480", std::nullopt, "Rozdzielczość okna jest poza bezpiecznym zakresem"},
      {"7681x4320", std::nullopt, "Rozdzielczość okna jest poza bezpiecznym zakresem"},
      {"640x359", std::nullopt, "Rozdzielczość okna jest poza bezpiecznym zakresem"},
  };
  for (const auto& c : cases) {
    // "Auto" and "1920X1080" fail the format check, not the width check, so the shape is tested
    // before the numbers.
    auto r = parse_resolution(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message;
      EXPECT_EQ(*r, c.want) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

// The rows pin down the OptiFine edits. Exactly -cp, -classpath or --class-path mark the
// classpath, so -CP does not. The installer and wrapper jars are added only if missing, joined
// with the platform separator. The main class becomes the LaunchWrapper entry, and one
// --tweakClass pair goes at the end unless already present.
TEST(LaunchPrep, LegacyOptiFineEdits) {
  const fs::path installer = "/d/instances/of/optifine/OptiFine_1.8.9_HD_U_M5.jar";
  const fs::path wrapper = "/d/minecraft/libraries/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar";
  const std::string main = "net.minecraft.client.main.Main";
  const std::string i = installer.string(), w = wrapper.string();
  struct Case {
    const char* name;
    Strings args;
    // The platform decides the separator and the case rule: ':' with exact case on Linux, ';' on
    // Windows with A-Z compared without case. That is why only the wrapper is added in the Windows
    // row.
    const kestrun::Platform* platform;
    Strings want;  // or {error}
    bool ok;
  } cases[] = {
      {"linux: both appended with ':'", {"-Xss1M", "-cp", "/a.jar:/b.jar", main, "--username", "x"},
       &kestrun::linux_platform(),
       {"-Xss1M", "-cp", "/a.jar:/b.jar:" + i + ":" + w, "net.minecraft.launchwrapper.Launch", "--username", "x",
        "--tweakClass", "optifine.OptiFineTweaker"},
       true},
      {"linux: present pieces kept, case matters", {"-classpath", "/a.jar:" + i, main},
       &kestrun::linux_platform(), {"-classpath", "/a.jar:" + i + ":" + w, "net.minecraft.launchwrapper.Launch",
                                    "--tweakClass", "optifine.OptiFineTweaker"}, true},
      {"linux: other case is another file", {"--class-path", "/a.jar:/D/INSTANCES/OF/OPTIFINE/OPTIFINE_1.8.9_HD_U_M5.JAR", main},
       &kestrun::linux_platform(),
       {"--class-path", "/a.jar:/D/INSTANCES/OF/OPTIFINE/OPTIFINE_1.8.9_HD_U_M5.JAR:" + i + ":" + w,
        "net.minecraft.launchwrapper.Launch", "--tweakClass", "optifine.OptiFineTweaker"},
       true},
      {"windows: A-Z case ignored, ';' joins", {"-cp", "C:\\a.jar;/D/INSTANCES/OF/OPTIFINE/OPTIFINE_1.8.9_HD_U_M5.JAR", main},
       &kestrun::windows_platform(),
       {"-cp", "C:\\a.jar;/D/INSTANCES/OF/OPTIFINE/OPTIFINE_1.8.9_HD_U_M5.JAR;" + w, "net.minecraft.launchwrapper.Launch",
        "--tweakClass", "optifine.OptiFineTweaker"},
       true},
      {"tweak pair not doubled", {"-cp", i + ":" + w, main, "--tweakClass", "optifine.OptiFineTweaker", "--demo"},
       &kestrun::linux_platform(),
       {"-cp", i + ":" + w, "net.minecraft.launchwrapper.Launch", "--tweakClass", "optifine.OptiFineTweaker", "--demo"}, true},
      {"no classpath", {"-Xss1M", main}, &kestrun::linux_platform(),
       {"Profil legacy nie zawiera classpath wymaganego przez OptiFine"}, false},
      {"CP in capitals is no switch", {"-CP", "/a.jar", main}, &kestrun::linux_platform(),
       {"Profil legacy nie zawiera classpath wymaganego przez OptiFine"}, false},
      {"switch without value", {main, "-cp"}, &kestrun::linux_platform(), {"Profil legacy ma uszkodzony argument classpath"},
       false},
      {"main class missing", {"-cp", "/a.jar", "other.Main"}, &kestrun::linux_platform(),
       {"Nie znaleziono głównej klasy profilu legacy: " + main}, false},
  };
  for (const auto& c : cases) {
    kestrun::LaunchCommand command;
    command.arguments = c.args;
    // apply_legacy_optifine edits command.arguments in place. A failing row checks only the
    // message, not what the arguments became.
    auto r = apply_legacy_optifine(command, installer, wrapper, main, *c.platform);
    if (c.ok) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message;
      EXPECT_EQ(command.arguments, c.want) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, c.want.front()) << c.name;
    }
  }
}

// game_window_title takes only the Minecraft version; prepare_launch's result carries the same
// title in the fullscreen test below.
TEST(LaunchPrep, WindowTitle) { EXPECT_EQ(game_window_title("1.12.2"), "ORVANE Client 1.12.2 (v0.1.7-1)"); }

}  // namespace
}  // namespace orvane::launcher

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using kestrun::fixtures::TempDir;
using Strings = std::vector<std::string>;

// A tree with a stored 1.12.2 document and the player's own "java": a script that writes its
// working folder and arguments, one a line, to <game>/java-args.
struct PrepareTree {
  // Builds minecraft/ and instances/ under one temp folder and stores the 1.12.2 document without
  // --fullscreen. It also writes the fake java and, with managed Java off, maps Java 8 to that
  // script, so the profile's required major 8 makes the launch run it.
  PrepareTree() {
    paths_.minecraft_dir = tmp_ / "minecraft";
    paths_.instances_dir = tmp_ / "instances";
    kestrun::fixtures::write_bytes(paths_.minecraft_dir / "versions/1.12.2/1.12.2.json", document(false));
    java_ = kestrun::fixtures::write_script(tmp_ / "jdk/bin/java",
                                            "pwd > java-args; for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> java-args");
    profile_.id = "p";
    profile_.name = "P";
    profile_.minecraft_version = "1.12.2";
    profile_.required_java_major = 8;
    settings_.managed_java = false;
    settings_.custom_java_paths[8] = java_.string();
  }
  // A minimal version document: main class, username and token game arguments, and -cp
  // ${classpath} as the JVM arguments. Passing true adds --fullscreen, so the tests can check that
  // the launcher does not add a second one.
  static std::string document(bool fullscreen) {
    return std::string(R"({"id":"1.12.2","mainClass":"net.minecraft.client.main.Main","minimumLauncherVersion":21,)") +
           R"("arguments":{"game":["--username","${auth_player_name}","--accessToken","${auth_access_token}")" +
           (fullscreen ? R"(,"--fullscreen")" : "") + R"(],"jvm":["-cp","${classpath}"]}})";
  }
  // The arguments the started "java" got (waits for its file).
  Strings started_with(std::shared_ptr<StartedGame> game) {
    // Waiting for exit code 0 first ensures the script has finished writing before the file is
    // read.
    EXPECT_EQ(game->process.wait().value(), 0);
    // The game folder path follows from profile id "p".
    std::istringstream in(kestrun::fixtures::read_bytes(tmp_ / "instances/p/game/java-args"));
    Strings lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  TempDir tmp_;
  LauncherPaths paths_;
  GameProfile profile_;
  LauncherSettings settings_;
  fs::path java_;
  // The token text "tok" is what StepFailures searches for in every error message.
  LaunchSession session_{"Gracz", "063369d4c98bb926ac9626115ecc4fad", SecretText(std::string("tok"))};
};

// Deriving from PrepareTree gives each TEST_F a freshly built tree.
class Prepare : public ::testing::Test, public PrepareTree {};

// Each row blanks one part: a whitespace name, U+3000 as the id, or an empty token. All get the
// same message, so Unicode spaces count as blank too.
TEST_F(Prepare, BlankSessionPartsAreRefused) {
  const LaunchSession cases[] = {
      {" \t", "063369d4c98bb926ac9626115ecc4fad", SecretText(std::string("tok"))},
      {"Gracz", "\u3000", SecretText(std::string("tok"))},
      {"Gracz", "063369d4c98bb926ac9626115ecc4fad", SecretText(std::string(""))},
  };
  for (const auto& s : cases) {
    auto r = prepare_launch(paths_, profile_, settings_, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Konto Microsoft nie ma kompletnej sesji Minecraft");
  }
}

TEST_F(Prepare, OneFullscreenSwitchAndTheLaunchersOptionsFirst) {
  settings_.fullscreen = true;
  // Run once with a document lacking --fullscreen and once with it already present. Both times
  // exactly one must appear, and it must be last.
  for (bool already : {false, true}) {
    kestrun::fixtures::write_bytes(paths_.minecraft_dir / "versions/1.12.2/1.12.2.json", document(already));
    auto game = prepare_launch(paths_, profile_, settings_, session_);
    ASSERT_TRUE(game) << game.error().chain_text();
    EXPECT_EQ(game.value()->title, "ORVANE Client 1.12.2 (v0.1.7-1)");
    const Strings args = started_with(*game);
    ASSERT_GT(args.size(), 8u);
    // args[0] is the pwd line, compared in canonical form. args[1] to args[6] must be the
    // launcher's six options, since args[1] is -Xms and args[7] is the document's -cp.
    EXPECT_EQ(args[0], fs::canonical(tmp_ / "instances/p/game").string());
    EXPECT_TRUE(args[1].starts_with("-Xms")) << args[1];
    EXPECT_EQ(args[7], "-cp");
    EXPECT_EQ(std::count(args.begin(), args.end(), "--fullscreen"), 1);
    EXPECT_EQ(args.back(), "--fullscreen");
  }
}

TEST_F(Prepare, StepFailures) {
  {
    auto r = prepare_launch(paths_, profile_, settings_, session_);
    ASSERT_TRUE(r) << r.error().chain_text();
    (void)r.value()->process.wait();
  }
  struct Case {
    const char* name;
    std::function<void(PrepareTree&)> setup;
    std::string error;
  } cases[] = {
      {"no document", [](PrepareTree& p) { fs::remove(p.paths_.minecraft_dir / "versions/1.12.2/1.12.2.json"); },
       "Nie można odczytać profilu gry 1.12.2"},
      {"resolution after the Java step", [](PrepareTree& p) { p.settings_.resolution = "Auto"; },
       "Rozdzielczość musi mieć format szerokośćxwysokość"},
      {"Java that cannot start", [](PrepareTree& p) { ::chmod(p.java_.c_str(), 0644); },
       "Nie udało się uruchomić Javy z "},
      {"JVM arguments", [](PrepareTree& p) { p.profile_.custom_jvm_args = "-Xmx2G"; },
       "Pamięć ustaw suwakiem; usuń -Xmx/-Xms z własnych argumentów"},
      {"unsupported", [](PrepareTree& p) { p.profile_.minecraft_version = "1.12"; },
       "Ten profil Vanilla nie znajduje się na obsługiwanej liście"},
      {"OptiFine import without a record", [](PrepareTree& p) { p.profile_.performance_pack = PerformancePack::OptiFineImport; },
       "Najpierw zaimportuj lokalny plik OptiFine dla Minecraft 1.12.2"},
  };
  for (const auto& c : cases) {
    PrepareTree fresh;
    c.setup(fresh);
    auto r = prepare_launch(fresh.paths_, fresh.profile_, fresh.settings_, fresh.session_);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().message.starts_with(c.error)) << c.name << ": " << r.error().message;
    // No failure message may carry the session token.
    EXPECT_EQ(r.error().message.find("tok"), std::string::npos);
  }
}

// The state letter of one thread of this process from /proc ('S': asleep).
char thread_state(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state follows the last ')', because the thread name inside the parentheses may itself
  // contain ')' or spaces.
  const auto close = line.rfind(')');
  // '?' covers an unreadable or cut-short line, such as a thread that has already ended.
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// A legacy OptiFine launch fetches LaunchWrapper under the shared tree's lock: a thread that asks
// for the tree while the request is in flight sleeps on it instead of getting it.
TEST_F(Prepare, TheLaunchWrapperIsFetchedWhileTheLaunchHoldsTheSharedTree) {
  using namespace std::chrono_literals;
  // The scoped transport routes the launch's HTTP requests to the fake server for the rest of the
  // test.
  orvane::fakes::FakeServer fake;
  orvane::fakes::ScopedTransport transport(fake.transport());
  profile_.performance_pack = PerformancePack::OptiFineImport;
  // The import record's sha1 and size match this one-entry zip, so the import check passes and the
  // launch goes on to request LaunchWrapper.
  const std::string installer = orvane::fakes::make_zip({{"optifine/Config.class", "x", orvane::fakes::ZipMethod::stored}});
  const std::string file_name = "OptiFine_1.12.2_HD_U_G5.jar";
  kestrun::fixtures::write_bytes(paths_.instances_dir / "p/optifine" / file_name, installer);
  kestrun::fixtures::write_bytes(paths_.instances_dir / "p/.orvane/optifine-import.json",
                                 nlohmann::ordered_json{{"profileId", "p"},
                                                        {"minecraftVersion", "1.12.2"},
                                                        {"fileName", file_name},
                                                        {"sha1", files::sha1_hex(installer)},
                                                        {"size", installer.size()},
                                                        {"enabled", true},
                                                        {"importedAt", "2026-12-14T10:00:00+00:00"}}
                                     .dump());

  // The route path is the library layout of LaunchWrapper 1.12.
  const std::string wrapper = "/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar";
  // asker holds the helper's kernel thread id (0 until set). granted turns true once the helper
  // owns the tree. held stays empty if neither state shows within 60 s.
  std::atomic<pid_t> asker{0};
  std::atomic<bool> granted{false};
  std::optional<bool> held;
  std::thread other;
  // The handler runs inside the launch's own request. On the first call it starts a helper that
  // asks for the tree, then polls every 5 ms until the helper has the tree or shows 'S'.
  fake.route("GET", wrapper, [&](const orvane::fakes::LoggedRequest&) {
    if (!other.joinable()) {
      other = std::thread([&] {
        asker = static_cast<pid_t>(::syscall(SYS_gettid));
        auto tree = lock_game_tree();
        granted = true;
      });
      // Either the tree is free and the asker gets it, or the launch holds it and the asker sleeps.
      const auto end = std::chrono::steady_clock::now() + 60s;
      while (!granted && !(asker && thread_state(asker) == 'S') && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
      // Seeing the helper asleep before it got the tree is taken to mean the launch held the tree
      // during the request.
      if (granted) held = false;
      else if (asker && thread_state(asker) == 'S') held = true;
    }
    // A 404 fails the download, so the launch ends with the LaunchWrapper refusal, and the helper
    // can then take the tree and finish.
    return orvane::fakes::Answer(404);
  });
  auto r = prepare_launch(paths_, profile_, settings_, session_);
  // If the route never ran, the helper was never started and the join would be invalid, so this
  // assert must come first.
  ASSERT_TRUE(other.joinable()) << "the launch did not ask for LaunchWrapper";
  other.join();
  EXPECT_EQ(held, std::optional<bool>(true)) << "LaunchWrapper was fetched while the shared tree was free";
  // The helper still obtained the tree, so the failed launch gave it up.
  EXPECT_TRUE(granted.load());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Serwer Minecraft odrzucił pobieranie LaunchWrapper");
}

}  // namespace
}  // namespace orvane::launcher
