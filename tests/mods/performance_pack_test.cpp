/*
 * Tests the performance-pack install for one profile. A small catalogue of Modrinth projects is
 * resolved against a fake Modrinth server, and each jar is downloaded and checked into mods or
 * mods-disabled, with a managed-mods manifest recording every row. The fixture serves one version
 * per project, except two for the sodium id, and the iris version requires the older sodium one.
 * Tests rerun the install after editing records, files, server answers or the Minecraft version,
 * then check the folders, report counters and requests made. pick_pack_file and the own-mods
 * digest setting are checked separately by table.
 */
#include "mods/performance_pack.hpp"

#include <gtest/gtest.h>

#include "core/json_strict.hpp"
#include "mods/verified_download.hpp"
#include "mods_fixture.hpp"

namespace orvane::mods {
namespace {

using fakes::Answer;
using fakes::ModrinthFake;
using fakes::ServedFile;
using nlohmann::json;
using namespace testing;

// A small catalogue: the required row, the 1.21.11 pair, a corpus-backed row and VulkanMod.
constexpr PackCatalogueEntry kRows[] = {
    {"fabric-api", "Fabric API", "P7dR8mSH", true},
    {"sodium", "Sodium", "AANobbMI", false},
    {"lithium", "Lithium", "gvQqBUqZ", false},
    {"iris", "Iris Shaders", "YL57xq9U", false},
    {"vulkanmod", "VulkanMod (tryb alternatywny)", "JYQhtZtO", false},
};

// Profile p1 on Fabric 1.21.10, with tmp standing in as the instances root. own starts from an
// empty digest setting, so its entries stay unavailable until own_mods_served fills them in.
class Pack : public ::testing::Test {
 protected:
  ModrinthFake fake;
  TempDir tmp;
  GameProfile profile;
  std::vector<OwnMod> own = own_mods("");

  void SetUp() override {
    profile.id = "p1";
    profile.loader = ProfileLoader::Fabric;
    profile.minecraft_version = "1.21.10";
    serve("P7dR8mSH", "fapi1", "fabric-api-0.1.jar");
    serve_list("AANobbMI", {{"sodnew", "sodium-new.jar"}, {"sodold", "sodium-old.jar"}});
    serve("gvQqBUqZ", "lith1", "lithium-1.jar");
    auto iris_jar = fake.cdn_file("YL57xq9U", "iris1", "iris-1.jar", fakes::small_jar("iris1"));
    // iris requires the exact version sodold. On 1.21.11 the install takes that pinned version; on
    // 1.21.10 the first test still gets sodium-new.
    json deps = json::array({{{"project_id", "AANobbMI"}, {"version_id", "sodold"}, {"dependency_type", "required"}}});
    fake.versions("YL57xq9U", json::array({ModrinthFake::version("iris1", "YL57xq9U", "1.8", "release", {iris_jar}, deps)}));
    serve("JYQhtZtO", "vk1", "vulkanmod-1.jar");
  }

  // Registers a jar whose bytes are small_jar(id) on the fake CDN. Returns a release version whose
  // id and version number are both id.
  json version_of(std::string_view project, std::string_view id, std::string filename) {
    auto f = fake.cdn_file(project, id, std::move(filename), fakes::small_jar(id));
    return ModrinthFake::version(id, project, id, "release", {f});
  }
  void serve(std::string_view project, std::string_view id, std::string filename) {
    fake.versions(project, json::array({version_of(project, id, std::move(filename))}));
  }
  // Keeps the listing order given, newest first here. Each version is also served by its id, for
  // lookups that name a version directly, such as the iris pin.
  void serve_list(std::string_view project, std::vector<std::pair<std::string, std::string>> versions) {
    json list = json::array();
    for (auto& [id, file] : versions) {
      list.push_back(version_of(project, id, file));
      fake.single(id, list.back());
    }
    fake.versions(project, list);
  }
  // The served file name is the part of download_url after its last '/'. Its digests and size are
  // copied into the record from the served bytes, so verification of the download passes.
  void own_mods_served() {
    for (auto& m : own) {
      std::string path = m.record.download_url.substr(m.record.download_url.rfind('/') + 1);
      ServedFile f = fake.community_file(path, fakes::small_jar(m.record.slug));
      m.record.sha1 = f.sha1();
      m.record.sha512 = f.sha512();
      m.record.size = f.bytes.size();
      m.available = true;
    }
  }

