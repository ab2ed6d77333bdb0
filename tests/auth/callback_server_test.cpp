/*
 * Runs the login callback server on a real loopback listener and talks to it over raw sockets,
 * checking the exact response bytes, the requests it refuses and how an attempt ends. CallbackRun
 * starts one task with a fresh random state and the fake-backed HTTP client, and aborts it on
 * destruction. Tests send redirects and then read the task's result. A good code makes the server
 * answer 200, close its port and exchange the code with the fake. Errors, expiry, too many bad
 * requests, a failing later step and abort each end the attempt in their own way.
 */
#include "auth/callback_server.hpp"

#include <gtest/gtest.h>

#include "auth/login.hpp"
#include "auth_fixture.hpp"
#include "loopback_client.hpp"

namespace orvane::auth {
namespace {

using namespace std::chrono_literals;
using testing::get_request;
using testing::RawClient;
using testing::SignInContext;

// One callback task on a fresh listener, wired to the sign-in fake.
struct CallbackRun {
  SignInContext ctx;
  // 64-character hex token that the redirect must echo exactly.
  std::string state = random_hex_token();
  std::uint16_t port = 0;
  std::string host;
  CallbackTask task;

  // Defaults are a 300 s lifetime and a 5000 ms read limit per connection; one test shortens the
  // lifetime to watch expiry. The port and host are taken before the listener is moved into the
  // params.
  explicit CallbackRun(std::chrono::seconds lifetime = 300s, std::chrono::milliseconds read_limit = 5000ms) {
    auto listener = net::listen_loopback();
    EXPECT_TRUE(listener);
    port = listener->port;
    host = "localhost:" + std::to_string(port);
    CallbackParams p;
    p.listener = std::move(*listener);
    p.state = SecretText(state);
    p.client_id = testing::kClientId;
    p.redirect_uri = "http://" + host + "/";
    p.code_verifier = SecretText(std::string("verifier"));
    p.lifetime = lifetime;
    // The task gets a copy of the auth's HTTP client, whose transport is the sign-in fake.
    p.http = ctx.auth->http;
    p.port = port;
    p.read_limit = read_limit;
    task = spawn_login_callback_server(std::move(p));
  }
  // Aborting in the destructor stops the task and frees its port even when a test ends early.
  ~CallbackRun() { task.abort(); }

