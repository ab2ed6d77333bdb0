// Redirects of requests that carry a body or credentials, against answer heads written byte for
// byte: whatever libcurl reads from a head, nothing with a body or a bearer reaches another origin.

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "core/http.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/raw_server.hpp"

namespace orvane::http {
namespace {

using fakes::FakeServer;
using fakes::RawServer;
using fakes::Seen;

// The names the raw servers' certificate covers.
const std::vector<std::string> kHosts = {"api.modrinth.com", "elsewhere.example"};

// `head`: the status line and header lines, without the blank line that ends them.
std::string answer(const std::string& head, const std::string& body = {}) {
  return fmt::format("{}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", head, body.size(), body);
}

std::string landing(const Seen& s) {
  return answer("HTTP/1.1 200 OK\r\nContent-Type: text/plain", "landed " + s.method + " " + s.target);
}

// One answer of the origin: a status line and header lines, and a body.
struct Page {
  std::string head;
  std::string body = "moved";
};

// The caller's origin (api.modrinth.com on 443) and every other origin, all on loopback: the
// same host over http, and any other host or port.
struct Origins {
  std::vector<Page> pages;  // /case/<i> answers pages[i]; every other target lands
  RawServer::Answerer elsewhere_answer = landing;
  RawServer origin{true, [this](const Seen& s) {
                     std::string_view n = std::string_view(s.target).substr(std::min<std::size_t>(6, s.target.size()));
                     const bool numbered = s.target.starts_with("/case/") && !n.empty() &&
                                           n.find_first_not_of("0123456789") == std::string_view::npos;
                     if (numbered && std::stoul(std::string(n)) < pages.size()) {
                       const Page& p = pages[std::stoul(std::string(n))];
                       return answer(p.head, p.body);
                     }
                     return landing(s);
                   },
                   kHosts};
  RawServer other_tls{true, [this](const Seen& s) { return elsewhere_answer(s); }, kHosts};
  RawServer other_plain{false, landing};

