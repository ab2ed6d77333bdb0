// The loopback fake kit itself: other suites rely on its routing, faults and log.

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/http.hpp"
#include "fakes/fake_server.hpp"

namespace orvane::fakes {
namespace {

using namespace std::chrono_literals;
using http::get;
using http::HttpClient;

// serve_dir answers /maven/<path> from the file at <path> under the directory, and a path with no
// route gets 404. The fault limited by only(1) wins over the answer once: the first search gets
// 503 and the second 200, count sees both, and the log keeps the raw query, its parameters and the
// host.
TEST(FakeServer, ServesTreesLogsQueriesAndCountsLimitedFaults) {
  // The process id in the name keeps concurrent runs from sharing one tree.
  auto dir = std::filesystem::temp_directory_path() / ("orvane-fake-tree-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "net" / "fabricmc");
  std::ofstream(dir / "net" / "fabricmc" / "loader.pom") << "<project/>";

  FakeServer fake;
  fake.serve_dir("/maven", dir);
  fake.fault("GET", "/v2/search", Fault::answering(503, "busy").only(1));
  fake.answer("GET", "/v2/search", Answer(200, "[]"));
  HttpClient c = HttpClient::downloads();
  c.transport = fake.transport();

  auto pom = http::send(c, get("https://maven.fabricmc.net/maven/net/fabricmc/loader.pom"));
  ASSERT_TRUE(pom) << pom.error().message();
  EXPECT_EQ(pom->status, 200);
  EXPECT_EQ(pom->body, "<project/>");
  EXPECT_EQ(http::send(c, get("https://maven.fabricmc.net/unrouted"))->status, 404);

  EXPECT_EQ(http::send(c, get("https://api.modrinth.com/v2/search?query=sodium&limit=20"))->status, 503);
  EXPECT_EQ(http::send(c, get("https://api.modrinth.com/v2/search?query=sodium&limit=20"))->status, 200);
  auto log = fake.requests();
  EXPECT_EQ(fake.count("GET", "/v2/search"), 2u);
  EXPECT_EQ(log.back().query, "query=sodium&limit=20");
  EXPECT_EQ(log.back().param("query"), "sodium");
  EXPECT_EQ(log.back().host, "api.modrinth.com");

  // Hosts outside the default list still land on a fake through the catch-all entry.
  FakeServer plain(Options{{}, false});
  plain.answer("GET", "/anything", Answer(200, "caught"));
  HttpClient any = HttpClient::downloads();
  any.transport = plain.transport();
  auto other = http::send(any, get("http://unlisted.example.net:8080/anything"));
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_EQ(other->body, "caught");
  // The logged host keeps the port written in the URL.
  EXPECT_EQ(plain.requests().back().host, "unlisted.example.net:8080");
  std::filesystem::remove_all(dir);
}

// A hanging fault holds the request until the client gives up after 200 ms. Destroying the fake
// afterwards must release the held handler and finish within 3 s instead of waiting on it.
TEST(FakeServer, StopReleasesHangingHandlers) {
  auto fake = std::make_unique<FakeServer>();
  fake->answer("GET", "/hang", Answer(200));
  fake->fault("GET", "/hang", Fault::hanging());
  HttpClient c = HttpClient::friends();
  c.transport = fake->transport();
  c.request_timeout = 200ms;
  auto r = http::send(c, get("https://merivold.pl/hang"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().timed_out);
  auto start = std::chrono::steady_clock::now();
  fake.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace orvane::fakes
