/*
 * Tests the HTTP client from core/http against local FakeServer instances, reached through a
 * transport that maps host and port pairs to loopback ports and trusts the fakes' CA file. The
 * first tests check each HttpClient recipe's User-Agent, time-outs, redirect limit and scheme
 * policy. Later ones cover redirects of requests with bodies, the FailureKind given to each
 * failure, streaming callbacks and stall time-outs, and connection reuse in Session. The rest
 * cover the per-process trust store, test routing read from the environment, and the text helpers.
 * Some state is process-wide (the test transport, and the trust store built once per CA file), so
 * tests that touch it restore it or use a file name of their own.
 */
#include "core/http.hpp"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "orvane/build_config.hpp"

namespace orvane::http {
namespace {

using fakes::Answer;
using fakes::Fault;
using fakes::FakeServer;
using namespace std::chrono_literals;

// The client is taken by value, so the recipe's own result is left without routing; only the
// returned copy points at the fake.
HttpClient routed(HttpClient c, const FakeServer& fake) {
  c.transport = fake.transport();
  return c;
}

// A loopback port with nothing listening on it.
int dead_port() {
  // Binding to port 0 with sin_port left zero lets the kernel pick a free ephemeral port.
  // getsockname reads it back, and closing the socket leaves that port with no listener, so a
  // connection to it is refused.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  // sin_port is in network byte order, so ntohs gives the plain number used in URLs and transport
  // entries.
  return ntohs(a.sin_port);
}

// One row per HttpClient factory, holding the values the recipe test expects from it.
struct RecipeCase {
  const char* name;
  HttpClient (*make)();
  const char* agent;  // nullptr: no User-Agent header at all
  milliseconds connect;  // 0: none of its own
  // Expected request_timeout of the client.
  milliseconds total;
  // Whether the client follows 3xx answers; a client that does not follow hands the redirect back
  // with its Location header.
  bool follows;
  bool https_only;
};

// Java runtime and LaunchWrapper downloads, and the library's clients, are HTTPS only on purpose.
const RecipeCase kRecipes[] = {
    {"signin", &HttpClient::signin, "ORVANE-CLIENT/0.1.7", 10s, 30s, false, true},
    {"friends", &HttpClient::friends, "ORVANE-CLIENT/0.1.7", 5s, 15s, true, true},
    {"downloads", &HttpClient::downloads, "ORVANE-Client/0.1.7", 20s, 300s, false, false},
    {"java_runtime", &HttpClient::java_runtime, "ORVANE-Client/0.1.7", 20s, 180s, true, true},
    {"launchwrapper", &HttpClient::launchwrapper, "ORVANE-Client/0.1.7", 20s, 120s, false, true},
    {"kestrun", &HttpClient::kestrun, "kestrun/0.1.2", 0s, 30s, true, true},
    {"kestrun_text", &HttpClient::kestrun_text, nullptr, 0s, 30s, true, true},
};

TEST(HttpRecipes, EachClientSendsItsAgentAndKeepsItsRedirectAndSchemePolicy) {
  FakeServer fake;
  FakeServer plain(fakes::Options{{}, false});
  fake.answer("GET", "/target", Answer(200, "here", "text/plain"));
  // /moved points back at /target on the same fake, so a following client ends with body "here".
  fake.fault("GET", "/moved", Fault::redirect("https://api.modrinth.com/target"));
  fake.fault("GET", "/to-http", Fault::redirect("http://cdn.modrinth.com/plain"));
  plain.answer("GET", "/plain", Answer(200, "plain", "text/plain"));
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  for (int n = 1; n <= 11; ++n)
    fake.fault("GET", "/hop/" + std::to_string(n), Fault::redirect("https://api.modrinth.com/hop/" + std::to_string(n - 1)));
  fake.answer("GET", "/hop/0", Answer(200, "end", "text/plain"));
  // One transport that routes to both fakes, so a redirect from the HTTPS host to the http host
  // can actually be followed.
  auto both = fakes::merge({fake.transport(), plain.transport()});

  for (const auto& rc : kRecipes) {
    SCOPED_TRACE(rc.name);
    HttpClient c = rc.make();
    EXPECT_EQ(c.connect_timeout, rc.connect);
    EXPECT_EQ(c.request_timeout, rc.total);
    // The test's `both` must be the only routing, otherwise a recipe could reach a real host.
    EXPECT_FALSE(c.transport) << "a recipe must not carry routing of its own";
    c.transport = both;
    // Clearing both logs makes the size check below count only this recipe's first request.
    fake.clear_log();
    plain.clear_log();

    auto direct = send(c, get("https://api.modrinth.com/target"));
    ASSERT_TRUE(direct) << direct.error().message();
    EXPECT_EQ(direct->status, 200);
    auto log = fake.requests();
    ASSERT_EQ(log.size(), 1u);
    if (rc.agent != nullptr) EXPECT_EQ(log[0].header("User-Agent"), rc.agent);
    else EXPECT_FALSE(log[0].has_header("User-Agent"));

    auto moved = send(c, get("https://api.modrinth.com/moved"));
    ASSERT_TRUE(moved) << moved.error().message();
    if (rc.follows) {
      EXPECT_EQ(moved->status, 200);
      EXPECT_EQ(moved->body, "here");
      EXPECT_EQ(moved->final_url, "https://api.modrinth.com/target");
    } else {
      EXPECT_EQ(moved->status, 302);  // handed back as it is
      EXPECT_EQ(moved->header("location").value_or(""), "https://api.modrinth.com/target");
      EXPECT_EQ(moved->final_url, "https://api.modrinth.com/moved");
    }

    auto http = send(c, get("http://cdn.modrinth.com/plain"));
    if (rc.https_only) {
      ASSERT_FALSE(http);
      EXPECT_EQ(http.error().kind, FailureKind::scheme_refused);
    } else {
      ASSERT_TRUE(http) << http.error().message();
      EXPECT_EQ(http->body, "plain");
    }

    // The redirect to http is only refused when the client both follows and is HTTPS-only. A
    // non-following client just gets the 302 back, so it succeeds even when HTTPS-only.
    auto to_http = send(c, get("https://api.modrinth.com/to-http"));
    if (rc.follows && rc.https_only) {
      ASSERT_FALSE(to_http);
      EXPECT_EQ(to_http.error().kind, FailureKind::scheme_refused);
    } else {
      ASSERT_TRUE(to_http) << to_http.error().message();
    }
    // The zero count covers both the direct http request and the followed redirect.
    if (rc.https_only) {
      EXPECT_EQ(plain.count("GET", "/plain"), 0u) << "an HTTPS-only client reached http";
    }

    // Ten redirects in a row are followed, the eleventh is refused.
    auto ten = send(c, get("https://api.modrinth.com/hop/10"));
    ASSERT_TRUE(ten) << ten.error().message();
    // /hop/10 takes exactly ten redirects to reach /hop/0; a non-follower stops at the first 302.
    EXPECT_EQ(ten->status, rc.follows ? 200 : 302);
    auto eleven = send(c, get("https://api.modrinth.com/hop/11"));
    if (rc.follows) {
      ASSERT_FALSE(eleven);
      EXPECT_EQ(eleven.error().kind, FailureKind::too_many_redirects);
    } else {
      ASSERT_TRUE(eleven) << eleven.error().message();
      EXPECT_EQ(eleven->status, 302);
    }
  }
}

// downloads is not HTTPS-only, so once follow_redirects is switched on, an https-to-http redirect
// is taken and the plain fake's body arrives.
TEST(HttpRecipes, AnySchemeClientFollowsARedirectToHttp) {
  FakeServer fake;
  FakeServer plain(fakes::Options{{}, false});
  fake.fault("GET", "/to-http", Fault::redirect("http://cdn.modrinth.com/plain"));
  plain.answer("GET", "/plain", Answer(200, "plain", "text/plain"));
  HttpClient c = HttpClient::downloads();
  c.follow_redirects = true;
  c.transport = fakes::merge({fake.transport(), plain.transport()});
  auto r = send(c, get("https://cdn.modrinth.com/to-http"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->body, "plain");
}

TEST(HttpRedirects, LimitOfTenHoldsExactly) {
  FakeServer fake;
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  for (int n = 1; n <= 11; ++n)
    fake.fault("GET", "/hop/" + std::to_string(n),
               Fault::redirect("https://libraries.minecraft.net/hop/" + std::to_string(n - 1)));
  fake.answer("GET", "/hop/0", Answer(200, "end", "text/plain"));
  HttpClient c = routed(HttpClient::kestrun(), fake);

  // Ten hops: 10 → 9 → … → 0, which answers "end".
  auto ten = send(c, get("https://libraries.minecraft.net/hop/10"));
  ASSERT_TRUE(ten) << ten.error().message();
  EXPECT_EQ(ten->body, "end");

  auto eleven = send(c, get("https://libraries.minecraft.net/hop/11"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, FailureKind::too_many_redirects);
  // The error message carries the URL the chain began at.
  EXPECT_NE(eleven.error().message().find("hop/11"), std::string::npos);
}

TEST(HttpRedirects, ARequestWithABodyStaysOnItsOrigin) {
  // The origin fake answers /r/<status>/<target> with a redirect; every fake answers any other
  // path with 200. Targets: the same origin, another host, the same host on another port, http.
  FakeServer origin;
  // This fake answers for elsewhere.example, the host taken in the "host" target.
  FakeServer foreign(fakes::Options{{"elsewhere.example"}});
  FakeServer plain(fakes::Options{{}, false});
  const std::map<std::string, std::string> targets = {
      {"same", "https://api.modrinth.com/landed"},
      {"host", "https://elsewhere.example/landed"},
      {"port", "https://api.modrinth.com:8443/landed"},
      {"http", "http://api.modrinth.com/landed"},
  };
  origin.otherwise([&](const fakes::LoggedRequest& r) {
    if (r.path.rfind("/r/", 0) != 0) return Answer(200, "landed", "text/plain");
    auto slash = r.path.find('/', 3);
    Answer a(std::stoi(r.path.substr(3, slash - 3)));
    a.headers = {{"Location", targets.at(r.path.substr(slash + 1))}};
    return a;
  });
  // Both non-origin fakes answer every path with 200, so any request that reaches them succeeds
  // and is logged.
  for (FakeServer* f : {&foreign, &plain})
    f->otherwise([](const fakes::LoggedRequest&) { return Answer(200, "landed", "text/plain"); });
  HttpClient c;
  c.follow_redirects = true;
  // Port 8443 on the origin's own host goes to foreign, so a change of port alone counts as
  // leaving the origin. The last entry has empty host and port; the dead-port test below routes
  // with only such an entry, so it matches any name.
  c.transport = TestTransport{{"api.modrinth.com:443:127.0.0.1:" + std::to_string(origin.port()),
                               "elsewhere.example:443:127.0.0.1:" + std::to_string(foreign.port()),
                               "api.modrinth.com:8443:127.0.0.1:" + std::to_string(foreign.port()),
                               "api.modrinth.com:80:127.0.0.1:" + std::to_string(plain.port()),
                               "::127.0.0.1:" + std::to_string(foreign.port())},
                              FakeServer::ca_file()};

  // 2 policies × 5 methods × 5 statuses × 4 targets make 200 cases, each traced by SCOPED_TRACE.
  for (bool https_only : {false, true}) {
    c.https_only = https_only;
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
      // Every method except GET is sent with a JSON body and an Authorization header.
      const bool body = std::string_view(method) != "GET";
      for (int status : {301, 302, 303, 307, 308}) {
        for (const auto& [where, target] : targets) {
          SCOPED_TRACE(fmt::format("{} {} to {}{}", method, status, where, https_only ? " (HTTPS only)" : ""));
          // The origin's log is not checked, so only the two fakes outside the origin are cleared.
          foreign.clear_log();
          plain.clear_log();
          Request req;
          req.method = method;
          req.url = fmt::format("https://api.modrinth.com/r/{}/{}", status, where);
          req.headers = {{"Authorization", "Bearer secret-bearer"}, {"Content-Type", "application/json"}};
          if (body) req.body = R"({"accessToken":"secret-body"})";
          const bool same = where == "same";
          // After 301-303 a request with a body is a GET without it, which may leave the origin.
          const bool next_body = body && status != 301 && status != 302 && status != 303;
          auto r = send(c, req);
          // A same-origin target always succeeds. Otherwise the next request must carry no body,
          // and an http target is allowed only without HTTPS-only. For example, GET 301 to "http"
          // with HTTPS-only fails as scheme_refused.
          if (same || (!next_body && (where != "http" || !https_only))) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->final_url, target);
          } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, next_body ? FailureKind::redirect_refused : FailureKind::scheme_refused)
                << r.error().message();
            // The refusal reports the status of the redirect that was refused, e.g. 308 for PUT
            // 308 to "host".
            EXPECT_EQ(r.error().status, status);
          }
          auto elsewhere = foreign.requests();
          for (const auto& l : plain.requests()) elsewhere.push_back(l);
          // With a body still to send, no request at all may reach foreign or plain.
          if (next_body) {
            EXPECT_TRUE(elsewhere.empty()) << "a request with a body left its origin";
          }
          // Whatever did leave the origin must be a bodyless GET with the Authorization header
          // dropped, whatever the original method was.
          for (const auto& l : elsewhere) {
            EXPECT_FALSE(l.has_header("Authorization")) << "the bearer followed to " << l.host;
            EXPECT_TRUE(l.body.empty());
            EXPECT_EQ(l.method, "GET");
          }
        }
      }
    }
  }
}

