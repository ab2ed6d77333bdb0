/*
 * Checks the JSON readers for the version manifest, the full version list, asset indexes and the
 * Fabric and Quilt loader lists. Each test runs a table through check_reads. A case with no error
 * must read. A case with an error must fail with exactly that message, and its column is taken
 * from where the anchor text ends within the case. Cases without an anchor are matched on the
 * start of the message only. Each test then parses one text directly to check the values that were
 * kept.
 */
#include <gtest/gtest.h>

#include "kestrun/manifest.hpp"
#include "read_check.hpp"

namespace kestrun {
namespace {

using test::check_reads;
using test::ReadCase;

// The lenient reader keeps only id and url from each entry. Other keys of any type, such as a
// number for type or null for sha1, are passed over, and latest may be absent. Versions and both
// kept keys are required, and a repeated key is refused. A document or an entry may also be an
// array of its values in key order. So [[]] is a one-element document with an empty versions list,
// while [] lacks that element.
TEST(VersionManifest, KeepsTwoKeysPerEntry) {
  const std::vector<ReadCase> cases = {
      {R"({"versions": [{"id": "1.21.11", "url": "https://x/1.json"}]})"},
      {R"({"latest": {"release": "1"}, "versions": []})"},
      {R"({"versions": [{"id": "a", "url": "u", "type": 5, "sha1": null}]})"},
      {R"({"latest": {}})", "missing field `versions`", R"({"latest": {}})"},
      {R"({"versions": null})", "invalid type: null, expected a sequence", "null"},
      {R"({"versions": [{"id": "a"}]})", "missing field `url`", R"("a"})"},
      {R"({"versions": [{"id": "a", "url": "u", "url": "v"}]})", "duplicate field `url`", R"("u", "url")"},
      {R"({"versions": [["a", "u"]]})"},
      {R"([[]])"},
      {R"([])", "invalid length 0, expected struct VersionManifest with 1 element", "[]"},
      {R"(5)", "invalid type: integer `5`, expected struct VersionManifest", "5"},
      {R"({"versions": [5]})", "invalid type: integer `5`, expected struct VersionManifestEntry", "5"},
      {R"({"versions": [["a"]]})", "invalid length 1, expected struct VersionManifestEntry with 2 elements",
       R"(["a"])"},
  };
  check_reads(cases, parse_version_manifest);

  auto m = parse_version_manifest(R"({"versions": [{"id": "b", "url": "ub"}, {"id": "a", "url": "ua"}]})");
  ASSERT_TRUE(m);
  // Entries keep the order of the text, b before a, and are not sorted by id.
  EXPECT_EQ(m->versions, (std::vector<VersionManifestEntry>{{"b", "ub"}, {"a", "ua"}}));
}

// The strict reader needs latest and all seven keys of each entry. complianceLevel is a 32-bit
// signed integer, so 2147483648, one above its largest value, is refused. Inside latest nothing is
// required, but a value there must be a string. The array forms need exactly two top-level values
// and seven per entry.
TEST(VersionListManifest, NeedsEveryKey) {
  const std::string entry =
      R"({"id": "1", "type": "release", "url": "u", "time": "t", "releaseTime": "r", "sha1": "s", "complianceLevel": 1})";
  const std::vector<ReadCase> cases = {
      {R"({"latest": {"release": "1", "snapshot": "2"}, "versions": [)" + entry + "]}"},
      {R"({"versions": [)" + entry + "]}", "missing field `latest`", "]}"},
      {R"({"latest": {}, "versions": [{"id": "1", "type": "release", "url": "u", "time": "t", "releaseTime": "r", "sha1": "s"}]})",
       "missing field `complianceLevel`", R"("s"})"},
      {R"({"latest": {}, "versions": [{"id": "1", "type": "release", "url": "u", "time": "t", "releaseTime": "r", "sha1": "s", "complianceLevel": 2147483648}]})",
       "invalid value: integer `2147483648`, expected i32", "2147483648"},
      {R"({"latest": {"release": 1}, "versions": []})", "invalid type: integer `1`, expected a string", "1"},
      {R"({"latest": null, "versions": []})", "invalid type: null, expected a map", "null"},
      {R"({"latest": {}, "versions": [{"id": "1", "id": "2"}]})", "duplicate field `id`", R"("1", "id")"},
      {R"({"latest": {}, "versions": [5]})", "invalid type: integer `5`, expected struct VersionListManifestJsonVersion",
       "5"},
      {R"(5)", "invalid type: integer `5`, expected struct VersionListManifestJson", "5"},
      // The array forms: all values, in key order.
      {R"([{}, [["1", "release", "u", "t", "r", "s", 1]]])"},
      {R"([{}])", "invalid length 1, expected struct VersionListManifestJson with 2 elements", "[{}]"},
      {R"([{}, [["1", "release", "u", "t", "r", "s"]]])",
       "invalid length 6, expected struct VersionListManifestJsonVersion with 7 elements", R"("s"])"},
  };
  check_reads(cases, parse_version_list_manifest);

  // One incomplete entry: still a VersionManifest, not a VersionListManifestJson.
  const std::string text = R"({"latest": {}, "versions": [{"id": "1", "url": "u"}]})";
  // The same text is accepted by the lenient reader and refused by the strict one.
  EXPECT_TRUE(parse_version_manifest(text));
  EXPECT_FALSE(parse_version_list_manifest(text));
}

// Reading only the versions array refuses the whole list when any one entry lacks a key; the
// complete first entry is not returned alone.
TEST(VersionListManifest, VersionsArrayAloneFailsOnOneFaultyEntry) {
  const char* good = R"([{"id":"1.21.11","type":"release","url":"https://x/1.json","time":"t","releaseTime":"r",
                          "sha1":"ab","complianceLevel":1}])";
  auto list = deserialize_version_list_versions(good);
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "1.21.11");
  EXPECT_EQ((*list)[0].url, "https://x/1.json");

  const char* bad = R"([{"id":"a","type":"release","url":"u","time":"t","releaseTime":"r","sha1":"s","complianceLevel":0},
                         {"id":"b","type":"release","url":"u","time":"t","releaseTime":"r","sha1":"s"}])";
  auto refused = deserialize_version_list_versions(bad);
  ASSERT_FALSE(refused);
  // Only the start of the message is compared, which leaves out the position that follows it in
  // this two-line text.
  EXPECT_TRUE(refused.error().message.starts_with("missing field `complianceLevel`")) << refused.error().message;
}

