// The version document for the Java choice: stored first, the manifest only without one.

#include <gtest/gtest.h>

#include "fakes/fixtures_install.hpp"
#include "kestrun/downloads.hpp"
#include "launcher/version_resolution.hpp"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using kestrun::fixtures::TempDir;
using kestrun::fixtures::write_bytes;
using orvane::fakes::FakeServer;
using orvane::fakes::ScopedTransport;

// The manifest path; it is only requested when no stored document exists for the version.
constexpr const char* kManifest = "/mc/game/version_manifest_v2.json";

// A minimal version document; extra is spliced in after minimumLauncherVersion, so it must start
// with a comma, and a document without that key fails as a json error.
std::string doc(const std::string& extra) { return "{\"minimumLauncherVersion\": 21" + extra + "}"; }
// The javaVersion fragment with the component under test and a fixed major version.
std::string java(const std::string& component) {
  return ",\"javaVersion\":{\"component\":\"" + component + "\",\"majorVersion\":17}";
}
// A manifest entry with every field; an entry holding only an id makes the manifest fail as a json
// error.
std::string entry(const std::string& id, const std::string& url) {
  return "{\"id\":\"" + id + "\",\"type\":\"release\",\"url\":\"" + url +
         "\",\"time\":\"t\",\"releaseTime\":\"r\",\"sha1\":\"0\",\"complianceLevel\":1}";
}

class VersionResolution : public ::testing::Test {
 protected:
  // transport_ sends requests to fake_ for the fixture's life; the text cache is cleared at both
  // ends, so nothing cached in one test answers another.
  VersionResolution() : transport_(fake_.transport()) { kestrun::testing::reset_text_cache(); }
  ~VersionResolution() override { kestrun::testing::reset_text_cache(); }
  void store(const std::string& id, const std::string& text) {
    write_bytes(tmp_ / "versions" / id / (id + ".json"), text);
  }
  // Joins the entries with commas into a versions array beside an empty latest object, which the
  // parser requires.
  void serve_manifest(const std::vector<std::string>& entries) {
    std::string list;
    for (const auto& e : entries) list += (list.empty() ? "" : ",") + e;
    fake_.answer("GET", kManifest, {200, "{\"latest\":{},\"versions\":[" + list + "]}"});
  }
  // Declared before transport_, which is built from fake_.transport(), so members must keep this
  // order.
  FakeServer fake_;
  ScopedTransport transport_;
  TempDir tmp_;
};

// kind is read only when component is empty.
struct Expect {
  std::optional<std::string> component;  // set: success with this component ("" for none)
  ResolveErrorKind kind = ResolveErrorKind::file;
};

// On expected success it compares the component, taking "" when there is no javaVersion; on
// expected failure it compares only the error kind.
void check(const std::expected<kestrun::ClientJson, ResolveError>& got, const Expect& want, const std::string& name) {
  if (want.component) {
    // gtest builds the streamed message only on failure, so got.error() is read only from a failed
    // result.
    ASSERT_TRUE(got) << name << ": " << got.error().error.chain_text();
    EXPECT_EQ(got->java_version ? got->java_version->component : "", *want.component) << name;
  } else {
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().kind, want.kind) << name << ": " << got.error().error.chain_text();
  }
}

TEST_F(VersionResolution, StoredDocuments) {
  // The table pins these rules: the document's own id is ignored; a parent named by inheritsFrom
  // supplies javaVersion only when the child lacks one; only one level is read, so a missing
  // grandparent is no error; a missing parent or a parent that is not UTF-8 is a file error, and
  // bad JSON is a json error.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> stored;  // id -> text ("DIR" makes a folder)
    Expect want;
  } cases[] = {
      {"plain", {{"1.20.1", doc(java("java-runtime-gamma"))}}, {"java-runtime-gamma"}},
      {"other id inside is fine", {{"1.20.1", doc(",\"id\":\"else\"" + java("x"))}}, {"x"}},
      {"no javaVersion", {{"1.20.1", doc("")}}, {""}},
      {"truncated", {{"1.20.1", "{\"minimumLauncherVersion\": 21, \"id\""}}, {std::nullopt, ResolveErrorKind::json}},
      {"empty", {{"1.20.1", ""}}, {std::nullopt, ResolveErrorKind::json}},
      {"without minimumLauncherVersion", {{"1.20.1", "{\"id\":\"1.20.1\"}"}}, {std::nullopt, ResolveErrorKind::json}},
      {"folder in its place", {{"1.20.1", "DIR"}}, {std::nullopt, ResolveErrorKind::file}},
      {"missing parent", {{"1.20.1", doc(",\"inheritsFrom\":\"1.19\"")}}, {std::nullopt, ResolveErrorKind::file}},
      {"parent's java", {{"1.20.1", doc(",\"inheritsFrom\":\"p\"")}, {"p", doc(java("parent"))}}, {"parent"}},
      {"child's java wins", {{"1.20.1", doc(",\"inheritsFrom\":\"p\"" + java("child"))}, {"p", doc(java("parent"))}},
       {"child"}},
      {"grandparent not read",
       {{"1.20.1", doc(",\"inheritsFrom\":\"p\"")}, {"p", doc(",\"inheritsFrom\":\"gone\"" + java("parent"))}},
       {"parent"}},
      {"parent not UTF-8", {{"1.20.1", doc(",\"inheritsFrom\":\"p\"")}, {"p", "{\"minimumLauncherVersion\":1,\"id\":\"\xff\"}"}},
       {std::nullopt, ResolveErrorKind::file}},
      {"parent unreadable JSON", {{"1.20.1", doc(",\"inheritsFrom\":\"p\"")}, {"p", "{"}}, {std::nullopt, ResolveErrorKind::json}},
  };
  for (const auto& c : cases) {
    // A fresh folder per case keeps one case's parent documents out of the next.
    TempDir root;
    for (const auto& [id, text] : c.stored) {
      const fs::path p = root / "versions" / id / (id + ".json");
      // "DIR" puts a folder where the file should be, which must give a file error.
      if (text == "DIR") fs::create_directories(p);
      else write_bytes(p, text);
    }
    check(resolve_version_json(root.path(), "1.20.1"), c.want, c.name);
  }
  // The manifest was never asked: nothing was routed, and nothing reached the fake.
  EXPECT_EQ(fake_.requests().size(), 0u);
}