  // tmp is the instances root, so the profile's files land under tmp/p1.
  Result<PackInstallReport> run() { return install_performance_pack_with(tmp.path(), profile, kRows, own); }
  fs::path mods() { return tmp / "p1" / "game" / "mods"; }
  fs::path off() { return tmp / "p1" / "game" / "mods-disabled"; }
  // Dereferences twice without checks, so call it only after a run that wrote a manifest.
  ManagedModsManifest manifest() { return **load_managed_mods_manifest(tmp.path(), "p1"); }
  // Throws when no entry has the slug, which fails the test.
  const ManagedModRecord& entry(const ManagedModsManifest& m, std::string_view slug) {
    for (const auto& e : m.entries)
      if (e.slug == slug) return e;
    throw std::runtime_error("no entry");
  }
};

TEST_F(Pack, FirstInstallThenNothingToDo) {
  auto r = run();
  ASSERT_TRUE(r.has_value()) << r.error().chain_text();
  // All five catalogue rows are fetched. The vulkanmod row is not enabled, so its jar goes to
  // mods-disabled.
  EXPECT_EQ(r->downloaded, 5u);
  EXPECT_EQ(r->skipped, 0u);
  EXPECT_EQ(names_in(mods()),
            (std::vector<std::string>{"fabric-api-0.1.jar", "iris-1.jar", "lithium-1.jar", "sodium-new.jar"}));
  EXPECT_EQ(names_in(off()), std::vector<std::string>{"vulkanmod-1.jar"});
  auto m = manifest();
  EXPECT_EQ(m.schema_version, 3u);
  EXPECT_EQ(m.minecraft_version, "1.21.10");
  std::vector<std::string> names;
  // Entries come back ordered by display name ("Iris Shaders" before "Lithium"), not in catalogue
  // order (sodium is the second row).
  for (const auto& e : m.entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Fabric API", "Iris Shaders", "Lithium", "Sodium",
                                             "VulkanMod (tryb alternatywny)"}));
  EXPECT_FALSE(entry(m, "vulkanmod").enabled);
  EXPECT_TRUE(entry(m, "fabric-api").required);

  // On a rerun every file already in place counts as already_valid. An unchanged download count
  // and identical entries show nothing was fetched or rewritten.
  std::size_t fetched = fake.downloads();
  auto again = run();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->downloaded, 0u);
  EXPECT_EQ(again->already_valid, 5u);
  EXPECT_EQ(fake.downloads(), fetched);
  EXPECT_EQ(manifest().entries, m.entries);
}

TEST_F(Pack, OnTheOwnModsVersionIrisPicksSodiumAndOwnModsLandInMods) {
  profile.minecraft_version = "1.21.11";
  own_mods_served();
  // A damaged copy already in place is fetched again, not kept.
  write_bytes(mods() / "LARKMOTH-Fabric-1.21.11.jar", "damaged");
  auto r = run();
  ASSERT_TRUE(r.has_value()) << r.error().chain_text();
  // Seven is the five catalogue rows plus the two own mods served above. The damaged copy is
  // counted as a download, not as already valid.
  EXPECT_EQ(r->downloaded, 7u);
  EXPECT_EQ(read_bytes(mods() / "LARKMOTH-Fabric-1.21.11.jar"), fakes::small_jar("larkmoth"));
  EXPECT_TRUE(r->messages.empty());
  EXPECT_EQ(names_in(mods()), (std::vector<std::string>{"LARKMOTH-Fabric-1.21.11.jar", "fabric-api-0.1.jar",
                                                        "iris-1.jar", "lithium-1.jar",
                                                        "orvane-extras-fabric-1.21.11-1.1.1.jar", "sodium-old.jar"}));
  auto m = manifest();
  EXPECT_EQ(entry(m, "sodium").version_id, "sodold");
  EXPECT_TRUE(entry(m, "larkmoth").required && entry(m, "larkmoth").enabled);
  bool asked = false;
  for (const auto& q : fake.requests()) {
    if (q.path != "/v2/project/P7dR8mSH/version") continue;
    asked = true;
    // The version query carries the loader and game version as percent-encoded JSON arrays.
    EXPECT_EQ(q.query, "loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.11%22%5D");
  }
  EXPECT_TRUE(asked);
  // With the pin, the sodium project's listing is never asked for. Its pinned version is fetched
  // once by id.
  EXPECT_EQ(fake.server().count("GET", "/v2/project/AANobbMI/version"), 0u);
  EXPECT_EQ(fake.server().count("GET", "/v2/version/sodold"), 1u);
}

