// Official Java runtimes from a loopback Mojang, and the player's own Java.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "fakes/fixtures_install.hpp"
#include "fakes/java_runtime_fake.hpp"
#include "kestrun/downloads.hpp"
#include "launcher/java_runtime.hpp"
#include "launcher/java_test.hpp"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using kestrun::fixtures::TempDir;
using kestrun::fixtures::write_bytes;
using kestrun::fixtures::write_script;
using orvane::fakes::FakeServer;
using orvane::fakes::Fault;
using orvane::fakes::RuntimeFile;
using orvane::fakes::ScopedTransport;
using ojson = nlohmann::ordered_json;

// Returns permission bits only. The stat result is not checked, so a missing file reads as 0 from
// the zeroed struct.
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Temporary files of downloads below `dir`, in our naming or any ".part" one.
std::vector<std::string> temp_files(const fs::path& dir) {
  std::vector<std::string> out;
  // The entries are relative to dir, and only their file names are tested.
  for (const auto& f : kestrun::fixtures::files_below(dir)) {
    const std::string name = fs::path(f).filename().string();
    if (files::is_temp_name(name) || name.ends_with(".part")) out.push_back(f);
  }
  return out;
}

// The messages of an error chain, outermost first.
std::vector<std::string> chain(const Error& e) {
  std::vector<std::string> out;
  // Follows cause pointers until it reaches null.
  for (const Error* p = &e; p != nullptr; p = p->cause.get()) out.push_back(p->message);
  return out;
}

class JavaRuntime : public ::testing::Test {
 protected:
  // fake_ is declared before transport_, so the server exists when its transport is taken here.
  // The profile needs Java 8 on 1.12.2.
  JavaRuntime() : transport_(fake_.transport()) {
    kestrun::testing::reset_text_cache();
    paths_.minecraft_dir = tmp_ / "minecraft";
    profile_.id = "p";
    profile_.minecraft_version = "1.12.2";
    profile_.required_java_major = 8;
  }
  ~JavaRuntime() override { kestrun::testing::reset_text_cache(); }

  Result<fs::path> ensure() { return ensure_java_runtime(paths_, profile_, settings_); }
  // home is the platform folder that holds .version; files() is the component folder inside it
  // that holds the runtime.
  fs::path home() const { return paths_.minecraft_dir / "runtime/jre-legacy/linux"; }
  fs::path files() const { return home() / "jre-legacy"; }

  FakeServer fake_;
  ScopedTransport transport_;
  TempDir tmp_;
  LauncherPaths paths_;
  GameProfile profile_;
  LauncherSettings settings_;
};

TEST_F(JavaRuntime, InstallsARuntimeThatRunsAndKeepsItAfterwards) {
  auto served = orvane::fakes::serve_java_runtime(fake_, "jre-legacy", orvane::fakes::small_runtime_files());
  auto java = ensure();
  ASSERT_TRUE(java) << java.error().chain_text();
  EXPECT_EQ(*java, files() / "bin/java");
  // .version is written once the walk completes, and it holds the runtime's version name.
  EXPECT_EQ(kestrun::fixtures::read_bytes(home() / ".version"), "fake-jre-legacy");
  // Entries marked as executable get mode 0755, and all others get 0644.
  EXPECT_EQ(mode_of(files() / "bin/java"), 0755u);
  EXPECT_EQ(mode_of(files() / "lib/amd64/libjava.so"), 0755u);
  EXPECT_EQ(mode_of(files() / "lib/rt.jar"), 0644u);
  EXPECT_EQ(kestrun::fixtures::read_bytes(files() / "lib/security/cacerts"), "certs");
  EXPECT_TRUE(fs::is_directory(files() / "legal"));
  // symlink_status counts even a dangling link as existing, so nothing at all may be at
  // legal/LICENSE.
  EXPECT_FALSE(fs::exists(fs::symlink_status(files() / "legal/LICENSE")));
  EXPECT_TRUE(temp_files(paths_.minecraft_dir).empty());
  // The runtime is actually run only when a real JDK is present on the machine. Its version text
  // must then start with "openjdk version", since rfind with position 0 is a starts-with test.
  if (!orvane::fakes::machine_jdk_home().empty()) {
    auto version = probe_java_version(*java);
    ASSERT_TRUE(version) << version.error().chain_text();
    EXPECT_EQ(version->rfind("openjdk version", 0), 0u) << *version;
  }

  // Installed: nothing of the runtime is asked for the next time (the version document is
  // still looked up for the choice).
  fake_.clear_log();
  ASSERT_TRUE(ensure());
  // After a complete install, only the version manifest is requested; the runtime index, its
  // manifest and its files are not.
  for (const auto& r : fake_.requests()) EXPECT_EQ(r.path, "/mc/game/version_manifest_v2.json");

  // A lost executable bit comes back with an intact file on the next walk.
  fs::remove(home() / ".version");
  ::chmod((files() / "bin/java").c_str(), 0644);
  // Removing .version forces a new walk. The intact bin/java is kept by its checksum and only has
  // its mode restored, so it is never downloaded again.
  ASSERT_TRUE(ensure());
  EXPECT_EQ(mode_of(files() / "bin/java"), 0755u);
  EXPECT_EQ(fake_.count("GET", served.file_paths.at("bin/java")), 0u);
}