TEST_F(VersionResolution, FromTheManifest) {
  // Answers are keyed by path alone, while the manifest entries carry full URLs.
  fake_.answer("GET", "/v1/packages/a/1.20.1.json", {200, doc(java("first"))});
  fake_.answer("GET", "/v1/packages/b/1.20.1.json", {200, doc(java("second"))});
  fake_.answer("GET", "/v1/packages/c/broken.json", {200, "{}"});
  // Two entries share the id 1.20.1: the first wins and the second's document is never fetched;
  // "gone" has no answer, so fetching it fails as a network error.
  serve_manifest({entry("1.20.1", "https://piston-meta.mojang.com/v1/packages/a/1.20.1.json"),
                  entry("1.20.1", "https://piston-meta.mojang.com/v1/packages/b/1.20.1.json"),
                  entry("broken", "https://piston-meta.mojang.com/v1/packages/c/broken.json"),
                  entry("gone", "https://piston-meta.mojang.com/v1/packages/d/gone.json")});
  // The second 1.20.1 lookup comes from the cache; a trailing space or suffix does not match;
  // broken's "{}" lacks minimumLauncherVersion.
  struct Case {
    const char* id;
    Expect want;
  } cases[] = {
      {"1.20.1", {"first"}},
      {"1.20.1", {"first"}},  // from the cache
      {"1.20.1 ", {std::nullopt, ResolveErrorKind::not_found}},
      {"1.20.1-rc1", {std::nullopt, ResolveErrorKind::not_found}},
      {"broken", {std::nullopt, ResolveErrorKind::json}},
      {"gone", {std::nullopt, ResolveErrorKind::network}},
  };
  for (const auto& c : cases) check(resolve_version_json(tmp_.path(), c.id), c.want, c.id);
  // One fetch of the document and one of the manifest across all lookups show both are cached.
  EXPECT_EQ(fake_.count("GET", "/v1/packages/a/1.20.1.json"), 1u);
  EXPECT_EQ(fake_.count("GET", "/v1/packages/b/1.20.1.json"), 0u);
  EXPECT_EQ(fake_.count("GET", kManifest), 1u);
  // An id absent from the manifest fails with this exact message.
  auto missing = resolve_version_json(tmp_.path(), "1.0-x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error.message, "version is not found: 1.0-x");
}

TEST_F(VersionResolution, ManifestFailures) {
  struct Case {
    const char* name;
    std::optional<std::string> body;  // none: the fake refuses the manifest with 500
    ResolveErrorKind kind;
  } cases[] = {
      {"unreachable", std::nullopt, ResolveErrorKind::network},
      {"no latest", "{\"versions\":[]}", ResolveErrorKind::json},
      {"faulty entry", "{\"latest\":{},\"versions\":[{\"id\":\"1.20.1\"}]}", ResolveErrorKind::json},
      {"syntax", "{", ResolveErrorKind::json},
  };
  for (const auto& c : cases) {
    // Cleared per case so the manifest is fetched again with this case's answer instead of coming
    // from the cache.
    kestrun::testing::reset_text_cache();
    // "no latest" fails because the manifest needs its latest object even with an empty list.
    fake_.answer("GET", kManifest, c.body ? orvane::fakes::Answer(200, *c.body) : orvane::fakes::Answer(500, "{}"));
    check(resolve_version_json(tmp_.path(), "1.20.1"), {std::nullopt, c.kind}, c.name);
  }
}

}  // namespace
}  // namespace orvane::launcher