TEST_F(Pack, WithoutOwnModDigestsTheOwnModsAreSkippedUnfetched) {
  profile.minecraft_version = "1.21.11";
  auto r = run();
  ASSERT_TRUE(r.has_value()) << r.error().chain_text();
  // Two skips, one per own mod. The messages follow the order of the own-mods list.
  EXPECT_EQ(r->skipped, 2u);
  ASSERT_EQ(r->messages.size(), 2u);
  EXPECT_TRUE(r->messages[0].starts_with("ORVANE Custom Menu pominięto: ")) << r->messages[0];
  EXPECT_TRUE(r->messages[1].starts_with("LARKMOTH — nagrywanie akcji pominięto: "));
  // No request under /downloads/ shows that own mods without digests are never fetched.
  for (const auto& q : fake.requests()) EXPECT_FALSE(q.path.starts_with("/downloads/")) << q.path;
  EXPECT_EQ(build_own_mods().size(), 2u);
}

TEST_F(Pack, SkippedOptionalRowKeepsItsPreviousRecord) {
  ASSERT_TRUE(run().has_value());
  auto before = entry(manifest(), "lithium");
  // Only the lithium row's listing fails, with HTTP 500, on the second run.
  fake.server().answer("GET", "/v2/project/gvQqBUqZ/version", Answer(500, "{}"));
  auto r = run();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->skipped, 1u);
  EXPECT_EQ(r->messages, std::vector<std::string>{"Lithium pominięto: Modrinth odrzucił zapytanie o wersję moda"});
  EXPECT_EQ(entry(manifest(), "lithium"), before);
  // The other four rows are still verified as already valid.
  EXPECT_EQ(r->already_valid, 4u);
}

TEST_F(Pack, RecordedStateDecidesWhereFilesGo) {
  ASSERT_TRUE(run().has_value());
  fs::path record = *managed_mods_manifest_path(tmp.path(), "p1");
  // Saves the manifest back with the given schema number and one row's enabled flag changed,
  // imitating a record from an older or current launcher state.
  auto rewrite = [&](std::uint32_t schema, std::string_view slug, bool enabled) {
    auto m = manifest();
    m.schema_version = schema;
    for (auto& e : m.entries)
      if (e.slug == slug) e.enabled = enabled;
    ASSERT_TRUE(save_managed_mods_manifest(tmp.path(), m).has_value());
  };

  // An old record that had VulkanMod on, its copy still in mods: it comes back off, and only off.
  rewrite(2, "vulkanmod", true);
  // The copy is moved into mods to match the old record's "on". The schema-2 record is then
  // overruled: the jar goes back to mods-disabled and is not fetched again.
  fs::rename(off() / "vulkanmod-1.jar", mods() / "vulkanmod-1.jar");
  std::size_t fetched = fake.downloads();
  ASSERT_TRUE(run().has_value());
  EXPECT_FALSE(fs::exists(mods() / "vulkanmod-1.jar"));
  EXPECT_TRUE(fs::exists(off() / "vulkanmod-1.jar"));
  EXPECT_FALSE(entry(manifest(), "vulkanmod").enabled);
  EXPECT_EQ(fake.downloads(), fetched) << "the verified copy was moved, not fetched again";

  // A current record keeps VulkanMod on.
  rewrite(3, "vulkanmod", true);
  fs::rename(off() / "vulkanmod-1.jar", mods() / "vulkanmod-1.jar");
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(entry(manifest(), "vulkanmod").enabled);
  // Under schema 3 the jar stays in mods, so mods-disabled is left empty.
  EXPECT_EQ(names_in(off()), std::vector<std::string>{});

  // A required mod recorded off comes back on; a copy in both folders leaves only one.
  rewrite(3, "fabric-api", false);
  // A required row recorded off, with a copy in both folders. The run turns it on and keeps only
  // the copy in mods.
  fs::copy_file(mods() / "fabric-api-0.1.jar", off() / "fabric-api-0.1.jar");
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(entry(manifest(), "fabric-api").enabled);
  EXPECT_TRUE(fs::exists(mods() / "fabric-api-0.1.jar"));
  EXPECT_FALSE(fs::exists(off() / "fabric-api-0.1.jar"));
  EXPECT_EQ(fake.downloads(), fetched);
}

TEST_F(Pack, NewerVersionReplacesTheOldFileInBothFolders) {
  ASSERT_TRUE(run().has_value());
  fs::copy_file(mods() / "lithium-1.jar", off() / "lithium-1.jar");
  write_bytes(mods() / "user-own.jar", "mine");
  // A newer lithium version is served. The run must delete lithium-1 from both folders and leave
  // the user's own jar alone.
  serve("gvQqBUqZ", "lith2", "lithium-2.jar");
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(fs::exists(mods() / "lithium-2.jar"));
  EXPECT_FALSE(fs::exists(mods() / "lithium-1.jar"));
  EXPECT_FALSE(fs::exists(off() / "lithium-1.jar"));
  EXPECT_EQ(read_bytes(mods() / "user-own.jar"), "mine");

  // A record of another Minecraft version is not reused and its files stay.
  profile.minecraft_version = "1.21.9";
  serve("gvQqBUqZ", "lith3", "lithium-3.jar");
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(fs::exists(mods() / "lithium-2.jar"));
  EXPECT_TRUE(fs::exists(mods() / "lithium-3.jar"));
}

TEST_F(Pack, VanillaIsLeftAloneAndModrinthDownStopsTheRun) {
  profile.loader = ProfileLoader::Vanilla;
  auto v = run();
  ASSERT_TRUE(v.has_value());
  // For Vanilla the report is empty, no request is made and no instance folder is created.
  EXPECT_EQ(*v, PackInstallReport{});
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_FALSE(fs::exists(tmp / "p1"));

  profile.loader = ProfileLoader::Fabric;
  // With the fake server stopped, each Minecraft version gives its own message. Neither run writes
  // a manifest.
  fake.server().stop();
  auto r = run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Brak wymaganego moda Fabric API dla Minecraft 1.21.10");
  profile.minecraft_version = "1.21.11";
  r = run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Modrinth nie odpowiada");
  EXPECT_FALSE(fs::exists(*managed_mods_manifest_path(tmp.path(), "p1")));
}

TEST(PickPackFile, Table) {
  // A non-required vulkanmod row. Every file carries uppercase hex digests 40 and 128 characters
  // long.
  PackCatalogueEntry row{"vulkanmod", "VulkanMod", "JYQhtZtO", false};
  auto file = [](std::string name, bool primary, std::uint64_t size = 10) {
    return ModrinthFile{"https://cdn.modrinth.com/x/" + name, name, size, primary,
                        {{"sha1", std::string(40, 'A')}, {"sha512", std::string(128, 'B')}}};
  };
  struct Case {
    const char* what;
    std::vector<ModrinthFile> files;
    const char* error;
    const char* picked;
  };
  // A primary jar is preferred; otherwise the only jar is taken, even one with an uppercase ".JAR"
  // extension. A size of 1073741824 bytes (exactly 1 GiB) is accepted, and one byte more or zero
  // bytes is refused.
  std::vector<Case> cases = {
      {"primary jar first", {file("a.jar", false), file("b.jar", true)}, nullptr, "b.jar"},
      {"only jar not primary", {file("a.zip", true), file("b.JAR", false)}, nullptr, "b.JAR"},
      {"no jar", {file("a.zip", true)}, "Wersja moda nie zawiera pliku JAR", nullptr},
      {"bad name", {file("a\n.jar", true)}, "Nieprawidłowa nazwa pliku moda", nullptr},
      {"size 0", {file("a.jar", true, 0)}, "Modrinth podał nieprawidłowy rozmiar pliku moda", nullptr},
      {"size 1 GiB", {file("a.jar", true, 1073741824)}, nullptr, "a.jar"},
      {"size past 1 GiB", {file("a.jar", true, 1073741825)}, "Modrinth podał nieprawidłowy rozmiar pliku moda", nullptr},
  };
  for (const auto& c : cases) {
    ModrinthVersion v{"vid", "JYQhtZtO", "1.0", "release", c.files, {}};
    auto r = pick_pack_file(row, v);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().message, c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->file_name, c.picked);
    // The uppercase digests come back lowercase, so records hold lowercase hex.
    EXPECT_EQ(r->sha1, std::string(40, 'a'));
    EXPECT_EQ(r->sha512, std::string(128, 'b'));
    EXPECT_FALSE(r->enabled) << "VulkanMod starts off";
    EXPECT_EQ(r->version_id, "vid");
  }
  ModrinthVersion v{"vid", "P", "1.0", "release", {file("a.jar", true)}, {}};
  // A malformed SHA-1 fails the pick. A malformed SHA-512 on the next pick is only dropped,
  // leaving sha512 empty.
  v.files[0].hashes = {{"sha1", "xyz"}};
  EXPECT_EQ(pick_pack_file(row, v).error().message, "Modrinth nie podał prawidłowego SHA-1");
  v.files[0].hashes = {{"sha1", std::string(40, 'c')}, {"sha512", "short"}};
  // The sodium row is not the vulkanmod row, so its pick comes back enabled.
  auto no512 = pick_pack_file({"sodium", "Sodium", "AANobbMI", false}, v);
  ASSERT_TRUE(no512.has_value());
  EXPECT_FALSE(no512->sha512.has_value());
  EXPECT_TRUE(no512->enabled);
  // A file URL off the Modrinth CDN is refused whatever its digests.
  v.files[0].url = "https://evil.example/a.jar";
  EXPECT_EQ(pick_pack_file(row, v).error().message,
            "Launcher pobiera zarządzane mody wyłącznie z bezpiecznego CDN Modrinth");
}

TEST(OwnMods, DigestSetting) {
  std::string sha1(40, 'A'), sha512(128, 'b');
  // The setting is name=sha1:sha512 pairs separated by "; ". Its order does not decide the result:
  // the LARKMOTH digests land at index 1. Index 0 gets no valid digests and stays unavailable.
  auto mods = own_mods("LARKMOTH-Fabric-1.21.11.jar=" + sha1 + ":" + sha512 + "; other.jar=x:y");
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_FALSE(mods[0].available);
  ASSERT_TRUE(mods[1].available);
  EXPECT_EQ(mods[1].record.sha1, std::string(40, 'a'));
  // The size and download URL are fixed by the built-in list, not by the setting.
  EXPECT_EQ(mods[1].record.size, 38941u);
  EXPECT_EQ(mods[1].record.download_url,
            std::string("https://") + std::string(community_download_host()) +
                "/downloads/mods/larkmoth-fabric-1.21.11-1.1.0.jar");
  EXPECT_TRUE(validate_managed_mod_record(mods[1].record).has_value());
  // Digests of the wrong length or not hexadecimal leave the mod unavailable.
  for (const std::string& digests : {std::string(39, 'a') + ":" + sha512, sha1 + ":" + std::string(127, 'b'),
                                     std::string(40, 'g') + ":" + sha512})
    EXPECT_FALSE(own_mods("LARKMOTH-Fabric-1.21.11.jar=" + digests)[1].available) << digests;
  // The built-in catalogue has 14 rows, separate from the five-row kRows used above.
  EXPECT_EQ(pack_catalogue().size(), 14u);
}

}  // namespace
}  // namespace orvane::mods
