/*
 * Tests load_version_json, which reads versions/<id>/<id>.json under a root, follows inheritsFrom
 * to each parent and merges every child over its parent with merge_version_json. The helper put
 * writes a document at that path, and lib builds a Library holding only a name. In the merged
 * result child values win over parent values, parent libraries and arguments come first, map
 * entries merge by key, and jar falls back to the farthest ancestor. Ids are checked before any
 * file access, and failures carry an ErrorKind.
 */
#include <gtest/gtest.h>

#include "fakes/fixtures_install.hpp"
#include "kestrun/version_loader.hpp"

namespace kestrun {
namespace {

using fixtures::TempDir;
using fixtures::write_bytes;

// Writes to the exact path layout the loader reads, so each id gets its own folder.
void put(const std::filesystem::path& root, const std::string& id, const std::string& json) {
  write_bytes(root / "versions" / id / (id + ".json"), json);
}

Library lib(std::string name) {
  Library l;
  l.name = std::move(name);
  return l;
}

// A version without inheritsFrom comes back exactly as parse_version_json reads it, so the loader
// adds nothing to it, not even a jar value.
TEST(VersionLoader, VersionWithoutParentIsReturnedAsRead) {
  KESTRUN_CORPUS_OR_SKIP(corpus);
  TempDir tmp;
  const std::string text = fixtures::read_bytes(corpus / "mojang-version" / "legacy-1.12.2-minecraftArguments.json");
  put(tmp.path(), "1.12.2", text);
  auto loaded = load_version_json(tmp.path(), "1.12.2");
  ASSERT_TRUE(loaded) << loaded.error().text();
  auto direct = parse_version_json(text);
  ASSERT_TRUE(direct);
  EXPECT_EQ(*loaded, *direct);
}

// The child's id and mainClass win. assets, assetIndex, downloads and javaVersion come from the
// parent because the child lacks them. Libraries and both argument lists are the parent's entries
// followed by the child's, giving 2 + 1 = 3 for each list here.
TEST(VersionLoader, FabricChildOverVanillaParent) {
  TempDir tmp;
  put(tmp.path(), "1.20.1", R"({
    "id": "1.20.1", "type": "release", "mainClass": "net.minecraft.client.main.Main", "assets": "5",
    "assetIndex": {"id": "5", "sha1": "a", "size": 1, "totalSize": 2, "url": "https://x/5.json"},
    "downloads": {"client": {"sha1": "c", "size": 3, "url": "https://x/client.jar"}},
    "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
    "libraries": [{"name": "a:vanilla:1"}],
    "arguments": {"game": ["--username", "${auth_player_name}"], "jvm": ["-cp", "${classpath}"]}
  })");
  put(tmp.path(), "fabric-loader-0.16.9-1.20.1", R"({
    "id": "fabric-loader-0.16.9-1.20.1", "inheritsFrom": "1.20.1", "type": "release",
    "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
    "libraries": [{"name": "net.fabricmc:fabric-loader:0.16.9", "url": "https://maven.fabricmc.net/"}],
    "arguments": {"game": ["--fabric"], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]}
  })");
  auto v = load_version_json(tmp.path(), "fabric-loader-0.16.9-1.20.1");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->id, "fabric-loader-0.16.9-1.20.1");
  EXPECT_EQ(v->inherits_from, "1.20.1");  // kept after the merge
  EXPECT_EQ(v->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  ASSERT_TRUE(v->asset_index);
  EXPECT_EQ(v->asset_index->id, "5");
  EXPECT_EQ(v->assets, "5");
  EXPECT_EQ(v->downloads.at("client").url, "https://x/client.jar");
  ASSERT_TRUE(v->java_version);
  EXPECT_EQ(v->java_version->major_version, 17);
  ASSERT_EQ(v->libraries.size(), 2u);
  EXPECT_EQ(v->libraries[0].name, "a:vanilla:1");
  EXPECT_EQ(v->libraries[1].name, "net.fabricmc:fabric-loader:0.16.9");
  ASSERT_EQ(v->arguments.game.size(), 3u);
  EXPECT_EQ(std::get<std::string>(v->arguments.game[2]), "--fabric");
  ASSERT_EQ(v->arguments.jvm.size(), 3u);
  EXPECT_EQ(v->jar, "1.20.1");  // the launch uses the vanilla client jar
}