TEST(HttpFailures, NoAnswerAndBrokenBodyAreToldApart) {
  FakeServer fake;
  fake.answer("GET", "/file", Answer(200, std::string(200000, 'a'), "application/octet-stream"));
  // The fault sends the 200 head and then closes the connection partway through the 200000-byte
  // body.
  fake.fault("GET", "/file", Fault::closing_mid_body());
  HttpClient c = routed(HttpClient::downloads(), fake);

  auto broken = send(c, get("https://cdn.modrinth.com/file"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, FailureKind::broken_body);
  // The head had arrived, so its status is kept in the error; a closed connection is not a
  // time-out.
  EXPECT_EQ(broken.error().status, 200);
  EXPECT_FALSE(broken.error().timed_out);

  HttpClient nowhere = HttpClient::downloads();
  // The only entry routes every name to a port with no listener, so the connection is refused
  // before any head.
  nowhere.transport = TestTransport{{"::127.0.0.1:" + std::to_string(dead_port())}, FakeServer::ca_file()};
  auto none = send(nowhere, get("https://cdn.modrinth.com/file"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, FailureKind::no_answer);
  // Status 0 marks a failure with no head at all, unlike broken_body above.
  EXPECT_EQ(none.error().status, 0);
  EXPECT_NE(none.error().message().find("https://cdn.modrinth.com/file"), std::string::npos);
}

// A loopback proxy from the environment that opens the tunnel and then closes it at once:
// its "200 Connection established" is not the answer of the server behind it.
TEST(HttpFailures, ProxyTunnelHeadIsNotTheAnswer) {
  // A loopback listener on a kernel-chosen port, playing the proxy named by https_proxy.
  int ls = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(ls, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
  std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  std::string seen;
  // Accepts one client, reads until the blank line that ends the CONNECT head, answers 200 and
  // closes at once, so the tunnel carries no TLS and no answer. `seen` is written only here and
  // read after join.
  std::thread tunnel([&] {
    int c = ::accept(ls, nullptr, nullptr);
    // accept fails once the listener is shut down, so the thread ends even if no client ever
    // connected.
    if (c < 0) return;
    char buf[1024];
    while (seen.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    (void)!::write(c, ok, sizeof ok - 1);
    ::close(c);
  });

  // Only this proxy, nothing routed around it; the target is a closed loopback port.
  struct Env {
    const char* name;
    std::optional<std::string> old;
  } env[] = {{"https_proxy", {}}, {"HTTPS_PROXY", {}}, {"all_proxy", {}}, {"ALL_PROXY", {}},
             {"no_proxy", {}},    {"NO_PROXY", {}}};
  for (auto& e : env) {
    if (const char* v = std::getenv(e.name)) e.old = v;
    ::unsetenv(e.name);
  }
  ::setenv("https_proxy", proxy.c_str(), 1);
  // The process-wide test transport is saved and cleared so the request takes the proxy path, and
  // it is put back right after the one send.
  auto previous = test_transport();
  set_test_transport(std::nullopt);
  // The target is a closed port; it is only reached through the proxy, which never connects
  // onward.
  std::string target = "https://127.0.0.1:" + std::to_string(dead_port()) + "/x";
  auto r = send(HttpClient::downloads(), get(target));
  set_test_transport(previous);
  // Restores each variable to its saved value, or unsets it if it had none.
  for (auto& e : env) {
    if (e.old) ::setenv(e.name, e.old->c_str(), 1);
    else ::unsetenv(e.name);
  }
  ::shutdown(ls, SHUT_RDWR);
  tunnel.join();
  ::close(ls);

  // The proxy must have received a CONNECT for the target before the tunnel closed.
  EXPECT_EQ(seen.rfind("CONNECT 127.0.0.1:", 0), 0u) << seen;
  ASSERT_FALSE(r);
  // The proxy's own 200 is not reported: no head came from the server, so status stays 0.
  EXPECT_EQ(r.error().kind, FailureKind::no_answer) << r.error().message();
  EXPECT_EQ(r.error().status, 0);
}

TEST(HttpFailures, UntrustedCertificateIsNoAnswer) {
  FakeServer fake;
  fake.answer("GET", "/x", Answer(200, "x"));
  HttpClient c = HttpClient::signin();
  c.transport = fake.transport();
  // An empty trust list fails the TLS handshake, so the fake logs no request.
  c.transport->ca_file = "/dev/null";  // nothing trusted
  auto r = send(c, get("https://login.microsoftonline.com/x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FailureKind::no_answer);
  EXPECT_EQ(fake.count("GET", "/x"), 0u);
}

TEST(HttpFailures, TimeOutBeforeTheHeadIsNoAnswer) {
  FakeServer fake;
  fake.answer("GET", "/slow", Answer(200, "late"));
  // The 5 s delay is far over the 300 ms request time-out set below.
  fake.fault("GET", "/slow", Fault::delayed(5s));
  HttpClient c = routed(HttpClient::friends(), fake);
  c.request_timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto r = send(c, get("https://merivold.pl/slow"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FailureKind::no_answer);
  EXPECT_TRUE(r.error().timed_out);
  // The 3 s bound shows the client gave up at its deadline rather than waiting out the delay.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  // A per-request time-out overrides the client's.
  fake.fault("GET", "/slow", Fault::delayed(200ms));
  Request req = get("https://merivold.pl/slow");
  // 5 s outlasts the 200 ms delay, while the client's own 300 ms would not; the success shows the
  // request's value is used.
  req.timeout = 5s;
  auto ok = send(c, req);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->body, "late");
}

TEST(HttpStream, StallAfterTheHeadFailsAsBrokenBody) {
  FakeServer fake;
  fake.answer("GET", "/big", Answer(200, std::string(100000, 'b'), "application/octet-stream"));
  // The fault stalls for 10 s after part of the body, which is far over the 1 s stall_timeout.
  fake.fault("GET", "/big", Fault::stalling(10s));
  HttpClient c = routed(HttpClient::kestrun(), fake);
  c.stall_timeout = 1s;
  bool head_seen = false;
  std::size_t got = 0;
  StreamHandlers h;
  h.on_head = [&](const ResponseHead& head) {
    head_seen = true;
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.content_length().value_or(0), 100000u);
    return true;
  };
  h.on_chunk = [&](std::string_view chunk) {
    got += chunk.size();
    return true;
  };
  auto start = std::chrono::steady_clock::now();
  auto r = stream(c, get("https://piston-data.mojang.com/big"), h);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FailureKind::broken_body);
  EXPECT_TRUE(r.error().timed_out);
  EXPECT_TRUE(head_seen);
  // Some bytes arrived but not all 100000, so the failure came mid-body after the head.
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, 100000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

// A 3xx answer's body waits while its target is read, but only up to 1 MiB: a larger one is
// no redirect page, and goes on to the caller as it arrives rather than filling memory.
TEST(HttpStream, AHeldRedirectBodyPast1MiBGoesOnBeforeItEnds) {
  FakeServer fake;
  // 4 << 20 is 4 MiB, four times the 1 MiB that may be held back.
  Fault big = Fault::answering(300, std::string(4 << 20, 'r'));
  big.stall_after_head = 10min;  // half the body, then silence until the fake stops
  fake.fault("POST", "/choices", big);
  HttpClient c = routed(HttpClient::friends(), fake);  // follows; a body's redirects are judged here
  c.request_timeout = 20s;
  long status = 0;
  std::size_t first = 0;
  StreamHandlers h;
  h.on_head = [&](const ResponseHead& head) {
    status = head.status;
    return true;
  };
  h.on_chunk = [&](std::string_view chunk) {
    first = chunk.size();
    // Returning false at the first chunk stops the transfer, which makes the result `stopped`. The
    // chunk can only arrive before the stall ends if the held body was passed on past 1 MiB.
    return false;
  };
  auto r = stream(c, post_json("https://api.modrinth.com/choices", "{}"), h);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FailureKind::stopped) << r.error().message();
  // The 300 head itself reaches on_head, because the body was released to the caller as the
  // answer.
  EXPECT_EQ(status, 300);
  EXPECT_GT(first, 0u);
}

TEST(HttpStream, LibraryStreamsAreTimedPerReadNotAsAWhole) {
  FakeServer fake;
  std::string body(80000, 'j');
  fake.answer("GET", "/client.jar", Answer(200, body, "application/java-archive"));
  fake.fault("GET", "/client.jar", Fault::trickling(150ms));  // ~1 s in all, never silent for long
  fake.answer("GET", "/late", Answer(200, "late"));
  fake.fault("GET", "/late", Fault::delayed(3s));
  HttpClient c = routed(HttpClient::kestrun(), fake);
  // 500 ms is well under the roughly 1 s the trickled body takes in all, while each gap stays
  // under the 1 s stall limit.
  c.request_timeout = 500ms;
  c.stall_timeout = 1s;

  std::string got;
  StreamHandlers h;
  h.on_chunk = [&](std::string_view chunk) {
    got.append(chunk);
    return true;
  };
  auto streamed = stream(c, get("https://piston-data.mojang.com/client.jar"), h);
  ASSERT_TRUE(streamed) << streamed.error().message();
  // Streamed, only the stall limit applies to reads, so the whole 80000 bytes arrive despite the
  // 500 ms request time-out.
  EXPECT_EQ(got, body);

  // Read whole, the same body must arrive within the request time-out.
  auto whole = send(c, get("https://piston-data.mojang.com/client.jar"));
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().kind, FailureKind::broken_body);
  EXPECT_TRUE(whole.error().timed_out);

  // Waiting for the head is still bound by the request time-out, after a redirect too (the
  // redirect's own head is not the answer). No stall check here: only the head deadline acts.
  fake.fault("GET", "/to-late", Fault::redirect("https://piston-data.mojang.com/late"));
  // Per the comment above, zero leaves only the head deadline in force for these two requests.
  c.stall_timeout = 0ms;
  for (const char* path : {"/late", "/to-late"}) {
    SCOPED_TRACE(path);
    auto start = std::chrono::steady_clock::now();
    // For /to-late the 302 head arrives at once, but the 500 ms head deadline still runs while the
    // /late target is waited on.
    auto late = stream(c, get(std::string("https://piston-data.mojang.com") + path), h);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, FailureKind::no_answer);
    EXPECT_TRUE(late.error().timed_out);
    // 2500 ms stays under the 3 s delay, so both must fail at the head deadline, not when /late
    // finally answers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  }
}

TEST(HttpStream, CallbacksSeeHeadAndChunksAndCanStop) {
  FakeServer fake;
  std::string blob(300000, '\0');
  // i * 7 truncated to char gives a repeating byte pattern that includes NULs, so a dropped,
  // reordered or text-mangled byte breaks the comparison.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7);
  fake.serve_bytes("/blob", blob);
  HttpClient c = routed(HttpClient::java_runtime(), fake);

  std::string got;
  int heads = 0;
  StreamHandlers h;
  std::string head_url;
  h.on_head = [&](const ResponseHead& head) {
    ++heads;
    head_url = head.final_url;
    return true;
  };
  h.on_chunk = [&](std::string_view chunk) {
    got.append(chunk);
    return true;
  };
  auto r = stream(c, get("https://piston-data.mojang.com/blob"), h);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(heads, 1);
  // The head carries final_url; with no redirect it is the requested URL.
  EXPECT_EQ(head_url, "https://piston-data.mojang.com/blob");
  EXPECT_EQ(got, blob);

  StreamHandlers refuse;
  // Refusing the head stops the transfer before any chunk is delivered.
  refuse.on_head = [](const ResponseHead&) { return false; };
  auto stopped = stream(c, get("https://piston-data.mojang.com/blob"), refuse);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, FailureKind::stopped);

  // An empty body still delivers the head, once.
  fake.answer("GET", "/empty", Answer(204, ""));
  // Reset so the count reflects only the 204 request.
  heads = 0;
  auto empty = stream(c, get("https://piston-data.mojang.com/empty"), h);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 204);
  EXPECT_EQ(heads, 1);
}

TEST(HttpSession, ReusesOneConnectionAcrossRequests) {
  FakeServer fake;
  fake.answer("GET", "/a", Answer(200, "a"));
  fake.answer("GET", "/b", Answer(200, "b"));
  // A Session keeps one client and its open connection across send calls.
  Session s(routed(HttpClient::downloads(), fake));
  for (const char* p : {"/a", "/b", "/a", "/b"}) {
    auto r = s.send(get(std::string("https://cdn.modrinth.com") + p));
    ASSERT_TRUE(r) << r.error().message();
  }
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 4u);
  // Every request arriving from the same remote port shows that one TCP connection carried all
  // four.
  for (const auto& r : log) EXPECT_EQ(r.remote_port, log[0].remote_port);
  EXPECT_EQ(s.connections_opened(), 1);
}