TEST_F(JavaRuntime, AWalkCutShortIsNotInstalledAndTheNextOneFetchesOnlyWhatIsMissing) {
  auto served = orvane::fakes::serve_java_runtime(fake_, "jre-legacy", orvane::fakes::small_runtime_files());
  // "release" is the last key: bin/java is long in place when the body breaks.
  fake_.fault("GET", served.file_paths.at("release"), Fault::closing_mid_body().only(1));
  auto cut = ensure();
  ASSERT_FALSE(cut);
  const auto messages = chain(cut.error());
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Nie udało się pobrać oficjalnego runtime jre-legacy");
  EXPECT_EQ(messages[1], "Nie udało się pobrać release");
  EXPECT_TRUE(fs::exists(files() / "bin/java"));
  // Without .version the runtime does not count as installed, even though bin/java is in place.
  EXPECT_FALSE(fs::exists(home() / ".version"));
  EXPECT_EQ(find_runtime_java("jre-legacy", paths_.minecraft_dir), std::nullopt);
  // The failed download leaves no temporary file behind.
  EXPECT_TRUE(temp_files(paths_.minecraft_dir).empty());

  fake_.clear_log();
  auto java = ensure();
  ASSERT_TRUE(java) << java.error().chain_text();
  // The second walk fetches only release; every other file already matched.
  for (const auto& [key, path] : served.file_paths) EXPECT_EQ(fake_.count("GET", path), key == "release" ? 1u : 0u) << key;
  EXPECT_EQ(kestrun::fixtures::read_bytes(home() / ".version"), "fake-jre-legacy");

  // An installed runtime that lost files is walked again: cut short, it no longer counts.
  fs::remove(files() / "bin/java");
  fs::remove(files() / "release");
  // A walk of an installed runtime that has lost files must drop its installed mark, because after
  // this cut walk find_runtime_java finds nothing even though bin/java has been restored.
  fake_.fault("GET", served.file_paths.at("release"), Fault::closing_mid_body().only(1));
  ASSERT_FALSE(ensure());
  EXPECT_TRUE(fs::exists(files() / "bin/java"));
  EXPECT_EQ(find_runtime_java("jre-legacy", paths_.minecraft_dir), std::nullopt);
}

