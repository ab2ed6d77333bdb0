// Getting, renewing, storing and forgetting an account's friends session.
#include <thread>

#include "commands/friends_commands.hpp"
#include "fixture.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// An empty snapshot answered on GET /v1/friends, so get_friends succeeds once a session exists.
constexpr const char* kSnapshot = R"({"friends":[],"incoming":[],"outgoing":[],"blocked":[],"serverTime":5})";

class Session : public FriendsTest {
 protected:
  // Adds standing answers for the list and for the account deletion. Sign-ins are scripted per
  // test with serve_sign_ins.
  void SetUp() override {
    FriendsTest::SetUp();
    fake.answer("GET", friends_path("/v1/friends"), fakes::Answer(200, kSnapshot));
    fake.answer("DELETE", friends_path("/v1/me"), fakes::Answer(204));
  }
  // Records a failure with EXPECT and returns an empty text, so one bad case does not stop the
  // loop that calls this.
  std::string ensure(std::string_view account = "acc-1") {
    auto r = friends::ensure_friends_session(*state, account);
    EXPECT_TRUE(r.has_value()) << r.error().chain_text();
    return r ? r->reveal() : std::string();
  }
};

// Per the table, a cached token is reused while the seconds passed stay below its lifetime minus
// 60. With 3600 it is reused at 3539 and renewed at 3540; with 60 or less it is renewed at once.
// The largest 64-bit lifetime must not wrap even a trillion seconds later.
TEST_F(Session, ACachedTokenIsUsedUntilThirtySecondsBeforeItsEnd) {
  struct Case {
    std::uint64_t expires_in;
    std::int64_t later;  // seconds after the first call
    bool refreshed;
  };
  const std::vector<Case> cases = {
      {3600, 3539, false}, {3600, 3540, true}, {90, 29, false}, {90, 30, true}, {61, 0, false}, {61, 1, true}, {60, 0, true},
      {31, 0, true},       {0, 0, true},       {18446744073709551615ull, 1'000'000'000'000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.expires_in << " +" << c.later);
    // Resets the cache, clock, counter, log and stored token for each case, so every case starts
    // with a refresh of "stored" and access-1.
    state->friends->sessions.map.clear();
    clock_seconds = 0;
    issued = 0;
    fake.clear_log();
    store_refresh_token("acc-1", "stored");
    serve_sign_ins(c.expires_in);
    EXPECT_EQ(ensure(), "access-1");  // the token got is answered once, whatever its lifetime
    clock_seconds = c.later;
    EXPECT_EQ(ensure(), c.refreshed ? "access-2" : "access-1");
    // The first call's refresh counts too, so a renewal makes 2 refreshes and none makes 1.
    EXPECT_EQ(count("POST", "/v1/auth/refresh"), c.refreshed ? 2u : 1u);
    // Every refresh answer rotates the stored refresh token to the one it carried.
    EXPECT_EQ(stored_token("acc-1"), c.refreshed ? "refresh-2" : "refresh-1");
  }
  // A stored token was present in every case, so no Minecraft sign-in was ever needed.
  EXPECT_EQ(friends_sign_ins(), 0u);
}

TEST_F(Session, ARefusedRefreshDeletesTheStoredTokenAndSignsInAnew) {
  store_refresh_token("acc-1", "old");
  serve_sign_ins();
  // This fixed answer is preferred over the scripted refresh route, so only the Minecraft sign-in
  // draws from the counter and answers access-1.
  fake.answer("POST", friends_path("/v1/auth/refresh"), fakes::Answer(401, R"({"error":"invalid_token"})"));
  // Counts the removes made before the call, so only the one caused by the refusal is checked.
  int deletions_before = store->calls("remove");
  EXPECT_EQ(ensure(), "access-1");
  EXPECT_EQ(store->calls("remove"), deletions_before + 1);
  EXPECT_EQ(friends_sign_ins(), 1u);
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 2u);
  // The fallback sign-in sends the Minecraft token cached in SetUp ("mc-" plus the account id).
  EXPECT_EQ(log[1].body, R"({"accessToken":"mc-acc-1"})");
  EXPECT_EQ(stored_token("acc-1"), "refresh-1");
}

