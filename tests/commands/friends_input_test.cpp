// Texts the page sends to friends commands stay inside their own path segment or query value:
// they never reach another endpoint of the friends service.
#include <functional>

#include "commands/friends_commands.hpp"
#include "friends/fixture.hpp"

namespace orvane::testing {
namespace {

// Each test starts with a cached token for account "acc-1" and sign-ins served. Search answers
// with an empty user list and every other request gets a 204, so any command can succeed whichever
// path it reaches.
class FriendsPageInput : public FriendsTest {
 protected:
  void SetUp() override {
    FriendsTest::SetUp();
    friends::cache_friends_token(client(), "acc-1", friends::AuthResponse{secret("tok"), 3600, secret("r")});
    serve_sign_ins();
    fake.answer("GET", friends_path("/v1/users/search"), fakes::Answer(200, R"({"users":[]})"));
    // Because the catch-all also answers, a request sent to the wrong path still succeeds, and the
    // test then fails on the logged target rather than on an error reply.
    fake.otherwise([](const fakes::LoggedRequest&) { return fakes::Answer(204); });
  }
};

TEST_F(FriendsPageInput, TextsAreEncodedIntoTheirOwnPartOfTheAddress) {
  // Every character that could end a segment, start a query or fragment, or read as an escape.
  const std::string hostile = "a/../me?x=1&y=2#f%2F \\b";
  // Traced per character: '/' becomes %2F, '?' %3F, '=' %3D, '&' %26, '#' %23, space %20,
  // backslash %5C, and '%' becomes %25, so the literal "%2F" arrives as "%252F"; letters and dots
  // stay as they are.
  const std::string encoded = "a%2F..%2Fme%3Fx%3D1%26y%3D2%23f%252F%20%5Cb";
  struct Case {
    const char* name;
    std::function<CommandResult()> run;
    const char* method;
    std::string target;
  };
  // The query form differs from the path form only in writing the space as '+' instead of %20.
  const std::vector<Case> cases{
      {"remove", [&] { return remove_friend(*state, "acc-1", hostile); }, "DELETE",
       friends_path("/v1/friends/" + encoded)},
      {"unblock", [&] { return unblock_friend(*state, "acc-1", hostile); }, "DELETE",
       friends_path("/v1/blocks/" + encoded)},
      {"search", [&] { return search_friends(*state, "acc-1", hostile); }, "GET",
       friends_path("/v1/users/search?q=a%2F..%2Fme%3Fx%3D1%26y%3D2%23f%252F+%5Cb")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared before each case, so the single logged request belongs to that case.
    fake.clear_log();
    auto r = c.run();
    ASSERT_TRUE(r.has_value()) << r.error().message;
    auto log = fake.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, c.method);
    EXPECT_EQ(log[0].target, c.target);
    // Checking the host as well shows the text cannot move the request to a different server.
    EXPECT_EQ(log[0].host, build::kCommunityHost);
  }
}

TEST_F(FriendsPageInput, AnAccountTheLauncherDoesNotHoldSendsNothing) {
  fake.clear_log();
  // Accounts that differ from "acc-1" only by case, a trailing space or a path prefix, and the
  // empty account, must be refused at lookup rather than normalised.
  for (const char* account : {"", "ACC-1", "acc-1 ", "../acc-1"}) {
    SCOPED_TRACE(account);
    for (auto r : {get_friends(*state, account), remove_friend(*state, account, "u"),
                   search_friends(*state, account, "x"), send_friend_request(*state, account, "Gracz"),
                   update_friend_presence(*state, account, "online", std::nullopt, std::nullopt, false),
                   delete_social_account(*state, account)}) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, "Nie znaleziono wybranego konta");
    }
  }
  // The log was cleared once before both loops, so an empty log proves none of the 24 calls (4
  // accounts times 6 commands) sent anything.
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace orvane::testing
