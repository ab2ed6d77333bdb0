/*
 * Tests the Modrinth client in four layers: the project id rule, strict reading of version JSON,
 * the search for a required dependency, and the two lookups that go over HTTP. The lookups run
 * through an http::Session against a fake Modrinth server that records each request, so tests can
 * check its path, query and host. They also run against a raw socket server that sends a broken
 * head. Each failure kind is mapped to its own message: empty list, unreadable body, rejected
 * request, cut-off body or head, stopped server and an oversized answer.
 */
#include "mods/modrinth.hpp"

#include <gtest/gtest.h>

#include "core/json_strict.hpp"
#include "fakes/raw_server.hpp"
#include "lib/profile_paths.hpp"
#include "mods_fixture.hpp"

namespace orvane::mods {
namespace {

using fakes::Answer;
using fakes::ModrinthFake;
using nlohmann::json;

// Success maps to an empty string, so an EXPECT_EQ against a message fails visibly when a lookup
// that should fail succeeds instead.
std::string error_of(const Result<ModrinthVersion>& r) { return r ? "" : r.error().message; }

TEST(ModrinthIds, Rule) {
  // Letters, digits, underscore and dash are accepted, and 64 characters is the longest length
  // that passes.
  for (std::string id : {std::string("P7dR8mSH"), std::string("a_b-C9"), std::string(64, 'x')})
    EXPECT_TRUE(validate_modrinth_id(id).has_value()) << id;
  // 65 characters is one past the limit. A slash matters because the id is placed into request
  // paths such as /v2/project/<id>/version.
  for (std::string id : {std::string(65, 'x'), std::string(""), std::string(" "), std::string("a.b"),
                         std::string("ą"), std::string("a/b")}) {
    auto s = validate_modrinth_id(id);
    ASSERT_FALSE(s.has_value()) << id;
    // All rejections share one message, whatever character or length broke the rule.
    EXPECT_EQ(s.error().message, "Nieprawidłowy identyfikator projektu Modrinth");
  }
}

TEST(ModrinthModels, DefaultsUnknownKeysAndWrongTypes) {
  // The text is parsed before it is read and the parse result is dereferenced, so every input here
  // must be well-formed JSON.
  auto read = [](std::string_view text) { return read_modrinth_version(*orvane::json::parse(text)); };
  // Unknown keys are ignored at every depth. A missing project_id or version_type becomes empty, a
  // missing primary becomes false, a missing hashes becomes empty, and a null dependency
  // project_id becomes nullopt.
  auto v = read(R"({"id": "a", "version_number": "1", "x": {"deep": [1]},
                    "files": [{"url": "u", "filename": "f.jar", "size": 3, "extra": null}],
                    "dependencies": [{"dependency_type": "required", "project_id": null}]})");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ(v->project_id, "");
  EXPECT_EQ(v->version_type, "");
  EXPECT_FALSE(v->files.at(0).primary);
  EXPECT_TRUE(v->files.at(0).hashes.empty());
  EXPECT_FALSE(v->dependencies.at(0).project_id.has_value());
  EXPECT_TRUE(read(R"({"id": "a", "version_number": "1"})").has_value());
  // Refused inputs: no id, no version_number, a numeric id, a file without size, a negative size,
  // a dependency without dependency_type, and a null top-level project_id. The last contrasts with
  // null being allowed inside a dependency.
  for (const char* bad : {R"({"version_number": "1"})", R"({"id": "a"})", R"({"id": 1, "version_number": "1"})",
                          R"({"id": "a", "version_number": "1", "files": [{"url": "u", "filename": "f"}]})",
                          R"({"id": "a", "version_number": "1", "files": [{"url": "u", "filename": "f", "size": -1}]})",
                          R"({"id": "a", "version_number": "1", "dependencies": [{"project_id": "x"}]})",
                          R"({"id": "a", "version_number": "1", "project_id": null})"})
    EXPECT_FALSE(read(bad).has_value()) << bad;
}

TEST(ModrinthDependencies, FirstRequiredOnThatProject) {
  // Trace for SODIUM: v0 is optional, v1 has no project and v2 differs only in case, so the match
  // is case-sensitive. v3 is embedded. The fifth entry is the first required one on SODIUM, so it
  // wins over v5.
  std::vector<ModrinthDependency> deps = {
      {"v0", "SODIUM", "optional"}, {"v1", std::nullopt, "required"}, {"v2", "sodium", "required"},
      {"v3", "SODIUM", "embedded"}, {std::nullopt, "SODIUM", "required"}, {"v5", "SODIUM", "required"}};
  auto d = find_required_dependency(deps, "SODIUM");
  ASSERT_TRUE(d.has_value());
  // The chosen entry is the one with no version_id, which proves the fifth entry was picked ahead
  // of v5.
  EXPECT_FALSE(d->version_id.has_value());
  EXPECT_FALSE(find_required_dependency(deps, "other").has_value());
}

class ModrinthLookups : public ::testing::Test {
 protected:
  ModrinthFake fake;
  // One session is built per test and reused for every lookup in it. Failures replaces it before
  // stopping the server.
  http::Session client = *build_download_client();
  // version_number copies the id, so a picked version can be recognised by its id alone.
  static json version(const char* id, const char* type) {
    return {{"id", id}, {"version_number", id}, {"version_type", type}};
  }
};

TEST_F(ModrinthLookups, PickAndRequest) {
  std::string corpus = fakes::corpus_text("modrinth/v2-project-lithium-version-2024-01.json");
  // The captured answer lives outside this tree, so its absence skips the test rather than failing
  // it.
  if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is absent";
  json lithium = json::parse(corpus);
  fake.versions("gvQqBUqZ", lithium);
  auto v = resolve_pack_version(client, "gvQqBUqZ", "1.21.11");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  // For this captured list the first entry is the one resolved.
  EXPECT_EQ(v->id, lithium[0]["id"]);
  EXPECT_EQ(v->files.at(0).hashes.at("sha1"), lithium[0]["files"][0]["hashes"]["sha1"]);
  auto req = fake.requests().back();
  EXPECT_EQ(req.path, "/v2/project/gvQqBUqZ/version");
  // The query holds percent-encoded JSON arrays. The loader is always fabric, and the game version
  // comes from the argument.
  EXPECT_EQ(req.query, "loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.11%22%5D");
  EXPECT_EQ(req.host, "api.modrinth.com");

  fake.single(lithium[5]["id"].get<std::string>(), lithium[5]);
  auto one = fetch_modrinth_version(client, lithium[5]["id"].get<std::string>());
  ASSERT_TRUE(one.has_value()) << one.error().message;
  EXPECT_EQ(one->version_number, lithium[5]["version_number"]);
  // A fetch of a single version by id sends no query string, unlike the project lookup.
  EXPECT_TRUE(fake.requests().back().query.empty());

  struct Case {
    json list;
    const char* picked;
  };
  // Case 1: with no release present, the first entry (the beta) is picked. Case 2: the first
  // release is picked even though a beta comes before it. Case 3: a capitalised "Release" listed
  // first is still picked.
  const Case cases[] = {
      {json::array({version("b1", "beta"), version("b2", "alpha")}), "b1"},
      {json::array({version("b1", "beta"), version("r1", "release"), version("r2", "release")}), "r1"},
      {json::array({version("r1", "Release"), version("b2", "beta")}), "r1"},
  };
  for (const auto& c : cases) {
    // Each call replaces the list served for project X before the next resolve.
    fake.versions("X", c.list);
    auto p = resolve_pack_version(client, "X", "1.21.11");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->id, c.picked);
  }
}