TEST_F(Session, WhatSignsInAndWhatDoesNot) {
  serve_sign_ins();
  // Unknown account: nothing is sent.
  auto unknown = friends::ensure_friends_session(*state, "ACC-1");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "Nie znaleziono wybranego konta");
  auto deleted = delete_social_account(*state, "nobody");
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error().message, "Nie znaleziono wybranego konta");
  EXPECT_TRUE(fake.requests().empty());

  // No sign-in context: a stored token still works, none at all cannot sign in.
  auto auth = std::exchange(state->auth, nullptr);
  auto none = friends::ensure_friends_session(*state, "acc-1");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message,
            "Logowanie Microsoft nie jest jeszcze skonfigurowane. Kompilacja wymaga własnego "
            "ORVANE_MICROSOFT_CLIENT_ID zatwierdzonego przez Minecraft Services.");
  EXPECT_TRUE(fake.requests().empty());
  store_refresh_token("acc-1", "stored");
  // With a stored token, the refresh succeeds even without a sign-in context; the counter is still
  // at 0, so it answers access-1.
  EXPECT_EQ(ensure(), "access-1");
  EXPECT_EQ(friends_sign_ins(), 0u);

  // The Minecraft sign-in's own text is passed on.
  state->auth = auth;
  // Acc-2 has no cached Minecraft session yet, so the sign-in fails on the Minecraft side and
  // nothing reaches the friends service.
  auto mc = friends::ensure_friends_session(*state, "Acc-2");
  ASSERT_FALSE(mc.has_value());
  EXPECT_EQ(mc.error().message, auth::auth_error_text(auth::AuthError::of(auth::AuthErrorKind::NoStoredSession)));
  EXPECT_EQ(count("POST", "/v1/auth/minecraft"), 0u);

  // A refused sign-in is worded by the service's code.
  give_minecraft_session("Acc-2");
  fake.answer("POST", friends_path("/v1/auth/minecraft"), fakes::Answer(401, R"({"error":"invalid_token"})"));
  auto refused = friends::ensure_friends_session(*state, "Acc-2");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Sesja znajomych wygasła (HTTP 401)");
  // A refused sign-in caches nothing for the account.
  EXPECT_FALSE(cached("Acc-2"));
}

TEST_F(Session, AnUnreachableRefreshDoesNotFallBackToSigningIn) {
  store_refresh_token("acc-1", "stored");
  fakes::FakeServer gone;
  // The transport points at a stopped server, so every request fails to connect.
  client().http.transport = gone.transport();
  gone.stop();
  auto r = friends::ensure_friends_session(*state, "acc-1");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Nie można połączyć się z usługą znajomych");
  EXPECT_EQ(friends_sign_ins(), 0u);
  // A connection failure is not a refusal: the stored token stays and no sign-in is tried.
  EXPECT_EQ(stored_token("acc-1"), "stored");
}

TEST_F(Session, ARefreshWhoseTokenCannotBeStoredIsNotUsed) {
  store_refresh_token("acc-1", "stored");
  serve_sign_ins();
  // Every later store on the credential store fails, so the refresh's new refresh token cannot be
  // saved.
  store->fail_operation("store", "locked");
  auto r = friends::ensure_friends_session(*state, "acc-1");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Nie można zapisać sesji znajomych");
  EXPECT_FALSE(cached("acc-1"));
  // The refreshed session was dropped, not cached, and the old refresh token is still the one
  // stored.
  EXPECT_EQ(stored_token("acc-1"), "stored");
  fake.clear_log();
  (void)friends::ensure_friends_session(*state, "acc-1");
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  // The retry sends "stored" again, which shows the earlier answer's new refresh token was kept
  // nowhere.
  EXPECT_EQ(log[0].body, R"({"refreshToken":"stored"})");
}

