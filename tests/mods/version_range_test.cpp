#include "mods/version_range.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "fakes/modrinth_fake.hpp"

namespace orvane::mods {
namespace {

using enum RangeOutcome;

const char* name_of(RangeOutcome o) {
  switch (o) {
    case satisfied: return "satisfied";
    case not_satisfied: return "not_satisfied";
    case undecidable: return "undecidable";
    case invalid: return "invalid";
  }
  return "?";
}

json::Value text_value(std::string s) {
  json::Value v;
  v.type = json::Type::String;
  v.text = std::move(s);
  return v;
}

// Rows of (game version, the loader's answer, one range or several forming a list), each answered
// by the loader's own code: "loads" must come out satisfied, "refuses" and "invalid" must not load.
TEST(VersionRange, AgreesWithTheLoaderOnTheCorpusRows) {
  std::string tsv = fakes::corpus_text("fabric-version-ranges/ranges.tsv");
  if (tsv.empty()) GTEST_SKIP() << "../shared/corpus is absent";
  std::istringstream in(tsv);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    std::vector<std::string> cols;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');) cols.push_back(f);
    ASSERT_GE(cols.size(), 3u) << line;
    json::Value value;
    if (cols.size() == 3) {
      value = text_value(cols[2]);
    } else {
      value.type = json::Type::Array;
      for (std::size_t i = 2; i < cols.size(); ++i) value.items.push_back(text_value(cols[i]));
    }
    RangeOutcome got = eval_minecraft_dependency(value, cols[0]);
    if (cols[1] == "loads") EXPECT_EQ(got, satisfied) << line;
    else if (cols[1] == "refuses") EXPECT_EQ(got, not_satisfied) << line;
    else if (cols[1] == "invalid") EXPECT_EQ(got, invalid) << line;
    else ADD_FAILURE() << "unknown answer: " << line;
    ++rows;
  }
  EXPECT_EQ(rows, 300);
}

TEST(VersionRange, EdgeRows) {
  struct Case {
    const char* range;
    const char* mc;
    RangeOutcome outcome;
  };
  const Case cases[] = {
      {"*", "1.21.11", satisfied},
      {"", "1.21.11", satisfied},
      {"   ", "1.8.9", satisfied},
      {"* *", "1.8.9", satisfied},
      // A lone wildcard is no version to the loader: it is compared as text and never equals.
      {"x", "1.21.11", not_satisfied},
      {">=1.20.5", "1.21.11", satisfied},
      {">=1.20.5", "1.20", not_satisfied},
      {">=1.20-beta.3", "1.20", satisfied},
      {">=1.20-beta.3", "1.20-pre2", not_satisfied},
      {">=1.20-beta.3", "1.20-rc1", satisfied},
      {">=1.20 <1.21", "1.20.6", satisfied},
      {">=1.20 <1.21", "1.21", not_satisfied},
      {">=1.20 <1.21", "1.19.4", not_satisfied},
      {">=1.20 <1.21", "1.21-rc1", satisfied},
      // Commas and "||" are no operators: they become text that no version equals.
      {">=1.20, <1.21", "1.20.6", not_satisfied},
      {">=1.20,", "1.21", not_satisfied},
      {"1.20.x || 1.21.x", "1.21.11", not_satisfied},
      {"1.20 ||", "1.20", not_satisfied},
      {"<1.21 || 24w14a", "1.20", not_satisfied},
      {"24w14a", "1.21.11", not_satisfied},
      {"24w14a 1.21.11", "1.21.11", not_satisfied},
      {"4294967296", "1.21.11", not_satisfied},
      {"1..21", "1.21.11", not_satisfied},
      // Missing components count as 0.
      {"~1.21.0", "1.21", satisfied},
      {"^1.20.0", "1.20", satisfied},
      {"=1.20", "1.20.0", satisfied},
      {"1.21", "1.21.0", satisfied},
      {"1.21", "1.21.11", not_satisfied},
      {"1.020", "1.20", satisfied},
      {"~1.21", "1.21.11", satisfied},
      {"~1.21", "1.22", not_satisfied},
      {"~1.21", "1.20.6", not_satisfied},
      {"~1.21.5", "1.21.4", not_satisfied},
      {"~1", "1.0.5", satisfied},
      {"~1", "1.21.11", not_satisfied},
      {"^1.19", "1.21.11", satisfied},
      {"^1.19", "2.0", not_satisfied},
      {"^1.19", "1.18.2", not_satisfied},
      // "1.21.x" reaches from the lowest pre-release of 1.21 up to 1.22.
      {"1.21.x", "1.21.11", satisfied},
      {"1.21.x", "1.21-rc1", satisfied},
      {"1.21.X", "1.21.4-rc1", satisfied},
      {"1.21.*", "1.22", not_satisfied},
      {"1.21.x", "1.2.1", not_satisfied},
      {"1.x", "1.8.9", satisfied},
      {"1.x", "2.0", not_satisfied},
      // The lowest pre-release, and pre-releases below their release.
      {">1.20-", "1.20", satisfied},
      {">1.20-", "1.20-pre1", satisfied},
      {">1.20-", "1.19.4", not_satisfied},
      {"<1.21-", "1.21-pre1", not_satisfied},
      {">=1.20+build.5", "1.20", satisfied},
      {"=1.20.5-beta.1", "1.20.5-pre1", satisfied},
      {">=1.21.11", "1.21.11-rc1", not_satisfied},
      {">1.21.11", "1.21.11", not_satisfied},
      {"<=1.21.11", "1.21.11", satisfied},
      // Blank after an operator, wildcards behind a comparison, text behind < or >: invalid metadata.
      {">= 1.20", "1.20", invalid},
      {"~ 1.20", "1.20", invalid},
      {">=", "1.20", invalid},
      {">=1.20.x", "1.21.11", invalid},
      {"~1.20.x", "1.20.1", invalid},
      {">1.21,", "1.21.11", invalid},
      {">= 1.20", "24w14a", invalid},
      // Only the plain space separates; the ends are trimmed as the loader trims them.
      {"\t>=1.20\t", "1.21", satisfied},
      {">=1.20\t<1.22", "1.21", not_satisfied},
      {"\u00a0>=1.20", "1.21", not_satisfied},
      // A game version the loader names by its own tables (a snapshot) cannot be judged here.
      {">=1.20", "24w14a", undecidable},
      {"1.x", "24w14a", undecidable},
      {"*", "24w14a", satisfied},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(name_of(eval_version_predicate(c.range, c.mc)), name_of(c.outcome))
        << "'" << c.range << "' against " << c.mc;
  }
}

TEST(VersionRange, DependencyValues) {
  struct Case {
    const char* json;
    const char* mc;
    RangeOutcome outcome;
  };
  const Case cases[] = {
      {R"(["1.20.x", "1.21.x"])", "1.21.11", satisfied},
      {R"(["24w14a", "1.20"])", "1.21.11", not_satisfied},
      {R"(">=1.21")", "1.21.11", satisfied},
      {R"([])", "1.21.11", not_satisfied},
      {R"(["1.21.x", ">= 1.20"])", "1.21.11", invalid},
      {R"([1, true])", "1.21.11", invalid},
      {R"(5)", "1.21.11", invalid},
      {R"({"a": "1.21.11"})", "1.21.11", invalid},
      {R"(null)", "1.21.11", invalid},
      {R"(["1.20", "*"])", "24w14a", satisfied},
      {R"(["1.20"])", "24w14a", undecidable},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v.has_value());
    EXPECT_STREQ(name_of(eval_minecraft_dependency(*v, c.mc)), name_of(c.outcome)) << c.json << " against " << c.mc;
  }
}

TEST(VersionRange, GameVersionsAsTheLoaderNamesThem) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"1.21.11", "1.21.11"},        {"26.1", "26.1"},     {"1.20.5-pre1", "1.20.5-beta.1"},
      {"1.21-rc1", "1.21-rc.1"},     {"24w14a", std::nullopt}, {"1.21-pre", std::nullopt},
      {"1.14 Pre-Release 1", std::nullopt}, {"b1.7.3", std::nullopt}, {"1", std::nullopt},
  };
  for (const auto& [game, loader] : cases) EXPECT_EQ(loader_game_version(game), loader) << game;
}

}  // namespace
}  // namespace orvane::mods
