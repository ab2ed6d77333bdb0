// Semantic versions: the grammar, precedence and the text form.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "app/semver.hpp"

namespace orvane::app {
namespace {

// The version treated as the one installed; empty prerelease and build lists make it a plain
// release.
const SemVer kRunning{0, 1, 7, {}, {}};

// Parses a version the test expects to be valid. A parse failure is recorded with its text, and a
// default SemVer is returned so the loop keeps going.
SemVer v(std::string_view text) {
  auto s = parse_semver(text);
  EXPECT_TRUE(s) << text;
  return s.value_or(SemVer{});
}

// Build metadata counts here: 0.1.7+1 sorts above 0.1.7, while a prerelease of 0.1.7 sorts below
// it. 0.1.10 beats 0.1.7 because the parts compare as numbers, not as text.
TEST(SemVer, OfferedOnlyAboveTheRunningVersion) {
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {{"0.1.8", true},  {"0.2.0", true},  {"1.0.0", true},          {"0.1.7+1", true},
               {"0.1.7", false}, {"0.1.6", false}, {"0.1.7-rc.1", false},   {"0.1.10", true}};
  for (const auto& c : cases) EXPECT_EQ(compare_semver(v(c.version), kRunning) > 0, c.offered) << c.version;
}

// Each neighbour pair is checked in both orders, so the chain fixes a strict order from
// prereleases through the release to build identifiers.
TEST(SemVer, PrecedenceChain) {
  const std::vector<const char*> chain = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                          "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                          "1.0.0+1",      "1.0.0+2",       "1.0.0+a"};
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    EXPECT_TRUE(compare_semver(v(chain[i]), v(chain[i + 1])) < 0) << chain[i] << " < " << chain[i + 1];
    EXPECT_TRUE(compare_semver(v(chain[i + 1]), v(chain[i])) > 0);
  }
  EXPECT_TRUE(compare_semver(v("1.0.0-rc.1+b"), v("1.0.0-rc.1+b")) == 0);
  EXPECT_EQ(semver_text(v("1.2.3-rc.1.x-y+build.007")), "1.2.3-rc.1.x-y+build.007");
}

TEST(SemVer, GrammarRefusals) {
  // Refused here: leading zeros in the core or in numeric prerelease parts, empty identifiers,
  // stray characters, surrounding spaces, wrong part counts and a patch number too large to hold.
  for (const char* bad : {"v0.1.8", "01.1.8", "0.01.8", "0.1", "0.1.8.0", "0.1.8-", "0.1.8+", "0.1.8-rc..1",
                          "0.1.8-01", "0.1.8-r_c", " 0.1.8", "0.1.8 ", "", "0.1.99999999999999999999"})
    EXPECT_FALSE(parse_semver(bad)) << '"' << bad << '"';
  EXPECT_TRUE(parse_semver("0.1.8+007"));  // build identifiers may have leading zeros
  EXPECT_TRUE(parse_semver("0.1.8-x-1.0a"));
}

}  // namespace
}  // namespace orvane::app
