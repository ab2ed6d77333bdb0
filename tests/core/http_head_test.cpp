// Answers whose head never ends: the server closes the connection before the blank line. libcurl
// ends such a transfer without an error; the answer is still incomplete and counts as none.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/http.hpp"
#include "fakes/raw_server.hpp"

namespace orvane::http {
namespace {

using fakes::RawServer;
using fakes::Seen;

// How a request is sent: buffered or streamed, and who follows a redirect.
enum class Way {
  plain,           // a client that follows nothing
  libcurl_follows, // a following client, a request without credentials
  we_follow,       // a following client, a request with a bearer (each hop is ours)
  streamed,        // Session::stream of a client that follows nothing
};

const char* way_name(Way w) {
  switch (w) {
    case Way::plain: return "plain";
    case Way::libcurl_follows: return "libcurl follows";
    case Way::we_follow: return "we follow";
    case Way::streamed: return "streamed";
  }
  return "";
}

constexpr Way kWays[] = {Way::plain, Way::libcurl_follows, Way::we_follow, Way::streamed};

struct Outcome {
  HttpResult<ResponseHead> head;
  std::string body;
  int heads_seen = 0;  // on_head calls of a stream
};

// Sends `method` to http://api.modrinth.com`target`, routed to `server`.
Outcome send_by(Way way, const RawServer& server, const std::string& method, const std::string& target) {
  HttpClient client;
  client.follow_redirects = way == Way::libcurl_follows || way == Way::we_follow;
  client.transport = server.transport();
  Request r;
  r.method = method;
  r.url = "http://api.modrinth.com" + target;
  if (way == Way::we_follow) r.headers.push_back({"Authorization", "Bearer b"});
  Session session(client);
  Outcome out{std::unexpected(Failure{}), {}, 0};
  if (way == Way::streamed) {
    StreamHandlers h;
    h.on_head = [&](const ResponseHead&) {
      ++out.heads_seen;
      return true;
    };
    h.on_chunk = [&](std::string_view chunk) {
      out.body.append(chunk);
      return true;
    };
    out.head = session.stream(r, h);
    return out;
  }
  auto sent = session.send(r);
  if (sent) {
    out.body = sent->body;
    out.head = static_cast<ResponseHead&>(*sent);
  } else {
    out.head = std::unexpected(sent.error());
  }
  return out;
}

// The start of a head with this status; a 302 names a target that would answer in full.
std::string head_start(int status) {
  std::string s = fmt::format("HTTP/1.1 {} Status\r\n", status);
  if (status == 302) s += "Location: /landed\r\n";
  return s;
}

std::string landing(const Seen& s) {
  return "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\n" + std::string(s.method == "HEAD" ? "" : "landed");
}

void expect_no_answer(const Outcome& o, const std::string& url) {
  ASSERT_FALSE(o.head) << "an answer with status " << o.head->status << " and body \"" << o.body << "\"";
  EXPECT_EQ(o.head.error().kind, FailureKind::no_answer) << o.head.error().message();
  EXPECT_EQ(o.head.error().status, 0);
  EXPECT_FALSE(o.head.error().timed_out);
  EXPECT_EQ(o.head.error().message(),
            fmt::format("error sending request for url ({}): the connection closed before the answer's head ended", url));
  EXPECT_EQ(o.heads_seen, 0);
}

TEST(HttpCutHeads, AHeadThatNeverEndsIsNoAnswerOnEveryPath) {
  struct Cut {
    const char* name;
    const char* rest;  // written after the head's start, then the connection closes
  };
  const Cut cuts[] = {
      {"after the status line", ""},
      {"inside a header name", "Content-Ty"},
      {"inside a value", "Content-Type: text/pl"},
      {"after a whole header line", "Content-Type: text/plain\r\n"},
      {"after a header line ended by LF alone", "Content-Type: text/plain\n"},
  };
  RawServer server(false, [&](const Seen& s) -> std::string {
    // /cut/<status>/<cut>; /hop/<status>/<cut> first answers a whole redirect to /cut/...
    if (s.target.starts_with("/hop/")) return "HTTP/1.1 302 Found\r\nLocation: /cut/" + s.target.substr(5) + "\r\nContent-Length: 0\r\n\r\n";
    if (!s.target.starts_with("/cut/")) return landing(s);
    const auto slash = s.target.find('/', 5);
    const int status = std::stoi(s.target.substr(5, slash - 5));
    return head_start(status) + cuts[std::stoul(s.target.substr(slash + 1))].rest;
  });
  for (const int status : {200, 204, 302, 401}) {
    for (std::size_t i = 0; i < std::size(cuts); ++i) {
      for (const char* method : {"GET", "HEAD"}) {
        for (const Way way : kWays) {
          for (const char* first : {"/cut/", "/hop/"}) {
            if (way == Way::plain || way == Way::streamed) {
              if (std::string_view(first) == "/hop/") continue;  // nothing follows the redirect
            }
            const std::string target = fmt::format("{}{}/{}", first, status, i);
            SCOPED_TRACE(fmt::format("{} {}, cut {}, {}", method, target, cuts[i].name, way_name(way)));
            expect_no_answer(send_by(way, server, method, target), "http://api.modrinth.com" + target);
          }
        }
      }
    }
  }
}

// Heads that do end stay answers: one whose body ends with the connection, interim heads before
// the last, and redirects before it.
TEST(HttpCutHeads, HeadsThatEndStayAnswers) {
  struct Case {
    const char* name;
    std::string answer;
    long status;
    std::string body;  // of a GET
  };
  const Case cases[] = {
      {"no Content-Length, closed after the head", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 200, ""},
      {"no header at all, closed after the head", "HTTP/1.1 200 OK\r\n\r\n", 200, ""},
      {"a 204 closed after the head", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
      {"a 401 closed after the head", "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n", 401, ""},
      {"the body ends with the connection", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nclosing", 200, "closing"},
      {"a 100 Continue first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
      {"a 100 Continue, then an empty answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 200, ""},
  };
  for (const auto& c : cases) {
    RawServer server(false, [&](const Seen& s) -> std::string {
      if (s.target == "/moved") return "HTTP/1.1 302 Found\r\nLocation: /answer\r\nContent-Length: 0\r\n\r\n";
      return c.answer;
    });
    for (const char* method : {"GET", "HEAD"}) {
      for (const Way way : kWays) {
        for (const char* target : {"/answer", "/moved"}) {
          if ((way == Way::plain || way == Way::streamed) && std::string_view(target) == "/moved") continue;
          SCOPED_TRACE(fmt::format("{}: {} {}, {}", c.name, method, target, way_name(way)));
          auto o = send_by(way, server, method, target);
          ASSERT_TRUE(o.head) << o.head.error().message();
          EXPECT_EQ(o.head->status, c.status);
          EXPECT_EQ(o.body, std::string_view(method) == "HEAD" ? "" : c.body);
          if (way == Way::streamed) {
            EXPECT_EQ(o.heads_seen, 1);
          }
        }
      }
    }
  }
}

// An interim head that ends is not the answer: the head after it must end too.
TEST(HttpCutHeads, AfterAnInterimHeadTheFinalHeadMustEnd) {
  const std::pair<const char*, const char*> cases[] = {
      {"a status line after it", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"},
      {"a header line after it", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"},
  };
  for (const auto& c : cases) {
    RawServer server(false, [&](const Seen&) { return std::string(c.second); });
    for (const Way way : kWays) {
      SCOPED_TRACE(fmt::format("{}, {}", c.first, way_name(way)));
      expect_no_answer(send_by(way, server, "GET", "/interim"), "http://api.modrinth.com/interim");
    }
  }
}

}  // namespace
}  // namespace orvane::http
