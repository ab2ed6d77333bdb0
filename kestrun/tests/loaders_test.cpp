/*
 * Checks loader selection and installation. The first half calls pure functions: parsing maven
 * metadata line by line, choosing a Forge, NeoForge, Fabric or Quilt loader version for a game
 * version, and forming version ids. The Loaders fixture then runs install_with_loader against a
 * FakeServer reached through a ScopedTransport, writing into a temporary folder and recording
 * progress events, with shell scripts given as the Java path playing the installer. The
 * ProgramLookup fixture checks how a program name is found on PATH and how installer exit codes
 * and signal deaths are reported.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <unistd.h>

#include "fakes/fixtures_install.hpp"
#include "kestrun/loaders.hpp"
#include "kestrun/version_loader.hpp"

namespace kestrun {
namespace {

namespace fs = std::filesystem;
using fixtures::EventLog;
using fixtures::ojson;
using fixtures::TempDir;
using orvane::fakes::FakeServer;
using orvane::fakes::ScopedTransport;

// ---- pure choices ---------------------------------------------------------------------------

TEST(MavenMetadata, ReadsTheThreeValues) {
  // Elements are matched within a line: "<version>split\n</version>" spans a newline and is not
  // taken, which is why only two versions come back.
  auto m = parse_maven_metadata(
      "<metadata><versioning><latest>2</latest><release>1</release><versions>\n"
      "<version>1.20.1-47.1.0</version><version>1.20.1-47.2.0</version>\n<version>split\n</version>"
      "</versions></versioning></metadata>");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->latest, "2");
  EXPECT_EQ(m->release, "1");
  EXPECT_EQ(m->versions, (std::vector<std::string>{"1.20.1-47.1.0", "1.20.1-47.2.0"}));

  // The version list is optional, while latest and release are required and each reports its own
  // missing-field error.
  auto no_versions = parse_maven_metadata("<latest>a</latest><release>b</release>");
  ASSERT_TRUE(no_versions);
  EXPECT_TRUE(no_versions->versions.empty());

  auto no_release = parse_maven_metadata("<latest>a</latest><version>1.20.1-1</version>");
  ASSERT_FALSE(no_release);
  EXPECT_EQ(no_release.error().text(), "missing field release in maven metadata");
  // The opening tag and the value sit on different lines here, so no latest element is found at
  // all.
  auto no_latest = parse_maven_metadata("<latest>\na</latest><release>b</release>");
  ASSERT_FALSE(no_latest);
  EXPECT_EQ(no_latest.error().text(), "missing field latest in maven metadata");
  // An unclosed element on one line does not hide a later complete one.
  auto later = parse_maven_metadata("<latest>x\n<latest>y</latest><release>r</release>");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->latest, "y");
}

// Each shape repeats 20000 times and must parse in under 500 ms, so any rescan that grows with the
// document would show up as a timeout. Only the one-per-line shape yields versions; the three
// shapes that open and close on different lines yield none.
TEST(MavenMetadata, LargeDocumentsOfAnyShapeAreReadInLinearTime) {
  struct Shape {
    const char* name;
    const char* each;  // "%" stands for the build number
    const char* tail;
    std::size_t found;
  };
  const std::vector<Shape> shapes = {
      {"one per line", "<version>1.20.1-%</version>\n", "", 20000},
      {"split over lines", "<version>\n1.20.1-%\n</version>\n", "", 0},
      {"closed only at the end", "<version>1.20.1-%\n", "</version>", 0},
      {"opened on one line", "<version>1.20.1-%", "\n</version>", 0},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::string xml = "<metadata><versioning><latest>x</latest><release>x</release><versions>\n";
    for (int i = 0; i < 20000; ++i) {
      std::string each = shape.each;
      // Puts the loop index where "%" stands, giving "1.20.1-0", "1.20.1-1" and so on.
      each.replace(each.find('%'), 1, std::to_string(i));
      xml += each;
    }
    xml += shape.tail;
    xml += "</versions></versioning></metadata>\n";
    const auto start = std::chrono::steady_clock::now();
    auto m = parse_maven_metadata(xml);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->versions.size(), shape.found);
    EXPECT_LT(took, std::chrono::milliseconds(500));
  }
  // The last unclosed element on a line before a closed one does not swallow it.
  auto mixed = parse_maven_metadata("<latest>a</latest><release>b</release><version>x<version>y</version>");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->versions, (std::vector<std::string>{"x<version>y"}));
}

TEST(ForgePick, TakesTheNewestBuildOfTheRealMetadata) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  auto m = parse_maven_metadata(fixtures::read_bytes(corpus / "forge-maven" / "forge-maven-metadata-2024-08-23.xml"));
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->latest, "1.21-51.0.33");
  EXPECT_GT(m->versions.size(), 1000u);
  // Only entries beginning with the game version and a dash are considered, and the highest build
  // among them is chosen.
  EXPECT_EQ(pick_forge_version(m->versions, "1.20.1").value(), "1.20.1-47.3.7");
  EXPECT_EQ(pick_forge_version(m->versions, "1.21").value(), "1.21-51.0.33");
  EXPECT_EQ(pick_forge_version(m->versions, "1.7.10").value().substr(0, 7), "1.7.10-");
}

// Builds compare number by number, not as text: 47.10.2 beats 47.9.30 and 47.2.0. "1.20.10-99.0.0"
// is not taken for "1.20.1" because the prefix must end at the dash.
TEST(ForgePick, DottedNumbersDecide) {
  const std::vector<std::string> versions = {"1.20.1-47.1.0", "1.20.10-99.0.0", "1.20.1-47.10.2",
                                             "1.20.1-47.9.30", "1.20.1-47.2.0"};
  EXPECT_EQ(pick_forge_version(versions, "1.20.1").value(), "1.20.1-47.10.2");
  auto none = pick_forge_version(versions, "1.19");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Forge loader version not found: latest for Minecraft 1.19");
}

TEST(NeoForgePick, PrefixOfTheMinecraftVersion) {
  const std::vector<std::string> versions = {"20.1.1", "21.0.3", "21.0.7-beta", "21.1.1", "21.1.9", "21.11.2",
                                             "26.1.0.4", "26.1.2.1"};
  struct Case {
    const char* minecraft;
    const char* picked;  // null: not found
  };
  const std::vector<Case> cases = {
      {"1.21", "21.0.7-beta"}, {"1.21.1", "21.1.9"}, {"1.21.11", "21.11.2"}, {"1.20.1", "20.1.1"},
      {"26.1", "26.1.0.4"},     {"26.1.2", "26.1.2.1"}, {"1.21.1.1", nullptr}, {"1.21-pre1", nullptr},
      {"25.4", nullptr},        {"24w14a", nullptr},   {"26", nullptr},       {"1.", nullptr},
      {"99999999999.1", nullptr},
  };
  for (const auto& c : cases) {
    auto r = pick_neoforge_version(versions, c.minecraft);
    if (c.picked == nullptr) {
      ASSERT_FALSE(r) << c.minecraft;
      EXPECT_EQ(r.error().text(), std::string("NeoForge loader version not found: latest for Minecraft ") + c.minecraft);
    } else {
      ASSERT_TRUE(r) << c.minecraft;
      EXPECT_EQ(*r, c.picked) << c.minecraft;
    }
  }
}

TEST(FabricAndQuiltPick, RealLists) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  auto fabric = parse_fabric_loader_versions(
      fixtures::read_bytes(corpus / "fabric-meta" / "v2-versions-loader-reindented.json"));
  ASSERT_TRUE(fabric);
  auto picked = pick_fabric_loader(*fabric);
  ASSERT_TRUE(picked);
  EXPECT_TRUE(picked->stable);
  auto quilt = parse_quilt_loader_versions(
      fixtures::read_bytes(corpus / "quilt-meta" / "v3-versions-loader-reindented.json"));
  ASSERT_TRUE(quilt);
  // The Quilt pick is simply the first entry of the parsed list.
  EXPECT_EQ(pick_quilt_loader(*quilt).value(), quilt->front());
}

TEST(FabricAndQuiltPick, Failures) {
  // The unstable entry has the higher build yet the stable 0.1.0 is chosen; once only the unstable
  // one is left, nothing qualifies.
  std::vector<FabricLoaderVersion> unstable = {{".", 2, "m", "0.2.0-beta", false}, {".", 1, "m", "0.1.0", true}};
  EXPECT_EQ(pick_fabric_loader(unstable).value().version, "0.1.0");
  unstable.pop_back();
  auto none = pick_fabric_loader(unstable);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Fabric loader version not found: latest stable");
  auto empty = pick_quilt_loader({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "Quilt loader version not found: latest");
}

// The "-forge-" marker goes in at the first dash only, so later dashes in the build stay; a
// version with no dash cannot be split and is refused.
TEST(ForgeVersionId, SplitsAtTheFirstDash) {
  EXPECT_EQ(forge_version_id("1.20.1-47.2.0").value(), "1.20.1-forge-47.2.0");
  EXPECT_EQ(forge_version_id("1.7.10-10.13.4.1614-1.7.10").value(), "1.7.10-forge-10.13.4.1614-1.7.10");
  auto bad = forge_version_id("47.2.0");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid version id: 47.2.0");
  EXPECT_EQ(profile_version_id(VersionJson{}).error().text(), "missing field id in loader profile");
}

// ---- installs through the fakes --------------------------------------------------------------

class Loaders : public ::testing::Test {
 protected:
  // The transport is built from the server, which works because fake_ is declared before
  // transport_ and members are initialised in declaration order.
  Loaders() : transport_(fake_.transport()) {}
  fs::path root() const { return tmp_.path() / "minecraft"; }

  // A stand-in for the Forge/NeoForge installer's Java: records its arguments and writes the
  // version document the installer would.
  fs::path fake_java(const std::string& id, int exit_code) {
    return fixtures::write_script(tmp_ / ("bin-" + id) / "java", R"(
printf '%s\n' "$@" > "$4/installer-args.txt"
mkdir -p "$4/versions/)" + id + R"("
cat > "$4/versions/)" + id + "/" + id + R"(.json" <<'JSON'
{"id": ")" + id + R"(", "inheritsFrom": "1.20.1", "mainClass": "cpw.mods.bootstraplauncher.BootstrapLauncher",
 "libraries": [{"name": "net.minecraftforge:fmlloader:1.20.1-47.3.7", "url": "https://maven.minecraftforge.net/"}]}
JSON
exit )" + std::to_string(exit_code));
  }

  FakeServer fake_;
  ScopedTransport transport_;
  TempDir tmp_;
  EventLog log_;
};

TEST_F(Loaders, PlainMinecraftAnswersTheRequestedVersion) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  fixtures::serve_vanilla(fake_, corpus, 4);
  // A request without a loader answers with the requested version id once the plain install loads.
  auto id = install_with_loader(root(), InstallRequest{"1.20.1", std::nullopt, std::nullopt}, log_.callback());
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(*id, "1.20.1");
  EXPECT_TRUE(load_version_json(root(), "1.20.1"));

  // An id absent from the served manifest fails before anything is written, so the root folder is
  // never created.
  auto unknown = install_with_loader(tmp_ / "other", InstallRequest{"0.0.0-none", std::nullopt, std::nullopt},
                                     ProgressCallback::none());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "invalid version id: 0.0.0-none");
  EXPECT_FALSE(fs::exists(tmp_ / "other"));

  // A document that carries another id is stored under it; the answer stays the requested one.
  fixtures::serve_vanilla(fake_, corpus, 2, [](ojson& v) { v["id"] = "1.20.1-renamed"; });
  const fs::path renamed = tmp_ / "renamed";
  auto other_id = install_with_loader(renamed, InstallRequest{"1.20.1", std::nullopt, std::nullopt},
                                      ProgressCallback::none());
  ASSERT_TRUE(other_id) << other_id.error().text();
  EXPECT_EQ(*other_id, "1.20.1");
  EXPECT_TRUE(fs::exists(renamed / "versions/1.20.1-renamed/1.20.1-renamed.json"));
  EXPECT_TRUE(fs::exists(renamed / "versions/1.20.1-renamed/1.20.1-renamed.jar"));
  EXPECT_FALSE(fs::exists(renamed / "versions/1.20.1"));
}

TEST_F(Loaders, FabricOnTopGivesItsDocumentAndAMergedLoad) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  auto vanilla = fixtures::serve_vanilla(fake_, corpus, 4);
  auto fabric = fixtures::serve_fabric(fake_, corpus, "1.20.1");
  InstallRequest request{"1.20.1", LoaderRequest{LoaderKind::Fabric, {LoaderVersionSelector::Stable{}}}, std::nullopt};
  auto id = install_with_loader(root(), request, log_.callback());
  ASSERT_TRUE(id) << id.error().text();
  // The Fabric answer has the form fabric-loader-<loader version>-<game version>, and the first
  // request made is for the version manifest.
  EXPECT_EQ(*id, "fabric-loader-" + fabric.loader_version + "-1.20.1");
  EXPECT_EQ(fake_.requests().front().path, "/mc/game/version_manifest_v2.json");

  auto merged = load_version_json(root(), *id);
  ASSERT_TRUE(merged) << merged.error().text();
  EXPECT_EQ(merged->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(merged->jar, "1.20.1");
  EXPECT_EQ(merged->asset_index->id, "5");
  // The merged load inherits main class from the profile and jar and asset index from the plain
  // version, with libraries from both lists.
  EXPECT_EQ(merged->libraries.size(), vanilla.version["libraries"].size() + fabric.profile["libraries"].size());
  for (const auto& path : fabric.library_paths) EXPECT_TRUE(fs::exists(root() / "libraries" / path)) << path;
  EXPECT_TRUE(fs::is_directory(root() / "versions" / *id / "natives"));

  // The loader version's run checks the vanilla files again: they are skipped.
  EXPECT_EQ(log_.count_of("skipped:client 1.20.1"), 1u);
  EXPECT_EQ(log_.count_of("started:library net.fabricmc:fabric-loader:" + fabric.loader_version), 1u);

  // Latest picks like Stable.
  request.loader->selector = {LoaderVersionSelector::Latest{}};
  // Latest chooses the same loader build as Stable here, so the same id comes back.
  EXPECT_EQ(install_with_loader(root(), request, ProgressCallback::none()).value(), *id);
}

TEST_F(Loaders, QuiltExactVersion) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  fixtures::serve_vanilla(fake_, corpus, 2);
  auto quilt = fixtures::serve_quilt(fake_, corpus, "1.20.1");
  InstallRequest request{"1.20.1",
                         LoaderRequest{LoaderKind::Quilt, {LoaderVersionSelector::Exact{quilt.loader_version}}},
                         std::nullopt};
  auto id = install_with_loader(root(), request, ProgressCallback::none());
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(*id, quilt.profile_id);
  EXPECT_EQ(fake_.count("GET", "/v3/versions/loader"), 0u);  // an exact version needs no list
  EXPECT_TRUE(fs::exists(root() / "libraries/org/quiltmc/quilt-loader" / quilt.loader_version));
}

// The only listed loader is unstable, so the Stable pick fails after the plain install already
// finished, and its client jar remains.
TEST_F(Loaders, LoaderNotFoundAfterThePlainInstall) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  fixtures::serve_vanilla(fake_, corpus, 2);
  fake_.serve_bytes("/v2/versions/loader", R"([{"separator": ".", "build": 1, "maven": "m", "version": "0.1", "stable": false}])");
  auto r = install_with_loader(root(), {"1.20.1", LoaderRequest{LoaderKind::Fabric, {}}, std::nullopt},
                               ProgressCallback::none());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Fabric loader version not found: latest stable");
  EXPECT_TRUE(fs::exists(root() / "versions/1.20.1/1.20.1.jar"));

  // A 502 answer on the loader list surfaces as a Network error rather than as a not-found.
  fake_.answer("GET", "/v2/versions/loader", orvane::fakes::Answer(502, "bad gateway", "text/plain"));
  auto down = install_with_loader(root(), {"1.20.1", LoaderRequest{LoaderKind::Fabric, {}}, std::nullopt},
                                  ProgressCallback::none());
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind(), ErrorKind::Network);
}

TEST_F(Loaders, ForgeInstallerThatFailsAndOneThatWorks) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  fixtures::serve_vanilla(fake_, corpus, 2);
  fake_.serve_bytes("/net/minecraftforge/forge/maven-metadata.xml",
                    fixtures::read_bytes(corpus / "forge-maven" / "forge-maven-metadata-2024-08-23.xml"),
                    "application/xml");
  const std::string installer_path = "/net/minecraftforge/forge/1.20.1-47.3.7/forge-1.20.1-47.3.7-installer.jar";
  const std::string installer = fixtures::plain_jar("forge-installer");
  fake_.serve_bytes(installer_path, installer);
  fake_.serve_bytes("/net/minecraftforge/fmlloader/1.20.1-47.3.7/fmlloader-1.20.1-47.3.7.jar", fixtures::plain_jar("fml"));
  const std::string id = "1.20.1-forge-47.3.7";

  // The script exits 1, so the installer run fails; the downloaded installer jar is still kept
  // under versions/.installers.
  InstallRequest request{"1.20.1", LoaderRequest{LoaderKind::Forge, {LoaderVersionSelector::Stable{}}},
                         fixtures::write_script(tmp_ / "bin-fail" / "java", "exit 1")};
  auto failed = install_with_loader(root(), request, ProgressCallback::none());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Forge installer failed with status Some(1)");
  const fs::path kept = root() / "versions/.installers/forge-1.20.1-47.3.7-installer.jar";
  EXPECT_EQ(fixtures::read_bytes(kept), installer);

  // An installer that succeeds but writes its version under another id: the load fails.
  request.java_path = fake_java("1.20.1-forge-elsewhere", 0);
  auto elsewhere = install_with_loader(root(), request, ProgressCallback::none());
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().kind(), ErrorKind::Io) << elsewhere.error().text();

  // The installer left from the failed run is used again, not downloaded.
  request.java_path = fake_java(id, 0);
  auto done = install_with_loader(root(), request, log_.callback());
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(*done, id);
  // Only one GET of the installer across all three runs shows the kept jar was reused.
  EXPECT_EQ(fake_.count("GET", installer_path), 1u);
  // The recorded arguments prove the kept installer path and the root were passed in that order.
  EXPECT_EQ(fixtures::read_bytes(root() / "installer-args.txt"),
            "-jar\n" + kept.string() + "\n--installClient\n" + root().string() + "\n");
  EXPECT_TRUE(fs::exists(root() / "libraries/net/minecraftforge/fmlloader/1.20.1-47.3.7/fmlloader-1.20.1-47.3.7.jar"));
  EXPECT_TRUE(fs::is_directory(root() / "versions" / id / "natives"));
}

TEST_F(Loaders, NeoForgeAndExactForgeWithoutDash) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  fixtures::serve_vanilla(fake_, corpus, 2);
  // For game version 1.20.1 the pick is the newest 20.1.x, 20.1.9 over 20.1.2, so neoforge-20.1.9
  // is installed.
  fake_.serve_bytes("/releases/net/neoforged/neoforge/maven-metadata.xml",
                    "<metadata><versioning><latest>21.1.9</latest><release>21.1.9</release><versions>"
                    "<version>20.1.2</version><version>20.1.9</version><version>21.1.9</version>"
                    "</versions></versioning></metadata>");
  fake_.serve_bytes("/releases/net/neoforged/neoforge/20.1.9/neoforge-20.1.9-installer.jar",
                    fixtures::plain_jar("neo-installer"));
  fake_.serve_bytes("/net/minecraftforge/fmlloader/1.20.1-47.3.7/fmlloader-1.20.1-47.3.7.jar", fixtures::plain_jar("fml"));
  auto neo = install_with_loader(
      root(), {"1.20.1", LoaderRequest{LoaderKind::NeoForge, {}}, fake_java("neoforge-20.1.9", 0)},
      ProgressCallback::none());
  ASSERT_TRUE(neo) << neo.error().text();
  EXPECT_EQ(*neo, "neoforge-20.1.9");
  EXPECT_TRUE(fs::exists(root() / "versions/.installers/neoforge-20.1.9-installer.jar"));

  // An exact Forge version without "-": the installer runs, the id cannot be formed.
  fake_.serve_bytes("/net/minecraftforge/forge/47.2.0/forge-47.2.0-installer.jar",
                    fixtures::plain_jar("old-installer"));
  // The exact version skips the list, so the installer is downloaded and run; only afterwards does
  // forming the id from "47.2.0" fail.
  auto no_dash = install_with_loader(
      root(), {"1.20.1", LoaderRequest{LoaderKind::Forge, {LoaderVersionSelector::Exact{"47.2.0"}}},
               fixtures::write_script(tmp_ / "bin-ok" / "java", "exit 0")},
      ProgressCallback::none());
  ASSERT_FALSE(no_dash);
  EXPECT_EQ(no_dash.error().text(), "invalid version id: 47.2.0");
  EXPECT_EQ(fake_.count("GET", "/net/minecraftforge/forge/47.2.0/forge-47.2.0-installer.jar"), 1u);

  // A remote version text that would leave the installers folder.
  auto unsafe = download_loader_installer(root(), "forge", "../../x", "https://maven.minecraftforge.net/x.jar");
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().kind(), ErrorKind::UnsafePath);
}

// Restores the working folder and PATH.
class ProgramLookup : public ::testing::Test {
 protected:
  // PATH may be unset, in which case an empty string is kept and restored, since the tests change
  // both the working folder and PATH for the whole process.
  ProgramLookup() : old_cwd_(fs::current_path()), old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {}
  ~ProgramLookup() override {
    fs::current_path(old_cwd_);
    ::setenv("PATH", old_path_.c_str(), 1);
  }
  fs::path old_cwd_;
  std::string old_path_;
  TempDir tmp_;
};

// PATH holds a relative entry, an empty entry and an absolute one; resolution takes the absolute
// folder's script even though the working folder holds rel/java, which would exit 3.
TEST_F(ProgramLookup, OnlyAbsoluteSearchFoldersCount) {
  fixtures::write_script(tmp_ / "rel" / "java", "exit 3");
  const fs::path good = fixtures::write_script(tmp_ / "abs" / "java", "exit 0");
  fs::current_path(tmp_.path());
  ::setenv("PATH", ("rel::" + (tmp_ / "abs").string()).c_str(), 1);
  EXPECT_EQ(resolve_program("java").value(), good);
  EXPECT_TRUE(run_loader_installer("java", "x.jar", tmp_.path(), LoaderKind::Forge));

  ::setenv("PATH", "rel", 1);
  auto none = run_loader_installer("java", "x.jar", tmp_.path(), LoaderKind::NeoForge);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), ErrorKind::Io);

  // A non-zero exit is reported with its code as Some(3), and a process killed by a signal has no
  // exit code and is reported as None.
  auto status = run_loader_installer(tmp_ / "rel" / "java", "x.jar", tmp_.path(), LoaderKind::NeoForge);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "NeoForge installer failed with status Some(3)");
  const fs::path killed = fixtures::write_script(tmp_ / "killed" / "java", "kill -9 $$");
  EXPECT_EQ(run_loader_installer(killed, "x.jar", tmp_.path(), LoaderKind::Forge).error().text(),
            "Forge installer failed with status None");
}

}  // namespace
}  // namespace kestrun