  HttpClient client(HttpClient c = {}) const {
    c.follow_redirects = true;
    c.transport = TestTransport{{"api.modrinth.com:443:127.0.0.1:" + std::to_string(origin.port()),
                                 "api.modrinth.com:80:127.0.0.1:" + std::to_string(other_plain.port()),
                                 "::127.0.0.1:" + std::to_string(other_tls.port())},
                                FakeServer::ca_file()};
    return c;
  }
  std::vector<Seen> elsewhere() const {
    auto all = other_tls.requests();
    for (auto& s : other_plain.requests()) all.push_back(s);
    return all;
  }
  int elsewhere_connections() const { return other_tls.connections() + other_plain.connections(); }
  void clear() {
    origin.clear();
    other_tls.clear();
    other_plain.clear();
  }
};

struct Kind {
  const char* name;
  const char* method;
  const char* body;  // nullptr: none
  bool bearer;
};

const Kind kPost{"POST with a token", "POST", R"({"accessToken":"secret-body"})", true};
const Kind kPut{"PUT", "PUT", R"({"status":"playing"})", false};
const Kind kDelete{"DELETE with a bearer", "DELETE", nullptr, true};
const Kind kDeleteBody{"DELETE with a body", "DELETE", R"({"id":"x"})", false};
const Kind kGet{"GET with a bearer", "GET", nullptr, true};
const Kind kHead{"HEAD with a bearer", "HEAD", nullptr, true};

Request request_of(const Kind& k, std::string url) {
  Request r;
  r.method = k.method;
  r.url = std::move(url);
  if (k.bearer) r.headers.push_back({"Authorization", "Bearer secret-bearer"});
  if (k.body != nullptr) {
    r.headers.push_back({"Content-Type", "application/json"});
    r.body = k.body;
  }
  return r;
}

bool carries_body(const Kind& k) { return std::string_view(k.method) != "GET" && std::string_view(k.method) != "HEAD"; }

// Whether the request after a redirect with `status` still has a method with a body: 301 and
// 302 drop a body that was sent, a 303 makes every method but HEAD a GET.
bool next_carries_body(const Kind& k, long status) {
  if (!carries_body(k) || status == 303) return false;
  return !((status == 301 || status == 302) && k.body != nullptr);
}

enum class Reading {
  elsewhere,  // a redirect to another origin
  here,       // a redirect within the origin (to a target that lands)
  answer,     // no redirect: the head is the answer
  broken,     // libcurl takes no answer from the head
};

struct HeadCase {
  std::string name;
  std::string head;
  Reading reading;
  long status;  // as libcurl reads it
};

std::vector<HeadCase> head_cases() {
  std::vector<HeadCase> cases = {
      // Heads on which a reading of our own once parted from libcurl's.
      {"304 with a Location", "HTTP/1.1 304 Not Modified\r\nLocation: https://elsewhere.example/x", Reading::elsewhere, 304},
      {"two blanks after the version", "HTTP/1.1  307 x\r\nLocation: https://elsewhere.example/x", Reading::elsewhere, 307},
      {"folded Location", "HTTP/1.1 307 Temporary Redirect\r\nLocation: https://elsewhere.example\r\n @api.modrinth.com/landed",
       Reading::elsewhere, 307},
      // Blanks and tabs in the status line.
      {"tabs around the status", "HTTP/1.1\t307\tx\r\nLocation: https://elsewhere.example/x", Reading::broken, 0},
      {"no reason phrase", "HTTP/1.1 307\r\nLocation: https://elsewhere.example/x", Reading::elsewhere, 307},
      {"status and reason run together", "HTTP/1.1 307x\r\nLocation: https://elsewhere.example/x", Reading::elsewhere, 307},
      {"a tab after the status", "HTTP/1.1 307\t\r\nLocation: https://elsewhere.example/x", Reading::elsewhere, 307},
      {"blanks at the end", "HTTP/1.1 307 x  \r\nLocation: https://elsewhere.example/x", Reading::elsewhere, 307},
      {"HTTP/1.0", "HTTP/1.0 308 x\r\nLocation: https://elsewhere.example/x", Reading::elsewhere, 308},
      {"a blank before the version", " HTTP/1.1 307 x\r\nLocation: https://elsewhere.example/x", Reading::broken, 0},
      {"four digits", "HTTP/1.1 3070 x\r\nLocation: https://elsewhere.example/x", Reading::broken, 0},
      // Folded, repeated and oddly written Location lines.
      {"folded with a tab", "HTTP/1.1 307 x\r\nLocation: https://elsewhere.example/\r\n\t@api.modrinth.com/", Reading::elsewhere, 307},
      {"folded onto an empty Location", "HTTP/1.1 307 x\r\nLocation:\r\n https://elsewhere.example/x", Reading::answer, 307},
      {"folded onto a same-origin Location", "HTTP/1.1 307 x\r\nLocation: /landed\r\n https://elsewhere.example/x",
       Reading::here, 307},
      {"another origin first", "HTTP/1.1 307 x\r\nLocation: https://elsewhere.example/x\r\nLocation: /landed", Reading::elsewhere, 307},
      {"the origin first", "HTTP/1.1 307 x\r\nLocation: /landed\r\nLocation: https://elsewhere.example/x", Reading::here, 307},
      {"an empty Location first", "HTTP/1.1 307 x\r\nLocation: \r\nLocation: https://elsewhere.example/x", Reading::elsewhere, 307},
      {"lower-case name", "HTTP/1.1 307 x\r\nlocation: https://elsewhere.example/x", Reading::elsewhere, 307},
      {"a tab before the value", "HTTP/1.1 307 x\r\nLocation:\thttps://elsewhere.example/x", Reading::elsewhere, 307},
      {"a blank before the colon", "HTTP/1.1 307 x\r\nLocation : https://elsewhere.example/x", Reading::answer, 307},
      {"a blank inside the address", "HTTP/1.1 307 x\r\nLocation: https://elsewhere.example/a b", Reading::elsewhere, 307},
      {"a control character", "HTTP/1.1 307 x\r\nLocation: https://elsewhere.example/\x01", Reading::broken, 307},
      // libcurl ends the head at a line that starts with CR; the rest is body.
      {"a line that starts with CR after the Location", "HTTP/1.1 307 x\r\nLocation: /landed\r\n\rX-After: 1", Reading::here, 307},
      {"a line that starts with CR, elsewhere", "HTTP/1.1 307 x\r\nLocation: https://elsewhere.example/x\r\n\rX: 1",
       Reading::elsewhere, 307},
      // Relative and scheme-relative targets.
      {"absolute path", "HTTP/1.1 307 x\r\nLocation: /landed", Reading::here, 307},
      {"relative path", "HTTP/1.1 307 x\r\nLocation: landed", Reading::here, 307},
      {"query only", "HTTP/1.1 307 x\r\nLocation: ?landed", Reading::here, 307},
      {"dot segments", "HTTP/1.1 307 x\r\nLocation: /a/../landed", Reading::here, 307},
      {"scheme-relative, another host", "HTTP/1.1 307 x\r\nLocation: //elsewhere.example/x", Reading::elsewhere, 307},
      {"scheme-relative, another port", "HTTP/1.1 307 x\r\nLocation: //api.modrinth.com:8443/x", Reading::elsewhere, 307},
      {"scheme-relative, the origin", "HTTP/1.1 307 x\r\nLocation: //api.modrinth.com/landed", Reading::here, 307},
      // Ports, schemes, hosts.
      {"another port", "HTTP/1.1 307 x\r\nLocation: https://api.modrinth.com:8443/x", Reading::elsewhere, 307},
      {"the default port written out", "HTTP/1.1 307 x\r\nLocation: https://api.modrinth.com:443/landed", Reading::here, 307},
      {"the host in capitals", "HTTP/1.1 307 x\r\nLocation: https://API.Modrinth.COM/landed", Reading::here, 307},
      {"http", "HTTP/1.1 307 x\r\nLocation: http://api.modrinth.com/landed", Reading::elsewhere, 307},
      {"a scheme the client does not take", "HTTP/1.1 307 x\r\nLocation: gopher://api.modrinth.com/landed", Reading::elsewhere, 307},
      {"a scheme libcurl does not know", "HTTP/1.1 307 x\r\nLocation: orvane://api.modrinth.com/landed", Reading::elsewhere, 307},
      {"no host", "HTTP/1.1 307 x\r\nLocation: file:///etc/passwd", Reading::elsewhere, 307},
      {"user info naming the origin", "HTTP/1.1 307 x\r\nLocation: https://api.modrinth.com@elsewhere.example/x",
       Reading::elsewhere, 307},
      {"a host that ends in the origin's", "HTTP/1.1 307 x\r\nLocation: https://api.modrinth.com.elsewhere.example/x",
       Reading::elsewhere, 307},
  };
  // Every 3xx status with a Location, to another origin and within this one.
  for (int status = 300; status <= 399; ++status) {
    cases.push_back({fmt::format("{} elsewhere", status),
                     fmt::format("HTTP/1.1 {} x\r\nLocation: https://elsewhere.example/x", status), Reading::elsewhere, status});
    cases.push_back({fmt::format("{} here", status), fmt::format("HTTP/1.1 {} x\r\nLocation: /landed", status), Reading::here,
                     status});
  }
  return cases;
}

TEST(HttpRedirectHeads, NothingWithABodyOrABearerReachesAnotherOrigin) {
  Origins o;
  const auto cases = head_cases();
  for (const auto& c : cases) o.pages.push_back({c.head});
  const HttpClient client = o.client();

  // One request per head and kind; a failed assertion ends only its own case.
  auto check = [&](const HeadCase& c, const Kind& k, const std::string& url) {
    o.clear();
    auto r = send(client, request_of(k, url));

    for (const auto& s : o.elsewhere()) {
      // (A target with user info gets its own Basic credentials, never ours.)
      EXPECT_NE(s.header("Authorization"), "Bearer secret-bearer") << "the bearer went to " << s.header("Host");
      EXPECT_TRUE(s.body.empty()) << "a body went to " << s.header("Host");
    }
    if (next_carries_body(k, c.status)) {
      EXPECT_EQ(o.elsewhere_connections(), 0) << "a request with a body left its origin";
    }

    switch (c.reading) {
      case Reading::elsewhere:
        EXPECT_EQ(o.origin.requests().size(), 1u);
        if (next_carries_body(k, c.status)) {
          ASSERT_FALSE(r);
          EXPECT_EQ(r.error().kind, FailureKind::redirect_refused) << r.error().message();
          EXPECT_EQ(r.error().status, c.status);
          EXPECT_EQ(r.error().message(),
                    fmt::format("error following redirect for url ({}): a request with a body is not sent to another origin", url));
        }
        break;
      case Reading::here: {
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->final_url.find("landed"), std::string::npos) << r->final_url;
        EXPECT_TRUE(r->body.starts_with("landed ")) << r->body;
        auto log = o.origin.requests();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].header("Authorization"), k.bearer ? "Bearer secret-bearer" : "");
        break;
      }
      case Reading::answer:
        EXPECT_EQ(o.origin.requests().size(), 1u);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, "moved");
        break;
      case Reading::broken:
        EXPECT_FALSE(r);
        EXPECT_EQ(o.origin.requests().size(), 1u);
        break;
    }
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const Kind* k : {&kPost, &kPut, &kDelete, &kGet}) {
      SCOPED_TRACE(fmt::format("{}: {}", cases[i].name, k->name));
      check(cases[i], *k, fmt::format("https://api.modrinth.com/case/{}", i));
    }
  }
}