TEST(HttpTrust, CertificatesAreReadOncePerProcessAndVerifyAsBefore) {
  FakeServer fake;
  fake.answer("GET", "/a", Answer(200, "a"));
  // A CA file of its own, so no earlier test has read it.
  const std::string ca = ::testing::TempDir() + "orvane-trust-" + std::to_string(::getpid()) + ".pem";
  {
    std::ifstream in(FakeServer::ca_file(), std::ios::binary);
    std::ofstream out(ca, std::ios::binary);
    out << in.rdbuf();
  }
  HttpClient c = routed(HttpClient::downloads(), fake);
  c.transport->ca_file = ca;
  // A process-wide counter, so only the difference across the loop matters.
  const std::size_t before = trust_store_reads();
  for (int i = 0; i < 12; ++i) {  // twelve sessions: twelve connections, one read
    // send without a Session opens a new connection each time, hence twelve distinct remote ports
    // below.
    auto r = send(c, get("https://cdn.modrinth.com/a"));
    ASSERT_TRUE(r) << r.error().message();
  }
  EXPECT_EQ(trust_store_reads() - before, 1u);
  std::set<int> connections;
  for (const auto& r : fake.requests()) connections.insert(r.remote_port);
  EXPECT_EQ(connections.size(), 12u);

  // The shared store verifies the chain and the host name as libcurl does.
  struct Case {
    const char* name;
    std::string ca_file;  // empty: the system store
    std::string url;
  } refused[] = {
      {"host name not on the certificate", ca, "https://not-on-the-certificate.example/a"},
      {"issuer not in the system store", "", "https://cdn.modrinth.com/a"},
      {"nothing trusted", "/dev/null", "https://cdn.modrinth.com/a"},
      {"unreadable CA file", ca + ".missing", "https://cdn.modrinth.com/a"},
  };
  for (const auto& rc : refused) {
    SCOPED_TRACE(rc.name);
    fake.clear_log();
    HttpClient other = routed(HttpClient::downloads(), fake);
    other.transport->ca_file = rc.ca_file;
    // The second attempt checks that a failed or cached store still refuses.
    for (int i = 0; i < 2; ++i) {
      auto r = send(other, get(rc.url));
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, FailureKind::no_answer);
    }
    // Every refusal happens in the handshake, so the fake sees no request.
    EXPECT_TRUE(fake.requests().empty());
  }
  std::filesystem::remove(ca);
}

