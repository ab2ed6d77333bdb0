// What goes out to the friends service, byte for byte, and how its answers are judged.
#include <functional>

#include "commands/friends_commands.hpp"
#include "fakes/raw_server.hpp"
#include "fixture.hpp"

namespace orvane::testing {
namespace {

using nlohmann::json;

// The hostile id mixes a path separator, a dot-dot segment, query and fragment markers, an
// existing percent escape, a space and a backslash.
constexpr const char* kHostile = "a/../me?x=1&y=2#f%2F \\b";
// In a path segment '/', '?', '=', '&', '#', space and backslash are percent-encoded. '%' becomes
// %25, so "%2F" turns into "%252F". Dots stay literal.
constexpr const char* kHostileInPath = "a%2F..%2Fme%3Fx%3D1%26y%3D2%23f%252F%20%5Cb";
// A minimal snapshot that includes serverTime, which a friends record must carry to be accepted.
constexpr const char* kSnapshot = R"({"friends":[],"incoming":[],"outgoing":[],"blocked":[],"serverTime":5})";

class Transport : public FriendsTest {
 protected:
  // Caching "tok" for acc-1 lets bearer calls go out directly without a sign-in. Every route not
  // answered here falls back to an empty 204.
  void SetUp() override {
    FriendsTest::SetUp();
    friends::cache_friends_token(client(), "acc-1", friends::AuthResponse{secret("tok"), 3600, secret("r")});
    serve_sign_ins();
    fake.answer("GET", friends_path("/v1/friends"), fakes::Answer(200, kSnapshot));
    fake.answer("GET", friends_path("/v1/users/search"), fakes::Answer(200, R"({"users":[]})"));
    fake.answer("POST", friends_path("/v1/stats/heartbeat"), fakes::Answer(200, R"({"activeLaunchers":7})"));
    fake.otherwise([](const fakes::LoggedRequest&) { return fakes::Answer(204); });
  }
};

TEST_F(Transport, EveryCallGoesOutAsBuilt) {
  // Stored under "Acc-2", so the refresh case also shows the case-folded keyring lookup.
  store_refresh_token("Acc-2", "stored-refresh");
  // The heartbeat body carries the client's session id and no account.
  const std::string heartbeat = R"({"sessionId":")" + client().session_id + R"("})";
  struct Case {
    const char* name;
    std::function<bool()> run;
    const char* method;
    std::string target;
    bool bearer;
    std::string body;  // empty: no body and no content type
  };
  auto ok = [](const auto& r) { return r.has_value(); };
  // Bodies keep keys in alphabetical order. Presence text is sent untrimmed, and an empty status
  // message becomes "" while nullopt becomes null. Usernames lose surrounding ASCII, no-break and
  // ideographic spaces, and blank ones are still sent as "". Search terms are trimmed, then
  // form-encoded, with space as '+', '~' as %7E, and '*', '-', '.', '_' kept. Only the refresh,
  // sign-in and heartbeat calls carry no bearer.
  std::vector<Case> cases = {
      {"refresh", [&] { return ok(friends::refresh_friends_session(client(), "Acc-2")); }, "POST",
       "/api/friends/v1/auth/refresh", false, R"({"refreshToken":"stored-refresh"})"},
      {"minecraft sign-in", [&] { return ok(friends::login_friends_service(client(), "acc-9", secret("mc-x"))); },
       "POST", "/api/friends/v1/auth/minecraft", false, R"({"accessToken":"mc-x"})"},
      {"presence", [&] { return ok(update_friend_presence(*state, "acc-1", " busy ", std::string(""), std::nullopt, false)); },
       "POST", "/api/friends/v1/presence", true,
       R"({"build":"0.1.7","presence":" busy ","server":null,"shareServer":false,"statusMessage":""})"},
      {"presence with server", [&] { return ok(update_friend_presence(*state, "acc-1", "online", std::nullopt, "mc.example.org", true)); },
       "POST", "/api/friends/v1/presence", true,
       R"({"build":"0.1.7","presence":"online","server":"mc.example.org","shareServer":true,"statusMessage":null})"},
      {"heartbeat", [&] { return ok(get_active_launcher_count(*state)); }, "POST", "/api/friends/v1/stats/heartbeat",
       false, heartbeat},
      {"delete social account", [&] { return ok(delete_social_account(*state, "acc-1")); }, "DELETE",
       "/api/friends/v1/me", true, ""},
      {"snapshot", [&] {
         // "tok" is cached again so the snapshot goes out in one request with that bearer,
         // whatever the preceding delete case did to the cache.
         friends::cache_friends_token(client(), "acc-1", friends::AuthResponse{secret("tok"), 3600, secret("r")});
         return ok(get_friends(*state, "acc-1"));
       }, "GET", "/api/friends/v1/friends", true, ""},
      {"friend request", [&] { return ok(send_friend_request(*state, "acc-1", " \tGracz\u00a0")); }, "POST",
       "/api/friends/v1/friends/requests", true, R"({"username":"Gracz"})"},
      {"decline", [&] { return ok(respond_friend_request(*state, "acc-1", 42, false)); }, "POST",
       "/api/friends/v1/friends/requests/42/decline", true, "{}"},
      {"accept negative id", [&] { return ok(respond_friend_request(*state, "acc-1", -7, true)); }, "POST",
       "/api/friends/v1/friends/requests/-7/accept", true, "{}"},
      {"remove dot-dot", [&] { return ok(remove_friend(*state, "acc-1", "..")); }, "DELETE",
       "/api/friends/v1/friends/..", true, ""},
      {"remove uuid", [&] { return ok(remove_friend(*state, "acc-1", "069a79f4-44e9-4726-a5be-fca90e38aaf5")); },
       "DELETE", "/api/friends/v1/friends/069a79f4-44e9-4726-a5be-fca90e38aaf5", true, ""},
      {"block", [&] { return ok(block_friend(*state, "acc-1", "\u3000Gracz ")); }, "POST", "/api/friends/v1/blocks",
       true, R"({"username":"Gracz"})"},
      {"block blank", [&] { return ok(block_friend(*state, "acc-1", "   ")); }, "POST", "/api/friends/v1/blocks",
       true, R"({"username":""})"},
      {"unblock", [&] { return ok(unblock_friend(*state, "acc-1", "a/b c")); }, "DELETE",
       "/api/friends/v1/blocks/a%2Fb%20c", true, ""},
      {"unblock empty", [&] { return ok(unblock_friend(*state, "acc-1", "")); }, "DELETE", "/api/friends/v1/blocks/",
       true, ""},
      {"search", [&] { return ok(search_friends(*state, "acc-1", "  \u017c&x~*-._ y ")); }, "GET",
       "/api/friends/v1/users/search?q=%C5%BC%26x%7E*-._+y", true, ""},
      {"search blank", [&] { return ok(search_friends(*state, "acc-1", " \u2003")); }, "GET",
       "/api/friends/v1/users/search?q=", true, ""},
      // Every character that could end a segment, start a query or fragment, or read as an escape
      // stays inside its own part of the address.
      {"remove hostile", [&] { return ok(remove_friend(*state, "acc-1", kHostile)); }, "DELETE",
       "/api/friends/v1/friends/" + std::string(kHostileInPath), true, ""},
      {"unblock hostile", [&] { return ok(unblock_friend(*state, "acc-1", kHostile)); }, "DELETE",
       "/api/friends/v1/blocks/" + std::string(kHostileInPath), true, ""},
      {"search hostile", [&] { return ok(search_friends(*state, "acc-1", kHostile)); }, "GET",
       "/api/friends/v1/users/search?q=a%2F..%2Fme%3Fx%3D1%26y%3D2%23f%252F+%5Cb", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared per case. The single request that follows proves that no sign-in or
    // refresh went out alongside the call.
    fake.clear_log();
    ASSERT_TRUE(c.run());
    auto log = fake.requests();
    ASSERT_EQ(log.size(), 1u);
    const auto& r = log[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.host, build::kCommunityHost);
    EXPECT_EQ(r.header("User-Agent"), "ORVANE-CLIENT/0.1.7");
    EXPECT_EQ(r.header("Authorization"), c.bearer ? "Bearer tok" : "");
    // has_header separates a missing Authorization header from an empty one, which header() alone
    // would not.
    EXPECT_EQ(r.has_header("Authorization"), c.bearer);
    EXPECT_EQ(r.body, c.body);
    // Content-Type is sent only when there is a body.
    EXPECT_EQ(r.header("Content-Type"), c.body.empty() ? "" : "application/json");
  }
}

// An account id the launcher does not hold sends nothing, whatever the page made of it.
TEST_F(Transport, AnAccountTheLauncherDoesNotHoldSendsNothing) {
  fake.clear_log();
  // Account lookup is exact: a case change, a trailing space, a path prefix or an empty id each
  // find no account.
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
  // None of the rejected calls reached the service.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(Transport, AnswersAreJudgedByStatusAndBody) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string content_type;
    bool expects_record;  // get_friends, else send_friend_request
    std::string error;    // empty: success
  };
  // A call that expects no record succeeds on 2xx whatever the body. A friends record needs JSON
  // with serverTime. Only the exact lower-case error codes get their own sentence. Capitals,
  // numbers or unknown codes fall back to the generic refusal with the status, and extra fields
  // are ignored.
  const std::vector<Case> cases = {
      {"204", 204, "", "text/plain", false, ""},
      {"empty 200", 200, "", "text/plain", false, ""},
      {"html 200", 200, "<html>ok</html>", "text/html", false, ""},
      {"empty 200 for a record", 200, "", "application/json", true, "Usługa znajomych zwróciła nieprawidłową odpowiedź"},
      {"record without serverTime", 200, R"({"friends":[],"incoming":[],"outgoing":[],"blocked":[]})",
       "application/json", true, "Usługa znajomych zwróciła nieprawidłową odpowiedź"},
      {"rate limited", 429, R"({"error":"rate_limited"})", "application/json", false,
       "Wykonujesz operacje zbyt szybko (HTTP 429)"},
      {"rate limited on a record", 429, R"({"error":"rate_limited"})", "application/json", true,
       "Wykonujesz operacje zbyt szybko (HTTP 429)"},
      {"invalid token", 401, R"({"error":"invalid_token"})", "application/json", true,
       "Sesja znajomych wygasła (HTTP 401)"},
      {"html 500", 500, "<html>oops</html>", "text/html", false, "Usługa znajomych odrzuciła żądanie (HTTP 500)"},
      {"code in capitals", 500, R"({"error":"RATE_LIMITED"})", "application/json", false,
       "Usługa znajomych odrzuciła żądanie (HTTP 500)"},
      {"numeric code", 500, R"({"error":5})", "application/json", false, "Usługa znajomych odrzuciła żądanie (HTTP 500)"},
      {"user not found with more", 400, R"({"error":"user_not_found","hint":[1,2]})", "application/json", false,
       "Nie znaleziono gracza ORVANE o tej nazwie (HTTP 400)"},
      {"already friends", 409, R"({"error":"already_friends"})", "application/json", false,
       "Ten gracz jest już na liście znajomych (HTTP 409)"},
      {"request gone", 404, R"({"error":"request_not_found"})", "application/json", false,
       "Zaproszenie już nie istnieje (HTTP 404)"},
      {"blocked", 403, R"({"error":"friendship_blocked"})", "application/json", false,
       "Nie można wykonać tej operacji z powodu blokady (HTTP 403)"},
      {"self", 400, R"({"error":"cannot_friend_self"})", "application/json", false,
       "Nie możesz dodać samego siebie (HTTP 400)"},
      {"unknown code", 418, R"({"error":"teapot"})", "application/json", false,
       "Usługa znajomych odrzuciła żądanie (HTTP 418)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::Answer a(c.status, c.body, c.content_type);
    // Both routes get the same answer, so whichever call the case makes sees it.
    fake.answer("GET", friends_path("/v1/friends"), a);
    fake.answer("POST", friends_path("/v1/friends/requests"), a);
    auto r = c.expects_record ? get_friends(*state, "acc-1") : send_friend_request(*state, "acc-1", "x");
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().chain_text();
      // Each success here comes from a call that expects no record, and it yields a null value.
      EXPECT_TRUE(r->is_null());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

TEST_F(Transport, AClosedPortIsNoAnswer) {
  fakes::FakeServer gone;
  // Stopping the server before the call leaves a closed port, which is reported as a connection
  // failure.
  client().http.transport = gone.transport();
  gone.stop();
  auto r = get_friends(*state, "acc-1");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Nie można połączyć się z usługą znajomych");
  auto count = get_active_launcher_count(*state);
  ASSERT_FALSE(count.has_value());
  // The heartbeat has its own connection sentence, separate from the friends service one.
  EXPECT_EQ(count.error().message, "Nie można połączyć się z licznikiem aktywnych launcherów");
}

TEST_F(Transport, ABodyThatBreaksOffIsNoAnswer) {
  fake.fault("POST", friends_path("/v1/stats/heartbeat"), fakes::Fault::closing_mid_body());
  fake.fault("GET", friends_path("/v1/friends"), fakes::Fault::closing_mid_body());
  auto count = get_active_launcher_count(*state);
  ASSERT_FALSE(count.has_value());
  EXPECT_EQ(count.error().message, "Nie można połączyć się z licznikiem aktywnych launcherów");
  auto r = get_friends(*state, "acc-1");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Nie można połączyć się z usługą znajomych");
  // A refusal still counts by its status.
  fake.answer("GET", friends_path("/v1/friends"), fakes::Answer(503, R"({"error":"unavailable"})"));
  auto refused = get_friends(*state, "acc-1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Usługa znajomych odrzuciła żądanie (HTTP 503)");
}

// The service closes the connection inside the answer's head: whatever its status line said,
// nothing was answered, and no change is reported as done.
TEST_F(Transport, AHeadThatNeverEndsIsNoAnswer) {
  // Only the status line and headers are sent, never the blank line that ends the head. DELETE
  // gets a 204 line, the rest a 200 line.
  fakes::RawServer raw(true, [](const fakes::Seen& s) -> std::string {
    if (s.method == "DELETE") return "HTTP/1.1 204 No Content\r\n";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  });
  client().http.transport = raw.transport();
  struct Case {
    const char* name;
    std::function<CommandResult()> call;
    const char* sentence;
  };
  const Case cases[] = {
      {"removing a friend", [&] { return remove_friend(*state, "acc-1", "22222222222242228222222222222222"); },
       "Nie można połączyć się z usługą znajomych"},
      {"declining an invitation", [&] { return respond_friend_request(*state, "acc-1", 7, false); },
       "Nie można połączyć się z usługą znajomych"},
      {"the friends list", [&] { return get_friends(*state, "acc-1"); }, "Nie można połączyć się z usługą znajomych"},
      {"the launcher counter", [&] { return get_active_launcher_count(*state); },
       "Nie można połączyć się z licznikiem aktywnych launcherów"},
  };
  for (const auto& c : cases) {
    auto r = c.call();
    // A call that wrongly succeeded produces "answered …", which can never equal the expected
    // sentence, so success and a wrong error both fail.
    EXPECT_EQ(r ? "answered " + r->dump() : r.error().message, c.sentence) << c.name;
  }
  // One logged request per case shows that each call reached the server once and was not retried.
  EXPECT_EQ(raw.requests().size(), std::size(cases));
}

TEST_F(Transport, ARedirectToAnotherHostCarriesNoBearer) {
  // The redirect points at another host. The request that follows it must drop the bearer, while
  // the first one keeps it.
  fake.fault("GET", friends_path("/v1/friends"), fakes::Fault::redirect("https://example.com/moved"));
  fake.answer("GET", "/moved", fakes::Answer(200, kSnapshot));
  auto r = get_friends(*state, "acc-1");
  ASSERT_TRUE(r.has_value()) << r.error().chain_text();
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(log[1].host, "example.com");
  EXPECT_FALSE(log[1].has_header("Authorization"));
}

TEST_F(Transport, ARedirectToPlainHttpIsRefused) {
  // A plain server that would answer the redirect's target: nothing may reach it.
  fakes::FakeServer plain(fakes::Options{{}, false});
  plain.answer("GET", "/moved", fakes::Answer(200, kSnapshot));
  // The transports are merged so the plain target would be reachable. The refusal therefore comes
  // from the client, not from a dead route.
  client().http.transport = fakes::merge({fake.transport(), plain.transport()});
  fake.fault("GET", friends_path("/v1/friends"), fakes::Fault::redirect("http://example.com/moved"));
  auto r = get_friends(*state, "acc-1");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Nie można połączyć się z usługą znajomych");
  // Only the original request went out. The redirect was refused before any request was made.
  EXPECT_EQ(fake.requests().size(), 1u);
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(Transport, TheLauncherCountIsANonNegativeInteger) {
  struct Case {
    std::string body;
    std::optional<std::uint64_t> count;
  };
  // Accepted: zero, the largest 64-bit unsigned value with an extra field, and a bare one-element
  // array. Rejected: a float even if whole, a string, a negative number, exponent notation, a
  // missing field and trailing text.
  const std::vector<Case> cases = {
      {R"({"activeLaunchers":0})", 0},
      {R"({"activeLaunchers":18446744073709551615,"extra":"x"})", 18446744073709551615ull},
      {R"([12])", 12},
      {R"({"activeLaunchers":3.0})", std::nullopt},
      {R"({"activeLaunchers":"3"})", std::nullopt},
      {R"({"activeLaunchers":-1})", std::nullopt},
      {R"({"activeLaunchers":1e2})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"activeLaunchers":1} x)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake.answer("POST", friends_path("/v1/stats/heartbeat"), fakes::Answer(200, c.body));
    auto r = get_active_launcher_count(*state);
    if (c.count) {
      ASSERT_TRUE(r.has_value()) << r.error().chain_text();
      // The value is compared through its JSON text, which holds the decimal count.
      EXPECT_EQ(r->dump(), std::to_string(*c.count));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, "Usługa znajomych zwróciła nieprawidłową odpowiedź");
    }
  }
  // One run, one identifier; the count needs no account.
  fake.clear_log();
  fake.answer("POST", friends_path("/v1/stats/heartbeat"), fakes::Answer(200, R"({"activeLaunchers":2})"));
  // Accounts are cleared to show that the heartbeat needs none.
  state->config.value.accounts.clear();
  ASSERT_TRUE(get_active_launcher_count(*state).has_value());
  ASSERT_TRUE(get_active_launcher_count(*state).has_value());
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 2u);
  // Both heartbeats send the same body, so the session id stays the same within a run.
  EXPECT_EQ(log[0].body, log[1].body);
  EXPECT_EQ(client().session_id.size(), 36u);
}

}  // namespace
}  // namespace orvane::testing