  // Sends one GET for "/?query" with the matching Host header and returns the whole raw response.
  std::string redirect(const std::string& query) { return testing::roundtrip(port, get_request("/?" + query, host)); }
  // Waits up to 20 s. A timeout or an aborted task counts as a test failure and yields a
  // TaskAborted error, so callers can go on.
  CallbackResult result() {
    auto r = task.result.wait_for(20s);
    EXPECT_TRUE(r && *r) << "the task did not answer";
    if (!r || !*r) return auth_fail(AuthErrorKind::TaskAborted);
    return **r;
  }
  bool still_running() { return !task.result.ready(); }
};

// Everything after the first blank line of an HTTP response, or empty if there is none.
std::string body_of(const std::string& response) {
  auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// The sizes count UTF-8 bytes, not characters. The 400 response shows the header set built around
// the body: no-cache, a restrictive Content-Security-Policy, no-referrer, nosniff and Connection:
// close.
TEST(CallbackServer, ResponseBytes) {
  const std::string invalid = callback_page(CallbackPage::InvalidRequest);
  EXPECT_EQ(invalid.size(), 351u);
  EXPECT_EQ(callback_page(CallbackPage::Cancelled).size(), 333u);
  EXPECT_EQ(callback_page(CallbackPage::Received).size(), 362u);
  EXPECT_EQ(invalid,
            "<!doctype html><meta charset=\"utf-8\"><title>ORVANE CLIENT</title><style>body{font:16px system-ui;"
            "background:#141414;color:#eee;display:grid;place-items:center;height:100vh;margin:0}main{max-width:32rem;"
            "padding:2rem;text-align:center}</style><main><h1>Nieprawidłowa odpowiedź</h1><p>Wróć do ORVANE CLIENT i "
            "rozpocznij logowanie ponownie.</p></main>");
  EXPECT_NE(callback_page(CallbackPage::Received).find("text-align:center}h1{color:#76c442}</style>"), std::string::npos);
  EXPECT_EQ(callback_response(400, "x"),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 1\r\n"
            "Cache-Control: no-store\r\nPragma: no-cache\r\n"
            "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n"
            "Referrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nx");
  EXPECT_TRUE(callback_response(200, "").starts_with("HTTP/1.1 200 OK\r\n"));
}

// Every malformed request below gets 400 with the invalid-request page, and the task keeps
// listening for the next connection.
TEST(CallbackServer, BadRequestsGetTheInvalidPageAndTheNextConnectionIsServed) {
  CallbackRun run;
  const std::string s = run.state;
  std::string other = s;
  // Changes the last of the 64 characters, giving a state of the right length that does not match.
  other[63] = other[63] == 'a' ? 'b' : 'a';
  const std::string good = "/?code=c&state=" + s;
  auto with_head = [&](const std::string& line, const std::string& headers) { return line + "\r\n" + headers + "\r\n"; };
  // 16384 bytes with no blank line: the head limit is reached before the head ends.
  std::string no_blank(16384, 'x');
  std::string long_head = "GET " + good + " HTTP/1.1\r\nHost: " + run.host + "\r\nX: ";
  // The padding is 16385 minus the prefix minus the 4-byte CRLFCRLF, so the request totals exactly
  // 16385 bytes.
  long_head += std::string(16385 - long_head.size() - 4, 'y') + "\r\n\r\n";  // blank line past 16384 bytes
  ASSERT_EQ(long_head.size(), 16385u);
  const std::pair<const char*, std::string> cases[] = {
      {"HTTP/1.0", with_head("GET " + good + " HTTP/1.0", "Host: " + run.host + "\r\n")},
      {"POST", with_head("POST " + good + " HTTP/1.1", "Host: " + run.host + "\r\n")},
      {"get", with_head("get " + good + " HTTP/1.1", "Host: " + run.host + "\r\n")},
      {"no port", get_request(good, "localhost")},
      {"127.0.0.1", get_request(good, "127.0.0.1:" + std::to_string(run.port))},
      {"Host before a space", with_head("GET " + good + " HTTP/1.1", "Host : " + run.host + "\r\n")},
      {"two Hosts", with_head("GET " + good + " HTTP/1.1", "Host: " + run.host + "\r\nhost: " + run.host + "\r\n")},
      {"header without colon", with_head("GET " + good + " HTTP/1.1", "Host: " + run.host + "\r\nBroken\r\n")},
      {"/callback", get_request("/callback?code=c&state=" + s, run.host)},
      {"fragment", get_request(good + "#f", run.host)},
      {"code and error", get_request(good + "&error=access_denied", run.host)},
      {"neither", get_request("/?state=" + s, run.host)},
      {"state twice", get_request(good + "&state=" + s, run.host)},
      {"code twice", get_request(good + "&code=d", run.host)},
      {"no state", get_request("/?code=c", run.host)},
      {"other state", get_request("/?code=c&state=" + other, run.host)},
      {"short state", get_request("/?code=c&state=" + s.substr(1), run.host)},
      {"not UTF-8", get_request(good + "&x=\xff", run.host)},
      {"16384 bytes, no blank line", no_blank},
      {"blank line after 16384 bytes", long_head},
      {"closed at once", ""},
  };
  // The empty case only opens and closes a connection and has no response to check. The requests
  // after the loop show the server survived it.
  for (const auto& [what, request] : cases) {
    std::string response;
    if (request.empty()) {
      { RawClient closing(run.port); }  // connects and closes without a byte
      continue;
    }
    response = testing::roundtrip(run.port, request);
    EXPECT_TRUE(response.starts_with("HTTP/1.1 400 Bad Request\r\n")) << what << ": " << response.substr(0, 40);
    EXPECT_EQ(body_of(response), callback_page(CallbackPage::InvalidRequest)) << what;
    EXPECT_TRUE(run.still_running()) << what;
  }

  // The blank line comes in a read that takes the head from under 16384 bytes to past them.
  std::string over = "GET " + good + " HTTP/1.1\r\nHost: " + run.host + "\r\nX: ";
  // The request totals 16500 bytes and is sent as 16000, then the rest after a pause, so the limit
  // is crossed in the same read that brings the blank line.
  over += std::string(16500 - over.size() - 4, 'y') + "\r\n\r\n";
  {
    RawClient c(run.port);
    c.send(over.substr(0, 16000));
    std::this_thread::sleep_for(100ms);
    c.send(over.substr(16000));
    auto response = c.receive();
    EXPECT_TRUE(response.starts_with("HTTP/1.1 400 Bad Request\r\n")) << response.substr(0, 40);
    EXPECT_TRUE(run.still_running());
  }

  // A lower-case host header name, a target whose blank line ends exactly at byte 16384, sent
  // in pieces: accepted.
  std::string exact = "GET " + good + " HTTP/1.1\r\nhost: " + run.host + "\r\nX: ";
  // The padding makes the request exactly 16384 bytes, the largest head that is accepted.
  exact += std::string(16384 - exact.size() - 4, 'z') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), 16384u);
  RawClient c(run.port);
  // Pieces of 10 bytes, 5000 bytes and the rest, with pauses between them, make the server join
  // several reads into one head.
  c.send(exact.substr(0, 10));
  std::this_thread::sleep_for(100ms);
  c.send(exact.substr(10, 5000));
  std::this_thread::sleep_for(100ms);
  c.send(exact.substr(5010));
  auto response = c.receive();
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response.substr(0, 40);
  EXPECT_EQ(body_of(response), callback_page(CallbackPage::Received));
  auto r = run.result();
  ASSERT_TRUE(r) << format_auth_error(r.error());
  EXPECT_EQ(r->sign_in.minecraft_uuid, testing::kPlayer);
  EXPECT_EQ(r->refresh_token.reveal(), "refresh-1");
  // The exchange posts the received code, the verifier from CallbackParams and the same redirect
  // URI.
  auto token = run.ctx.fake.requests(fakes::SignInStep::Token);
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].param("code"), "c");
  EXPECT_EQ(token[0].param("code_verifier"), "verifier");
  EXPECT_EQ(token[0].param("redirect_uri"), "http://" + run.host + "/");
  EXPECT_FALSE(testing::port_open(run.port)) << "the listener closes once a code arrived";
}