// A self-signed CA certificate under the fake CA's own name but with a key of its own, as PEM;
// `expired`: valid until an hour ago.
std::string impostor_of_the_fake_ca(bool expired) {
  // Reads the first certificate in the fake CA file; on any failure below, the function returns an
  // empty string, which callers assert against.
  FILE* f = std::fopen(FakeServer::ca_file().c_str(), "rb");
  X509* real = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) std::fclose(f);
  // A fresh P-256 key, so the result shares only its name with the real CA and cannot verify
  // anything the real CA signed.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  std::string pem;
  if (real != nullptr && key != nullptr && cert != nullptr) {
    // The value is zero-based, so 2 makes an X.509 v3 certificate, which is needed to carry the
    // extension below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    // Valid from two hours ago; the end is one hour ahead, or one hour back when `expired`.
    X509_gmtime_adj(X509_getm_notBefore(cert), -7200);
    X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -3600 : 3600);
    X509_set_pubkey(cert, key);
    // Subject and issuer both copy the real CA's subject, making the certificate self-signed under
    // the same name.
    X509_set_subject_name(cert, X509_get_subject_name(real));
    X509_set_issuer_name(cert, X509_get_subject_name(real));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // A critical CA:TRUE basic constraint lets a verifier accept it as an issuing authority.
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE")) {
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    BIO* out = BIO_new(BIO_s_mem());
    if (X509_sign(cert, key, EVP_sha256()) != 0 && PEM_write_bio_X509(out, cert) == 1) {
      char* data = nullptr;
      // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
      long len = BIO_get_mem_data(out, &data);
      pem.assign(data, static_cast<std::size_t>(len));
    }
    BIO_free(out);
  }
  // Freed in every case; the OpenSSL free functions accept null.
  X509_free(cert);
  EVP_PKEY_free(key);
  X509_free(real);
  return pem;
}