// Every key of an asset index is optional, so {} and even an empty array read. The size is a
// signed 64-bit integer: -3 reads and 1.5 is refused.
TEST(AssetIndexJson, Objects) {
  const std::vector<ReadCase> cases = {
      {R"({})"},
      {R"({"virtual": true, "map_to_resources": false, "objects": {}})"},
      {R"({"objects": null})", "invalid type: null, expected a map", "null"},
      {R"({"objects": {"a": {"hash": "h"}}})", "missing field `size`", R"("h"})"},
      {R"({"objects": {"a": {"hash": "h", "size": 1.5}}})", "invalid type: floating point `1.5`, expected i64", "1.5"},
      {R"({"objects": {"a": {"hash": "h", "size": -3}}})"},
      {R"({"objects": {"a": 5}})", "invalid type: integer `5`, expected struct AssetObject", "5"},
      {R"("x")", "invalid type: string \"x\", expected struct AssetIndexJson", R"("x")"},
      {R"([])"},
  };
  check_reads(cases, parse_asset_index_json);

  // Name a appears twice and the later entry replaces the earlier, so two objects remain and a
  // holds new with size 3.
  auto idx = parse_asset_index_json(
      R"({"objects": {"b": {"hash": "hb", "size": 1}, "a": {"hash": "old", "size": 2}, "a": {"hash": "new", "size": 3}}})");
  ASSERT_TRUE(idx);
  ASSERT_EQ(idx->objects.size(), 2u);
  EXPECT_EQ(idx->objects.at("a"), (AssetObject{"new", 3}));
  EXPECT_EQ(idx->objects.begin()->first, "a");  // by name
}

// Every Fabric loader field is required. build is a 32-bit signed integer, and stable must be a
// JSON boolean, not the string true.
TEST(LoaderLists, Fabric) {
  const std::string good = R"({"separator": ".", "build": 9, "maven": "net.fabricmc:fabric-loader:0.16.9", "version": "0.16.9", "stable": true})";
  const std::vector<ReadCase> cases = {
      {"[" + good + "]"},
      {"[]"},
      {R"([{"separator": ".", "build": 9, "maven": "m", "version": "v"}])", "missing field `stable`", R"("v"})"},
      {R"([{"separator": ".", "build": 9, "maven": "m", "version": "v", "stable": "true"}])",
       "invalid type: string \"true\", expected a boolean", R"("true")"},
      {R"([{"separator": ".", "build": 2147483648, "maven": "m", "version": "v", "stable": true}])",
       "invalid value: integer `2147483648`, expected i32", "2147483648"},
      {"{}", "invalid type: map, expected a sequence"},
      {"[null]", "invalid type: null, expected struct FabricLoaderVersion", "null"},
      {R"([[".", 9, "m", "v"]])", "invalid length 4, expected struct FabricLoaderVersion with 5 elements", R"("v"])"},
  };
  check_reads(cases, parse_fabric_loader_versions);
  auto list = parse_fabric_loader_versions("[" + good + "]");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at(0), (FabricLoaderVersion{".", 9, "net.fabricmc:fabric-loader:0.16.9", "0.16.9", true}));
}

// Quilt entries require maven, version, build and separator. file_size may be absent or null;
// hashes may be absent but not null. The array form reads with the four required values and fails
// with three.
TEST(LoaderLists, Quilt) {
  const std::vector<ReadCase> cases = {
      {R"([{"maven": "m", "version": "v", "build": 1, "separator": "."}])"},
      {R"([{"maven": "m", "version": "v", "build": 1, "separator": ".", "file_size": null, "hashes": {}}])"},
      {R"([{"maven": "m", "version": "v", "build": 1, "separator": ".", "hashes": null}])",
       "invalid type: null, expected a map", "null"},
      {R"([{"maven": "m", "version": "v", "build": 1}])", "missing field `separator`", "1}"},
      {R"([["m", "v", 1, "."]])"},
      {"[5]", "invalid type: integer `5`, expected struct QuiltLoaderVersion", "5"},
      {R"([["m", "v", 1]])", "invalid length 3, expected struct QuiltLoaderVersion with 6 elements", R"(1])"},
  };
  check_reads(cases, parse_quilt_loader_versions);
  auto list = parse_quilt_loader_versions(
      R"([{"maven": "m", "version": "v", "build": 1, "separator": ".", "file_size": 77, "hashes": {"sha1": "a", "sha1": "b"}}, {"maven": "m", "version": "w", "build": 2, "separator": "."}])");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at(0).file_size, 77);
  // The repeated sha1 key keeps its later value.
  EXPECT_EQ(list->at(0).hashes.at("sha1"), "b");
  // An entry without file_size or hashes gets an empty optional and an empty map.
  EXPECT_FALSE(list->at(1).file_size);
  EXPECT_TRUE(list->at(1).hashes.empty());
}

}  // namespace
}  // namespace kestrun