TEST_F(ModrinthLookups, Failures) {
  fake.versions("E", json::array());
  EXPECT_EQ(error_of(resolve_pack_version(client, "E", "1.21.11")), "Brak wersji dla Minecraft 1.21.11");
  // Overriding the raw answer shows that an array entry missing version_number, and a body that is
  // not JSON, both give the same invalid-data message.
  fake.server().answer("GET", "/v2/project/B/version", Answer(200, R"([{"id": "x"}])"));
  EXPECT_EQ(error_of(resolve_pack_version(client, "B", "1.21.11")), "Modrinth zwrócił nieprawidłowe dane wersji");
  fake.server().answer("GET", "/v2/project/H/version", Answer(200, "<html>"));
  EXPECT_EQ(error_of(resolve_pack_version(client, "H", "1.21.11")), "Modrinth zwrócił nieprawidłowe dane wersji");
  // A project the fake has no answer for yields the rejected-request message, which is distinct
  // from the invalid-data one.
  EXPECT_EQ(error_of(resolve_pack_version(client, "missing", "1.21.11")), "Modrinth odrzucił zapytanie o wersję moda");

  // A bad id is refused before any request is made, with the same message validate_modrinth_id
  // gives.
  EXPECT_EQ(error_of(fetch_modrinth_version(client, "../x")), "Nieprawidłowy identyfikator projektu Modrinth");
  // fetch_modrinth_version has its own rejected and invalid messages, separate from those of
  // resolve_pack_version.
  EXPECT_EQ(error_of(fetch_modrinth_version(client, "missing")), "Modrinth odrzucił zgodną wersję zależności");
  fake.server().answer("GET", "/v2/version/L", Answer(200, "[]"));
  // An array where a single version object is expected counts as invalid.
  EXPECT_EQ(error_of(fetch_modrinth_version(client, "L")), "Modrinth zwrócił nieprawidłową wersję zależności");
  // A body that breaks off never arrived: no answer, not an invalid one.
  fake.versions("C", json::array({version("c1", "release")}));
  // The fault is set after a valid list is registered, so only the cut-off body can explain the
  // no-answer message.
  fake.server().fault("GET", "/v2/project/C/version", fakes::Fault::closing_mid_body());
  EXPECT_EQ(error_of(resolve_pack_version(client, "C", "1.21.11")), "Modrinth nie odpowiada");
  fake.server().answer("GET", "/v2/version/C", Answer(200, R"({"id": "c1"})"));
  // The fault set on the same path takes effect over the answer registered just before it.
  fake.server().fault("GET", "/v2/version/C", fakes::Fault::closing_mid_body());
  EXPECT_EQ(error_of(fetch_modrinth_version(client, "C")), "Modrinth nie odpowiada");

  client = *build_download_client();
  fake.server().stop();
  // A stopped server gives the same message as a cut-off body, for both lookups.
  EXPECT_EQ(error_of(resolve_pack_version(client, "E", "1.21.11")), "Modrinth nie odpowiada");
  EXPECT_EQ(error_of(fetch_modrinth_version(client, "E")), "Modrinth nie odpowiada");
}