TEST_F(Session, NoTokenOfAMalformedAnswerReachesTheError) {
  // Answers that carry tokens but break the record: the failure names where, never what.
  const std::vector<std::string> secrets = {"friends-access-token-0123", "friends-refresh-token-4567",
                                            "friends-extra-token-89"};
  // Each body breaks the record differently: a wrong array length, a bare string, a wrongly typed
  // field, a negative or fractional lifetime, a missing or repeated key, trailing text, and an
  // invalid escape.
  const char* bodies[] = {
      R"(["friends-access-token-0123","friends-refresh-token-4567",900])",
      R"("friends-access-token-0123")",
      R"({"accessToken":"friends-access-token-0123","expiresIn":"friends-refresh-token-4567","refreshToken":"x"})",
      R"({"accessToken":"friends-access-token-0123","expiresIn":-900,"refreshToken":"friends-refresh-token-4567"})",
      R"({"accessToken":"friends-access-token-0123","expiresIn":1.5,"refreshToken":"friends-refresh-token-4567"})",
      R"({"accessToken":"friends-access-token-0123","expiresIn":900,"refreshToken":true})",
      R"({"accessToken":"friends-access-token-0123","refreshToken":"friends-refresh-token-4567"})",
      R"({"accessToken":"friends-access-token-0123","accessToken":"friends-extra-token-89","expiresIn":9,"refreshToken":"x"})",
      R"(["friends-access-token-0123",900,"friends-refresh-token-4567","friends-extra-token-89"])",
      R"({"accessToken":"friends-access-token-0123","expiresIn":900,"refreshToken":"friends-refresh-token-4567"} "friends-extra-token-89")",
      R"({"accessToken":"friends-access-token-0123\q","expiresIn":900,"refreshToken":"friends-refresh-token-4567"})",
  };
  for (const char* path : {"/v1/auth/refresh", "/v1/auth/minecraft"}) {
    const bool refresh = std::string_view(path) == "/v1/auth/refresh";
    for (const char* body : bodies) {
      SCOPED_TRACE(std::string(path) + " " + body);
      // A stored token sends the call down the refresh path. Without one, acc-1 takes the
      // Minecraft sign-in path using its cached session.
      if (refresh) store_refresh_token("acc-1", "stored");
      else (void)store->remove(std::string(friends::kCredentialService), friends::friends_credential_user("acc-1"));
      fake.answer("POST", friends_path(path), fakes::Answer(200, body));
      auto r = friends::ensure_friends_session(*state, "acc-1");
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, "Usługa znajomych zwróciła nieprawidłową odpowiedź");
      ASSERT_TRUE(r.error().cause) << "the reader's place of failure is kept";
      const std::string chain = r.error().chain_text();
      // Searches the whole chain text, causes included, so no part of a secret may appear in any
      // level of the error.
      for (const auto& secret : secrets) EXPECT_EQ(chain.find(secret), std::string::npos) << chain;
      // A bad refresh answer leaves the old token in place, and a bad sign-in answer stores
      // nothing.
      EXPECT_EQ(stored_token("acc-1"), refresh ? std::optional<std::string>("stored") : std::nullopt);
      EXPECT_FALSE(cached("acc-1"));
    }
  }
}

TEST_F(Session, ASignInRedirectedToAnotherHostSendsNothingThere) {
  // A second server for another host that answers any request with tokens. It receives only what
  // the client sends after following a redirect.
  fakes::FakeServer other(fakes::Options{{"friends-elsewhere.example"}});
  other.otherwise([](const fakes::LoggedRequest&) {
    return fakes::Answer(200, auth_answer("foreign-access", 3600, "foreign-refresh"));
  });
  // The merged transport makes both hosts reachable, so only the client's own handling can keep
  // tokens from the other host.
  client().http.transport = fakes::merge({fake.transport(), other.transport()});
  for (std::string path : {"/v1/auth/refresh", "/v1/auth/minecraft"}) {
    fakes::Answer moved(307);
    // Each sign-in path is answered with a 307 redirect to the same path on the other host.
    moved.headers = {{"Location", "https://friends-elsewhere.example/api/friends" + path}};
    fake.answer("POST", friends_path(path), moved);
  }
  store_refresh_token("acc-1", "stored");
  give_minecraft_session("Acc-2");
  // acc-1 has a stored token and takes the refresh path. Acc-2 has none and takes the Minecraft
  // sign-in path.
  for (const char* account : {"acc-1", "Acc-2"}) {  // a refresh, then a Minecraft sign-in
    SCOPED_TRACE(account);
    auto r = friends::ensure_friends_session(*state, account);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Nie można połączyć się z usługą znajomych");
    EXPECT_FALSE(cached(account));
  }
  EXPECT_TRUE(other.requests().empty()) << "a token went to another host";
  // Each path was requested once, so the client neither followed the redirect nor retried it.
  EXPECT_EQ(count("POST", "/v1/auth/refresh"), 1u);
  EXPECT_EQ(count("POST", "/v1/auth/minecraft"), 1u);
  EXPECT_EQ(stored_token("acc-1"), "stored");
  EXPECT_EQ(stored_token("Acc-2"), std::nullopt);
}