TEST(HttpTrust, ABundleTrustsEveryCertificateOfTheIssuersName) {
  FakeServer fake;
  fake.answer("GET", "/a", Answer(200, "a"));
  std::string real;
  {
    std::ifstream in(FakeServer::ca_file(), std::ios::binary);
    real.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string impostor = impostor_of_the_fake_ca(false);
  const std::string expired = impostor_of_the_fake_ca(true);
  ASSERT_FALSE(impostor.empty());
  ASSERT_FALSE(expired.empty());
  std::string others;  // unrelated authorities around the one that matters
  {
    // The system bundle supplies unrelated authorities to place before and after the fake CA.
    std::ifstream in("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    others.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* name;
    std::string bundle;
    bool trusted;
  } cases[] = {
      {"the issuer after other authorities", others + real, true},
      {"the issuer before other authorities, text between blocks", real + "\nsome comment\n" + others, true},
      // Of several certificates of the issuer's name the first current one is taken, as when
      // the whole file is loaded: all of them must be in the store.
      {"an expired certificate of the same name first", expired + others + real, true},
      {"another current certificate of the same name after", real + others + impostor, true},
      {"another current certificate of the same name first", impostor + others + real, false},
      {"only a certificate of the same name with another key", others + impostor, false},
  };
  // Gives each case its own file, since a store built from one path is reused for the rest of the
  // process.
  int n = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A file of its own for each case: the store of a file is built once per process.
    const std::string path = ::testing::TempDir() + fmt::format("orvane-bundle-{}-{}.pem", ::getpid(), n++);
    {
      std::ofstream out(path, std::ios::binary);
      out << tc.bundle;
    }
    fake.clear_log();
    HttpClient c = routed(HttpClient::downloads(), fake);
    c.transport->ca_file = path;
    for (int i = 0; i < 2; ++i) {  // a second connection finds what the first one loaded
      auto r = send(c, get("https://cdn.modrinth.com/a"));
      if (tc.trusted) {
        ASSERT_TRUE(r) << r.error().message();
      } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, FailureKind::no_answer);
      }
    }
    // A trusted case logs both attempts; an untrusted one fails in the handshake and logs none.
    EXPECT_EQ(fake.requests().size(), tc.trusted ? 2u : 0u);
    std::filesystem::remove(path);
  }
}