// An error redirect with the right state gets 400 and the cancelled page, and ends the attempt
// without any request to the fake. The error code is shown only when it is a plain token. A space,
// punctuation or a broken escape turns it into access_denied, and error_description is never
// shown.
TEST(CallbackServer, ErrorsEndTheAttemptWithTheCleanedCode) {
  const std::pair<std::string, std::string> cases[] = {
      {"error=access_denied", "access_denied"},
      {"error=access_denied&error_description=The+user+said+no", "access_denied"},
      {"error=consent_required", "consent_required"},
      {"error=has+space", "access_denied"},
      {"error=%21%21%21", "access_denied"},
      {"error=bad%ZZescape", "access_denied"},
  };
  for (const auto& [query, code] : cases) {
    CallbackRun run;
    auto response = run.redirect(query + "&state=" + run.state);
    EXPECT_TRUE(response.starts_with("HTTP/1.1 400 Bad Request\r\n")) << query;
    EXPECT_EQ(body_of(response), callback_page(CallbackPage::Cancelled)) << query;
    auto r = run.result();
    ASSERT_FALSE(r);
    EXPECT_EQ(format_auth_error(r.error()), "Logowanie Microsoft zostało anulowane lub odrzucone (" + code + ")")
        << query;
    EXPECT_TRUE(run.ctx.fake.server().requests().empty());
  }
}

// In the code, valid escapes and + are decoded, while the malformed %ZZ is passed on as its three
// literal characters.
TEST(CallbackServer, ABrokenEscapeInTheCodeStaysAsWritten) {
  CallbackRun run;
  auto response = run.redirect("code=M.C%ZZ1%2Fx+y&state=" + run.state);
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(run.result());
  EXPECT_EQ(run.ctx.fake.requests(fakes::SignInStep::Token)[0].param("code"), "M.C%ZZ1/x y");
}

