#include "mods/fabric_mod.hpp"

#include <gtest/gtest.h>

#include "fakes/zip_builder.hpp"
#include "mods/version_range.hpp"
#include "mods_fixture.hpp"

namespace orvane::mods {
namespace {

using fakes::ZipEntry;
using fakes::ZipMethod;
using namespace testing;

struct Expect {
  std::string error;  // empty: read
  std::string id = {}, name = {};
  std::optional<std::string> version = {};
  std::string minecraft = {};  // the dependency's JSON text, "" when absent
};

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
  const Case cases[] = {
      {"betterhandbobbing-1.6.3-crlf.fabric.mod.json",
       {"", "betterhandbobbing", "Better Hand Bobbing", "1.6.3", "\">=1.20\""}},
      {"blur-3.1.0-no-minecraft-dependency.fabric.mod.json", {"", "blur", "Blur (Fabric)", "3.1.0", ""}},
      {"chatpatches-201.5.5-minecraft-list-unicode-escapes.fabric.mod.json",
       {"", "chatpatches", "Chat Patches", "201.5.5", "[\"1.20\",\"1.20.1\",]"}},
      {"continuity-3.0.0-beta.4+1.20.1.fabric.mod.json",
       {"", "continuity", "Continuity", "3.0.0-beta.4+1.20.1", "\"1.20.1\""}},
      {"fabricbettergrass-1.0.1-INVALID-raw-newline-in-string.fabric.mod.json", {"nieprawidłowy fabric.mod.json"}},
      {"lithium-source-template-1.21.1.fabric.mod.json", {"", "lithium", "Lithium", "${version}", "\"1.21.1\""}},
      {"serveraddressspacefix-0.1.3-tabs-wildcard-list-utf8.fabric.mod.json",
       {"", "twd-sasf", "ServerAddressSpaceFix", "0.1.3", "[\"1.20\",\"1.20.*\",]"}},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    std::string body = fakes::corpus_text(std::string("fabric-mod-json/") + c.file);
    if (body.empty()) GTEST_SKIP() << "corpus absent";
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
      {"BOM", {{"fabric.mod.json", "\xEF\xBB\xBF{\"id\": \"a\"}"}}, {"nieprawidłowy fabric.mod.json"}},
      {"comment", {{"fabric.mod.json", "{\"id\": \"a\"} // x"}}, {"nieprawidłowy fabric.mod.json"}},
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
  write_bytes(tmp / "text.jar", "not a zip");
  check(tmp / "text.jar", {"Nieprawidłowy plik JAR/ZIP"}, "text file");
  EXPECT_FALSE(read_fabric_mod_json(tmp / "missing.jar").has_value());
}

TEST(VersionRange, Table) {
  using enum RangeOutcome;
  struct Case {
    const char* range;
    const char* mc;
    RangeOutcome outcome;
  };
  const Case cases[] = {
      {"*", "1.21.11", satisfied},
      {"", "1.21.11", satisfied},
      {"   ", "1.8.9", satisfied},
      {"x", "1.21.11", satisfied},
      {">=1.20.5", "1.21.11", satisfied},
      {">=1.20.5", "1.20", not_satisfied},
      {">=1.20-beta.3", "1.20", satisfied},
      {">=1.20 <1.21", "1.20.6", satisfied},
      {">=1.20 <1.21", "1.21", not_satisfied},
      {">=1.20 <1.21", "1.19.4", not_satisfied},
      {">=1.20, <1.21", "1.20.6", satisfied},
      {">=1.20, <1.21", "1.21", not_satisfied},
      {"1.20.x || 1.21.x", "1.21.11", satisfied},
      {"1.20.x || 1.21.x", "1.19.4", not_satisfied},
      {"~1.21", "1.21", satisfied},
      {"~1.21", "1.21.11", satisfied},
      {"~1.21", "1.22", not_satisfied},
      {"~1.21", "1.20.6", not_satisfied},
      {"~1.21.5", "1.21.4", not_satisfied},
      {"~1", "1.21.11", not_satisfied},
      {"~1.21.0", "1.21", not_satisfied},
      {"^1.19", "1.21.11", satisfied},
      {"^1.19", "2.0", not_satisfied},
      {"^1.19", "1.18.2", not_satisfied},
      {"1.21.x", "1.21.11", satisfied},
      {"1.21.x", "1.21", satisfied},
      {"1.21.x", "1.21.4-rc1", satisfied},
      {"1.21.x", "1.2.1", not_satisfied},
      {"1.x", "1.8.9", satisfied},
      {"1.21", "1.21.0", satisfied},
      {"1.21", "1.21.11", not_satisfied},
      {"24w14a", "1.21.11", undecidable},
      {"<1.21 || 24w14a", "1.21.11", not_satisfied},
      {"24w14a 1.21.11", "1.21.11", satisfied},
      {">=1.20.x", "1.21.11", undecidable},
      {">=1.20", "24w14a", undecidable},
      {"~1.20", "24w14a", undecidable},
      {"1.20", "24w14a", undecidable},
      {"1.x", "24w14a", not_satisfied},
      {"*", "24w14a", satisfied},
      {"1.20 ||", "1.8.9", satisfied},
      {"|| 1.20", "1.8.9", satisfied},
      {"1.19 |||| 1.20", "1.8.9", satisfied},
      {">= 1.20", "1.20.1", not_satisfied},
      {">= 1.20", "1.20", satisfied},
      {"~ 1.20", "1.20", satisfied},
      {"=1.20", "1.20.0", satisfied},
      {"1.020", "1.20", satisfied},
      {"1.020.x", "1.20.1", not_satisfied},
      {"4294967296", "1.21.11", undecidable},
      {"4294967295", "4294967295", satisfied},
      {"1..21", "1.21.11", undecidable},
      {">1.21.11", "1.21.11", not_satisfied},
      {"<=1.21.11", "1.21.11", satisfied},
      {">=1.20,", "1.21", satisfied},
      {"\u00a0>=1.20\u2003<1.22\u3000", "1.21", satisfied},
      {" 1.20", "1.20", satisfied},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval_version_predicate(c.range, c.mc), c.outcome) << "'" << c.range << "' against " << c.mc;
  }

  struct DepCase {
    const char* json;
    RangeOutcome outcome;
  };
  const DepCase deps[] = {
      {R"(["1.20.x", "1.21.x"])", satisfied}, {R"([])", undecidable},          {R"([1, true])", undecidable},
      {R"(5)", undecidable},                  {R"({"a": "1.21.11"})", undecidable}, {R"(null)", undecidable},
      {R"(["24w14a", "1.20"])", not_satisfied}, {R"(">=1.21")", satisfied},
  };
  for (const auto& d : deps) {
    auto v = json::parse(d.json);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(eval_minecraft_dependency(*v, "1.21.11"), d.outcome) << d.json;
  }
}

}  // namespace
}  // namespace orvane::mods