TEST(HttpRequests, BodiesHeadersAndMethodsArrive) {
  FakeServer fake;
  fake.route("POST", "/token", [](const fakes::LoggedRequest& r) {
    // Echoes the decoded form fields, so the body shows the server parsed what was sent.
    return Answer(200, "{\"grant\":\"" + r.param("grant_type") + "\",\"scope\":\"" + r.param("scope") + "\"}");
  });
  fake.answer("DELETE", "/v1/friends/x", Answer(204));
  fake.answer("PUT", "/v1/presence", Answer(200, "ok"));
  HttpClient c = routed(HttpClient::signin(), fake);

  auto form = send(c, post_form("https://login.microsoftonline.com/token",
                                {{"grant_type", "authorization_code"}, {"scope", "XboxLive.signin XboxLive.offline_access"}}));
  ASSERT_TRUE(form) << form.error().message();
  EXPECT_EQ(form->body, R"({"grant":"authorization_code","scope":"XboxLive.signin XboxLive.offline_access"})");
  auto log = fake.requests();
  // Spaces are form-encoded as '+', and the pairs keep their given order joined by '&'.
  EXPECT_EQ(log.back().body, "grant_type=authorization_code&scope=XboxLive.signin+XboxLive.offline_access");
  EXPECT_EQ(log.back().header("Content-Type"), "application/x-www-form-urlencoded");

  Request del;
  del.method = "DELETE";
  del.url = "https://merivold.pl/v1/friends/x";
  del.headers.push_back(Header{"Authorization", "Bearer t0k"});
  auto d = send(c, del);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->status, 204);
  // Looking the header up as "authorization" relies on header names matching without regard to
  // case.
  EXPECT_EQ(fake.requests().back().header("authorization"), "Bearer t0k");

  auto put = post_json("https://merivold.pl/v1/presence", R"({"status":"playing"})");
  // Changing only the method keeps the JSON body and Content-Type that post_json set.
  put.method = "PUT";
  auto p = send(c, put);
  ASSERT_TRUE(p);
  EXPECT_EQ(fake.requests().back().body, R"({"status":"playing"})");
  EXPECT_EQ(fake.requests().back().header("Content-Type"), "application/json");
}