// Every Modrinth answer is read whole into memory: 64 MiB is taken, one byte more is refused
// before it is parsed, though it would be valid JSON.
TEST_F(ModrinthLookups, AnAnswerPast64MiBIsRefused) {
  constexpr std::size_t kCap = 64ull * 1024 * 1024;
  const std::string head = R"([{"id": "a", "version_number": "1"})";
  // Length trace: head.size() + (kCap - head.size() - 1) + 1 equals kCap exactly, and the padding
  // keeps the text valid JSON.
  const std::string at_cap = head + std::string(kCap - head.size() - 1, ' ') + "]";
  ASSERT_EQ(at_cap.size(), kCap);
  fake.server().answer("GET", "/v2/project/AT/version", Answer(200, at_cap));
  auto v = resolve_pack_version(client, "AT", "1.21.11");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ(v->id, "a");
  // One leading space makes the body kCap + 1 bytes. It is still valid JSON, yet it gets the
  // invalid-data message.
  fake.server().answer("GET", "/v2/project/OVER/version", Answer(200, " " + at_cap));
  EXPECT_EQ(error_of(resolve_pack_version(client, "OVER", "1.21.11")), "Modrinth zwrócił nieprawidłowe dane wersji");
}

// Modrinth closes the connection inside the answer's head: nothing was answered, neither a
// valid nor an invalid version. The search, which names a body that breaks off an invalid
// result, still got no answer at all.
TEST(ModrinthCutHeads, AHeadThatNeverEndsIsNoAnswer) {
  // The reply has a status line and one header but never the blank line that ends a head.
  fakes::RawServer raw(true, [](const fakes::Seen&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
  });
  http::HttpClient c = http::HttpClient::downloads();
  // The downloads client keeps its settings but sends its bytes through the raw server.
  c.transport = raw.transport();
  http::Session client(c);
  EXPECT_EQ(error_of(fetch_modrinth_version(client, "C")), "Modrinth nie odpowiada");
  EXPECT_EQ(error_of(resolve_pack_version(client, "C", "1.21.11")), "Modrinth nie odpowiada");
  constexpr std::string_view kBad = "Modrinth zwrócił nieprawidłowe wyniki";
  // The four messages are passed in order. The cut head still yields the first one, never kBad.
  auto search = get_modrinth_json(client, "https://api.modrinth.com/v2/search",
                                  {"Modrinth nie odpowiada", "Modrinth odrzucił wyszukiwanie", kBad, kBad});
  ASSERT_FALSE(search.has_value());
  EXPECT_EQ(search.error().message, "Modrinth nie odpowiada");
}

}  // namespace
}  // namespace orvane::mods