// A redirect within the origin: the next request's method and body as libcurl turns them, and
// the bearer kept.
TEST(HttpRedirectHeads, WithinTheOriginMethodAndBodyFollowLibcurlsRules) {
  Origins o;
  const std::vector<int> statuses = {300, 301, 302, 303, 304, 305, 307, 308};
  for (int s : statuses) o.pages.push_back({fmt::format("HTTP/1.1 {} x\r\nLocation: /landed", s)});

  for (std::size_t i = 0; i < statuses.size(); ++i) {
    const int status = statuses[i];
    for (const Kind* k : {&kPost, &kPut, &kDelete, &kDeleteBody, &kGet, &kHead}) {
      SCOPED_TRACE(fmt::format("{} {}", status, k->name));
      o.clear();
      auto r = send(o.client(), request_of(*k, fmt::format("https://api.modrinth.com/case/{}", i)));
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->final_url, "https://api.modrinth.com/landed");
      auto log = o.origin.requests();
      ASSERT_EQ(log.size(), 2u);
      EXPECT_EQ(log[0].body, k->body != nullptr ? k->body : "");
      // 301 and 302 drop a body (and the headers about it), a 303 makes every method but HEAD a
      // GET without one; a request that loses its body is a GET.
      const bool dropped = (status == 303 && carries_body(*k)) || (k->body != nullptr && (status == 301 || status == 302));
      const Seen& next = log[1];
      EXPECT_EQ(next.method, dropped ? "GET" : k->method);
      EXPECT_EQ(next.body, dropped || k->body == nullptr ? "" : k->body);
      EXPECT_EQ(next.has_header("Content-Type"), !dropped && k->body != nullptr);
      EXPECT_EQ(next.header("Authorization"), k->bearer ? "Bearer secret-bearer" : "");
    }
  }
}

