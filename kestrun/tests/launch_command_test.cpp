/*
 * Checks build_launch_command, which turns a parsed version document, launch options and a
 * platform record into a Java program, working folder, environment and argument list. The helpers
 * parse a document, build an authenticated player, run the build and read the value after a flag,
 * so each test can check argument order: the JVM part first, then the main class, then the game
 * part with placeholders filled from the options. The cases cover classpath assembly, refusal of
 * paths that leave their folders, the fallback for legacy space-split argument strings, and flags
 * appended after the document's own. The last test compiles a tiny class and really runs the built
 * command.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fakes/fixtures_install.hpp"
#include "kestrun/launch_command.hpp"
#include "kestrun/version_loader.hpp"

namespace kestrun {
namespace {

namespace fs = std::filesystem;
using fixtures::ojson;
using fixtures::TempDir;

// A fixed root that is never created: most tests compare only the text of the paths built from it,
// and the final test uses a temporary root instead.
const fs::path kRoot = "/games/mc";

// Dumps the document back to text so fixtures go through the same parser as files on disk, and
// throws with the whole error chain so a bad fixture fails loudly instead of yielding an empty
// document.
VersionJson parsed(const ojson& doc) {
  auto v = parse_version_json(doc.dump());
  if (!v) throw std::runtime_error(v.error().chain_text());
  return std::move(*v);
}

// Its name, uuid and token reappear after --username, --uuid and --accessToken, and the launcher
// name and version feed the brand properties checked in the first test.
LaunchOptions player() {
  LaunchOptions o = default_launch_options();
  o.launcher_name = "ORVANE Client";
  o.launcher_version = "0.1.7";
  o.account = LaunchAccount{LaunchAccount::Authenticated{"Alex", "uuid-1", "token-1"}};
  return o;
}

// Defaults to the Linux record, so classpath entries are joined with ":"; a build error becomes an
// exception carrying its text.
std::vector<std::string> args_of(const VersionJson& v, LaunchOptions o, const Platform& p = linux_platform()) {
  auto cmd = build_launch_command(kRoot, v, std::move(o), p);
  if (!cmd) throw std::runtime_error(cmd.error().text());
  return cmd->arguments;
}

std::string after(const std::vector<std::string>& args, std::string_view flag) {
  auto it = std::find(args.begin(), args.end(), flag);
  return it == args.end() || it + 1 == args.end() ? std::string("<none>") : *(it + 1);
}

TEST(LaunchCommand, ModernVanillaVersion) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  auto v = parse_version_json(
      fixtures::read_bytes(corpus / "mojang-version" / "modern-1.20.1-2024-08-15-uses-asset-index-5.json"));
  ASSERT_TRUE(v);
  auto cmd = build_launch_command(kRoot, *v, player(), linux_platform());
  ASSERT_TRUE(cmd) << cmd.error().text();
  const auto& a = cmd->arguments;
  // The default options leave the program as the bare name "java".
  EXPECT_EQ(cmd->java, fs::path("java"));
  // With no game folder in the options, the working folder is the version's own folder;
  // DefaultsAndMissingFields shows a set game_directory taking its place.
  EXPECT_EQ(cmd->working_directory, kRoot / "versions/1.20.1");
  EXPECT_TRUE(cmd->environment.empty());

  // JVM part: only the entries for this system, filled.
  EXPECT_EQ(a[0], "-Djava.library.path=/games/mc/versions/1.20.1/natives");
  EXPECT_EQ(std::count(a.begin(), a.end(), "-XstartOnFirstThread"), 0);
  EXPECT_EQ(std::count(a.begin(), a.end(), "-Xss1M"), 0);  // arch x86 never applies
  EXPECT_NE(std::find(a.begin(), a.end(), "-Dminecraft.launcher.brand=ORVANE Client"), a.end());
  EXPECT_NE(std::find(a.begin(), a.end(), "-Dminecraft.launcher.version=0.1.7"), a.end());
  // The classpath keeps library order, joins with ":" and ends with the client jar under
  // versions/<id>/<id>.jar.
  const std::string cp = after(a, "-cp");
  EXPECT_TRUE(cp.starts_with("/games/mc/libraries/com/github/oshi/oshi-core/6.2.2/oshi-core-6.2.2.jar:")) << cp;
  EXPECT_TRUE(cp.ends_with(":/games/mc/versions/1.20.1/1.20.1.jar")) << cp;
  EXPECT_EQ(cp.find("java-objc-bridge"), std::string::npos);  // osx only
  EXPECT_EQ(cp.find("natives-windows"), std::string::npos);
  // Natives jars are filtered by the platform record: the Linux one stays, the Windows one is
  // gone.
  EXPECT_NE(cp.find("lwjgl-3.3.1-natives-linux.jar"), std::string::npos);

  // Main class, then the game part.
  auto main = std::find(a.begin(), a.end(), "net.minecraft.client.main.Main");
  ASSERT_NE(main, a.end());
  // The classpath value is the last JVM argument, placed directly before the main class.
  EXPECT_EQ(*(main - 1), cp);
  EXPECT_EQ(after(a, "--username"), "Alex");
  EXPECT_EQ(after(a, "--uuid"), "uuid-1");
  EXPECT_EQ(after(a, "--accessToken"), "token-1");
  EXPECT_EQ(after(a, "--userType"), "msa");
  EXPECT_EQ(after(a, "--versionType"), "release");
  EXPECT_EQ(after(a, "--assetIndex"), "5");
  EXPECT_EQ(after(a, "--assetsDir"), "/games/mc/assets");
  EXPECT_EQ(std::count(a.begin(), a.end(), "--width"), 0);
  // The game part ends with the version type because no resolution was given, which also leaves
  // out --width.
  EXPECT_EQ(a.back(), "release");

  // With a resolution the ruled entry gives the size and nothing more is appended.
  LaunchOptions sized = player();
  sized.resolution = LaunchOptions::Resolution{1280, 720};
  auto s = args_of(*v, sized);
  EXPECT_EQ(after(s, "--width"), "1280");
  EXPECT_EQ(after(s, "--height"), "720");
  EXPECT_EQ(std::count(s.begin(), s.end(), "--width"), 1);
  // The 720 at the end shows the size came from the document's own ruled entry rather than a
  // second appended pair.
  EXPECT_EQ(s.back(), "720");
}

// A legacy document with only minecraftArguments gets exactly three JVM arguments (library path,
// -cp, classpath) before the main class at index 3; its argument string has no size flags, so the
// resolution is appended as the last four entries.
TEST(LaunchCommand, LegacyVersionGetsTheFallbackJvmArguments) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  auto v = parse_version_json(fixtures::read_bytes(corpus / "mojang-version" / "legacy-1.12.2-minecraftArguments.json"));
  ASSERT_TRUE(v);
  LaunchOptions o = player();
  o.resolution = LaunchOptions::Resolution{800, 600};
  auto a = args_of(*v, o);
  ASSERT_GE(a.size(), 4u);
  EXPECT_EQ(a[0], "-Djava.library.path=/games/mc/versions/1.12.2/natives");
  EXPECT_EQ(a[1], "-cp");
  EXPECT_EQ(a[3], "net.minecraft.client.main.Main");
  EXPECT_EQ(after(a, "--username"), "Alex");
  EXPECT_EQ(after(a, "--userType"), "msa");
  const std::vector<std::string> tail(a.end() - 4, a.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"--width", "800", "--height", "600"}));
}

// The string is split at each single space, so leading, doubled and trailing spaces yield empty
// arguments: " a  ${auth_player_name} " gives "", "a", "", "Alex", "". An empty string still
// yields one empty argument.
TEST(LaunchCommand, MinecraftArgumentsSplitAtEverySpace) {
  VersionJson v = parsed(ojson{{"id", "old"}, {"mainClass", "M"}, {"minecraftArguments", " a  ${auth_player_name} "}});
  auto a = args_of(v, player());
  const std::vector<std::string> game(std::find(a.begin(), a.end(), "M") + 1, a.end());
  EXPECT_EQ(game, (std::vector<std::string>{"", "a", "", "Alex", ""}));
  v.minecraft_arguments = "";
  a = args_of(v, player());
  EXPECT_EQ(a.back(), "");
}

// The document has "--width" but only "--height=5", which does not count as the bare flag, so only
// "--height 480" is appended and the width 640 is dropped. After the size come --demo, the server
// and port, then the two disable flags in that fixed order.
TEST(LaunchCommand, SizeFlagsAreAddedOnlyWhenMissing) {
  VersionJson v = parsed(ojson{{"id", "v"},
                               {"mainClass", "M"},
                               {"arguments", {{"game", {"--width", "10", "--height=5"}}, {"jvm", {"-Xmx1G"}}}}});
  LaunchOptions o = player();
  o.resolution = LaunchOptions::Resolution{640, 480};
  o.demo = true;
  o.server = LaunchOptions::Server{"mc.example.org", 25565};
  o.disable_multiplayer = true;
  o.disable_chat = true;
  auto a = args_of(v, o);
  EXPECT_EQ(a, (std::vector<std::string>{"-Xmx1G", "M", "--width", "10", "--height=5", "--height", "480", "--demo",
                                         "--server", "mc.example.org", "--port", "25565", "--disableMultiplayer",
                                         "--disableChat"}));
  o = player();
  // A server without a port adds only "--server host", with no --port pair after it.
  o.server = LaunchOptions::Server{"host", std::nullopt};
  a = args_of(v, o);
  EXPECT_EQ(a.back(), "host");
}

// Shows how libraries become classpath entries: artifact paths are used as given, a name without
// downloads maps to group/artifact/version/artifact-version.jar, and "a//./a.jar" and the repeated
// b:b:1 collapse into earlier entries. A natives-only record adds nothing, a record with natives
// and an artifact keeps the artifact, and the Windows-only rule drops w:win on Linux.
TEST(LaunchCommand, Classpath) {
  auto artifact = [](std::string path) {
    return ojson{{"artifact", {{"path", path}, {"url", "https://x"}, {"sha1", "0"}, {"size", 1}}}};
  };
  VersionJson v = parsed(ojson{
      {"id", "fabric"},
      {"mainClass", "M"},
      {"jar", "1.20.1"},
      {"libraries",
       {
           {{"name", "a:a:1"}, {"downloads", artifact("a/a.jar")}},
           {{"name", "b:b:1"}},
           {{"name", "a:again:1"}, {"downloads", artifact("a//./a.jar")}},
           {{"name", "b:b:1"}, {"url", "https://maven.fabricmc.net/"}},
           {{"name", "n:both:1"}, {"natives", {{"linux", "natives-linux"}}}, {"downloads", artifact("n/both.jar")}},
           {{"name", "n:only:1"}, {"natives", ojson::object()}},
           {{"name", "w:win:1"},
            {"rules", {{{"action", "allow"}, {"os", {{"name", "windows"}}}}}},
            {"downloads", artifact("w/win.jar")}},
       }},
  });
  auto cmd = build_launch_command(kRoot, v, player(), linux_platform());
  ASSERT_TRUE(cmd) << cmd.error().text();
  EXPECT_EQ(after(cmd->arguments, "-cp"),
            "/games/mc/libraries/a/a.jar:/games/mc/libraries/b/b/1/b-1.jar:/games/mc/libraries/n/both.jar:"
            "/games/mc/versions/1.20.1/1.20.1.jar");

  // The Windows record joins with ";" and keeps its own libraries.
  auto win = build_launch_command(kRoot, v, player(), windows_platform());
  ASSERT_TRUE(win);
  EXPECT_NE(after(win->arguments, "-cp").find(";/games/mc/libraries/w/win.jar;"), std::string::npos);

  // With this main class the client jar is left off the classpath.
  v.main_class = "cpw.mods.bootstraplauncher.BootstrapLauncher";
  EXPECT_EQ(after(args_of(v, player()), "-cp").find("1.20.1.jar"), std::string::npos);

  // A name with only two colon-separated parts cannot be mapped to a path, so the whole build
  // fails instead of skipping the library.
  Library two_pieces;
  two_pieces.name = "two:pieces";
  v.libraries.push_back(two_pieces);
  auto bad = build_launch_command(kRoot, v, player(), linux_platform());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid maven coordinate: two:pieces");
}

// Each case gives an id, jar or library path that is absolute, climbs with "..", or holds the
// platform's classpath separator; the build must fail with an UnsafePath error whose base is
// versions or libraries under the root and whose path is the text as given. The maven case is
// refused after mapping "a:..:1" to "a/../1/..-1.jar".
TEST(LaunchCommand, PathsFromTheDocumentStayInTheirFolders) {
  auto library = [](std::string path) {
    return ojson{{"name", "l:l:1"},
                 {"downloads", {{"artifact", {{"path", path}, {"url", "https://x"}, {"sha1", "0"}, {"size", 1}}}}}};
  };
  struct Case {
    const char* name;
    ojson doc;
    const char* base;  // below the root
    const char* path;
  };
  const std::vector<Case> cases = {
      {"absolute id", {{"id", "/etc"}}, "versions", "/etc"},
      {"id with ..", {{"id", "../../x"}}, "versions", "../../x"},
      {"jar with ..", {{"id", "v"}, {"jar", "../../x"}}, "versions", "../../x"},
      {"jar with the separator", {{"id", "v"}, {"jar", "x:/tmp/evil"}}, "versions", "x:/tmp/evil"},
      {"library with ..", {{"id", "v"}, {"libraries", {library("../../x.jar")}}}, "libraries", "../../x.jar"},
      {"absolute library", {{"id", "v"}, {"libraries", {library("/tmp/evil.jar")}}}, "libraries", "/tmp/evil.jar"},
      {"library with the separator", {{"id", "v"}, {"libraries", {library("x.jar:/tmp/evil.jar")}}}, "libraries",
       "x.jar:/tmp/evil.jar"},
      {"maven name with ..", {{"id", "v"}, {"libraries", {{{"name", "a:..:1"}}}}}, "libraries", "a/../1/..-1.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ojson doc = c.doc;
    // Added so each case fails on its path rather than on the missing-mainClass check.
    doc["mainClass"] = "M";
    auto cmd = build_launch_command(kRoot, parsed(doc), player(), linux_platform());
    ASSERT_FALSE(cmd);
    const auto* unsafe = cmd.error().as<KestrunError::UnsafePath>();
    ASSERT_NE(unsafe, nullptr) << cmd.error().text();
    EXPECT_EQ(unsafe->base, kRoot / c.base);
    EXPECT_EQ(unsafe->path, fs::path(c.path));
  }
  // The Windows record's separator is ";": a ":" there is a drive, still refused.
  auto win = build_launch_command(kRoot, parsed(ojson{{"id", "v"}, {"mainClass", "M"}, {"libraries", {library("a;b.jar")}}}),
                                  player(), windows_platform());
  ASSERT_FALSE(win);
  EXPECT_EQ(win.error().kind(), ErrorKind::UnsafePath);
}

// Placeholders without a value in the options: the version type falls back to "release", the asset
// index name to the id "x", the token and session to "" for the default offline account, the user
// type stays "msa", and the resolution width is left unreplaced when no size is set.
TEST(LaunchCommand, DefaultsAndMissingFields) {
  VersionJson v = parsed(ojson{{"id", "x"},
                               {"mainClass", "M"},
                               {"arguments",
                                {{"game",
                                  {"${version_type}", "${assets_index_name}", "${auth_access_token}",
                                   "${auth_session}", "${user_type}", "${resolution_width}"}}}}});
  LaunchOptions offline = default_launch_options();
  offline.java_path = "/opt/jdk/bin/java";
  offline.game_directory = "/games/profile";
  auto cmd = build_launch_command(kRoot, v, offline, linux_platform());
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->java, fs::path("/opt/jdk/bin/java"));
  EXPECT_EQ(cmd->working_directory, fs::path("/games/profile"));
  // Skips the four entries before the game part: the three fallback JVM arguments and the main
  // class.
  const std::vector<std::string> game(cmd->arguments.begin() + 4, cmd->arguments.end());
  EXPECT_EQ(game, (std::vector<std::string>{"release", "x", "", "", "msa", "${resolution_width}"}));

  VersionJson no_main = parsed(ojson{{"id", "x"}});
  // The missing mainClass error names the document's id; an empty document is reported on its
  // missing id first.
  EXPECT_EQ(build_launch_command(kRoot, no_main, player()).error().text(), "missing field mainClass in x");
  EXPECT_EQ(build_launch_command(kRoot, VersionJson{}, player()).error().text(), "missing field id in version json");
}

// The command for an installed fixture really starts Java: a tiny main class prints its
// classpath and arguments.
TEST(LaunchCommand, StartsTheMachinesJava) {
  // std::system returns non-zero when either javac or java is not on PATH.
  if (std::system("command -v javac >/dev/null 2>&1 && command -v java >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no JDK on this machine";
  }
  TempDir tmp;
  const fs::path src = tmp / "src" / "kfix" / "Main.java";
  fixtures::write_bytes(src, R"(package kfix;
public class Main {
  public static void main(String[] args) {
    for (String e : System.getProperty("java.class.path").split(java.io.File.pathSeparator)) System.out.println("cp=" + e);
    System.out.println("natives=" + System.getProperty("java.library.path"));
    for (String a : args) System.out.println("arg=" + a);
  }
}
)");
  auto compiled = fixtures::run_capture({"javac", "-d", (tmp / "classes").string(), src.string()}, tmp.path());
  ASSERT_EQ(compiled.exit_code, 0) << "javac failed";

  const fs::path root = tmp / "mc";
  const std::string klass = fixtures::read_bytes(tmp / "classes" / "kfix" / "Main.class");
  // The compiled class is stored inside the client jar, so the run only succeeds if that jar is on
  // the built classpath.
  orvane::fakes::write_zip(root / "versions/1.0/1.0.jar",
                           {{"kfix/Main.class", klass, orvane::fakes::ZipMethod::stored, false}});
  orvane::fakes::write_zip(root / "libraries/org/x/one/1/one-1.jar", {{"one.txt", "1", orvane::fakes::ZipMethod::deflate, false}});
  orvane::fakes::write_zip(root / "libraries/net/fabricmc/two/2/two-2.jar", {{"two.txt", "2", orvane::fakes::ZipMethod::deflate, false}});
  // The second library has no downloads, so its path comes from the maven name; "with space"
  // checks that an argument reaches Java as one element rather than being split.
  fixtures::write_bytes(root / "versions/1.0/1.0.json", ojson{
      {"id", "1.0"},
      {"mainClass", "kfix.Main"},
      {"arguments",
       {{"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}},
        {"game", {"--username", "${auth_player_name}", "--gameDir", "${game_directory}", "with space"}}}},
      {"libraries",
       {{{"name", "org.x:one:1"},
         {"downloads", {{"artifact", {{"path", "org/x/one/1/one-1.jar"}, {"url", "https://x"}, {"sha1", "0"}, {"size", 1}}}}}},
        {{"name", "net.fabricmc:two:2"}}}},
  }.dump());
  fs::create_directories(root / "versions/1.0/natives");

  auto v = load_version_json(root, "1.0");
  ASSERT_TRUE(v) << v.error().text();
  auto cmd = build_launch_command(root, *v, player());
  ASSERT_TRUE(cmd) << cmd.error().text();
  std::vector<std::string> argv = {cmd->java.string()};
  argv.insert(argv.end(), cmd->arguments.begin(), cmd->arguments.end());
  // The run starts in versions/1.0, which is also what ${game_directory} was filled with, as the
  // expected --gameDir value shows.
  auto run = fixtures::run_capture(argv, cmd->working_directory);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  // The expected output lists libraries in document order, then the client jar, then the natives
  // folder and each game argument as received.
  const std::string expected = "cp=" + (root / "libraries/org/x/one/1/one-1.jar").string() + "\n" +
                               "cp=" + (root / "libraries/net/fabricmc/two/2/two-2.jar").string() + "\n" +
                               "cp=" + (root / "versions/1.0/1.0.jar").string() + "\n" +
                               "natives=" + (root / "versions/1.0/natives").string() + "\n" +
                               "arg=--username\narg=Alex\narg=--gameDir\narg=" + (root / "versions/1.0").string() +
                               "\narg=with space\n";
  EXPECT_EQ(run.out, expected);
}

}  // namespace
}  // namespace kestrun
