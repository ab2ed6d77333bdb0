// LaunchWrapper 1.12 kept intact in the shared game tree.

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "fakes/fixtures_install.hpp"
#include "fakes/raw_server.hpp"
#include "launcher/launchwrapper.hpp"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using kestrun::fixtures::files_below;
using kestrun::fixtures::read_bytes;
using kestrun::fixtures::TempDir;
using kestrun::fixtures::write_bytes;
using orvane::fakes::FakeServer;
using orvane::fakes::Fault;
using orvane::fakes::ScopedTransport;

// Server path of the jar; on disk it lives under libraries/ followed by this same path.
constexpr const char* kPath = "/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar";

// Gives n bytes, all equal to fill; the tests use 32999, the built-in size.
std::string jar_bytes(std::size_t n, char fill = 'j') { return std::string(n, fill); }

TEST(LaunchWrapper, IntactFileIsAnsweredWithoutARequest) {
  FakeServer fake;
  ScopedTransport transport(fake.transport());
  TempDir root;
  const std::string body = jar_bytes(32999);
  write_bytes(launchwrapper_path(root.path()), body);
  // The digest and size are those of the bytes on disk, so the file counts as intact and no
  // request is made.
  auto r = ensure_launchwrapper(root.path(), files::sha1_hex(body), 32999);
  ASSERT_TRUE(r) << r.error().chain_text();
  EXPECT_EQ(*r, root / "libraries/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar");
  EXPECT_TRUE(fake.requests().empty());
}

TEST(LaunchWrapper, AChangedOrMissingFileIsFetchedAndReplaced) {
  for (const bool present : {true, false}) {
    FakeServer fake;
    ScopedTransport transport(fake.transport());
    TempDir root;
    const std::string body = jar_bytes(32999);
    std::string changed = body;
    // One changed byte keeps the size at 32999, so only the digest shows that the file is wrong.
    changed[100] = 'X';
    if (present) write_bytes(launchwrapper_path(root.path()), changed);
    fake.serve_bytes(kPath, body);
    auto r = ensure_launchwrapper(root.path(), files::sha1_hex(body), 32999);
    ASSERT_TRUE(r) << r.error().chain_text();
    EXPECT_EQ(read_bytes(*r), body);
    EXPECT_EQ(fake.count("GET", kPath), 1u);
    // The only file left is the target, so nothing temporary stays behind.
    EXPECT_EQ(files_below(root.path()).size(), 1u);
  }
}

TEST(LaunchWrapper, FailuresLeaveNoTemporaryFileAndTheOldTarget) {
  const std::string good = jar_bytes(32999);
  // The cases separate several failures, each with its own message: a wrong stated length, a wrong
  // length found only in a chunked body, a redirect that is not followed, a wrong digest at the
  // right or the wrong size, a refusal, and no server at all.
  struct Case {
    const char* name;
    std::string served;
    std::optional<Fault> fault;
    std::string error;
    bool stop = false;
  } cases[] = {
      {"33000 bytes stated", jar_bytes(33000), std::nullopt, "Serwer podał nieprawidłowy rozmiar LaunchWrapper"},
      {"33000 bytes chunked", jar_bytes(33000), Fault::chunked_body(), "Pobrany LaunchWrapper ma nieprawidłowy rozmiar"},
      {"redirect not followed", good, Fault::redirect("https://libraries.minecraft.net/other.jar"),
       "Serwer podał nieprawidłowy rozmiar LaunchWrapper"},
      {"other digest", jar_bytes(32999, 'k'), std::nullopt,
       "Suma kontrolna LaunchWrapper nie zgadza się z oficjalnym manifestem"},
      {"short body chunked", jar_bytes(10), Fault::chunked_body(),
       "Suma kontrolna LaunchWrapper nie zgadza się z oficjalnym manifestem"},
      {"refused", good, Fault::answering(404), "Serwer Minecraft odrzucił pobieranie LaunchWrapper"},
      {"no answer", good, std::nullopt, "Oficjalny serwer bibliotek Minecraft nie odpowiada", true},
  };
  for (const auto& c : cases) {
    FakeServer fake;
    ScopedTransport transport(fake.transport());
    TempDir root;
    // A bad file is put in place first, so each case can check that a failure leaves it untouched.
    write_bytes(launchwrapper_path(root.path()), "broken");
    fake.serve_bytes(kPath, c.served);
    if (c.fault) fake.fault("GET", kPath, *c.fault);
    // Stopping the server turns the request into no answer at all.
    if (c.stop) fake.stop();
    auto r = ensure_launchwrapper(root.path(), files::sha1_hex(good), 32999);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.error) << c.name << ": " << r.error().chain_text();
    // Only the target remains afterwards, still holding "broken".
    EXPECT_EQ(files_below(root.path()), std::vector<std::string>{"libraries/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar"})
        << c.name;
    EXPECT_EQ(read_bytes(launchwrapper_path(root.path())), "broken") << c.name;
  }
}

// The server closes the connection inside the answer's head: no answer, and the old file stays.
TEST(LaunchWrapper, AHeadThatNeverEndsIsNoAnswer) {
  const std::string good = jar_bytes(32999);
  // The head is sent without the blank line that ends it, so the client never gets a full answer.
  orvane::fakes::RawServer raw(true, [](const orvane::fakes::Seen&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: application/java-archive\r\n");
  });
  ScopedTransport transport(raw.transport());
  TempDir root;
  write_bytes(launchwrapper_path(root.path()), "broken");
  auto r = ensure_launchwrapper(root.path(), files::sha1_hex(good), 32999);
  ASSERT_FALSE(r);
  // Reported the same way as a stopped server.
  EXPECT_EQ(r.error().message, "Oficjalny serwer bibliotek Minecraft nie odpowiada") << r.error().chain_text();
  EXPECT_EQ(files_below(root.path()), std::vector<std::string>{"libraries/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar"});
  EXPECT_EQ(read_bytes(launchwrapper_path(root.path())), "broken");
}

TEST(LaunchWrapper, TheOfficialDigestIsBuiltIn) {
  FakeServer fake;
  ScopedTransport transport(fake.transport());
  TempDir root;
  fake.serve_bytes(kPath, jar_bytes(32999));
  // Without a digest and size the built-in ones are used, and 32999 'j' bytes do not match that
  // digest.
  auto r = ensure_launchwrapper(root.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Suma kontrolna LaunchWrapper nie zgadza się z oficjalnym manifestem");
  // Pins the built-in values, so any change to them shows up here.
  EXPECT_EQ(kLaunchWrapperSha1, "111e7bea9c968cdb3d06ef4632bf7ff0824d0f36");
  EXPECT_EQ(kLaunchWrapperSize, 32999u);
}

}  // namespace
}  // namespace orvane::launcher