// Merging runs from C up to A. type comes from B because A has none, mainClass comes from C,
// libraries are ordered C, B, A, and jar is the farthest ancestor's id. inherits_from keeps A's
// own value, B.
TEST(VersionLoader, ChainOfThreeMergesFromTheFarEnd) {
  TempDir tmp;
  put(tmp.path(), "C", R"({"id": "C", "mainClass": "c.Main", "type": "release", "libraries": [{"name": "c:c:1"}]})");
  put(tmp.path(), "B", R"({"id": "B", "inheritsFrom": "C", "type": "snapshot", "libraries": [{"name": "b:b:1"}]})");
  put(tmp.path(), "A", R"({"id": "A", "inheritsFrom": "B", "libraries": [{"name": "a:a:1"}]})");
  auto v = load_version_json(tmp.path(), "A");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->id, "A");
  EXPECT_EQ(v->inherits_from, "B");
  EXPECT_EQ(v->type, "snapshot");
  EXPECT_EQ(v->main_class, "c.Main");
  EXPECT_EQ(v->jar, "C");
  ASSERT_EQ(v->libraries.size(), 3u);
  EXPECT_EQ(v->libraries[0].name, "c:c:1");
  EXPECT_EQ(v->libraries[1].name, "b:b:1");
  EXPECT_EQ(v->libraries[2].name, "a:a:1");
}

// Calls merge_version_json directly. A library present in both models is kept twice, and client
// download entries from the child replace the parent's while server remains. Logging maps combine
// to two entries, and compliance_level is inherited.
TEST(VersionLoader, MergeRules) {
  VersionJson parent;
  parent.id = "p";
  parent.jar = "pjar";
  parent.libraries = {lib("same:lib:1")};
  parent.downloads["client"] = DownloadInfo{"parent", 1, "https://p"};
  parent.downloads["server"] = DownloadInfo{"server", 2, "https://s"};
  parent.arguments.game = {std::string("--p")};
  parent.asset_index = AssetIndex{"5", "p", 1, 2, "https://p/5"};
  parent.logging["client"] = LoggingConfig{"-Dp", LoggingFile{"p.xml", "p", 1, "https://p"}, "log4j2-xml"};
  parent.compliance_level = 1;

  VersionJson child;
  child.id = "c";
  child.libraries = {lib("same:lib:1")};
  child.downloads["client"] = DownloadInfo{"child", 3, "https://c"};
  child.minecraft_arguments = "--username ${auth_player_name}";
  child.asset_index = AssetIndex{"6", "c", 3, 4, "https://c/6"};
  child.logging["other"] = LoggingConfig{"-Dc", LoggingFile{"c.xml", "c", 1, "https://c"}, "log4j2-xml"};

  VersionJson m = merge_version_json(parent, child);
  EXPECT_EQ(m.id, "c");
  EXPECT_EQ(m.libraries.size(), 2u);  // nothing de-duplicated
  EXPECT_EQ(m.downloads.at("client").sha1, "child");
  EXPECT_EQ(m.downloads.at("server").sha1, "server");
  EXPECT_EQ(m.minecraft_arguments, child.minecraft_arguments);
  EXPECT_EQ(m.arguments.game.size(), 1u);  // both forms kept
  EXPECT_EQ(m.asset_index, child.asset_index);  // whole record, never a mix
  EXPECT_EQ(m.logging.size(), 2u);
  EXPECT_EQ(m.compliance_level, 1);
  EXPECT_EQ(m.jar, "pjar");  // the parent's jar before the child's inheritsFrom

  // A jar set on the child beats the parent's jar.
  child.jar = "cjar";
  child.inherits_from = "p";
  EXPECT_EQ(merge_version_json(parent, child).jar, "cjar");
  parent.jar.reset();
  child.jar.reset();
  // With no jar on either side the result is "p", which here is both the parent's id and the
  // child's inheritsFrom.
  EXPECT_EQ(merge_version_json(parent, child).jar, "p");
}

