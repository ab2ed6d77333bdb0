/*
 * Checks how allow and disallow rules are decided per platform and feature flags, how rule keys
 * and feature names are matched, and how launch argument templates get their ${...} placeholders
 * filled. The Placeholders fixture builds a PlaceholderContext from one version and one of two
 * accounts. A test may change the context or the fixture's version before calling
 * substitute_placeholders. Each placeholder is replaced by its value once, and that value is not
 * scanned again.
 */
#include <gtest/gtest.h>

#include "kestrun/rules.hpp"

namespace kestrun {
namespace {

// A rule with only an action and no os or feature condition applies on both platforms.
Rule allow() { return Rule{RuleAction::Allow, std::nullopt, std::nullopt}; }
Rule disallow() { return Rule{RuleAction::Disallow, std::nullopt, std::nullopt}; }
// Adds an os condition; in the cases below, a part left absent places no constraint.
Rule with_os(Rule r, std::optional<std::string> name, std::optional<std::string> arch = std::nullopt,
             std::optional<std::string> version = std::nullopt) {
  r.os = RuleOs{std::move(name), std::move(arch), std::move(version)};
  return r;
}
Rule with_features(Rule r, std::map<std::string, bool> f) {
  r.features = std::move(f);
  return r;
}

// One rule list, the flags it is judged with, and the expected answer on each of the two
// platforms.
struct RuleCase {
  std::string name;
  std::vector<Rule> rules;
  FeatureFlags flags;
  bool on_windows;
  bool on_linux;
};

// The cases show how a decision is made. An empty list allows. Otherwise the answer starts as
// disallow, and each rule that applies sets it to its own action, so the last applying rule wins.
// An os name matches by exact bytes. An arch of x86 applies on neither test platform, while x64
// and arm64 apply on both, and an os version is ignored. A feature set to true applies only when
// that flag is set. A feature set to false always applies, even with an unknown name, and every
// feature in the map must match.
TEST(Rules, DecisionsOnBothPlatforms) {
  FeatureFlags none;
  FeatureFlags resolution;
  resolution.has_custom_resolution = true;
  FeatureFlags demo;
  demo.is_demo_user = true;

  const std::vector<RuleCase> cases = {
      {"empty list allows", {}, none, true, true},
      {"bare disallow", {disallow()}, none, false, false},
      {"bare allow", {allow()}, none, true, true},
      {"allow for osx only: nothing applies", {with_os(allow(), "osx")}, none, false, false},
      {"allow for own os", {with_os(allow(), "windows")}, none, true, false},
      {"allow for linux", {with_os(allow(), "linux")}, none, false, true},
      {"os name matched by exact bytes", {with_os(allow(), "Windows")}, none, false, false},
      {"allow then disallow windows", {allow(), with_os(disallow(), "windows")}, none, false, true},
      {"disallow windows then allow", {with_os(disallow(), "windows"), allow()}, none, true, true},
      {"allow then disallow osx", {allow(), with_os(disallow(), "osx")}, none, true, true},
      {"x86 rule never applies (allow)", {with_os(allow(), std::nullopt, "x86")}, none, false, false},
      {"x86 rule never applies (disallow)", {allow(), with_os(disallow(), std::nullopt, "x86")}, none, true, true},
      {"x64 rule applies", {with_os(allow(), std::nullopt, "x64")}, none, true, true},
      {"arm64 rule applies", {allow(), with_os(disallow(), std::nullopt, "arm64")}, none, false, false},
      {"os version is not judged", {with_os(allow(), std::nullopt, std::nullopt, "^10\\.5\\.\\d$")}, none, true, true},
      {"os with nothing set applies", {with_os(disallow(), std::nullopt)}, none, false, false},
      {"resolution feature without resolution", {with_features(allow(), {{"has_custom_resolution", true}})}, none,
       false, false},
      {"resolution feature with resolution", {with_features(allow(), {{"has_custom_resolution", true}})},
       resolution, true, true},
      {"demo feature", {with_features(allow(), {{"is_demo_user", true}})}, demo, true, true},
      {"realms false always applies", {with_features(allow(), {{"is_quick_play_realms", false}})}, none, true, true},
      {"unknown feature true never applies", {with_features(allow(), {{"has_fancy_pants", true}})}, resolution,
       false, false},
      {"unknown feature false always applies", {with_features(allow(), {{"has_fancy_pants", false}})}, none, true,
       true},
      {"empty feature map is satisfied", {with_features(allow(), {})}, none, true, true},
      {"all features must match",
       {with_features(allow(), {{"has_custom_resolution", true}, {"is_demo_user", true}})}, resolution, false,
       false},
      {"os and feature together",
       {with_features(with_os(allow(), "windows"), {{"has_custom_resolution", true}})}, resolution, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules_allow(c.rules, c.flags, windows_platform()), c.on_windows) << "windows: " << c.name;
    EXPECT_EQ(rules_allow(c.rules, c.flags, linux_platform()), c.on_linux) << "linux: " << c.name;
  }
}

// Field names match only as exact, case-sensitive text with nothing trimmed; the byte form matches
// the same names from raw bytes.
TEST(Rules, RuleFieldMatchingIsExact) {
  EXPECT_EQ(match_rule_field("action"), RuleField::Action);
  EXPECT_EQ(match_rule_field("os"), RuleField::Os);
  EXPECT_EQ(match_rule_field("features"), RuleField::Features);
  for (std::string_view other : {"Action", "os ", "", "feature", "value"}) {
    EXPECT_EQ(match_rule_field(other), std::nullopt) << other;
  }
  const unsigned char raw[] = {'o', 's'};
  EXPECT_EQ(match_rule_field_bytes(raw), RuleField::Os);
  const unsigned char bad[] = {'o', 0xff};
  EXPECT_EQ(match_rule_field_bytes(bad), std::nullopt);
}

TEST(Rules, FeatureFlagKeys) {
  // With all six flags set each known key reads true, and with none set each reads false. An
  // unknown key such as is_demo reads false.
  FeatureFlags f{true, true, true, true, true, true};
  for (auto key : {"is_demo_user", "has_custom_resolution", "has_quick_plays_support", "is_quick_play_singleplayer",
                   "is_quick_play_multiplayer", "is_quick_play_realms"}) {
    EXPECT_TRUE(feature_flag(f, key)) << key;
    EXPECT_FALSE(feature_flag(FeatureFlags{}, key)) << key;
  }
  EXPECT_FALSE(feature_flag(f, "is_demo"));
}

// Shared values for the placeholder tests: a version with id 1.21.11, an offline and an
// authenticated account, and context() to build the full context for a chosen account and
// platform.
class Placeholders : public ::testing::Test {
 protected:
  VersionJson version;
  LaunchAccount offline{LaunchAccount::Offline{"Steve", "uuid-1"}};
  LaunchAccount online{LaunchAccount::Authenticated{"Alex", "uuid-2", "token-xyz"}};

