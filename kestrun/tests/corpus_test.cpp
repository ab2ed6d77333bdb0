// Real documents from the shared corpus (skipped when it is not there).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kestrun/manifest.hpp"
#include "kestrun/rules.hpp"
#include "kestrun/version_json.hpp"

namespace kestrun {
namespace {

namespace fs = std::filesystem;

// Returns the corpus root only when the environment variable names an existing directory. An unset
// variable, or a path that is not a directory, gives nullopt, which `REQUIRE_CORPUS` turns into a
// skip rather than a failure.
std::optional<fs::path> corpus_dir() {
  const char* dir = std::getenv("ORVANE_CORPUS_DIR");
  if (dir == nullptr || !fs::is_directory(dir)) return std::nullopt;
  return fs::path(dir);
}

// Reads the whole file in binary mode so the parser sees the bytes unchanged. If the file cannot
// be opened, nothing is streamed and the result is an empty string, so the parse that follows is
// what reports the problem.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Declares `dir` as the corpus root inside the calling test, or skips the test. `GTEST_SKIP`
// returns from the test body, so the dereference on the last line runs only when the optional
// holds a path. Token pasting gives the helper variable a name derived from the argument.
#define REQUIRE_CORPUS(dir)                                                  \
  auto dir##_opt = corpus_dir();                                             \
  if (!dir##_opt) GTEST_SKIP() << "../shared/corpus is absent";             \
  const fs::path dir = *dir##_opt

// Read, write, read again: the same model, and writing it again gives the same bytes.
void expect_round_trip(const fs::path& file, const VersionJson& v) {
  // A fatal assertion here returns only from this helper, not from the calling test, so a caller's
  // loop goes on to the next file.
  auto written = serialize_version_json(v);
  ASSERT_TRUE(written) << file;
  auto again = parse_version_json(*written);
  ASSERT_TRUE(again) << file << ": " << again.error().message;
  EXPECT_EQ(*again, v) << file;
  // Serialising the reparsed model must give the same bytes again, so the writer's output is a
  // fixed point after one pass through the model.
  EXPECT_EQ(*serialize_version_json(*again), *written) << file;
  // The writer's layout is pinned down here: the output ends on the closing brace with nothing
  // after it, and it begins with `id` as the first key at two-space indent.
  EXPECT_EQ(written->back(), '}');
  EXPECT_EQ(written->rfind("{\n  \"id\": ", 0), 0u) << file;
}

TEST(Corpus, VersionDocumentsRoundTrip) {
  REQUIRE_CORPUS(dir);
  // The list mixes split and legacy argument styles, documents with and without optional fields,
  // an inheriting profile and an installer-written document. Each of these shapes must both parse
  // and round-trip.
  const std::vector<std::string> files = {
      "mojang-version/modern-1.21.11.json",
      "mojang-version/newest-26.2-default-user-jvm.json",
      "mojang-version/modern-1.20.1-2024-08-15-uses-asset-index-5.json",
      "mojang-version/legacy-1.12.2-minecraftArguments.json",
      "mojang-version/legacy-1.8.9-minecraftArguments.json",
      "mojang-version/old-1.7.10-raw-as-served-2019.json",
      "mojang-version/old-1.6.4-no-javaVersion-no-complianceLevel.json",
      "mojang-version/old-1.5.2-pre-1.6-assets-launchwrapper.json",
      "mojang-version/very-old-rd-132211-old_alpha.json",
      "fabric-meta/profile-fabric-loader-0.16.9-1.21.1-as-written-by-installer.json",
      "forge-version-json/1.17.1-forge-37.0.97.json",
  };
  for (const auto& name : files) {
    const fs::path file = dir / name;
    auto v = parse_version_json(read_file(file));
    // The assertion stops the test at the first file that fails to parse, naming it together with
    // the parser's message.
    ASSERT_TRUE(v) << name << ": " << v.error().message;
    expect_round_trip(file, *v);
  }
}

TEST(Corpus, ModernVersionContent) {
  REQUIRE_CORPUS(dir);
  auto v = parse_version_json(read_file(dir / "mojang-version/modern-1.21.11.json"));
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->id, "1.21.11");
  EXPECT_EQ(v->main_class, "net.minecraft.client.main.Main");
  ASSERT_TRUE(v->java_version);
  EXPECT_EQ(v->java_version->major_version, 21);
  EXPECT_TRUE(v->downloads.contains("client"));
  EXPECT_FALSE(v->arguments.game.empty());
  EXPECT_FALSE(v->arguments.jvm.empty());
  // A document with split game and jvm lists leaves the single legacy argument string unset.
  EXPECT_FALSE(v->minecraft_arguments);
  // The game list has a ruled entry guarded by has_custom_resolution.
  bool resolution_entry = false;
  for (const auto& a : v->arguments.game) {
    if (const auto* r = std::get_if<Ruled>(&a)) {
      FeatureFlags with;
      with.has_custom_resolution = true;
      // An entry counts only when its rules refuse it with no features and allow it once
      // `has_custom_resolution` is set. That shows the rule depends on that flag instead of always
      // passing or always failing.
      if (!rules_allow(r->rules, FeatureFlags{}) && rules_allow(r->rules, with)) resolution_entry = true;
    }
  }
  EXPECT_TRUE(resolution_entry);
}

TEST(Corpus, NewestVersionWithDefaultUserJvmAndVersionRange) {
  REQUIRE_CORPUS(dir);
  const std::string text = read_file(dir / "mojang-version/newest-26.2-default-user-jvm.json");
  // Both markers are first confirmed in the raw text, so their absence from the output later
  // proves the writer dropped them.
  ASSERT_NE(text.find("default-user-jvm"), std::string::npos);
  ASSERT_NE(text.find("versionRange"), std::string::npos);
  auto v = parse_version_json(text);
  ASSERT_TRUE(v) << v.error().message;
  auto written = serialize_version_json(*v);
  // The serialiser's result is dereferenced without a check; the round-trip test already covers
  // whether it succeeds.
  EXPECT_EQ(written->find("default-user-jvm"), std::string::npos);
  EXPECT_EQ(written->find("versionRange"), std::string::npos);
}

TEST(Corpus, LegacyVersionsUseMinecraftArguments) {
  REQUIRE_CORPUS(dir);
  for (const auto& name : {"mojang-version/legacy-1.12.2-minecraftArguments.json",
                           "mojang-version/very-old-rd-132211-old_alpha.json"}) {
    auto v = parse_version_json(read_file(dir / name));
    ASSERT_TRUE(v) << name;
    EXPECT_TRUE(v->minecraft_arguments) << name;
    EXPECT_TRUE(v->arguments.game.empty() && v->arguments.jvm.empty()) << name;
    const std::string out = *serialize_version_json(*v);
    // Even with both lists empty, the writer emits an `arguments` object holding empty `game` and
    // `jvm` arrays at fixed indentation. Legacy documents therefore gain that key on output.
    EXPECT_NE(out.find("\"arguments\": {\n    \"game\": [],\n    \"jvm\": []\n  }"), std::string::npos) << name;
  }
  auto old = parse_version_json(read_file(dir / "mojang-version/old-1.6.4-no-javaVersion-no-complianceLevel.json"));
  ASSERT_TRUE(old);
  // Optional fields that the document lacks stay unset rather than taking a default.
  EXPECT_FALSE(old->java_version);
  EXPECT_FALSE(old->compliance_level);
}

TEST(Corpus, NativesOfAnOldVersionByPlatform) {
  REQUIRE_CORPUS(dir);
  auto v = parse_version_json(read_file(dir / "mojang-version/legacy-1.12.2-minecraftArguments.json"));
  ASSERT_TRUE(v);
  int windows = 0, linux = 0;
  for (const auto& lib : v->libraries) {
    if (!lib.natives) continue;
    // A library counts for a platform only when its rules allow that platform with no features and
    // its natives map has an entry for it. Libraries without natives are never counted.
    if (rules_allow(lib.rules, FeatureFlags{}, windows_platform()) && lib.natives->contains("windows")) ++windows;
    if (rules_allow(lib.rules, FeatureFlags{}, linux_platform()) && lib.natives->contains("linux")) ++linux;
  }
  // lwjgl-platform 2.9.4, jinput-platform and text2speech; the osx-only libraries are left out.
  EXPECT_EQ(windows, 3);
  EXPECT_EQ(linux, 3);
}

TEST(Corpus, FloatMinimumLauncherVersionIsRefused) {
  REQUIRE_CORPUS(dir);
  auto v = parse_version_json(read_file(dir / "forge-version-json/1.7.10-Forge10.13.3.1400-1.7.10.json"));
  ASSERT_FALSE(v);
  // `rfind` at position 0 is a prefix test: the message must start with the exact type error and
  // line, while the column is left open.
  EXPECT_EQ(v.error().message.rfind("invalid type: floating point `14.0`, expected i32 at line 8 column ", 0), 0u)
      << v.error().message;
}

TEST(Corpus, FabricProfileInherits) {
  REQUIRE_CORPUS(dir);
  auto v = parse_version_json(
      read_file(dir / "fabric-meta/profile-fabric-loader-0.16.9-1.21.1-as-written-by-installer.json"));
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->inherits_from, "1.21.1");
  EXPECT_EQ(v->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  ASSERT_FALSE(v->libraries.empty());
  for (const auto& lib : v->libraries) {
    // In this inheriting profile, every library is listed without a downloads section.
    EXPECT_FALSE(lib.downloads) << lib.name;
  }
}

TEST(Corpus, Manifests) {
  REQUIRE_CORPUS(dir);
  for (const auto& name : {"mojang-manifest/version_manifest_v2-2023-12-18-raw.json",
                           "mojang-manifest/version_manifest_v2-2024-08-15-reindented.json",
                           "mojang-manifest/version_manifest_v2-2026-08-17-reindented.json",
                           "mojang-manifest/version_manifest-v1-2026-08-17-reindented.json"}) {
    const std::string text = read_file(dir / name);
    auto m = parse_version_manifest(text);
    ASSERT_TRUE(m) << name << ": " << m.error().message;
    // Every manifest, v1 or v2, must hold more than 700 versions under the general parser.
    EXPECT_GT(m->versions.size(), 700u) << name;
    // The manifest flavour is decided from the file name alone.
    const bool v2 = std::string_view(name).find("_v2") != std::string_view::npos;
    // The version-list parser is stricter than `parse_version_manifest`. It accepts the v2 files
    // with the same version count and a `release` key under `latest`, and rejects the v1 file.
    auto list = parse_version_list_manifest(text);
    if (v2) {
      ASSERT_TRUE(list) << name << ": " << list.error().message;
      EXPECT_EQ(list->versions.size(), m->versions.size());
      EXPECT_TRUE(list->latest.contains("release"));
    } else {
      // The first manifest has neither sha1 nor complianceLevel.
      ASSERT_FALSE(list) << name;
      // Again a prefix test, so the rejection must name the missing `sha1` field first.
      EXPECT_EQ(list.error().message.rfind("missing field `sha1`", 0), 0u) << list.error().message;
    }
  }
  auto m = parse_version_manifest(read_file(dir / "mojang-manifest/version_manifest_v2-2023-12-18-raw.json"));
  ASSERT_TRUE(m);
  // Exact figures for one manifest: 726 entries, with `23w51b` as the first.
  EXPECT_EQ(m->versions.size(), 726u);
  EXPECT_EQ(m->versions.front().id, "23w51b");
}

TEST(Corpus, AssetIndexes) {
  REQUIRE_CORPUS(dir);
  for (const auto& name : {"asset-index/1.12-sha1-1584b57c-raw.json", "asset-index/5-sha1-2dc7096b-raw.json",
                           "asset-index/legacy-virtual-sha1-770572e8.json"}) {
    auto idx = parse_asset_index_json(read_file(dir / name));
    ASSERT_TRUE(idx) << name << ": " << idx.error().message;
    EXPECT_GT(idx->objects.size(), 500u) << name;
    // Every object's hash must be 40 characters long, the length of a hex SHA-1 digest.
    for (const auto& [asset, obj] : idx->objects) ASSERT_EQ(obj.hash.size(), 40u) << asset;
  }
}

TEST(Corpus, LoaderLists) {
  REQUIRE_CORPUS(dir);
  auto fabric = parse_fabric_loader_versions(read_file(dir / "fabric-meta/v2-versions-loader-reindented.json"));
  ASSERT_TRUE(fabric) << fabric.error().message;
  EXPECT_GT(fabric->size(), 10u);
  bool any_stable = false;
  // The `|=` accumulates over all entries, so the expectation only needs one entry marked stable.
  for (const auto& e : *fabric) any_stable |= e.stable;
  EXPECT_TRUE(any_stable);
  // The second loader list is only required to parse and hold more than ten entries.
  auto quilt = parse_quilt_loader_versions(read_file(dir / "quilt-meta/v3-versions-loader-reindented.json"));
  ASSERT_TRUE(quilt) << quilt.error().message;
  EXPECT_GT(quilt->size(), 10u);
}

}  // namespace
}  // namespace kestrun