TEST(HttpRedirectHeads, ABearerGoesToItsOriginOnlyAndSchemesStayLimited) {
  Origins o;
  o.pages = {{"HTTP/1.1 302 x\r\nLocation: https://elsewhere.example/x"},
             {"HTTP/1.1 302 x\r\nLocation: http://api.modrinth.com/landed"},
             {"HTTP/1.1 302 x\r\nLocation: https://elsewhere.example/back"},
             {"HTTP/1.1 307 x\r\nLocation: http://api.modrinth.com/landed"}};
  o.elsewhere_answer = [](const Seen& s) {
    if (s.target == "/back") return answer("HTTP/1.1 302 x\r\nLocation: https://api.modrinth.com/landed");
    return landing(s);
  };

  auto away = send(o.client(), request_of(kGet, "https://api.modrinth.com/case/0"));
  ASSERT_TRUE(away) << away.error().message();
  EXPECT_EQ(away->final_url, "https://elsewhere.example/x");
  ASSERT_EQ(o.other_tls.requests().size(), 1u);
  EXPECT_FALSE(o.other_tls.requests()[0].has_header("Authorization"));

  // Away and back: the bearer goes with the request again once its target is the origin.
  o.clear();
  auto back = send(o.client(), request_of(kGet, "https://api.modrinth.com/case/2"));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->final_url, "https://api.modrinth.com/landed");
  ASSERT_EQ(o.other_tls.requests().size(), 1u);
  EXPECT_FALSE(o.other_tls.requests()[0].has_header("Authorization"));
  ASSERT_EQ(o.origin.requests().size(), 2u);
  EXPECT_EQ(o.origin.requests()[1].header("Authorization"), "Bearer secret-bearer");

  o.clear();
  auto plain = send(o.client(), request_of(kGet, "https://api.modrinth.com/case/1"));
  ASSERT_TRUE(plain) << plain.error().message();
  ASSERT_EQ(o.other_plain.requests().size(), 1u);
  EXPECT_FALSE(o.other_plain.requests()[0].has_header("Authorization"));

  o.clear();
  HttpClient https_only = o.client();
  https_only.https_only = true;
  for (const Kind* k : {&kGet, &kPost}) {
    for (long status : {302, 307}) {
      SCOPED_TRACE(fmt::format("{} {}", k->name, status));
      auto refused = send(https_only, request_of(*k, fmt::format("https://api.modrinth.com/case/{}", status == 302 ? 1 : 3)));
      ASSERT_FALSE(refused);
      // After a 302 the POST is a GET without its body, refused for its scheme only.
      EXPECT_EQ(refused.error().kind,
                next_carries_body(*k, status) ? FailureKind::redirect_refused : FailureKind::scheme_refused);
      EXPECT_EQ(refused.error().status, status);
    }
  }
  EXPECT_EQ(o.elsewhere_connections(), 0);
}