TEST_F(JavaRuntime, AWalkKilledMidBodyLeavesNoTemporaryFileAfterTheNextOne) {
  const auto runtime_files = orvane::fakes::small_runtime_files();
  auto served = orvane::fakes::serve_java_runtime(fake_, "jre-legacy", runtime_files);
  const std::string stalled = "lib/amd64/libjava.so";
  // A 60 s stall on the first request for libjava.so holds the child process in the middle of that
  // body.
  fake_.fault("GET", served.file_paths.at(stalled), Fault::stalling(std::chrono::seconds(60)).only(1));

  // Another process walks the runtime and is killed while half of that file is written.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The forked child runs the install and leaves through _exit, so none of the parent's test
  // machinery runs in the child.
  if (child == 0) {
    (void)install_java_runtime(paths_.minecraft_dir, "jre-legacy");
    ::_exit(0);
  }
  const fs::path folder = files() / "lib/amd64";
  // True once any temporary file in lib/amd64 has bytes in it, meaning the stalled body has
  // started arriving.
  auto partly_written = [&] {
    std::error_code ec;
    for (const auto& f : temp_files(folder))
      if (fs::file_size(folder / f, ec) > 0) return true;
    return false;
  };
  bool killed_mid_body = false;
  // Polls up to 1000 times, 10 ms apart, for roughly 10 s in all.
  for (int i = 0; i < 1000 && !killed_mid_body; ++i) {
    killed_mid_body = partly_written();
    if (!killed_mid_body) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(killed_mid_body) << "the walk never reached the middle of " << stalled;
  // The final name never appeared, so the partial data exists only under a temporary name.
  ASSERT_FALSE(fs::exists(folder / "libjava.so"));

  fake_.clear_faults();
  // With the faults cleared, this walk must deal with the leftover temporary file: none may
  // remain, and every file must match its body.
  auto java = install_java_runtime(paths_.minecraft_dir, "jre-legacy");
  ASSERT_TRUE(java) << java.error().chain_text();
  EXPECT_EQ(temp_files(paths_.minecraft_dir / "runtime"), std::vector<std::string>{});
  for (const auto& f : runtime_files) {
    if (f.type == "file") {
      EXPECT_EQ(kestrun::fixtures::read_bytes(files() / f.key), f.body) << f.key;
    }
  }
}

TEST_F(JavaRuntime, UnsafeKeysAreRefusedBeforeAnythingOfTheEntryIsWritten) {
  // Each key is empty, absolute, drive-prefixed, dot-prefixed, or climbs out through "..". The
  // manifest must be rejected before that entry is fetched or anything of it is written.
  for (const std::string key : {"../x", "/x", "C:x", "./x", "a/../../x", "..\\x", ""}) {
    FakeServer fake;
    ScopedTransport transport(fake.transport());
    TempDir root;
    auto files = orvane::fakes::small_runtime_files();
    files.push_back({key, "file", "evil", false});
    auto served = orvane::fakes::serve_java_runtime(fake, "jre-legacy", files);
    auto r = install_java_runtime(root / "minecraft", "jre-legacy");
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, "Manifest Javy zawiera niebezpieczną ścieżkę: " + key);
    EXPECT_EQ(fake.count("GET", served.file_paths.at(key)), 0u) << key;
    // No file anywhere under root may hold the added entry's body.
    for (const auto& f : kestrun::fixtures::files_below(root.path()))
      EXPECT_EQ(kestrun::fixtures::read_bytes(root / f) == "evil", false) << key << " wrote " << f;
  }
}