// 32 requests with a wrong state, each answered 400, end the attempt with the invalid-callback
// error.
TEST(CallbackServer, ThirtyTwoBadRequestsEndTheAttempt) {
  CallbackRun run;
  for (int i = 0; i < 32; ++i) {
    auto response = run.redirect("code=c&state=wrong");
    ASSERT_TRUE(response.starts_with("HTTP/1.1 400")) << i;
  }
  auto r = run.result();
  ASSERT_FALSE(r);
  EXPECT_EQ(format_auth_error(r.error()), "Odpowiedź przeglądarki jest nieprawidłowa");
}

// One code per attempt: the port is closed before the code is exchanged, so no second
// redirect can reach the listener while the token request is on its way.
TEST(CallbackServer, ThePortClosesBeforeTheCodeIsExchanged) {
  // The Token step hangs, so the exchange never finishes. Once the fake has seen the request, the
  // port must already be closed.
  CallbackRun run;
  run.ctx.fake.fault(fakes::SignInStep::Token, fakes::Fault::hanging());
  EXPECT_TRUE(run.redirect("code=c&state=" + run.state).starts_with("HTTP/1.1 200 OK"));
  // Polls every 10 ms, for up to 20 s, until the Token request arrives.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (run.ctx.fake.count(fakes::SignInStep::Token) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(run.ctx.fake.count(fakes::SignInStep::Token), 1u) << "the exchange did not start";
  EXPECT_FALSE(testing::port_open(run.port));
}

// With a 1 s lifetime and no redirect, the task ends with the expired error and releases the port.
TEST(CallbackServer, ExpiresAndClosesItsPort) {
  CallbackRun run(1s);
  auto r = run.result();
  ASSERT_FALSE(r);
  EXPECT_EQ(format_auth_error(r.error()), "Próba logowania wygasła");
  EXPECT_FALSE(testing::port_open(run.port));
}

// A connection that sends nothing gets its 400 only once the 5000 ms read limit runs out; the
// upper bound leaves room for slow scheduling. The attempt survives, and a correct redirect still
// succeeds afterwards.
TEST(CallbackServer, ASilentConnectionIsAnsweredAtItsReadLimit) {
  CallbackRun run;
  RawClient silent(run.port);
  const auto started = std::chrono::steady_clock::now();
  auto response = silent.receive();
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(response.starts_with("HTTP/1.1 400 Bad Request\r\n"));
  EXPECT_GE(waited, 4900ms);
  EXPECT_LT(waited, 8000ms);
  EXPECT_TRUE(run.redirect("code=c&state=" + run.state).starts_with("HTTP/1.1 200 OK"));
  EXPECT_TRUE(run.result());
}

// The browser still gets 200 once a valid code arrives. A later failure, here a 404 from the
// profile step, shows up only in the task result.
TEST(CallbackServer, FailuresAfterTheCodeReachTheResult) {
  CallbackRun run;
  run.ctx.fake.answer(fakes::SignInStep::Profile, fakes::Answer(404));
  EXPECT_TRUE(run.redirect("code=c&state=" + run.state).starts_with("HTTP/1.1 200 OK"));
  auto r = run.result();
  ASSERT_FALSE(r);
  EXPECT_EQ(format_auth_error(r.error()), "To konto nie ma utworzonego profilu Minecraft: Java Edition");
}

// Abort while a connection is being read: the task ends with no result, that connection is closed
// with zero bytes sent, and the port is released.
TEST(CallbackServer, AbortingClosesTheListenerAndTheTaskDies) {
  CallbackRun run;
  RawClient waiting(run.port);  // a connection being read
  std::this_thread::sleep_for(100ms);
  run.task.abort();
  // The outer check is that the task finished within 5 s; the inner value is its result.
  auto r = run.task.result.wait_for(5s);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r) << "an aborted task gives no result";
  EXPECT_EQ(waiting.receive(), "") << "the open connection is closed without an answer";
  EXPECT_FALSE(testing::port_open(run.port));
}

}  // namespace
}  // namespace orvane::auth
