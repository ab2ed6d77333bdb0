/*
 * Checks the profile id rules and the folder paths built from an id, the lenient numeric parsing
 * and ordering of dotted version strings, and the download client's settings. The redirect case
 * routes requests through a FakeServer transport for its scope, then reads the server's request
 * log to prove that the client handed the redirect back to the caller instead of following it.
 */
#include "lib/profile_paths.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

TEST(ProfileId, Table) {
  // The table accepts 1 to 80 characters of ASCII letters, digits, '-' and '_'; dots, slashes,
  // backslashes, spaces, non-ASCII, an embedded NUL and a trailing newline all fail, each with the
  // same message.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"fabric-1-21-11", true},
      {"A_b-9", true},
      {std::string(80, 'x'), true},
      {"0", true},
      {"", false},
      {std::string(81, 'x'), false},
      {"a b", false},
      {"a.b", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/abs", false},
      {"a\\b", false},
      {"zażółć", false},
      {"hej!", false},
      {std::string("a\0b", 3), false},
      {"a\n", false},
  };
  for (const auto& [id, ok] : rows) {
    auto st = validate_profile_id(id);
    EXPECT_EQ(st.has_value(), ok) << '"' << id << '"';
    if (!st) {
      EXPECT_EQ(st.error().message, "Nieprawidłowy identyfikator profilu");
    }
  }
}

TEST(ProfileId, FoldersStayInsideTheBaseAndAreNotCreated) {
  testing::TempDir dir;
  const fs::path base = dir / "instances";
  // Only paths are built, base/id and base/id/game; the later check that base does not exist shows
  // that nothing is created.
  auto p = profile_dir(base, "fabric-1-21-11");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, base / "fabric-1-21-11");
  auto g = profile_game_dir(base, "fabric-1-21-11");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(*g, base / "fabric-1-21-11" / "game");
  EXPECT_FALSE(fs::exists(base));

  for (const char* bad : {"..", ".", "../x", "a/b", "/etc", "a\\..\\b"}) {
    EXPECT_EQ(profile_dir(base, bad).error().message, "Nieprawidłowy identyfikator profilu") << bad;
    EXPECT_EQ(profile_game_dir(base, bad).error().message, "Nieprawidłowy identyfikator profilu") << bad;
  }
}

TEST(Versions, Parts) {
  using V = std::vector<std::uint32_t>;
  // Each dot-separated part becomes a number, and a part holding any other character becomes 0
  // ("1-pre1", "-1", "1a", " 1"), except for one leading plus. 4294967295 fits but 4294967296
  // overflows to 0, and an empty part is 0, so "" is {0} and "1." is {1, 0}.
  EXPECT_EQ(parse_version_parts("1.21.11"), (V{1, 21, 11}));
  EXPECT_EQ(parse_version_parts(""), (V{0}));
  EXPECT_EQ(parse_version_parts("1..2"), (V{1, 0, 2}));
  EXPECT_EQ(parse_version_parts("1."), (V{1, 0}));
  EXPECT_EQ(parse_version_parts("+1.+2.++3.+"), (V{1, 2, 0, 0}));
  EXPECT_EQ(parse_version_parts("-1.1a. 1.4294967295.4294967296"), (V{0, 0, 0, 4294967295u, 0}));
  EXPECT_EQ(parse_version_parts("1.20.1-pre1"), (V{1, 20, 0}));
  EXPECT_EQ(parse_version_parts("007.99999999999999999999"), (V{7, 0}));
}

TEST(Versions, Compare) {
  struct Row {
    const char* a;
    const char* b;
    std::strong_ordering want;
  };
  const std::vector<Row> rows = {
      {"1.21", "1.21.0", std::strong_ordering::equal},
      {"1.16.5", "1.16.10", std::strong_ordering::less},
      {"1.21.11", "1.21.2", std::strong_ordering::greater},
      {"1.20.1-pre1", "1.20", std::strong_ordering::equal},
      {"+1.2", "1.2", std::strong_ordering::equal},
      {"", "0", std::strong_ordering::equal},
      {"1.x", "1.0", std::strong_ordering::equal},
      {"4294967296", "0", std::strong_ordering::equal},
      {"4294967295", "4294967294.9", std::strong_ordering::greater},
      {"1.0.0.1", "1", std::strong_ordering::greater},
      {"0.9", "1", std::strong_ordering::less},
      {"1.14", "1.14.4", std::strong_ordering::less},
  };
  // Swaps less and greater so every row is also checked with its sides exchanged.
  const auto flip = [](std::strong_ordering o) {
    return o < 0 ? std::strong_ordering::greater : o > 0 ? std::strong_ordering::less : o;
  };
  for (const Row& r : rows) {
    EXPECT_EQ(compare_versions(r.a, r.b), r.want) << r.a << " vs " << r.b;
    EXPECT_EQ(compare_versions(r.b, r.a), flip(r.want)) << r.b << " vs " << r.a;
  }
}

TEST(DownloadClient, Recipe) {
  auto client = build_download_client();
  ASSERT_TRUE(client.has_value());
  const http::HttpClient& c = client->client();
  EXPECT_EQ(c.user_agent, "ORVANE-Client/0.1.7");
  EXPECT_EQ(c.connect_timeout, std::chrono::seconds(20));
  EXPECT_EQ(c.request_timeout, std::chrono::seconds(300));
  EXPECT_FALSE(c.follow_redirects);
  EXPECT_FALSE(c.https_only);
}

TEST(DownloadClient, HandsARedirectBackWithoutFollowingIt) {
  fakes::FakeServer fake;
  fakes::ScopedTransport route(fake.transport());
  fakes::Fault redirect;
  // The fake answers GET /file.jar with a redirect to another path on the same host; the client
  // returns the 302 itself, and the log holds just the one original request.
  redirect.redirect_to = "https://" + fakes::default_hosts().front() + "/elsewhere";
  fake.fault("GET", "/file.jar", redirect);
  auto client = build_download_client();
  ASSERT_TRUE(client.has_value());
  auto r = client->send(http::get("https://" + fakes::default_hosts().front() + "/file.jar"));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->status, 302);
  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].header("User-Agent"), "ORVANE-Client/0.1.7");
}

}  // namespace
}  // namespace orvane
