/*
 * Tests installing Modrinth projects into a profile and searching Modrinth, run against
 * ModrinthFake, which serves version lists, CDN files and search answers and logs every request.
 * The Install fixture sets up a Fabric profile p1 and an optifine profile named old. Its helpers
 * build versions whose jars carry metadata naming their project, and read the profile's content
 * manifest back as project:file pairs. Each test calls install_modrinth_project or
 * search_modrinth_projects and checks several things: the returned record or error message, the
 * files on disk, the manifest, and which requests reached the fake. Search extends Install, so
 * both share the fake and the profiles.
 */
#include "mods/modrinth_install.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "mods/modrinth_search.hpp"
#include "mods/shaders.hpp"
#include "mods_fixture.hpp"

namespace orvane::mods {
namespace {

using fakes::Answer;
using fakes::ModrinthFake;
using fakes::ServedFile;
using nlohmann::json;
using namespace testing;

// Metadata text for small_jar. The tests below show that jars built with it pass the Fabric mod
// check, and jars built without it fail.
std::string fabric_json(std::string_view id) { return json{{"id", id}, {"name", std::string("Mod ") + std::string(id)}}.dump(); }

class Install : public ModsState {
 protected:
  ModrinthFake fake;
  void SetUp() override {
    ModsState::SetUp();
    // p1 is on 1.21.11 and old is on 1.8.9, as the request queries below show. The refusals of
    // mods for old rely on it not being Fabric.
    with_profiles({fabric("p1"), optifine("old", "1.8.9")});
  }
  // A version of a Fabric mod whose one jar names the project.
  json mod_version(std::string_view project, std::string_view id, std::string file, json deps = json::array(),
                   std::string type = "release") {
    // The jar's bytes come only from the id and the project's metadata. A test can therefore
    // rebuild the same bytes with small_jar(id, fabric_json(project)) to place an identical file
    // beforehand.
    auto f = fake.cdn_file(project, id, std::move(file), fakes::small_jar(id, fabric_json(project)));
    return ModrinthFake::version(id, project, id, type, {f}, std::move(deps));
  }
  // One required project with no pinned version, so the install must choose that project's version
  // itself.
  static json requires_project(std::string_view project) {
    return json::array({{{"project_id", project}, {"version_id", nullptr}, {"dependency_type", "required"}}});
  }
  Result<ModrinthContentRecord> install(std::string_view project, std::string_view type = "mod",
                                        std::string_view profile = "p1", std::string slug = "slug",
                                        std::string title = "Title") {
    return install_modrinth_project(*state, profile, std::string(project), std::move(slug), std::move(title),
                                    std::string(type));
  }
  std::string error_of(const Result<ModrinthContentRecord>& r) { return r ? "" : r.error().message; }
  ModrinthContentManifest content(const GameProfile& p) { return *load_modrinth_content_manifest(instances(), p); }
  // Keeps the manifest's stored order, so tests check both which entries exist and where each
  // install put them.
  std::vector<std::string> recorded(const GameProfile& p = fabric("p1")) {
    std::vector<std::string> out;
    for (const auto& r : content(p).entries) out.push_back(r.project_id + ":" + r.file_name);
    return out;
  }
  fs::path shaderpacks(std::string_view p = "old") { return instances() / p / "game" / "shaderpacks"; }
  json shader_version(std::string_view project, std::string_view id, std::string file,
                      std::vector<fakes::ZipEntry> entries) {
    auto f = fake.cdn_file(project, id, std::move(file), fakes::make_zip(entries));
    return ModrinthFake::version(id, project, id, "release", {f});
  }
};

TEST_F(Install, RequestsChoiceAndRecord) {
  // Only betas are offered: a beta is taken, and it is the first one listed.
  fake.versions("MODA", json::array({mod_version("MODA", "b1", "a-beta1.jar", json::array(), "beta"),
                                     mod_version("MODA", "b2", "a-beta2.jar", json::array(), "beta")}));
  std::string slug(100, 's');
  // Slug and title arrive padded. The result shows the slug trimmed and cut from 100 to 80
  // characters, and the title trimmed of a no-break space and a newline.
  auto r = install("MODA", "mod", "p1", "  " + slug + " ", "\u00a0 Mój mod \n");
  ASSERT_TRUE(r.has_value()) << r.error().chain_text();
  EXPECT_EQ(r->file_name, "a-beta1.jar");
  EXPECT_EQ(r->slug, std::string(80, 's'));
  EXPECT_EQ(r->title, "Mój mod");
  EXPECT_EQ(r->version_id, "b1");
  EXPECT_TRUE(std::filesystem::exists(mods() / "a-beta1.jar"));
  auto q = fake.requests().front();
  EXPECT_EQ(q.path, "/v2/project/MODA/version");
  // The version list is requested with the profile's game version and the fabric loader as
  // URL-encoded JSON arrays, and without changelogs.
  EXPECT_EQ(q.query, "game_versions=%5B%221.21.11%22%5D&include_changelog=false&loaders=%5B%22fabric%22%5D");
  EXPECT_EQ(content(fabric("p1")).entries, std::vector<ModrinthContentRecord>{*r});

  // A .zip primary and a .JAR second: the jar.
  auto zip = fake.cdn_file("MODB", "v1", "b.zip", fakes::small_jar("z", fabric_json("MODB")));
  auto jar = fake.cdn_file("MODB", "v1", "b.JAR", fakes::small_jar("j", fabric_json("MODB")));
  // With the jar marked non-primary, the choice follows the extension, in any letter case, over
  // the primary flag.
  jar.primary = false;
  fake.versions("MODB", json::array({ModrinthFake::version("v1", "MODB", "1", "release", {zip, jar})}));
  auto b = install("MODB");
  ASSERT_TRUE(b.has_value()) << b.error().chain_text();
  EXPECT_EQ(b->file_name, "b.JAR");

  // An empty version list is reported only after the server has been asked.
  fake.versions("EMPTY", json::array());
  EXPECT_EQ(error_of(install("EMPTY")), "Brak zgodnego wydania dla Minecraft 1.21.11");
  // The three refusals below are decided before any request: a non-Fabric profile, a project type
  // in the wrong case, and an id holding a path step.
  std::size_t asked = fake.requests().size();
  EXPECT_EQ(error_of(install("MODA", "mod", "old")), "Mody z Modrinth są dostępne tylko dla profili Fabric");
  EXPECT_EQ(error_of(install("MODA", "Mod")), "Nieobsługiwany typ projektu Modrinth");
  EXPECT_EQ(error_of(install("../x")), "Nieprawidłowy identyfikator projektu Modrinth");
  EXPECT_EQ(fake.requests().size(), asked);
}

TEST_F(Install, ReinstallAndNewerVersions) {
  fake.versions("MODA", json::array({mod_version("MODA", "v1", "a-1.jar")}));
  fake.versions("MODB", json::array({mod_version("MODB", "w1", "b-1.jar")}));
  ASSERT_TRUE(install("MODA").has_value());
  ASSERT_TRUE(install("MODB").has_value());
  // Reinstalling MODA moves its entry to the end of the manifest instead of adding a second one.
  ASSERT_TRUE(install("MODA").has_value());
  EXPECT_EQ(recorded(), (std::vector<std::string>{"MODB:b-1.jar", "MODA:a-1.jar"}));
  EXPECT_EQ(names_in(mods()), (std::vector<std::string>{"a-1.jar", "b-1.jar"}));

  // A copy in the off folder: the update below removes a-1.jar from mods but leaves this copy in
  // place.
  std::filesystem::create_directories(off());
  std::filesystem::copy_file(mods() / "a-1.jar", off() / "a-1.jar");
  fake.versions("MODA", json::array({mod_version("MODA", "v2", "a-2.jar")}));
  ASSERT_TRUE(install("MODA").has_value());
  EXPECT_EQ(names_in(mods()), (std::vector<std::string>{"a-2.jar", "b-1.jar"}));
  EXPECT_TRUE(std::filesystem::exists(off() / "a-1.jar"));
  EXPECT_EQ(recorded(), (std::vector<std::string>{"MODB:b-1.jar", "MODA:a-2.jar"}));

  // A file that the managed pack names stays when the project moves on to another file.
  save_records({pack_record("lib", "Lib", "b-1.jar", false, true)});
  fake.versions("MODB", json::array({mod_version("MODB", "w2", "b-2.jar")}));
  ASSERT_TRUE(install("MODB").has_value());
  EXPECT_EQ(names_in(mods()), (std::vector<std::string>{"a-2.jar", "b-1.jar", "b-2.jar"}));

  // So does a file another project's entry names (its download was the same bytes, kept and recorded).
  std::string same = fakes::small_jar("same", fabric_json("MODC"));
  auto c_file = fake.cdn_file("MODC", "c1", "shared.jar", same);
  auto d_file = fake.cdn_file("MODD", "d1", "shared.jar", same);
  fake.versions("MODC", json::array({ModrinthFake::version("c1", "MODC", "1", "release", {c_file})}));
  fake.versions("MODD", json::array({ModrinthFake::version("d1", "MODD", "1", "release", {d_file})}));
  ASSERT_TRUE(install("MODC").has_value());
  ASSERT_TRUE(install("MODD").has_value());
  // Moving MODC to c-2.jar keeps shared.jar on disk because MODD's entry still names it.
  fake.versions("MODC", json::array({mod_version("MODC", "c2", "c-2.jar")}));
  ASSERT_TRUE(install("MODC").has_value());
  EXPECT_TRUE(std::filesystem::exists(mods() / "shared.jar"));
  // Each install re-appends its project. MODA and MODB have swapped places, and MODD now sits
  // before the re-added MODC.
  EXPECT_EQ(recorded(), (std::vector<std::string>{"MODA:a-2.jar", "MODB:b-2.jar", "MODD:shared.jar", "MODC:c-2.jar"}));
}

TEST_F(Install, DependenciesFromTheCorpus) {
  // The test skips when the corpus text comes back empty.
  std::string corpus = fakes::corpus_text("modrinth/v2-project-graveless-version-2026-08.json");
  if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is absent";
  json list = json::array();
  for (auto v : json::parse(corpus)) list.push_back(fake.rewrite_files(v));
  fake.versions("1xX7Y3No", list);
  fake.versions("ohNO6lps", json::array({mod_version("ohNO6lps", "lib1", "lib-1.jar")}));
  fake.versions("P7dR8mSH", json::array({mod_version("P7dR8mSH", "fapi", "fabric-api.jar")}));
  // Fabric API is the pack's, switched off.
  auto pack = pack_record("fabric-api", "Fabric API", "fabric-api-pack.jar", true, false);
  // The pack's disabled entry carries the dependency's project id, and its jar sits in the off
  // folder. The zero count below shows that the install downloads nothing for that project.
  pack.project_id = "P7dR8mSH";
  save_records({pack});
  write_bytes(off() / "fabric-api-pack.jar", mod_jar("fabric-api"));

  auto r = install("1xX7Y3No", "mod", "p1", "graveless", "Graveless");
  ASSERT_TRUE(r.has_value()) << r.error().chain_text();
  EXPECT_EQ(r->file_name, "graveless-fabric-26.1.2-1.2.1.jar");
  // The required library is recorded before the mod that needs it. Its title matches the name in
  // its jar's metadata.
  EXPECT_EQ(recorded(), (std::vector<std::string>{"ohNO6lps:lib-1.jar", "1xX7Y3No:graveless-fabric-26.1.2-1.2.1.jar"}));
  EXPECT_EQ(content(fabric("p1")).entries[0].title, "Mod ohNO6lps");
  EXPECT_EQ(fake.server().count("GET", "/data/P7dR8mSH/versions/fapi/fabric-api.jar"), 0u);
  // Dependency version lookups use the same game version and loader filter as the main lookup.
  for (const auto& q : fake.requests()) {
    if (q.path == "/v2/project/ohNO6lps/version") {
      EXPECT_EQ(q.query, "game_versions=%5B%221.21.11%22%5D&include_changelog=false&loaders=%5B%22fabric%22%5D");
    }
  }
}

TEST_F(Install, DependencyWalkEndsAndFailuresLeaveTheFileUnrecorded) {
  fake.versions("MODA", json::array({mod_version("MODA", "a1", "a.jar", requires_project("MODB"))}));
  fake.versions("MODB", json::array({mod_version("MODB", "b1", "b.jar", requires_project("MODA"))}));
  // MODA and MODB require each other. The walk ends at the cycle and fetches each file exactly
  // once.
  ASSERT_TRUE(install("MODA").has_value());
  EXPECT_EQ(recorded(), (std::vector<std::string>{"MODB:b.jar", "MODA:a.jar"}));
  EXPECT_EQ(fake.server().count("GET", "/data/MODA/versions/a1/a.jar"), 1u);
  EXPECT_EQ(fake.server().count("GET", "/data/MODB/versions/b1/b.jar"), 1u);

  fake.versions("MODC", json::array({mod_version("MODC", "c1", "c.jar", requires_project("MODD"))}));
  auto d = mod_version("MODD", "d1", "d.jar");
  // The advertised size no longer matches the served bytes, so the dependency download fails.
  d["files"][0]["size"] = 5;  // the download will not match
  fake.versions("MODD", json::array({d}));
  EXPECT_EQ(error_of(install("MODC")), "Nie udało się pobrać zależności MODD");
  // The requested jar is already in mods, yet stays unrecorded when its dependency fails. The
  // manifest keeps only the earlier entries.
  EXPECT_TRUE(std::filesystem::exists(mods() / "c.jar"));
  EXPECT_EQ(recorded(), (std::vector<std::string>{"MODB:b.jar", "MODA:a.jar"}));
}

TEST_F(Install, NeverReplacesAFileItDoesNotOwn) {
  auto jar = mod_jar("MODA");
  fake.versions("MODA", json::array({mod_version("MODA", "v1", "a.jar")}));
  // A same-named file with other bytes blocks the install: nothing is overwritten, added or
  // recorded.
  write_bytes(mods() / "a.jar", "the player's own a.jar");
  EXPECT_EQ(error_of(install("MODA")), "Plik " + (mods() / "a.jar").string() + " już istnieje");
  EXPECT_EQ(read_bytes(mods() / "a.jar"), "the player's own a.jar");
  EXPECT_EQ(names_in(mods()), std::vector<std::string>{"a.jar"});
  EXPECT_TRUE(recorded().empty());

  // The very same bytes are kept and recorded, without a download.
  std::size_t fetched = fake.downloads();
  std::string served = fakes::small_jar("v1", fabric_json("MODA"));
  write_bytes(mods() / "a.jar", served);
  ASSERT_TRUE(install("MODA").has_value());
  // The download count is unchanged, so matching bytes already on disk were adopted as they are.
  EXPECT_EQ(fake.downloads(), fetched);
  EXPECT_EQ(recorded(), std::vector<std::string>{"MODA:a.jar"});

  // A recorded mod whose new download is no Fabric mod keeps its old file.
  auto broken = fake.cdn_file("MODA", "v2", "a.jar", fakes::small_jar("no metadata"));
  fake.versions("MODA", json::array({ModrinthFake::version("v2", "MODA", "2", "release", {broken})}));
  EXPECT_EQ(error_of(install("MODA")), "Pobrany plik nie jest prawidłowym modem Fabric");
  EXPECT_EQ(read_bytes(mods() / "a.jar"), served);
  EXPECT_EQ(names_in(mods()), std::vector<std::string>{"a.jar"});

  // The same holds for a dependency: the player's file stays, the chosen mod is left unrecorded.
  fake.versions("MODE", json::array({mod_version("MODE", "e1", "e.jar", requires_project("MODF"))}));
  fake.versions("MODF", json::array({mod_version("MODF", "f1", "f.jar")}));
  write_bytes(mods() / "f.jar", "the player's own f.jar");
  EXPECT_EQ(error_of(install("MODE")), "Plik " + (mods() / "f.jar").string() + " już istnieje");
  EXPECT_EQ(read_bytes(mods() / "f.jar"), "the player's own f.jar");
  EXPECT_EQ(recorded(), std::vector<std::string>{"MODA:a.jar"});
}

TEST_F(Install, ShaderPacks) {
  fake.versions("SHADE", json::array({shader_version("SHADE", "s1", "Pack.zip",
                                                     {{"Pack/shaders/final.fsh", "x"}, {"Pack/readme.txt", "y"}})}));
  // The pack lands in the optifine profile's shaderpacks, and optionsshaders.txt is written to
  // make it the active one.
  auto r = install("SHADE", "shader", "old", "pack", "Pack");
  ASSERT_TRUE(r.has_value()) << r.error().chain_text();
  EXPECT_EQ(read_bytes(instances() / "old" / "game" / "optionsshaders.txt"), "shaderPack=Pack.zip\n");
  // Shader version queries carry the game version but no loader filter.
  EXPECT_EQ(fake.requests().front().query, "game_versions=%5B%221.8.9%22%5D&include_changelog=false");

  struct Case {
    const char* project;
    std::vector<fakes::ZipEntry> entries;
    const char* error;
  };
  // Capital-S Shaders fails the shaderpack shape check. An entry climbing with .., one climbing
  // with backslash steps, and one with a leading slash are each refused as bad paths, even with a
  // valid shaders entry beside them.
  const std::vector<Case> cases = {
      {"CAPS", {{"Shaders/final.fsh", "x"}}, "Archiwum nie wygląda jak shaderpack Minecraft"},
      {"CLIMB", {{"shaders/final.fsh", "x"}, {"shaders/../../evil.txt", "x"}}, "Archiwum shadera zawiera niebezpieczną ścieżkę"},
      {"BACK", {{"shaders\\..\\evil.txt", "x"}, {"shaders/a", "x"}}, "Archiwum shadera zawiera niebezpieczną ścieżkę"},
      {"ROOT", {{"/shaders/a", "x"}}, "Archiwum shadera zawiera niebezpieczną ścieżkę"},
  };
  for (const auto& c : cases) {
    fake.versions(c.project, json::array({shader_version(c.project, "v", std::string(c.project) + ".zip", c.entries)}));
    EXPECT_EQ(error_of(install(c.project, "shader", "old")), c.error) << c.project;
  }
  // Only the first pack reached shaderpacks and the manifest, so refused archives leave nothing
  // behind.
  EXPECT_EQ(names_in(shaderpacks()), std::vector<std::string>{"Pack.zip"});
  EXPECT_EQ(recorded(optifine("old", "1.8.9")), std::vector<std::string>{"SHADE:Pack.zip"});
}

TEST_F(Install, TwoInstallsIntoOneProfileBothEndInTheRecord) {
  fake.versions("MODA", json::array({mod_version("MODA", "a1", "a.jar")}));
  fake.versions("MODB", json::array({mod_version("MODB", "b1", "b.jar")}));
  // Both version lookups are delayed so the two installs overlap. Both entries must still be
  // present at the end, so neither manifest write may drop the other's entry.
  fake.server().fault("GET", "/v2/project/MODA/version", fakes::Fault::delayed(std::chrono::milliseconds(150)));
  fake.server().fault("GET", "/v2/project/MODB/version", fakes::Fault::delayed(std::chrono::milliseconds(150)));
  auto a = std::async(std::launch::async, [&] { return install("MODA"); });
  auto b = std::async(std::launch::async, [&] { return install("MODB"); });
  ASSERT_TRUE(a.get().has_value());
  ASSERT_TRUE(b.get().has_value());
  auto list = recorded();
  // Sorted, because the order in which the two threads finish is not fixed.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"MODA:a.jar", "MODB:b.jar"}));
}

class Search : public Install {
 protected:
  // Returns the search's error message, or an empty string on success.
  std::string search_error(std::string_view profile, std::string type, std::string query, std::string sort,
                           std::uint32_t offset) {
    auto r = search_modrinth_projects(*state, profile, std::move(type), std::move(query), std::move(sort), offset);
    return r ? "" : r.error().message;
  }
};

// Whatever ends up named in the record was checked: a dependency, a file already in place, and a
// file that appears under the name while the download runs.
TEST_F(Install, EveryPlacedFileIsCheckedAndNoneAppearingMeanwhileIsReplaced) {
  // A required dependency that is no Fabric mod.
  auto no_mod = fake.cdn_file("MODH", "h1", "h.jar", fakes::small_jar("no metadata"));
  // MODH's jar has no metadata, so the dependency is refused, its file is not kept, and nothing is
  // recorded. g.jar itself stays on disk, as the last check shows.
  fake.versions("MODG", json::array({mod_version("MODG", "g1", "g.jar", requires_project("MODH"))}));
  fake.versions("MODH", json::array({ModrinthFake::version("h1", "MODH", "1", "release", {no_mod})}));
  EXPECT_EQ(error_of(install("MODG")), "Pobrana zależność nie jest prawidłowym modem Fabric");
  EXPECT_FALSE(std::filesystem::exists(mods() / "h.jar"));
  EXPECT_TRUE(recorded().empty());

  // A file of the player's that is byte for byte the download, which is no Fabric mod.
  auto same = fake.cdn_file("MODI", "i1", "i.jar", fakes::small_jar("no metadata either"));
  fake.versions("MODI", json::array({ModrinthFake::version("i1", "MODI", "1", "release", {same})}));
  // Matching bytes skip the download but still go through the Fabric check, which fails here. The
  // player's file is left untouched.
  write_bytes(mods() / "i.jar", same.bytes);
  EXPECT_EQ(error_of(install("MODI")), "Pobrany plik nie jest prawidłowym modem Fabric");
  EXPECT_EQ(read_bytes(mods() / "i.jar"), same.bytes);
  EXPECT_TRUE(recorded().empty());

  // The player drops a file of that name while the download runs.
  fake.versions("MODJ", json::array({mod_version("MODJ", "j1", "j.jar")}));
  const std::string served = fakes::small_jar("j1", fabric_json("MODJ"));
  // The handler writes a player file at the target name while serving the download. The install
  // then finds the name taken when placing the file and must not overwrite it.
  fake.server().route("GET", "/data/MODJ/versions/j1/j.jar", [&](const fakes::LoggedRequest&) {
    write_bytes(mods() / "j.jar", "the player's own j.jar");
    return Answer(200, served, "application/java-archive");
  });
  EXPECT_EQ(error_of(install("MODJ")), "Plik " + (mods() / "j.jar").string() + " już istnieje");
  EXPECT_EQ(read_bytes(mods() / "j.jar"), "the player's own j.jar");
  EXPECT_TRUE(recorded().empty());
  // The mod that asked for the dependency stays unrecorded beside them.
  EXPECT_EQ(names_in(mods()), (std::vector<std::string>{"g.jar", "i.jar", "j.jar"}));
}

TEST_F(Search, RequestAndRefusals) {
  fake.server().answer("GET", "/v2/search", Answer(200, R"({"hits": [], "total_hits": 0})"));
  // The query is trimmed and form-encoded, with + for spaces and %7E for the tilde. Facets filter
  // on game version, project type and the fabric category, and each page asks for 30 results from
  // the given offset.
  EXPECT_EQ(search_error("p1", "mod", "  sodium ~ *extra ", "downloads", 30), "");
  auto q = fake.requests().back();
  EXPECT_EQ(q.query,
            "query=sodium+%7E+*extra"
            "&facets=%5B%5B%22versions%3A1.21.11%22%5D%2C%5B%22project_type%3Amod%22%5D%2C%5B%22categories%3Afabric%22%5D%5D"
            "&index=downloads&offset=30&limit=30");
  // A blank query is sent empty, shader searches drop the loader facet, and offset 10000 is still
  // accepted.
  EXPECT_EQ(search_error("old", "shader", " ", "relevance", 10000), "");
  EXPECT_EQ(fake.requests().back().query,
            "query=&facets=%5B%5B%22versions%3A1.8.9%22%5D%2C%5B%22project_type%3Ashader%22%5D%5D"
            "&index=relevance&offset=10000&limit=30");
  // hundred is 100 bytes in UTF-8. It is accepted after trimming, and one more letter is refused
  // as too long.
  std::string hundred(98, 'a');
  hundred += "ż";
  EXPECT_EQ(search_error("p1", "mod", " " + hundred + " ", "updated", 0), "");

  // Every refusal below is decided before a request, as the count checks. When several inputs are
  // wrong, the non-Fabric profile is reported first.
  std::size_t asked = fake.requests().size();
  EXPECT_EQ(search_error("old", "mod", "x", "Downloads", 10001), "Mody z Modrinth są dostępne tylko dla profili Fabric");
  EXPECT_EQ(search_error("p1", "mod", hundred + "a", "relevance", 0), "Zapytanie Modrinth jest zbyt długie");
  EXPECT_EQ(search_error("p1", "mod", "x", "relevance", 10001), "Przekroczono zakres wyników Modrinth");
  EXPECT_EQ(search_error("p1", "mod", "x", "Downloads", 0), "Nieznany sposób sortowania Modrinth");
  EXPECT_EQ(search_error("p1", "mods", "x", "relevance", 0), "Nieobsługiwany typ projektu Modrinth");
  EXPECT_EQ(search_error("nope", "mod", "x", "relevance", 0), "Nie znaleziono wybranego profilu");
  EXPECT_EQ(fake.requests().size(), asked);

  // A failing status gets one message, and every malformed body gets another. The malformed bodies
  // are a hit missing fields, null hits, trailing text and a duplicate key.
  fake.server().answer("GET", "/v2/search", Answer(503, "{}"));
  EXPECT_EQ(search_error("p1", "mod", "x", "relevance", 0), "Modrinth odrzucił wyszukiwanie");
  for (const char* bad : {R"({"hits": [{"project_id": "a"}]})", R"({"hits": null})", R"({"hits": []} x)",
                          R"({"hits": [], "hits": []})"}) {
    fake.server().answer("GET", "/v2/search", Answer(200, bad));
    EXPECT_EQ(search_error("p1", "mod", "x", "relevance", 0), "Modrinth zwrócił nieprawidłowe wyniki") << bad;
  }
  // Results that break off are unreadable results, as the search names them (other calls: no answer).
  fake.server().answer("GET", "/v2/search", Answer(200, R"({"hits": [], "offset": 0, "limit": 20, "total_hits": 0})"));
  // The fault closes the connection partway through an otherwise valid body.
  fake.server().fault("GET", "/v2/search", fakes::Fault::closing_mid_body());
  EXPECT_EQ(search_error("p1", "mod", "x", "relevance", 0), "Modrinth zwrócił nieprawidłowe wyniki");
}

TEST_F(Search, ItemsAreMarkedWithWhatTheProfileHas) {
  // Records for old: AAA and BBB are shaders with files on disk. CCC is recorded as a mod though
  // C.zip sits in shaderpacks. DDD names a file that does not exist.
  ModrinthContentManifest m{1, "old", "1.8.9", {
      {"AAA", "a", "A", "shader", "v", "1", "A.zip", "t"},
      {"BBB", "b", "B", "shader", "v", "1", "B.zip", "t"},
      {"CCC", "c", "C", "mod", "v", "1", "C.zip", "t"},
      {"DDD", "d", "D", "shader", "v", "1", "gone.zip", "t"},
  }};
  ASSERT_TRUE(save_modrinth_content_manifest(instances(), m).has_value());
  write_bytes(shaderpacks() / "A.zip", "x");
  write_bytes(shaderpacks() / "B.zip", "x");
  write_bytes(shaderpacks() / "C.zip", "x");
  // CRLF lines with a padded B.zip. The result marks B.zip active, so the value is trimmed and the
  // earlier OFF line does not decide.
  write_bytes(instances() / "old" / "game" / "optionsshaders.txt", "shaderPack=OFF\r\nshaderPack= B.zip \r\n");
  auto hit = [](const char* id) {
    return json{{"project_id", id}, {"slug", std::string("s-") + id}, {"title", id}, {"description", "d"},
                {"author", "au"},  {"downloads", 18446744073709551615ull}, {"project_type", "shader"}};
  };
  json hits = json::array({hit("AAA"), hit("BBB"), hit("CCC"), hit("DDD")});
  hits[0]["icon_url"] = "https://cdn.modrinth.com/icon.png";
  hits[1]["icon_url"] = nullptr;
  fake.server().answer("GET", "/v2/search", Answer(200, json{{"hits", hits}}.dump()));
  auto items = search_modrinth_projects(*state, "old", "shader", "", "relevance", 0);
  ASSERT_TRUE(items.has_value()) << items.error().chain_text();
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& i : *items) out.push_back(search_item_json(i));
  // Hits keep the server's order. CCC, recorded as a mod, is not installed in a shader search, and
  // DDD is not installed because its file is gone. A missing or null icon comes out as null.
  EXPECT_EQ(out.dump(),
            R"([{"projectId":"AAA","slug":"s-AAA","title":"AAA","description":"d","author":"au",)"
            R"("downloads":18446744073709551615,"iconUrl":"https://cdn.modrinth.com/icon.png","projectType":"shader",)"
            R"("installed":true,"installedFile":"A.zip","active":false},)"
            R"({"projectId":"BBB","slug":"s-BBB","title":"BBB","description":"d","author":"au",)"
            R"("downloads":18446744073709551615,"iconUrl":null,"projectType":"shader",)"
            R"("installed":true,"installedFile":"B.zip","active":true},)"
            R"({"projectId":"CCC","slug":"s-CCC","title":"CCC","description":"d","author":"au",)"
            R"("downloads":18446744073709551615,"iconUrl":null,"projectType":"shader",)"
            R"("installed":false,"installedFile":null,"active":false},)"
            R"({"projectId":"DDD","slug":"s-DDD","title":"DDD","description":"d","author":"au",)"
            R"("downloads":18446744073709551615,"iconUrl":null,"projectType":"shader",)"
            R"("installed":false,"installedFile":null,"active":false}])");

  // A mod recorded only in mods-disabled is installed under that name.
  ModrinthContentManifest mods_record{1, "p1", "1.21.11", {{"CCC", "c", "C", "mod", "v", "1", "c.jar", "t"}}};
  ASSERT_TRUE(save_modrinth_content_manifest(instances(), mods_record).has_value());
  write_bytes(off() / "c.jar", "x");
  // Index 2 is CCC in the same served hits. Its file exists only in the off folder, so it is
  // installed but not active.
  auto mods_items = search_modrinth_projects(*state, "p1", "mod", "", "relevance", 0);
  ASSERT_TRUE(mods_items.has_value());
  EXPECT_EQ((*mods_items)[2].installed_file, "c.jar");
  EXPECT_FALSE((*mods_items)[2].active);
}

}  // namespace
}  // namespace orvane::mods