TEST(HttpRequests, BufferedBodyCapAndProcessWideTransport) {
  FakeServer fake;
  fake.serve_bytes("/big", std::string(10000, 'z'));
  // Sets the process-wide transport for this scope, which is used by clients that have none of
  // their own.
  fakes::ScopedTransport scoped(fake.transport());
  Session s(HttpClient::downloads());  // no transport of its own: the process-wide one routes it
  // One byte over the cap is refused; a body the size of the cap is taken whole.
  auto capped = s.send(get("https://cdn.modrinth.com/big"), 9999);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, FailureKind::too_large);
  EXPECT_EQ(capped.error().message(), "response body for url (https://cdn.modrinth.com/big) is too large");
  auto whole = s.send(get("https://cdn.modrinth.com/big"), 10000);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(whole->body.size(), 10000u);
}

// The binary reads its routing from the environment only in test builds, once, at first use.
int check_env_transport() {
  ::setenv("ORVANE_TEST_CONNECT_TO", "a.example:443:127.0.0.1:1, ::127.0.0.1:2", 1);
  ::setenv("ORVANE_TEST_CA_FILE", "/tmp/ca.pem", 1);
  // The first call reads the two variables; the change below must not show in a second call.
  auto t = test_transport();
  ::setenv("ORVANE_TEST_CONNECT_TO", "changed", 1);
  auto again = test_transport();
  bool stable = again.has_value() == t.has_value() && (!t || again->connect_to == t->connect_to);
  // Outside test builds the environment is ignored, so no transport may be returned.
  bool ok = !t.has_value();
  if (build::kTestBuild) {
    // The list is split at commas and the space after the comma is trimmed, giving two entries.
    std::vector<std::string> expected = {"a.example:443:127.0.0.1:1", "::127.0.0.1:2"};
    ok = t && t->connect_to == expected && t->ca_file == "/tmp/ca.pem";
  }
  // Reported as an exit code, because the check runs in a child process of the death test.
  return ok && stable ? 0 : 1;
}