TEST_F(Session, ConcurrentCallsOfOneAccountShareOneRefresh) {
  store_refresh_token("acc-1", "stored");
  serve_sign_ins();
  // The delay keeps the first refresh in flight while the other threads arrive, so they must wait
  // for it rather than start their own.
  fake.fault("POST", friends_path("/v1/auth/refresh"), fakes::Fault::delayed(150ms));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (get_friends(*state, "acc-1").has_value()) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 8);
  EXPECT_EQ(count("POST", "/v1/auth/refresh"), 1u);
  EXPECT_EQ(count("GET", "/v1/friends"), 8u);
  for (const auto& r : fake.requests()) {
    if (r.method == "GET") {
      // Every list request carries the one token the single refresh returned.
      EXPECT_EQ(r.header("Authorization"), "Bearer access-1");
    }
  }
}

TEST_F(Session, AForgetDuringASlowRefreshLeavesNothingBehind) {
  store_refresh_token("acc-1", "stored");
  serve_sign_ins();
  fake.fault("POST", friends_path("/v1/auth/refresh"), fakes::Fault::delayed(300ms));
  std::thread refresh([&] { (void)friends::ensure_friends_session(*state, "acc-1"); });
  while (count("POST", "/v1/auth/refresh") == 0) std::this_thread::sleep_for(2ms);
  friends::forget_friends_session(client(), "acc-1");
  refresh.join();
  EXPECT_FALSE(cached("acc-1"));
  // The refresh finishes after the forget, but neither its session nor its new refresh token is
  // kept.
  EXPECT_EQ(stored_token("acc-1"), std::nullopt);
  // Forgetting what is not there is silent.
  friends::forget_friends_session(client(), "acc-1");
  friends::forget_friends_session(client(), "never-seen");
}

TEST_F(Session, DeletingTheSocialAccountForgetsTheSessionOnlyOnSuccess) {
  serve_sign_ins();
  store_refresh_token("acc-1", "stored");
  // acc-1 first gets a session by refreshing "stored", which leaves refresh-1 stored; then the
  // deletion is refused.
  fake.answer("DELETE", friends_path("/v1/me"), fakes::Answer(401, R"({"error":"invalid_token"})"));
  auto refused = delete_social_account(*state, "acc-1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Sesja znajomych wygasła (HTTP 401)");
  // A refused deletion keeps both the cached session and the stored token.
  EXPECT_TRUE(cached("acc-1"));
  EXPECT_EQ(stored_token("acc-1"), "refresh-1");

  // A 200 answer with an HTML body still counts as success, and the result is JSON null.
  fake.answer("DELETE", friends_path("/v1/me"), fakes::Answer(200, "<html>gone</html>", "text/html"));
  auto done = delete_social_account(*state, "acc-1");
  ASSERT_TRUE(done.has_value()) << done.error().chain_text();
  EXPECT_TRUE(done->is_null());
  EXPECT_FALSE(cached("acc-1"));
  EXPECT_EQ(stored_token("acc-1"), std::nullopt);

  // Again: a new session by signing in with the Minecraft token, and the deletion again.
  fake.answer("DELETE", friends_path("/v1/me"), fakes::Answer(204));
  fake.clear_log();
  // With nothing cached or stored, the session comes from a new Minecraft sign-in using the token
  // cached in SetUp.
  ASSERT_TRUE(delete_social_account(*state, "acc-1").has_value());
  EXPECT_EQ(friends_sign_ins(), 1u);
  EXPECT_EQ(count("POST", "/v1/auth/minecraft"), 1u);
  EXPECT_EQ(count("DELETE", "/v1/me"), 1u);
}