  Placeholders() { version.id = "1.21.11"; }

  PlaceholderContext context(const LaunchAccount& account, const Platform& platform) const {
    return PlaceholderContext{
        .root = "/g",
        .natives_directory = "/g/versions/1.21.11/natives",
        .game_directory = "/inst/p/game",
        .version = version,
        .account = account,
        .classpath = "/g/a.jar:/g/b.jar",
        .launcher_name = "ORVANE Client",
        .launcher_version = "0.1.7",
        .version_type = "release",
        .assets_index_name = "29",
        .extra = {},
        .platform = platform,
    };
  }
};

// Derived paths come from root: assets_root is /g/assets, game_assets is /g/assets/virtual/legacy
// and library_directory is /g/libraries. clientid and auth_xuid are empty, user_type is msa,
// user_properties is {}, and auth_session repeats the token. An unknown or unclosed placeholder is
// left as written, and so is resolution_width when there is no extra entry. In $${classpath}} the
// stray $ and } stay around the classpath.
TEST_F(Placeholders, EveryFixedPlaceholder) {
  struct Case {
    std::string tpl;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"-Djava.library.path=${natives_directory}", "-Djava.library.path=/g/versions/1.21.11/natives"},
      {"${launcher_name}/${launcher_version}", "ORVANE Client/0.1.7"},
      {"${classpath}", "/g/a.jar:/g/b.jar"},
      {"${auth_player_name}", "Alex"},
      {"${version_name}", "1.21.11"},
      {"${game_directory}", "/inst/p/game"},
      {"${assets_root}", "/g/assets"},
      {"${assets_index_name}", "29"},
      {"${auth_uuid}", "uuid-2"},
      {"${auth_access_token}", "token-xyz"},
      {"[${clientid}][${auth_xuid}]", "[][]"},
      {"${user_type}", "msa"},
      {"${version_type}", "release"},
      {"${user_properties}", "{}"},
      {"${game_assets}", "/g/assets/virtual/legacy"},
      {"${auth_session}", "token-xyz"},
      {"${library_directory}", "/g/libraries"},
      {"${auth_player_name} and ${auth_player_name}", "Alex and Alex"},
      {"${resolution_width}", "${resolution_width}"},
      {"${unknown_thing}", "${unknown_thing}"},
      {"${natives_directory", "${natives_directory"},
      {"$${classpath}}", "$/g/a.jar:/g/b.jar}"},
      {"no placeholders", "no placeholders"},
      {"", ""},
  };
  auto ctx = context(online, linux_platform());
  for (const auto& c : cases) EXPECT_EQ(substitute_placeholders(c.tpl, ctx), c.out) << c.tpl;
}

TEST_F(Placeholders, ClasspathSeparatorFollowsThePlatform) {
  // The separator is ; on Windows and : on Linux.
  EXPECT_EQ(substitute_placeholders("-cp=a${classpath_separator}b", context(online, windows_platform())), "-cp=a;b");
  EXPECT_EQ(substitute_placeholders("-cp=a${classpath_separator}b", context(online, linux_platform())), "-cp=a:b");
}

TEST_F(Placeholders, OfflineAccountHasNoToken) {
  // An offline account gives an empty token and session, but user_type is still msa.
  auto ctx = context(offline, windows_platform());
  EXPECT_EQ(substitute_placeholders("[${auth_access_token}][${auth_session}][${user_type}]", ctx), "[][][msa]");
  EXPECT_EQ(substitute_placeholders("${auth_player_name}:${auth_uuid}", ctx), "Steve:uuid-1");
}

TEST_F(Placeholders, VersionWithoutIdGivesEmptyName) {
  // With no id, the version name becomes empty text.
  version.id.reset();
  EXPECT_EQ(substitute_placeholders("[${version_name}]", context(offline, linux_platform())), "[]");
}

TEST_F(Placeholders, ExtraPlaceholders) {
  auto ctx = context(online, linux_platform());
  // Extra entries are keyed by the whole ${name} text and fill placeholders that have no fixed
  // value.
  ctx.extra = {{"${resolution_width}", "1280"}, {"${resolution_height}", "720"}};
  EXPECT_EQ(substitute_placeholders("--width ${resolution_width} --height ${resolution_height}", ctx),
            "--width 1280 --height 720");
  // A fixed placeholder is not overridden by an extra entry of the same text.
  ctx.extra = {{"${user_type}", "mojang"}};
  EXPECT_EQ(substitute_placeholders("${user_type}", ctx), "msa");
}

// Values are inserted as they are: a downloaded version type or a library path that holds
// a placeholder must not pull the access token into the command.
TEST_F(Placeholders, ValuesAreNeverExpandedAgain) {
  auto ctx = context(online, linux_platform());
  ctx.version_type = "${auth_access_token}";
  ctx.classpath = "/g/${auth_player_name}.jar";
  ctx.extra = {{"${resolution_width}", "${auth_session}"}};
  EXPECT_EQ(substitute_placeholders("${version_type}", ctx), "${auth_access_token}");
  EXPECT_EQ(substitute_placeholders("${classpath}", ctx), "/g/${auth_player_name}.jar");
  EXPECT_EQ(substitute_placeholders("${resolution_width}", ctx), "${auth_session}");
  // The context still sees this later change to the fixture's version.
  version.id = "${auth_session}";
  EXPECT_EQ(substitute_placeholders("${version_name}", ctx), "${auth_session}");
}

TEST_F(Placeholders, NonUtf8PathBytesAreReplaced) {
  auto ctx = context(online, linux_platform());
  // A byte in a path that is not valid UTF-8 becomes U+FFFD in the output.
  ctx.game_directory = std::string("/g/x\xff");
  EXPECT_EQ(substitute_placeholders("${game_directory}", ctx), "/g/x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestrun
