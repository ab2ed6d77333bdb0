/*
 * Checks reading of fabric.mod.json from a jar: each case writes a zip with write_zip, reads it
 * back with read_fabric_mod_json and compares the result or the error message through check.
 * Corpus cases use real metadata files from the shared corpus and skip when that corpus is absent.
 * Hand-made cases pin the reader's leniencies and limits: a byte-order mark, raw control
 * characters in strings, nesting depth and the 2 MiB cut.
 */
#include "mods/fabric_mod.hpp"

#include <gtest/gtest.h>

#include "fakes/zip_builder.hpp"
#include "mods_fixture.hpp"

namespace orvane::mods {
namespace {

using fakes::ZipEntry;
using fakes::ZipMethod;
using namespace testing;

// An empty error means the jar must read, and id, name, version and the dependency text must all
// match; otherwise only the error message is compared.
struct Expect {
  std::string error;  // empty: read
  std::string id = {}, name = {};
  std::optional<std::string> version = {};
  std::string minecraft = {};  // the dependency's JSON text, "" when absent
};

// Renders the game-version dependency as text a case can state: a string in quotes, a list as each
// string in quotes followed by a comma (a non-string item as ?), any other type as "other". For
// example, ["1.20"] becomes ["1.20",].
std::string dependency_text(const FabricModInfo& info) {
  if (!info.minecraft_dependency) return "";
  const json::Value& v = *info.minecraft_dependency;
  if (v.type == json::Type::String) return "\"" + v.text + "\"";
  if (v.type == json::Type::Array) {
    std::string out = "[";
    for (const auto& i : v.items) out += (i.type == json::Type::String ? "\"" + i.text + "\"" : "?") + ",";
    return out + "]";
  }
  return "other";
}

void check(const fs::path& jar, const Expect& e, const std::string& what) {
  auto info = read_fabric_mod_json(jar);
  if (!e.error.empty()) {
    ASSERT_FALSE(info.has_value()) << what;
    EXPECT_EQ(info.error().message, e.error) << what;
    return;
  }
  ASSERT_TRUE(info.has_value()) << what << ": " << info.error().chain_text();
  EXPECT_EQ(info->id, e.id) << what;
  EXPECT_EQ(info->name, e.name) << what;
  EXPECT_EQ(info->version, e.version) << what;
  EXPECT_EQ(dependency_text(*info), e.minecraft) << what;
}

TEST(FabricModJson, CorpusFiles) {
  struct Case {
    const char* file;
    Expect expect;
  };
  // Each file name states the quirk that file carries; the expected dependency is given as
  // dependency_text renders it.
  const Case cases[] = {
      {"betterhandbobbing-1.6.3-crlf.fabric.mod.json",
       {"", "betterhandbobbing", "Better Hand Bobbing", "1.6.3", "\">=1.20\""}},
      {"blur-3.1.0-no-minecraft-dependency.fabric.mod.json", {"", "blur", "Blur (Fabric)", "3.1.0", ""}},
      {"chatpatches-201.5.5-minecraft-list-unicode-escapes.fabric.mod.json",
       {"", "chatpatches", "Chat Patches", "201.5.5", "[\"1.20\",\"1.20.1\",]"}},
      {"continuity-3.0.0-beta.4+1.20.1.fabric.mod.json",
       {"", "continuity", "Continuity", "3.0.0-beta.4+1.20.1", "\"1.20.1\""}},
      // The loader reads the raw line break inside the description, so this file is read too.
      {"fabricbettergrass-1.0.1-INVALID-raw-newline-in-string.fabric.mod.json",
       {"", "bettergrass", "FabricBetterGrass", "1.0.1+1.20", "\"1.20.x\""}},
      {"lithium-source-template-1.21.1.fabric.mod.json", {"", "lithium", "Lithium", "${version}", "\"1.21.1\""}},
      {"serveraddressspacefix-0.1.3-tabs-wildcard-list-utf8.fabric.mod.json",
       {"", "twd-sasf", "ServerAddressSpaceFix", "0.1.3", "[\"1.20\",\"1.20.*\",]"}},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    std::string body = fakes::corpus_text(std::string("fabric-mod-json/") + c.file);
    // An empty body means the corpus file could not be read, so the whole test is skipped instead
    // of failing.
    if (body.empty()) GTEST_SKIP() << "../shared/corpus is absent";
    fs::path jar = tmp / (std::string(c.file) + ".jar");
    fakes::write_zip(jar, {{"fabric.mod.json", body}});
    check(jar, c.expect, c.file);
  }
}

TEST(FabricModJson, HandMadeCases) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    Expect expect;
  };
  // The rows show that the id keeps its spaces, that the name falls back to the id, that a
  // non-string name or version is dropped, and that a blank, numeric or list-wrapped id counts as
  // missing. The outer object plus 126 arrays reads, but plus 127 fails. Only an entry named
  // exactly fabric.mod.json at the archive root is found, stored or compressed. 2097000 x's plus
  // the wrapper stay under 2097152 bytes and read; 2200000 pass that limit, and the cut leaves
  // invalid JSON.
  const std::vector<Case> cases = {
      {"spaces kept", {{"fabric.mod.json", R"({"id": "  sodium  "})"}}, {"", "  sodium  ", "  sodium  ", std::nullopt, ""}},
      {"blank id", {{"fabric.mod.json", R"({"id": " \u00a0 "})"}}, {"fabric.mod.json nie zawiera id"}},
      {"number id", {{"fabric.mod.json", R"({"id": 5})"}}, {"fabric.mod.json nie zawiera id"}},
      {"top-level list", {{"fabric.mod.json", R"([{"id": "x"}])"}}, {"fabric.mod.json nie zawiera id"}},
      {"number name and version", {{"fabric.mod.json", R"({"id": "a", "name": 3, "version": 1.0})"}},
       {"", "a", "a", std::nullopt, ""}},
      {"depends list", {{"fabric.mod.json", R"({"id": "a", "depends": [{"minecraft": "1.20"}]})"}},
       {"", "a", "a", std::nullopt, ""}},
      {"minecraft object", {{"fabric.mod.json", R"({"id": "a", "depends": {"minecraft": {"x": 1}}})"}},
       {"", "a", "a", std::nullopt, "other"}},
      // Read as the loader reads it: a byte-order mark and raw control characters in strings pass.
      {"BOM", {{"fabric.mod.json", "\xEF\xBB\xBF{\"id\": \"a\"}"}}, {"", "a", "a", std::nullopt, ""}},
      {"raw tab and line break in strings",
       {{"fabric.mod.json", "{\"id\": \"a\", \"name\": \"x\ty\r\nz\", \"version\": \"1\\\"\n\"}"}},
       {"", "a", "x\ty\r\nz", "1\"\n", ""}},
      {"two BOMs", {{"fabric.mod.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"id\": \"a\"}"}}, {"nieprawidłowy fabric.mod.json"}},
      {"control character outside strings", {{"fabric.mod.json", "{\"id\": \"a\"\x01}"}}, {"nieprawidłowy fabric.mod.json"}},
      {"raw control character after a backslash", {{"fabric.mod.json", "{\"id\": \"a\\\n\"}"}},
       {"nieprawidłowy fabric.mod.json"}},
      {"comment", {{"fabric.mod.json", "{\"id\": \"a\"} // x"}}, {"nieprawidłowy fabric.mod.json"}},
      {"trailing comma", {{"fabric.mod.json", "{\"id\": \"a\",}"}}, {"nieprawidłowy fabric.mod.json"}},
      {"nested past the limit", {{"fabric.mod.json", "{\"id\": \"a\", \"x\": " + std::string(127, '[') + std::string(127, ']') + "}"}},
       {"nieprawidłowy fabric.mod.json"}},
      {"nested to the limit", {{"fabric.mod.json", "{\"id\": \"a\", \"x\": " + std::string(126, '[') + std::string(126, ']') + "}"}},
       {"", "a", "a", std::nullopt, ""}},
      {"only under META-INF", {{"META-INF/fabric.mod.json", R"({"id": "a"})"}}, {"brak fabric.mod.json"}},
      {"capital letter", {{"Fabric.mod.json", R"({"id": "a"})"}}, {"brak fabric.mod.json"}},
      {"stored entry", {{"fabric.mod.json", R"({"id": "a"})", ZipMethod::stored}}, {"", "a", "a", std::nullopt, ""}},
      // Past 2 MiB the entry is cut, so the JSON is incomplete rather than too large.
      {"over 2 MiB", {{"fabric.mod.json", R"({"id": "a", "pad": ")" + std::string(2200000, 'x') + "\"}"}},
       {"nieprawidłowy fabric.mod.json"}},
      {"just under 2 MiB", {{"fabric.mod.json", R"({"id": "a", "pad": ")" + std::string(2097000, 'x') + "\"}"}},
       {"", "a", "a", std::nullopt, ""}},
  };
  TempDir tmp;
  int n = 0;
  for (const auto& c : cases) {
    fs::path jar = tmp / (std::to_string(n++) + ".jar");
    fakes::write_zip(jar, c.entries);
    check(jar, c.expect, c.what);
  }
  // A file that is not a zip fails with the archive error, and a missing jar fails as well, with
  // its message left unchecked.
  write_bytes(tmp / "text.jar", "not a zip");
  check(tmp / "text.jar", {"Nieprawidłowy plik JAR/ZIP"}, "text file");
  EXPECT_FALSE(read_fabric_mod_json(tmp / "missing.jar").has_value());
}

}  // namespace
}  // namespace orvane::mods