TEST(HttpTransportDeathTest, EnvironmentIsReadOnlyInTestBuilds) {
  // The threadsafe style re-executes the test binary, so the child starts with nothing read from
  // the environment yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing loaded yet
  EXPECT_EXIT(std::exit(check_env_transport()), ::testing::ExitedWithCode(0), "");
}

TEST(HttpText, CharsetDecoding) {
  // Each case pairs a Content-Type and raw body bytes with the expected UTF-8 text. The cases
  // cover quoted and spaced labels, a JSON body with a leading byte-order mark, malformed input,
  // an unfamiliar label and an empty content type.
  struct Case {
    const char* content_type;
    std::string body;
    std::string text;
  } cases[] = {
      {"text/plain; charset=utf-8", "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "zażółć"},
      {"application/json", "\xEF\xBB\xBF{}", "{}"},
      {"text/plain; charset=ISO-8859-1", "caf\xE9", "café"},
      {"text/plain;charset=\"latin1\"", "\xB5", "µ"},
      {"text/plain; charset=windows-1252", "\x80 \x93x\x94", "€ “x”"},
      {"text/plain; charset=us-ascii", "plain", "plain"},
      {"text/plain; charset=utf-8", "bad \xFF\xC3 end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
      {"text/plain; charset=koi8-r", "ok\xC3\xA9", "oké"},
      {"", "\xE9", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(decode_text(c.body, c.content_type), c.text);
  }
  // The parameter name is matched without regard to case, surrounding spaces and quotes are
  // dropped, and the value is lowercased.
  EXPECT_EQ(content_type_charset("text/html; q=1; Charset = \"UTF-8\" "), "utf-8");
}

TEST(HttpText, StatusErrorAndFormsAndAddresses) {
  ResponseHead h;
  h.status = 404;
  h.final_url = "https://api.modrinth.com/v2/x";
  // The message names the class (client for 4xx, server for 5xx), the status with its reason
  // phrase, and the final URL.
  EXPECT_EQ(status_error(h).message, "HTTP status client error (404 Not Found) for url (https://api.modrinth.com/v2/x)");
  h.status = 503;
  EXPECT_EQ(status_error(h).message,
            "HTTP status server error (503 Service Unavailable) for url (https://api.modrinth.com/v2/x)");

  // In form encoding a space becomes '+', '~' is percent-encoded, '*', '-', '.' and '_' stay as
  // they are, and multibyte characters are encoded byte by byte.
  EXPECT_EQ(form_encode({{"a b", "ż&="}, {"k", "~*-._"}}), "a+b=%C5%BC%26%3D&k=%7E*-._");
  EXPECT_EQ(form_encode_component("  ż&x~*-._ y "), "++%C5%BC%26x%7E*-._+y+");
  // percent_encode writes a space as %20 rather than '+', and it also encodes '/'.
  EXPECT_EQ(percent_encode("a b/c"), "a%20b%2Fc");
}

}  // namespace
}  // namespace orvane::http
