/*
 * Drives the installer against a fake HTTP server and temporary directories: first a whole vanilla
 * version from a corpus, then hand-built version documents for task lists, repositories, path
 * safety and asset order, then unpack_native_jar applied directly to zip files. The Installer
 * fixture points the download transport at fake_ for the whole test, so every request lands there,
 * and log_ records progress as "kind:label" lines that the tests compare. The Natives fixture
 * writes archives into a temporary directory and unpacks them into a natives folder nested under a
 * root, so anything written outside that folder shows up. The tests check results, the fields of
 * UnsafePath errors, the files left on disk and the fake's request log.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "fakes/fixtures_install.hpp"
#include "kestrun/installer.hpp"
#include "kestrun/loaders.hpp"
#include "kestrun/version_loader.hpp"

namespace kestrun {
namespace {

namespace fs = std::filesystem;
using fixtures::EventLog;
using fixtures::ojson;
using fixtures::sha1_of;
using fixtures::TempDir;
using orvane::fakes::FakeServer;
using orvane::fakes::ScopedTransport;
using orvane::fakes::ZipEntry;
using orvane::fakes::ZipMethod;

class Installer : public ::testing::Test {
 protected:
  // fake_ is declared before transport_, so it is already constructed when its transport is taken
  // here.
  Installer() : transport_(fake_.transport()) {}
  // The root is not created in advance, so tests can check whether the installer creates it or
  // leaves it absent.
  fs::path root() const { return tmp_.path() / "minecraft"; }

  FakeServer fake_;
  ScopedTransport transport_;
  TempDir tmp_;
  EventLog log_;
};

// Going through the JSON text gives each hand-built document the same parsing and defaults as a
// real file; a parse failure throws and aborts the test with the whole error chain.
VersionJson parsed(const ojson& doc) {
  auto v = parse_version_json(doc.dump());
  if (!v) throw std::runtime_error(v.error().chain_text());
  return std::move(*v);
}

// ---- a whole vanilla version through the fakes ------------------------------------------------

TEST_F(Installer, VanillaInstallFillsTheTreeAndASecondRunOnlySkips) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  // The returned version document and asset map serve as the expected values below.
  auto served = fixtures::serve_vanilla(fake_, corpus);
  ASSERT_TRUE(install_vanilla_version(root(), "1.20.1", log_.callback()));

  // The document, the client, the libraries that apply on Linux and nothing else.
  EXPECT_TRUE(fs::exists(root() / "versions/1.20.1/1.20.1.json"));
  // The client jar is checked by its SHA-1 against the digest in the served document.
  EXPECT_EQ(sha1_file(root() / "versions/1.20.1/1.20.1.jar").value(),
            served.version["downloads"]["client"]["sha1"].get<std::string>());
  std::size_t libraries = 0;
  for (const auto& lib : served.version["libraries"]) {
    const std::string path = lib["downloads"]["artifact"]["path"];
    // The expectation reads only the os name of the first rule, so it treats a library as
    // Linux-bound exactly when that rule names linux or there are no rules.
    const bool for_linux = !lib.contains("rules") || lib["rules"][0]["os"]["name"] == "linux";
    EXPECT_EQ(fs::exists(root() / "libraries" / path), for_linux) << path;
    // Adding the bool counts Linux libraries, so the check below also catches any extra file under
    // libraries.
    libraries += for_linux;
  }
  EXPECT_EQ(fixtures::files_below(root() / "libraries").size(), libraries);
  EXPECT_TRUE(fs::exists(root() / "assets/indexes/5.json"));
  for (const auto& [name, hash] : served.assets) {
    // Each object is stored under objects, in a folder named by the first two hex digits of its
    // hash, and the fake serves "asset " followed by the name as its contents.
    EXPECT_EQ(fixtures::read_bytes(root() / "assets/objects" / hash.substr(0, 2) / hash), "asset " + name);
  }
  // Natives of the natives-linux jars, without META-INF, every compression method decoded.
  const fs::path natives = root() / "versions/1.20.1/natives";
  std::vector<std::string> expected_natives = fixtures::native_file_names();
  std::sort(expected_natives.begin(), expected_natives.end());
  EXPECT_EQ(fixtures::files_below(natives), expected_natives);
  // The first bytes of each native file name the jar it came from, so this shows the natives-linux
  // jar supplied it.
  EXPECT_EQ(fixtures::read_bytes(natives / "linux/libzstd.so").substr(0, 38),
            "org.lwjgl:lwjgl:3.3.1:natives-linux:zs");

  // Events: the client, the libraries in order, the index twice, the objects by name.
  auto lines = log_.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "started:client 1.20.1");
  // Every download that started also finished.
  EXPECT_EQ(log_.count_of("started:"), log_.count_of("finished:"));
  // The index is fetched once and its second task is skipped, so the first run has exactly one
  // skip for it.
  EXPECT_EQ(log_.count_of("skipped:assets index 5"), 1u);
  EXPECT_EQ(log_.count_of("finished:asset "), served.assets.size());
  std::vector<std::string> asset_order;
  for (const auto& l : lines) {
    if (l.starts_with("finished:asset ")) asset_order.push_back(l.substr(15));
  }
  // Objects finish in name order.
  EXPECT_TRUE(std::is_sorted(asset_order.begin(), asset_order.end()));

  // Second run: nothing downloaded, only skips; the asset index twice.
  const std::size_t requests = fake_.requests().size();
  // Events are cleared so the counts below cover only the second run.
  log_.events.clear();
  ASSERT_TRUE(install_vanilla_version(root(), "1.20.1", log_.callback()));
  EXPECT_EQ(log_.count_of("started:"), 0u);
  EXPECT_EQ(log_.count_of("skipped:assets index 5"), 2u);
  // Every event of the second run is a skip.
  EXPECT_EQ(log_.count_of("skipped:"), log_.events.size());
  // Only the manifest and the version document were asked for again.
  EXPECT_EQ(fake_.requests().size(), requests + 2);
}

TEST_F(Installer, CorruptedLibraryIsDownloadedAgain) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  fixtures::serve_vanilla(fake_, corpus, 4);
  ASSERT_TRUE(install_vanilla_version(root(), "1.20.1", log_.callback()));
  const fs::path guava = root() / "libraries/com/google/guava/guava/31.1-jre/guava-31.1-jre.jar";
  const std::string good = fixtures::read_bytes(guava);
  // One library now fails its digest and another is missing, so the second run must download
  // exactly these two.
  fixtures::write_bytes(guava, "garbage");
  fs::remove(root() / "libraries/com/google/code/gson/gson/2.10/gson-2.10.jar");

  log_.events.clear();
  ASSERT_TRUE(install_vanilla_version(root(), "1.20.1", log_.callback()));
  // The corrupted copy is replaced by the served bytes, not kept.
  EXPECT_EQ(fixtures::read_bytes(guava), good);
  EXPECT_EQ(log_.count_of("started:"), 2u);
  EXPECT_EQ(log_.count_of("finished:com.google.guava:guava:31.1-jre"), 1u);
  EXPECT_EQ(log_.count_of("finished:com.google.code.gson:gson:2.10"), 1u);
}

TEST_F(Installer, TraversalInANativeJarFailsAndWritesNothingOutside) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  // Other forms of unsafe names are covered entry by entry below (Natives).
  for (const std::string evil : {"linux/../../evil.so"}) {
    // The safe entry comes first, so the failure must be on the traversal entry, after unpacking
    // has begun.
    std::string jar = orvane::fakes::make_zip({
        ZipEntry{"linux/ok.so", "fine", ZipMethod::deflate, false},
        ZipEntry{evil, "evil", ZipMethod::stored, false},
    });
    const std::string jar_sha1 = sha1_of(jar);
    // The served document is changed so the natives-linux artifact carries this jar's digest and
    // size; the download then passes its check and the jar reaches unpacking.
    fixtures::serve_vanilla(fake_, corpus, 2, [&](ojson& v) {
      for (auto& lib : v["libraries"]) {
        if (lib["name"] == "org.lwjgl:lwjgl:3.3.1:natives-linux") {
          auto& artifact = lib["downloads"]["artifact"];
          artifact["sha1"] = jar_sha1;
          artifact["size"] = jar.size();
          fixtures::serve_at(fake_, artifact["url"].get<std::string>(), jar);
        }
      }
    });
    // A fresh root keeps files from earlier installs from satisfying the checks.
    TempDir fresh;
    const fs::path r = fresh.path() / "mc";
    auto result = install_vanilla_version(r, "1.20.1", ProgressCallback::none());
    ASSERT_FALSE(result) << evil;
    const auto* unsafe = result.error().as<KestrunError::UnsafePath>();
    ASSERT_NE(unsafe, nullptr) << result.error().text();
    // The error names the entry as written in the archive and the natives folder as the base.
    EXPECT_EQ(unsafe->path, fs::path(evil));
    EXPECT_EQ(unsafe->base, r / "versions/1.20.1/natives");
    // Resolved from the natives folder, "linux/../../evil.so" would land at
    // versions/1.20.1/evil.so; the next two checks cover the levels above it.
    EXPECT_FALSE(fs::exists(r / "versions/1.20.1/evil.so"));
    EXPECT_FALSE(fs::exists(r / "versions/evil.so"));
    EXPECT_FALSE(fs::exists(fresh.path() / "evil.so"));
  }
}

// ---- task lists and paths --------------------------------------------------------------------

TEST_F(Installer, DocumentWithoutIdFailsBeforeAnyEvent) {
  VersionJson doc;
  doc.downloads["client"] = DownloadInfo{"00", 1, "https://piston-data.mojang.com/client.jar"};
  // The id is checked before any task runs, so the install emits no event and creates no
  // directory.
  auto r = install_version_files(doc, root(), log_.callback());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "missing field id in version json");
  EXPECT_TRUE(log_.events.empty());
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(Installer, DocumentWithoutClientOrAssetsInstallsTheRest) {
  // The document holds only an id, so there is no client jar, asset index or library, and
  // therefore nothing to download.
  VersionJson doc = parsed(ojson{{"id", "bare"}});
  ASSERT_TRUE(install_version_files(doc, root(), log_.callback()));
  EXPECT_TRUE(log_.events.empty());
  EXPECT_TRUE(fs::is_directory(root() / "versions/bare/natives"));  // made even without natives
}

TEST_F(Installer, NameOnlyLibrariesComeFromTheirRepository) {
  // "url" with and without trailing slashes gives one address; no url: Fabric's Maven.
  const std::string one = fixtures::plain_jar("one"), two = fixtures::plain_jar("two");
  // With a url, the library comes from that repository followed by the Maven layout path
  // group/artifact/version/artifact-version.jar.
  fake_.serve_bytes("/maven/a/b/c/1/c-1.jar", one);
  // With no url, the library comes from the default repository, requested at the path root plus
  // the layout path.
  fake_.serve_bytes("/a/b/d/2/d-2.jar", two);
  VersionJson doc = parsed(ojson{
      {"id", "lib-test"},
      {"libraries",
       {{{"name", "a.b:c:1"}, {"url", "https://maven.fabricmc.net/maven//"}},
        {{"name", "a.b:c:1"}, {"url", "https://maven.fabricmc.net/maven"}},
        {{"name", "a.b:d:2"}},
        {{"name", "only:natives:1"}, {"natives", {{"linux", "natives-linux"}}}},
        {{"name", "mac:only:1"}, {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}}}},
  });
  ASSERT_TRUE(install_version_files(doc, root(), log_.callback()));
  // The second a.b:c:1 maps to the same file, which is now present and has no digest, so it is
  // skipped unverified. The natives-only entry and the osx-only entry produce no event.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"started:library a.b:c:1", "finished:library a.b:c:1",
                                                    "skipped-unverified:library a.b:c:1", "started:library a.b:d:2",
                                                    "finished:library a.b:d:2"}));
  EXPECT_EQ(fixtures::read_bytes(root() / "libraries/a/b/c/1/c-1.jar"), one);
  EXPECT_EQ(fixtures::read_bytes(root() / "libraries/a/b/d/2/d-2.jar"), two);
  EXPECT_EQ(fake_.requests()[0].host, "maven.fabricmc.net");
  EXPECT_EQ(fake_.requests()[1].path, "/a/b/d/2/d-2.jar");

  // A present copy, even a broken one, stays.
  fixtures::write_bytes(root() / "libraries/a/b/d/2/d-2.jar", "broken");
  log_.events.clear();
  ASSERT_TRUE(install_version_files(doc, root(), log_.callback()));
  EXPECT_EQ(log_.count_of("started:"), 0u);
  EXPECT_EQ(fixtures::read_bytes(root() / "libraries/a/b/d/2/d-2.jar"), "broken");
}

TEST_F(Installer, BadCoordinateFailsBeforeAnyDownload) {
  VersionJson doc = parsed(ojson{
      {"id", "bad"},
      {"downloads", {{"client", {{"sha1", "00"}, {"size", 1}, {"url", "https://piston-data.mojang.com/c.jar"}}}}},
      {"libraries", {{{"name", "only:two"}}}},
  });
  auto r = install_version_files(doc, root(), log_.callback());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid maven coordinate: only:two");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(Installer, DocumentTextsThatLeaveTheirFolderAreRefused) {
  const ojson artifact = {{"path", "../../escape.jar"}, {"url", "https://libraries.minecraft.net/x.jar"},
                          {"sha1", "00"}, {"size", 1}};
  struct Case {
    const char* name;
    ojson doc;
    std::string path;
  };
  // Each case puts a path that leaves its folder into a different field. The asset index id gains
  // ".json" before the check, and the name "a:..:1" becomes the layout path "a/../1/..-1.jar".
  const std::vector<Case> cases = {
      {"artifact path", {{"id", "v"}, {"libraries", {{{"name", "a:b:1"}, {"downloads", {{"artifact", artifact}}}}}}},
       "../../escape.jar"},
      {"version id", {{"id", "../v"}}, "../v"},
      {"jar", {{"id", "v"}, {"jar", "/etc"}, {"downloads", {{"client", {{"sha1", "0"}, {"size", 1}, {"url", "https://x/c"}}}}}},
       "/etc"},
      {"asset index id",
       {{"id", "v"},
        {"assetIndex", {{"id", "../../i"}, {"sha1", "0"}, {"size", 1}, {"totalSize", 1}, {"url", "https://x/i"}}}},
       "../../i.json"},
      {"maven path", {{"id", "v"}, {"libraries", {{{"name", "a:..:1"}}}}}, "a/../1/..-1.jar"},
  };
  for (const auto& c : cases) {
    auto r = install_version_files(parsed(c.doc), root(), log_.callback());
    ASSERT_FALSE(r) << c.name;
    const auto* unsafe = r.error().as<KestrunError::UnsafePath>();
    ASSERT_NE(unsafe, nullptr) << c.name << ": " << r.error().text();
    EXPECT_EQ(unsafe->path, fs::path(c.path)) << c.name;
  }
  // Every path is checked before any request or event.
  EXPECT_TRUE(fake_.requests().empty());
  EXPECT_TRUE(log_.events.empty());
}

TEST_F(Installer, UnsafeAssetHashIsRefused) {
  // The index itself passes its digest check; only the object path built from this hash is
  // refused.
  const std::string index = R"({"objects": {"a": {"hash": "../../../evil", "size": 1}}})";
  fake_.serve_bytes("/i.json", index);
  VersionJson doc = parsed(ojson{
      {"id", "v"},
      {"assetIndex",
       {{"id", "i"}, {"sha1", sha1_of(index)}, {"size", 1}, {"totalSize", 1},
        {"url", "https://piston-meta.mojang.com/i.json"}}},
  });
  auto r = install_version_files(doc, root(), log_.callback());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::UnsafePath) << r.error().text();
}

TEST_F(Installer, AssetObjectsInNameOrderAndSharedHashesOnce) {
  const std::string hash_x = sha1_of("x");
  fake_.serve_bytes("/" + hash_x.substr(0, 2) + "/" + hash_x, "x");
  // Two names share one hash, and b is listed before a in the text, so only the install order can
  // put a first.
  const std::string index = R"({"objects": {"b": {"hash": ")" + hash_x + R"(", "size": 1}, "a": {"hash": ")" +
                            hash_x + R"(", "size": 1}}})";
  fake_.serve_bytes("/i.json", index);
  VersionJson doc = parsed(ojson{
      {"id", "v"},
      {"assetIndex",
       {{"id", "i"}, {"sha1", sha1_of(index)}, {"size", 1}, {"totalSize", 1},
        {"url", "https://piston-meta.mojang.com/i.json"}}},
  });
  ASSERT_TRUE(install_version_files(doc, root(), log_.callback()));
  // a downloads the shared object, and b finds it already present and is skipped.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"started:assets index i", "finished:assets index i",
                                                    "skipped:assets index i", "started:asset a", "finished:asset a",
                                                    "skipped:asset b"}));
  // Objects are fetched from the resources host, at /<first two hex digits>/<hash>.
  EXPECT_EQ(fake_.requests().back().host, "resources.download.minecraft.net");
}

TEST_F(Installer, TaskHelpers) {
  auto task = artifact_task("label", LibraryArtifact{"org/x/x.jar", "https://libraries.minecraft.net/x", "aa", 1},
                            "/r");
  ASSERT_TRUE(task);
  // The artifact's path is joined under root/libraries, and its sha1 becomes the download check.
  EXPECT_EQ(task->path, fs::path("/r/libraries/org/x/x.jar"));
  EXPECT_EQ(task->label, "label");
  EXPECT_EQ(task->check, (DownloadCheck{DownloadCheck::Sha1{"aa"}}));
  EXPECT_EQ(asset_index_path("/r", "5").value(), fs::path("/r/assets/indexes/5.json"));
  // A document with no asset index yields an empty task list, not an error.
  EXPECT_TRUE(asset_index_tasks(VersionJson{}, "/r").value().empty());
}

// ---- native libraries -----------------------------------------------------------------------

// Windows-shaped documents judged with the Windows record: classifier choice and unpacking.
TEST_F(Installer, NativeClassifiersOfTheWindowsRecord) {
  const std::string natives64 = fixtures::native_jar("win64");
  const std::string named = fixtures::native_jar("named");
  const std::string arm = fixtures::native_jar("arm");
  fake_.serve_bytes("/n64.jar", natives64);
  fake_.serve_bytes("/named.jar", named);
  fake_.serve_bytes("/arm.jar", arm);
  // Each artifact carries the true digest and size of its bytes, so every download passes its
  // check.
  auto art = [](std::string path, std::string url, const std::string& bytes) {
    return ojson{{"path", path}, {"url", "https://libraries.minecraft.net" + url}, {"sha1", sha1_of(bytes)},
                 {"size", bytes.size()}};
  };
  VersionJson doc = parsed(ojson{
      {"id", "win"},
      {"libraries",
       {
           {{"name", "org.lwjgl.lwjgl:lwjgl:2.9.4"},
            {"natives", {{"windows", "natives-windows-${arch}"}, {"linux", "natives-linux"}}},
            {"extract", {{"exclude", {"linux/libzstd"}}}},
            {"downloads", {{"classifiers", {{"natives-windows-64", art("n/w64.jar", "/n64.jar", natives64)}}}}}},
           {{"name", "org.lwjgl:lwjgl:3.3.1:natives-windows"},
            {"downloads", {{"artifact", art("n/named.jar", "/named.jar", named)}}}},
           {{"name", "org.lwjgl:lwjgl:3.3.1:natives-windows"},  // the same jar listed again
            {"downloads", {{"artifact", art("n/named.jar", "/named.jar", named)}}}},
           {{"name", "org.lwjgl:lwjgl:3.3.1:natives-windows-arm64"},
            {"downloads", {{"artifact", art("n/arm.jar", "/arm.jar", arm)}}}},
       }},
  });
  ASSERT_TRUE(install_version_files(doc, root(), log_.callback(), windows_platform()));
  EXPECT_TRUE(fs::exists(root() / "libraries/n/w64.jar"));
  EXPECT_TRUE(fs::exists(root() / "libraries/n/arm.jar"));  // downloaded, not unpacked
  const fs::path natives = root() / "versions/win/natives";
  // The named jar is unpacked after the classifier jar and replaces its files.
  EXPECT_EQ(fixtures::read_bytes(natives / "linux/libxz.so").substr(0, 9), "named:xz\n");
  // libzstd is excluded from the classifier jar, so this copy can only come from the named jar.
  EXPECT_EQ(fixtures::read_bytes(natives / "linux/libzstd.so").substr(0, 11), "named:zstd\n");
  // The arm64 jar is only downloaded; no file under natives may carry its marker.
  for (const auto& name : fixtures::native_file_names()) {
    EXPECT_EQ(fixtures::read_bytes(natives / name).find("arm:"), std::string::npos) << name;
  }

  // On Linux the "linux" entry selects natives-linux, which this document does not offer.
  log_.events.clear();
  TempDir other;
  // Under the Linux record the first library selects natives-linux, which it does not offer, so
  // its classifier jar is never downloaded and no native file is unpacked.
  ASSERT_TRUE(install_version_files(doc, other.path(), log_.callback(), linux_platform()));
  EXPECT_FALSE(fs::exists(other.path() / "libraries/n/w64.jar"));
  EXPECT_TRUE(fixtures::files_below(other.path() / "versions/win/natives").empty());
}

class Natives : public ::testing::Test {
 protected:
  fs::path jar(const std::vector<ZipEntry>& entries) {
    // Every call writes to the same in.jar, replacing the previous archive.
    fs::path p = tmp_ / "in.jar";
    orvane::fakes::write_zip(p, entries);
    return p;
  }
  // The folder sits several levels below root, so a test can check that nothing landed beside it.
  fs::path natives() const { return tmp_.path() / "root/versions/v/natives"; }
  TempDir tmp_;
};

TEST_F(Natives, EntriesLandInsideTheFolder) {
  std::vector<ZipEntry> entries = fixtures::native_entries("t");
  entries.push_back(ZipEntry{"lwjgl.dll", "dll", ZipMethod::deflate, false});
  entries.push_back(ZipEntry{"skip/me.txt", "no", ZipMethod::deflate, false});
  entries.push_back(ZipEntry{"sub/", "", ZipMethod::stored, false});
  entries.push_back(ZipEntry{"./dot/x.so", "dot", ZipMethod::stored, false});
  fs::create_directories(natives());
  // "skip/" excludes entries by prefix, so skip/me.txt is not written.
  const std::vector<std::string> exclude = {"skip/"};
  // Entries under META-INF are left out, "sub/" becomes an empty directory and "./dot/x.so" lands
  // at dot/x.so.
  auto r = unpack_native_jar(jar(entries), natives(), exclude);
  ASSERT_TRUE(r) << r.error().text();
  std::vector<std::string> expected = fixtures::native_file_names();
  expected.push_back("dot/x.so");
  expected.push_back("lwjgl.dll");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(fixtures::files_below(natives()), expected);
  EXPECT_TRUE(fs::is_directory(natives() / "sub"));
  for (const auto& e : fixtures::native_entries("t")) {
    if (!e.name.ends_with('/') && !e.name.starts_with("META-INF")) {
      EXPECT_EQ(fixtures::read_bytes(natives() / e.name), e.data) << e.name;
    }
  }
}

TEST_F(Natives, UnsafeEntryNamesFailBeforeAnythingOfThemIsWritten) {
  // These are five forms of escape: a parent step, a parent step inside a folder, an absolute
  // path, a drive letter and backslash separators.
  for (const std::string evil : {"../evil.dll", "sub/../x.dll", "/abs.dll", "C:/drive.dll", "sub\\..\\..\\x.dll"}) {
    fs::create_directories(natives());
    auto r = unpack_native_jar(jar({ZipEntry{"first.so", "1", ZipMethod::stored, false},
                                    ZipEntry{evil, "evil", ZipMethod::deflate, false}}),
                               natives(), {});
    ASSERT_FALSE(r) << evil;
    const auto* unsafe = r.error().as<KestrunError::UnsafePath>();
    ASSERT_NE(unsafe, nullptr) << evil << ": " << r.error().text();
    EXPECT_EQ(unsafe->path, fs::path(evil));
    EXPECT_EQ(unsafe->base, natives());
    // Only the entry before it was written; nothing beside the natives folder.
    EXPECT_EQ(fixtures::files_below(tmp_.path() / "root"), (std::vector<std::string>{"versions/v/natives/first.so"}));
    // The root is removed so each case starts from an empty tree.
    fs::remove_all(tmp_.path() / "root");
  }
}

TEST_F(Natives, ReplacedLibraryIsNeverTruncatedUnderAReader) {
  fs::create_directories(natives());
  const fs::path lib = natives() / "liblwjgl.so";
  fixtures::write_bytes(lib, "old mapped library");
  // The descriptor is opened before unpacking, so it shows whether the file was truncated in place
  // or replaced by a new one.
  int fd = ::open(lib.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(unpack_native_jar(jar({ZipEntry{"liblwjgl.so", "new", ZipMethod::deflate, false}}), natives(), {}));
  char buf[64] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  ::close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "old mapped library");
  EXPECT_EQ(fixtures::read_bytes(lib), "new");
  // The replacement goes through a separate file that leaves nothing behind under natives.
  EXPECT_EQ(fixtures::files_below(natives()), (std::vector<std::string>{"liblwjgl.so"}));  // no temporary left
}

TEST_F(Natives, SymbolicLinksAreNeverWrittenThrough) {
  const fs::path outside = tmp_ / "outside";
  struct Case {
    const char* link;   // below natives, pointing at `outside`
    std::string entry;  // the entry that would write through it
  };
  // The cases cover a file through a linked folder, a directory entry at the link itself and a
  // path through a nested link.
  const std::vector<Case> cases = {
      {"sub", "sub/libx.so"},
      {"sub", "sub/"},
      {"a/b", "a/b/c/libx.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    fs::create_directories(outside);
    fs::create_directories((natives() / c.link).parent_path());
    fs::create_directory_symlink(outside, natives() / c.link);
    auto r = unpack_native_jar(jar({ZipEntry{c.entry, "evil", ZipMethod::deflate, false}}), natives(), {});
    ASSERT_FALSE(r);
    const auto* unsafe = r.error().as<KestrunError::UnsafePath>();
    ASSERT_NE(unsafe, nullptr) << r.error().text();
    EXPECT_EQ(unsafe->path, fs::path(c.entry));
    // Nothing reached the folder the link points to.
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove_all(tmp_.path() / "root");
    fs::remove_all(outside);
  }

  // A link standing at a file's own name is replaced, not followed.
  fixtures::write_bytes(outside / "target.so", "outside");
  fs::create_directories(natives());
  fs::create_symlink(outside / "target.so", natives() / "libx.so");
  // The link at libx.so is replaced by a regular file, and the file it pointed to keeps its
  // contents.
  ASSERT_TRUE(unpack_native_jar(jar({ZipEntry{"libx.so", "inside", ZipMethod::deflate, false}}), natives(), {}));
  EXPECT_EQ(fixtures::read_bytes(outside / "target.so"), "outside");
  EXPECT_FALSE(fs::is_symlink(natives() / "libx.so"));
  EXPECT_EQ(fixtures::read_bytes(natives() / "libx.so"), "inside");
}

TEST_F(Natives, BrokenArchivesAndEntries) {
  fs::create_directories(natives());
  // A missing archive gives an Io error.
  auto missing = unpack_native_jar(tmp_ / "absent.jar", natives(), {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);

  fixtures::write_bytes(tmp_ / "not.jar", "this is not a zip archive");
  // A file that is not a zip archive gives a Zip error.
  auto not_zip = unpack_native_jar(tmp_ / "not.jar", natives(), {});
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().kind(), ErrorKind::Zip);

  // An entry whose data fail the check gives an Io error, and no partial file is left under its
  // name.
  auto bad_crc = unpack_native_jar(jar({ZipEntry{"bad.so", "content", ZipMethod::deflate, true}}), natives(), {});
  ASSERT_FALSE(bad_crc);
  EXPECT_EQ(bad_crc.error().kind(), ErrorKind::Io) << bad_crc.error().text();
  EXPECT_FALSE(fs::exists(natives() / "bad.so"));
}

// ---- writing documents ---------------------------------------------------------------------

TEST_F(Installer, WriteVersionJson) {
  VersionJson doc;
  auto none = write_version_json(root(), doc);
  ASSERT_FALSE(none);
  // Here the missing id is reported with the context "loader profile", not "version json" as in
  // install_version_files.
  EXPECT_EQ(none.error().text(), "missing field id in loader profile");

  doc.id = "fabric-loader-0.16.9-1.20.1";
  doc.inherits_from = "1.20.1";
  auto path = write_version_json(root(), doc);
  ASSERT_TRUE(path) << path.error().text();
  // The document is written to versions/<id>/<id>.json under the root.
  EXPECT_EQ(*path, root() / "versions/fabric-loader-0.16.9-1.20.1/fabric-loader-0.16.9-1.20.1.json");
  const std::string text = fixtures::read_bytes(*path);
  // The file holds exactly what serialize_version_json produces: indented by two spaces, with id
  // as the first key.
  EXPECT_EQ(text, serialize_version_json(doc).value());
  EXPECT_TRUE(text.starts_with("{\n  \"id\": \"fabric-loader-0.16.9-1.20.1\""));

  doc.id = "../outside";
  // An id that leaves the versions folder is refused before anything is created outside it.
  auto unsafe = write_version_json(root(), doc);
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().kind(), ErrorKind::UnsafePath);
  EXPECT_FALSE(fs::exists(root() / "outside"));
}

}  // namespace
}  // namespace kestrun