TEST(HttpRedirectHeads, LimitAndEventsHoldWhenWeFollow) {
  Origins o;
  // /case/<n> for n >= 1 redirects to /case/<n-1> with a page of its own; /case/0 answers.
  o.pages.push_back({"HTTP/1.1 200 OK", "the answer"});
  for (int n = 1; n <= 11; ++n)
    o.pages.push_back({fmt::format("HTTP/1.1 307 x\r\nLocation: /case/{}\r\nContent-Type: text/html", n - 1), "<p>moved</p>"});
  const HttpClient c = o.client();

  std::string got;
  int heads = 0;
  long head_status = 0;
  std::string head_url;
  StreamHandlers h;
  h.on_head = [&](const ResponseHead& head) {
    ++heads;
    head_status = head.status;
    head_url = head.final_url;
    return true;
  };
  h.on_chunk = [&](std::string_view chunk) {
    got.append(chunk);
    return true;
  };
  auto ten = stream(c, request_of(kPost, "https://api.modrinth.com/case/10"), h);
  ASSERT_TRUE(ten) << ten.error().message();
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(head_status, 200);
  EXPECT_EQ(head_url, "https://api.modrinth.com/case/0");
  EXPECT_EQ(got, "the answer") << "only the answer's body is passed on";
  ASSERT_EQ(o.origin.requests().size(), 11u);
  for (const auto& s : o.origin.requests()) EXPECT_EQ(s.body, kPost.body);

  o.clear();
  auto eleven = send(c, request_of(kPost, "https://api.modrinth.com/case/11"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, FailureKind::too_many_redirects);
  EXPECT_EQ(eleven.error().message(), "error following redirect for url (https://api.modrinth.com/case/11): too many redirects");
  EXPECT_EQ(o.origin.requests().size(), 11u);

  // A 3xx answer without a target is the answer, its body included; so is one whose body is
  // longer than any redirect page, which is then never followed.
  o.pages = {{"HTTP/1.1 307 x\r\nContent-Type: text/plain"},
             {"HTTP/1.1 307 x\r\nLocation: https://elsewhere.example/x", std::string(3 << 20, 'b')}};
  for (std::size_t i = 0; i < o.pages.size(); ++i) {
    SCOPED_TRACE(i);
    o.clear();
    heads = 0;
    got.clear();
    auto answer = stream(c, request_of(kPost, fmt::format("https://api.modrinth.com/case/{}", i)), h);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->status, 307);
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(got, o.pages[i].body);
    EXPECT_EQ(o.origin.requests().size(), 1u);
    EXPECT_EQ(o.elsewhere_connections(), 0);
  }
}