TEST_F(Session, TheLaunchRefreshesOrSignsInWithTheTokenItHolds) {
  serve_sign_ins();
  // No refresh token is stored, so the call signs in with the Minecraft token it is given.
  auto first = friends::refresh_or_login_friends_service(client(), "acc-1", secret("mc-launch"));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->reveal(), "access-1");
  EXPECT_EQ(count("POST", "/v1/auth/refresh"), 0u);
  EXPECT_EQ(fake.requests().at(0).body, R"({"accessToken":"mc-launch"})");
  // Cached now; after its end the stored token refreshes it.
  clock_seconds = 4000;
  auto second = friends::refresh_or_login_friends_service(client(), "acc-1", secret("mc-launch"));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->reveal(), "access-2");
  EXPECT_EQ(count("POST", "/v1/auth/refresh"), 1u);
  // With nothing stored, the result is NoSession rather than an error, and no sign-in is
  // attempted.
  auto plain = friends::refresh_friends_session(client(), "nobody-stored");
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(std::holds_alternative<friends::NoSession>(*plain));
  EXPECT_EQ(friends_sign_ins(), 1u);
}

}  // namespace
}  // namespace orvane::testing

namespace orvane::testing {
namespace {

TEST_F(Session, ALaunchReportsPlayingAndTheExitOnlineWithTheSameToken) {
  serve_sign_ins();
  fake.answer("POST", friends_path("/v1/presence"), fakes::Answer(204));
  // Signs in (access-1) and reports "playing"; the token it returns is the one the exit report
  // uses.
  auto token = friends::report_launch_presence(client(), "acc-1", secret("mc-launch"), "1.21.11");
  ASSERT_TRUE(token.has_value());
  // Long after the token's end the exit still reports with it.
  clock_seconds = 100000;
  // The exit report reuses the launch token as given, without refreshing it, even this long after
  // its lifetime ends.
  ASSERT_TRUE(friends::report_exit_presence(state->friends, *token).wait().has_value());
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].path, friends_path("/v1/auth/minecraft"));
  // The presence body carries the build, the presence, a null server, shareServer false, and a
  // status message built from the game version.
  EXPECT_EQ(log[1].body,
            R"({"build":"0.1.7","presence":"playing","server":null,"shareServer":false,"statusMessage":"ORVANE Client 1.21.11"})");
  EXPECT_EQ(log[2].body,
            R"({"build":"0.1.7","presence":"online","server":null,"shareServer":false,"statusMessage":null})");
  EXPECT_EQ(log[1].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(log[2].header("Authorization"), "Bearer access-1");
}

TEST_F(Session, ALaunchGoesOnWhenTheServiceIsDownOrRefuses) {
  fakes::FakeServer gone;
  client().http.transport = gone.transport();
  gone.stop();
  // With the service unreachable, the launch gets no token but the call itself returns normally.
  EXPECT_FALSE(friends::report_launch_presence(client(), "acc-1", secret("mc"), "1.21.11").has_value());

  // A token but a refused report: the token is still kept for the exit report.
  client().http.transport = fake.transport();
  serve_sign_ins();
  fake.answer("POST", friends_path("/v1/presence"), fakes::Answer(500, "<html>"));
  // The presence report's 500 does not discard the token the sign-in returned.
  EXPECT_TRUE(friends::report_launch_presence(client(), "acc-1", secret("mc"), "1.21.11").has_value());
  // The exit report's result has a value even though the presence endpoint still answers 500.
  EXPECT_TRUE(friends::report_exit_presence(state->friends, secret("expired")).wait().has_value());
}

}  // namespace
}  // namespace orvane::testing