// Each case edits the extra entry "zz" in the served manifest. It expects either success or the
// listed opening messages of the error chain.
TEST_F(JavaRuntime, FileEntryRules) {
  struct Case {
    const char* name;
    std::function<void(ojson&)> edit;  // of the entry "zz"
    std::vector<std::string> error;    // chain below the runtime sentence; empty: success
    // An optional fault applied to zz's download.
    std::optional<Fault> fault = std::nullopt;
  } cases[] = {
      {"no downloads", [](ojson& e) { e.erase("downloads"); }, {"Plik runtime nie ma oficjalnego źródła raw"}},
      {"only lzma", [](ojson& e) { e["downloads"].erase("raw"); }, {"Plik runtime nie ma oficjalnego źródła raw"}},
      {"raw not an object", [](ojson& e) { e["downloads"]["raw"] = 5; }, {"Plik runtime nie ma adresu pobierania"}},
      {"no url", [](ojson& e) { e["downloads"]["raw"].erase("url"); }, {"Plik runtime nie ma adresu pobierania"}},
      {"no sha1", [](ojson& e) { e["downloads"]["raw"].erase("sha1"); }, {"Plik runtime nie ma sumy SHA-1"}},
      {"negative size", [](ojson& e) { e["downloads"]["raw"]["size"] = -1; }, {"Plik runtime nie ma rozmiaru"}},
      {"size as text", [](ojson& e) { e["downloads"]["raw"]["size"] = "10"; }, {"Plik runtime nie ma rozmiaru"}},
      {"unknown type", [](ojson& e) { e["type"] = "socket"; }, {"Manifest Javy zawiera nieznany typ pliku: zz"}},
      {"no type", [](ojson& e) { e.erase("type"); }, {"Manifest Javy zawiera nieznany typ pliku: zz"}},
      {"upper-case sha1", [](ojson& e) {
         auto s = e["downloads"]["raw"]["sha1"].get<std::string>();
         // Upper-case hex in the manifest still matches, so the SHA-1 comparison ignores case.
         for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         e["downloads"]["raw"]["sha1"] = s;
       }, {}},
      {"other digest", [](ojson& e) { e["downloads"]["raw"]["sha1"] = std::string(40, '0'); },
       {"Nie udało się pobrać zz", "Suma kontrolna pliku Javy nie zgadza się z manifestem Mojang"}},
      {"stated length differs", [](ojson& e) { e["downloads"]["raw"]["size"] = 9; },
       {"Nie udało się pobrać zz", "Serwer Mojang podał nieprawidłowy rozmiar pliku Javy"}},
      {"one byte too long", [](ojson& e) { e["downloads"]["raw"]["size"] = 9; },
       {"Nie udało się pobrać zz", "Pobrany plik Javy jest większy niż w manifeście"}, Fault::chunked_body()},
      {"one byte short", [](ojson& e) { e["downloads"]["raw"]["size"] = 11; },
       {"Nie udało się pobrać zz", "Suma kontrolna pliku Javy nie zgadza się z manifestem Mojang"}, Fault::chunked_body()},
      {"refused", [](ojson&) {}, {"Nie udało się pobrać zz", "Serwer Mojang odrzucił pobieranie pliku Javy"},
       Fault::answering(404)},
      {"plain http", [](ojson& e) {
         e["downloads"]["raw"]["url"] = "http://piston-data.mojang.com/x";
       }, {"Nie udało się pobrać zz", "Serwer plików Mojang nie odpowiada"}},
  };
  for (const auto& c : cases) {
    FakeServer fake;
    // The same hosts over plain HTTP serve the file as well.
    FakeServer plain(orvane::fakes::Options{.extra_hosts = {}, .tls = false});
    plain.serve_bytes("/x", "0123456789");
    // The merged transport routes requests to both fakes, so any plain-HTTP request would be
    // answered and recorded.
    ScopedTransport transport(orvane::fakes::merge({plain.transport(), fake.transport()}));
    TempDir root;
    auto files = orvane::fakes::small_runtime_files();
    // zz's body is 10 bytes. With size 9 and a stated length the size check fails up front; with a
    // chunked body the tenth byte overruns size 9; and a size of 11 ends short and is caught by
    // the checksum.
    files.push_back({"zz", "file", "0123456789", false});
    auto served = orvane::fakes::serve_java_runtime(fake, "jre-legacy", files, "linux",
                                                    [&](ojson& m) { c.edit(m["files"]["zz"]); });
    if (c.fault) fake.fault("GET", served.file_paths.at("zz"), *c.fault);
    auto r = install_java_runtime(root / "minecraft", "jre-legacy");
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().chain_text();
      EXPECT_EQ(kestrun::fixtures::read_bytes(root / "minecraft/runtime/jre-legacy/linux/jre-legacy/zz"), "0123456789");
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    auto messages = chain(r.error());
    // Only the first c.error.size() messages are compared; deeper causes are ignored.
    messages.resize(std::min(messages.size(), c.error.size()));
    EXPECT_EQ(messages, c.error) << c.name << ": " << r.error().chain_text();
    // Each failure leaves no temporary file and no .version, and sends nothing to the plain
    // server.
    EXPECT_TRUE(temp_files(root.path()).empty()) << c.name;
    EXPECT_FALSE(fs::exists(root / "minecraft/runtime/jre-legacy/linux/.version")) << c.name;
    EXPECT_TRUE(plain.requests().empty()) << c.name;
  }
}

// These failures happen before any file is fetched, in the runtime index or in the file manifest.
// Each comes under the same outer sentence naming the component.
TEST_F(JavaRuntime, IndexAndManifestFailures) {
  struct Case {
    const char* name;
    std::function<void(FakeServer&)> setup;
    std::string error;
  } cases[] = {
      {"component not listed",
       [](FakeServer& f) { orvane::fakes::serve_java_runtime(f, "java-runtime-gamma", {}); },
       "Mojang nie udostępnia runtime jre-legacy dla linux"},
      {"only for another platform",
       [](FakeServer& f) { orvane::fakes::serve_java_runtime(f, "jre-legacy", {}, "windows-x64"); },
       "Mojang nie udostępnia runtime jre-legacy dla linux"},
      {"index refused",
       [](FakeServer& f) { f.answer("GET", std::string(kJavaRuntimeIndexPath), {500, "{}"}); },
       "Serwer Mojang odrzucił manifest Javy"},
      {"index not JSON",
       [](FakeServer& f) { f.answer("GET", std::string(kJavaRuntimeIndexPath), {200, "<html>"}); },
       "Manifest Javy Mojang jest nieprawidłowy"},
      {"no manifest address",
       [](FakeServer& f) {
         // The entry's manifest object has no url.
         f.answer("GET", std::string(kJavaRuntimeIndexPath), {200, R"({"linux":{"jre-legacy":[{"manifest":{}}]}})"});
       },
       "Manifest Javy nie zawiera adresu paczki"},
      {"manifest over http",
       [](FakeServer& f) {
         // A manifest address over http is refused.
         f.answer("GET", std::string(kJavaRuntimeIndexPath),
                  {200, R"({"linux":{"jre-legacy":[{"manifest":{"url":"http://piston-meta.mojang.com/m.json"}}]}})"});
       },
       "Serwer plików Javy Mojang nie odpowiada"},
      {"manifest refused",
       [](FakeServer& f) {
         auto s = orvane::fakes::serve_java_runtime(f, "jre-legacy", {});
         f.answer("GET", s.manifest_path, {404, "{}"});
       },
       "Serwer Mojang odrzucił manifest plików Javy"},
      {"manifest without files",
       [](FakeServer& f) {
         // files given as an array instead of an object counts as having no file list.
         orvane::fakes::serve_java_runtime(f, "jre-legacy", {}, "linux", [](ojson& m) { m["files"] = ojson::array(); });
       },
       "Manifest Javy nie zawiera listy plików"},
  };
  for (const auto& c : cases) {
    FakeServer fake;
    ScopedTransport transport(fake.transport());
    TempDir root;
    c.setup(fake);
    // Each case gets its own fake server and paths; only the profile and the settings come from
    // the fixture.
    GameProfile p = profile_;
    LauncherPaths paths;
    paths.minecraft_dir = root / "minecraft";
    auto r = ensure_java_runtime(paths, p, settings_);
    ASSERT_FALSE(r) << c.name;
    auto messages = chain(r.error());
    ASSERT_GE(messages.size(), 2u) << c.name;
    EXPECT_EQ(messages[0], "Nie udało się pobrać oficjalnego runtime jre-legacy") << c.name;
    EXPECT_EQ(messages[1], c.error) << c.name;
  }
}

TEST_F(JavaRuntime, AWalkWithoutAJavaProgramSaysSo) {
  // The runtime holds only a directory, so the walk completes and writes .version but finds no
  // java program.
  orvane::fakes::serve_java_runtime(fake_, "jre-legacy", {{"lib", "directory", "", false}});
  auto r = ensure();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Runtime jre-legacy nie zawiera pliku Java");
  EXPECT_TRUE(fs::exists(home() / ".version"));
}

TEST(JavaRuntimeChoice, FallbackByJavaMajor) {
  struct {
    std::uint8_t major;
    const char* mc;
    const char* component;
  } cases[] = {{8, "1.12.2", "jre-legacy"},          {0, "1.21", "jre-legacy"},
               {17, "1.18.2", "java-runtime-beta"},  {16, "1.17.1", "java-runtime-beta"},
               {17, "1.19", "java-runtime-gamma"},   {17, "1.20.1", "java-runtime-gamma"},
               {18, "1.18", "java-runtime-delta"},   {21, "1.21.11", "java-runtime-delta"}};
  // Without a version document the choice follows the Java major and the game version. For
  // example, 17 gives java-runtime-beta on 1.18.2 but java-runtime-gamma on 1.19, while 0 gives
  // jre-legacy.
  for (const auto& c : cases) EXPECT_EQ(fallback_runtime_component(c.major, c.mc), c.component) << int(c.major) << c.mc;
}

TEST(JavaRuntimeChoice, TheVersionDocumentNamesThePlainComponent) {
  struct {
    const char* component;
    const char* chosen;
  } cases[] = {{"java-runtime-alpha", "java-runtime-alpha"}, {"minecraft-java-exe", "minecraft-java-exe"},
               {"a/b", "jre-legacy"}, {"a\\\\b", "jre-legacy"}, {"a\\u0008b", "a\bb"}, {"..", "jre-legacy"}, {".", "jre-legacy"},
               {"", "jre-legacy"}};
  for (const auto& c : cases) {
    TempDir root;
    write_bytes(root / "versions/1.12.2/1.12.2.json",
                std::string(R"({"minimumLauncherVersion":18,"javaVersion":{"component":")") + c.component +
                    R"(","majorVersion":17}})");
    GameProfile p;
    p.minecraft_version = "1.12.2";
    p.required_java_major = 8;
    EXPECT_EQ(choose_runtime_component(root.path(), p), c.chosen) << c.component;
  }
}