// A client that sends paths as they are follows a Location's dot segments as libcurl does
// when it follows itself, whether or not the request is ours to follow.
TEST(HttpRedirectHeads, DotSegmentsOfALocationFollowTheClientsPathRule) {
  Origins o;
  struct Case {
    std::string location;
    std::string normalised;  // the path libcurl asks for
    std::string as_is;       // ... with CURLOPT_PATH_AS_IS
  };
  const std::vector<Case> cases = {
      {"/a/../landed", "/landed", "/a/../landed"},
      {"a/./landed/..", "/case/a/", "/case/a/./landed/.."},
      {"https://api.modrinth.com/x/../../landed", "/landed", "/x/../../landed"},
      {"/landed/%2e%2e/b", "/landed/%2e%2e/b", "/landed/%2e%2e/b"},
  };
  for (const auto& c : cases) o.pages.push_back({"HTTP/1.1 307 x\r\nLocation: " + c.location});
  for (bool as_is : {false, true}) {
    HttpClient c;
    c.path_as_is = as_is;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(fmt::format("{}{}", cases[i].location, as_is ? " (path as is)" : ""));
      const std::string url = fmt::format("https://api.modrinth.com/case/{}", i);
      std::vector<std::string> targets;  // libcurl following itself, then each request we follow
      for (const Kind* k : {static_cast<const Kind*>(nullptr), &kGet, &kPut}) {
        o.clear();
        Request r = k != nullptr ? request_of(*k, url) : get(url);
        auto answer = send(o.client(c), r);
        ASSERT_TRUE(answer) << answer.error().message();
        auto log = o.origin.requests();
        ASSERT_EQ(log.size(), 2u);
        targets.push_back(log[1].target);
        EXPECT_EQ(answer->final_url, "https://api.modrinth.com" + log[1].target);
      }
      EXPECT_EQ(targets[0], as_is ? cases[i].as_is : cases[i].normalised);
      EXPECT_EQ(targets[1], targets[0]) << "a GET with a bearer";
      EXPECT_EQ(targets[2], targets[0]) << "a PUT";
    }
  }
}

// An answer whose first header line is folded has nothing to fold onto. libcurl 7.88 kept a
// pointer to the last header of the handle's previous transfer and appended the line to that
// freed entry: one such answer after any other on a reused handle crashed the process.
TEST(HttpRedirectHeads, AFoldedFirstHeaderLineAfterAnotherAnswerIsHarmless) {
  const std::string first = "HTTP/1.1 200 OK\r\nX-First: 1\r\nContent-Length: 2\r\n\r\nok";
  struct Case {
    const char* name;
    const char* folded;  // the second answer
    bool by_redirect;    // false: two requests on one session; true: one request, its 307 followed
  };
  const Case cases[] = {
      {"two requests, a blank", "HTTP/1.1 200 OK\r\n a: /b\r\nContent-Length: 0\r\n\r\n", false},
      {"two requests, a tab", "HTTP/1.1 200 OK\r\n\tX-Folded: 1\r\nContent-Length: 0\r\n\r\n", false},
      {"two requests, a 307 folded", "HTTP/1.1 307 x\r\n Location: /b\r\nContent-Length: 0\r\n\r\n", false},
      {"a followed redirect, a blank", "HTTP/1.1 200 OK\r\n a: /b\r\nContent-Length: 0\r\n\r\n", true},
      {"a followed redirect, a tab", "HTTP/1.1 200 OK\r\n\tX-Folded: 1\r\nContent-Length: 0\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(
        true,
        [&](const Seen& s) -> std::string {
          if (s.target == "/first") return first;
          if (s.target == "/moved") return "HTTP/1.1 307 x\r\nLocation: /folded\r\nX-Last: 1\r\nContent-Length: 0\r\n\r\n";
          if (s.target == "/folded") return c.folded;
          return answer("HTTP/1.1 200 OK", "after");
        },
        kHosts);
    HttpClient client;
    client.follow_redirects = true;
    client.transport = TestTransport{{"api.modrinth.com:443:127.0.0.1:" + std::to_string(server.port())}, FakeServer::ca_file()};
    Session session(client);

    std::optional<HttpResult<Response>> folded;
    if (c.by_redirect) {
      folded = session.send(request_of(kPost, "https://api.modrinth.com/moved"));
    } else {
      auto r = session.send(get("https://api.modrinth.com/first"));
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->body, "ok");
      folded = session.send(get("https://api.modrinth.com/folded"));
    }
    // libcurl either takes the line as a header of its own or refuses the head; neither reaches
    // back into an earlier answer.
    if (!*folded) {
      EXPECT_EQ(folded->error().kind, FailureKind::no_answer) << folded->error().message();
    } else {
      EXPECT_FALSE((*folded)->header("X-First")) << "a header of the earlier answer came back";
      EXPECT_FALSE((*folded)->header("X-Last")) << "a header of the earlier answer came back";
    }
    auto after = session.send(get("https://api.modrinth.com/after"));
    ASSERT_TRUE(after) << after.error().message();
    EXPECT_EQ(after->body, "after");
  }
}

}  // namespace
}  // namespace orvane::http