// The root does not exist, so getting InvalidVersionId rather than Io shows the id check happens
// before any file access. The refused ids are: empty, dot, dot-dot, either path separator, a
// drive-like colon and an absolute path. The error also keeps the refused id.
TEST(VersionLoader, UnusableIdsAreRefusedBeforeTheDisk) {
  const std::filesystem::path nowhere = "/nonexistent/kestrun/root";
  for (const std::string id : {"", ".", "..", "../evil", "a/b", "a\\b", "C:x", "/abs"}) {
    auto r = load_version_json(nowhere, id);
    ASSERT_FALSE(r) << id;
    ASSERT_EQ(r.error().kind(), ErrorKind::InvalidVersionId) << id << ": " << r.error().text();
    EXPECT_EQ(r.error().as<KestrunError::InvalidVersionId>()->id, id);
  }
}

// A parent id taken from inheritsFrom passes the same check, and the message has the form "invalid
// version id: <id>".
TEST(VersionLoader, UnusableInheritsFromIsRefused) {
  TempDir tmp;
  put(tmp.path(), "child", R"({"id": "child", "inheritsFrom": "../../etc"})");
  auto r = load_version_json(tmp.path(), "child");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid version id: ../../etc");
}

// A missing parent file gives an Io error carrying the system message. A parent that fails to
// parse fails its child with a Json error. Invalid UTF-8 is a Json error, and a directory where
// the file should be is an Io error.
TEST(VersionLoader, FailuresOfTheChain) {
  TempDir tmp;
  put(tmp.path(), "orphan", R"({"id": "orphan", "inheritsFrom": "missing"})");
  put(tmp.path(), "broken", R"({"id": "broken", "id": "twice"})");
  put(tmp.path(), "child-of-broken", R"({"id": "child-of-broken", "inheritsFrom": "broken"})");

  auto missing = load_version_json(tmp.path(), "orphan");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
  EXPECT_NE(missing.error().text().find("No such file or directory"), std::string::npos) << missing.error().text();

  auto bad = load_version_json(tmp.path(), "child-of-broken");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::Json);

  auto absent = load_version_json(tmp.path(), "nothing");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().kind(), ErrorKind::Io);

  put(tmp.path(), "latin1", "{\"id\": \"caf\xE9\"}");  // not UTF-8
  auto latin1 = load_version_json(tmp.path(), "latin1");
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().kind(), ErrorKind::Json);

  std::filesystem::create_directories(tmp.path() / "versions/folder/folder.json");  // a folder, not a file
  auto folder = load_version_json(tmp.path(), "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), ErrorKind::Io);
}

// A version that inherits from itself, and a three-step loop entered at two different points, each
// end in an Other error whose text mentions a cycle.
TEST(VersionLoader, InheritanceCycleEndsInAnOrderlyFailure) {
  TempDir tmp;
  put(tmp.path(), "self", R"({"id": "self", "inheritsFrom": "self"})");
  put(tmp.path(), "a", R"({"id": "a", "inheritsFrom": "b"})");
  put(tmp.path(), "b", R"({"id": "b", "inheritsFrom": "c"})");
  put(tmp.path(), "c", R"({"id": "c", "inheritsFrom": "a"})");
  for (const std::string id : {"self", "a", "b"}) {
    auto r = load_version_json(tmp.path(), id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().kind(), ErrorKind::Other) << id;
    EXPECT_NE(r.error().text().find("cycle"), std::string::npos) << r.error().text();
  }
}

}  // namespace
}  // namespace kestrun