TEST(JavaRuntimeChoice, AVersionDocumentThatCannotBeReadLeavesItToTheJavaMajor) {
  FakeServer fake;  // answers 404 to the manifest
  ScopedTransport transport(fake.transport());
  // Clears cached text, so no earlier manifest can answer instead of the 404.
  kestrun::testing::reset_text_cache();
  // A truncated, empty or missing local document leaves the choice to Java 17 on 1.20.1, which is
  // java-runtime-gamma.
  for (const char* stored : std::initializer_list<const char*>{"{\"javaVersion\":{\"component\":\"x\"", "", nullptr}) {
    TempDir root;
    if (stored != nullptr) write_bytes(root / "versions/1.20.1/1.20.1.json", stored);
    GameProfile p;
    p.minecraft_version = "1.20.1";
    p.required_java_major = 17;
    EXPECT_EQ(choose_runtime_component(root.path(), p), "java-runtime-gamma");
  }
}

TEST(JavaRuntimeLookup, OnlyACompleteRuntimeWithAJavaProgramCounts) {
  TempDir root;
  const fs::path home = root / "runtime/jre-legacy/linux";
  // A runtime counts only with .version present and a java program. javaw.exe alone does not count
  // and java.exe does, but a plain java is preferred once it exists.
  write_script(home / "jre-legacy/bin/javaw.exe", "exit 0");
  write_bytes(home / ".version", "8");
  EXPECT_EQ(find_runtime_java("jre-legacy", root.path()), std::nullopt);
  write_script(home / "jre-legacy/bin/java.exe", "exit 0");
  EXPECT_EQ(find_runtime_java("jre-legacy", root.path()), home / "jre-legacy/bin/java.exe");
  EXPECT_EQ(prefer_javaw(home / "jre-legacy/bin/java.exe"), home / "jre-legacy/bin/javaw.exe");
  write_script(home / "jre-legacy/bin/java", "exit 0");
  EXPECT_EQ(find_runtime_java("jre-legacy", root.path()), home / "jre-legacy/bin/java");
  fs::remove(home / ".version");
  EXPECT_EQ(find_runtime_java("jre-legacy", root.path()), std::nullopt);
}

TEST(JavaRuntimePlayer, ChosenJavaPerMajor) {
  TempDir dir;
  write_script(dir / "a/JAVA.EXE", "exit 0");
  write_script(dir / "a/javaw.exe", "exit 0");
  write_script(dir / "b/java", "exit 0");
  write_script(dir / "c/java8.exe", "exit 0");
  struct {
    std::optional<std::string> path;  // for Java 21
    std::string answer;
    bool ok;
  } cases[] = {
      {std::nullopt, "Wskaż plik java dla Javy 21", false},
      {" \t ", "Wskaż plik java dla Javy 21", false},
      {(dir / "missing/java").string(), "Nie znaleziono pliku Javy: " + (dir / "missing/java").string(), false},
      {(dir / "c/java8.exe").string(), "Wskaż plik java", false},
      {(dir / "a/JAVA.EXE").string(), (dir / "a/javaw.exe").string(), true},
      {(dir / "b/java").string(), (dir / "b/java").string(), true},
  };
  // With managed_java off, Java 21 uses custom_java_paths[21], and the entry for 17 is never
  // taken. A blank or absent path asks for one, and a missing file names its path. A file named
  // otherwise than java is refused, while JAVA.EXE matches regardless of case and turns into its
  // javaw.exe sibling.
  for (const auto& c : cases) {
    LauncherSettings settings;
    settings.managed_java = false;
    settings.custom_java_paths[17] = (dir / "b/java").string();
    if (c.path) settings.custom_java_paths[21] = *c.path;
    GameProfile p;
    p.required_java_major = 21;
    LauncherPaths paths;
    paths.minecraft_dir = dir / "minecraft";
    auto r = ensure_java_runtime(paths, p, settings);
    if (c.ok) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->string(), c.answer);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.answer);
    }
  }
}

}  // namespace
}  // namespace orvane::launcher
