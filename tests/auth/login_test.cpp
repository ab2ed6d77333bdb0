/*
 * Covers the browser sign-in from start to saved account: the random-token and PKCE helpers, the
 * authorize URL and its parameter order, the code exchange and the record written to the config.
 * LoginMicrosoft runs login_microsoft with the fixture's FakeBrowser, which records each URL and
 * follows its redirect_uri back to the listener. Later tests call start, open and finish
 * separately. They check that attempts are independent and single-use, open only the exact URL
 * recorded at start, are purged when stale, and close their port when the browser fails or the
 * auth context is dropped.
 */
#include "auth/login.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "accounts_fixture.hpp"
#include "auth/sessions.hpp"
#include "commands/account_commands.hpp"
#include "core/files.hpp"

namespace orvane::auth {
namespace {

using testing::AccountsTest;
using testing::kPlayer;
using testing::query_value;

// Each token is two version-4 UUIDs of 32 hex digits each. The version digit sits at 12 and
// 32+12=44, and the variant digit (8, 9, a or b) at 16 and 48. Twenty draws check the layout, and
// two more must differ.
TEST(RandomHexToken, TwoVersion4UuidsAsHex) {
  for (int i = 0; i < 20; ++i) {
    auto t = random_hex_token();
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(t[12], '4');
    EXPECT_EQ(t[44], '4');
    EXPECT_NE(std::string("89ab").find(t[16]), std::string::npos);
    EXPECT_NE(std::string("89ab").find(t[48]), std::string::npos);
  }
  EXPECT_NE(random_hex_token(), random_hex_token());
}

TEST(Pkce, ChallengeIsBase64UrlOfSha256) {
  // RFC 7636 appendix B.
  EXPECT_EQ(pkce_challenge(SecretText(std::string("dBytkGrV7XUM-uB69V58vsaQZE0r9z_pB2iCFRQUiHi"))),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

class LoginMicrosoft : public AccountsTest {
 protected:
  // Runs the whole command with the fixture browser answering the redirect.
  Result<Json> login() { return orvane::login_microsoft(*state_, browser_.opener()); }
  // Query pairs of the i-th URL the browser opened, in their original order.
  std::vector<std::pair<std::string, std::string>> opened_pairs(std::size_t i = 0) {
    return url::parse_urlencoded(url::parse(browser_.opened.at(i))->query.value_or(""));
  }
  // Loopback port named in the redirect_uri of the i-th opened URL.
  std::uint16_t opened_port(std::size_t i = 0) {
    return *url::parse(query_value(opened_pairs(i), "redirect_uri"))->port;
  }
};

// One full sign-in: one URL opened, one code exchange and a 200 answer to the browser.
TEST_F(LoginMicrosoft, AddsTheAccountThroughTheBrowser) {
  auto r = login();
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(browser_.opened.size(), 1u);
  const std::string& opened = browser_.opened[0];
  EXPECT_TRUE(opened.starts_with("https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize?client_id=" +
                                 std::string(testing::kClientId) + "&response_type=code&redirect_uri=http%3A%2F%2F"
                                 "localhost%3A"))
      << opened;
  EXPECT_NE(opened.find("&response_mode=query&scope=XboxLive.signin+XboxLive.offline_access&state="), std::string::npos);
  EXPECT_TRUE(opened.ends_with("&code_challenge_method=S256&prompt=select_account")) << opened;
  auto pairs = opened_pairs();
  std::vector<std::string> names;
  for (const auto& p : pairs) names.push_back(p.first);
  // The parameter order is fixed, not just the set of names.
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "response_type", "redirect_uri", "response_mode", "scope",
                                             "state", "code_challenge", "code_challenge_method", "prompt"}));
  EXPECT_EQ(query_value(pairs, "redirect_uri"), "http://localhost:" + std::to_string(opened_port()) + "/");
  EXPECT_EQ(query_value(pairs, "state").size(), 64u);

  auto exchange = signin_.fake.requests(fakes::SignInStep::Token);
  ASSERT_EQ(exchange.size(), 1u);
  // The verifier sent in the exchange must hash, through SHA-256 and base64url, to the challenge
  // in the authorize URL, which ties both requests to one attempt.
  const std::string verifier = exchange[0].param("code_verifier");
  EXPECT_EQ(verifier.size(), 64u);
  EXPECT_EQ(files::base64url_encode(files::digest_raw(files::Algo::sha256, verifier)),
            query_value(pairs, "code_challenge"));
  EXPECT_EQ(exchange[0].param("code"), "M.C5_code");
  EXPECT_EQ(exchange[0].param("redirect_uri"), query_value(pairs, "redirect_uri"));
  ASSERT_EQ(browser_.answers.size(), 1u);
  EXPECT_TRUE(browser_.answers[0].starts_with("HTTP/1.1 200 OK\r\n"));

  // The returned JSON has its fields in this order, with the new account marked active and its
  // avatar colours.
  EXPECT_EQ(json_text(*r),
            R"({"id":"5b0d7e129a4c4e8bb1f32c6d8e0a4f97","username":"Steve",)"
            R"("skinUrl":"https://textures.minecraft.net/texture/5b0d7e12","email":"Konto Microsoft","status":"ready",)"
            R"("active":true,"license":"Minecraft: Java Edition","lastUsed":"Przed chwilą",)"
            R"("avatar":["#ba6a70","#1b2230","#36bfee"]})");
  auto disk = on_disk();
  ASSERT_EQ(disk.accounts.size(), 1u);
  EXPECT_EQ(disk.accounts[0].id, kPlayer);
  EXPECT_EQ(disk.accounts[0].minecraft_uuid, kPlayer);
  EXPECT_EQ(disk.accounts[0].username, "Steve");
  EXPECT_EQ(disk.accounts[0].skin_url, "http://textures.minecraft.net/texture/5b0d7e12");
  EXPECT_EQ(disk.accounts[0].status, AccountStatus::Ready);
  EXPECT_EQ(disk.accounts[0].last_used_at, "Przed chwilą");
  EXPECT_EQ(disk.active_account_id, kPlayer);
  EXPECT_EQ(live(), disk);
  // The fake's refresh token is stored under the player's UUID and the game session is cached. The
  // pending attempt is removed and its port closed.
  EXPECT_EQ(signin_.stored(), "refresh-1");
  auto cached = cached_minecraft_session(*signin_.auth, kPlayer);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->access_token.reveal(), "mc-access-1");
  EXPECT_TRUE(signin_.auth->pending_logins.map.empty());
  EXPECT_FALSE(testing::port_open(opened_port()));
}

TEST_F(LoginMicrosoft, AWaitingSignInHoldsItsPortOnBothLoopbackAddresses) {
  // A browser may resolve "localhost" to [::1]: no other program may take the port there, and
  // the redirect is served on either address.
  if (!testing::has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  std::vector<int> bind_errors;
  browser_.ipv6 = true;
  // Runs while the listener waits, before the redirect is sent: binding the same port elsewhere
  // must fail on both loopback addresses.
  browser_.while_waiting = [&](std::uint16_t port) {
    bind_errors = {testing::bind_error_elsewhere(port, true), testing::bind_error_elsewhere(port, false)};
  };
  auto r = login();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(bind_errors, (std::vector<int>{EADDRINUSE, EADDRINUSE}));
  ASSERT_EQ(browser_.answers.size(), 1u);
  EXPECT_TRUE(browser_.answers[0].starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(on_disk().accounts.size(), 1u);
  EXPECT_FALSE(testing::RawClient(opened_port(), true).connected()) << "[::1] closes with the listener";
}

// The existing record whose UUID matches the player is rewritten at its index, with a new id,
// username, status and last-used label. Its neighbours are untouched, and it becomes the active
// account.
TEST_F(LoginMicrosoft, SigningInAgainReplacesTheRecordInPlace) {
  LauncherConfig c = default_launcher_config();
  auto before = account("a", "00000000000040008000000000000001", "A");
  auto old = account("old-id", kPlayer, "Stary");
  old.status = AccountStatus::SessionExpired;
  old.last_used_at = "Wczoraj";
  old.skin_url = "http://textures.minecraft.net/old";
  auto after = account("b", "00000000000040008000000000000002", "B");
  c.accounts = {before, old, after};
  c.active_account_id = "a";
  make_state(c);
  // With no skin in the fake's profile, the skin URL becomes empty: the answer carries null and
  // the file saves an explicit JSON null.
  signin_.fake.update([](auto& s) { s.skins.reset(); });
  auto r = login();
  ASSERT_TRUE(r) << r.error().message;
  auto disk = on_disk();
  ASSERT_EQ(disk.accounts.size(), 3u);
  EXPECT_EQ(disk.accounts[0], before);
  EXPECT_EQ(disk.accounts[2], after);
  EXPECT_EQ(disk.accounts[1].id, kPlayer);
  EXPECT_EQ(disk.accounts[1].username, "Steve");
  EXPECT_EQ(disk.accounts[1].status, AccountStatus::Ready);
  EXPECT_EQ(disk.accounts[1].last_used_at, "Przed chwilą");
  EXPECT_FALSE(disk.accounts[1].skin_url);
  EXPECT_EQ(disk.active_account_id, kPlayer);
  EXPECT_EQ((*r)["skinUrl"], nullptr);
  std::ifstream in(paths_.config_file);
  std::string raw((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(raw.find("\"skinUrl\": null"), std::string::npos);
}

TEST_F(LoginMicrosoft, AHyphenatedRecordIsNotMatchedAndTheAnswerIsTheNewRecord) {
  LauncherConfig c = default_launcher_config();
  // Same id, the UUID written another way: the sign-in appends, and must answer the new record.
  c.accounts = {account(kPlayer, "5B0D7E12-9A4C-4E8B-B1F3-2C6D8E0A4F97", "Stary")};
  make_state(c);
  auto r = login();
  ASSERT_TRUE(r) << r.error().message;
  auto disk = on_disk();
  // Matching compares the UUID text as written, so the hyphenated upper-case record stays and the
  // new one is appended after it.
  ASSERT_EQ(disk.accounts.size(), 2u);
  EXPECT_EQ(disk.accounts[0].username, "Stary");
  EXPECT_EQ(disk.accounts[1].minecraft_uuid, kPlayer);
  EXPECT_EQ((*r)["username"], "Steve");
  EXPECT_EQ((*r)["avatar"][0], "#ba6a70");
}

// A failed save puts the live config back but keeps the stored refresh token and the cached
// session.
TEST_F(LoginMicrosoft, AFailedSaveKeepsTokenAndSession) {
  const LauncherConfig before = live();
  break_saves();
  auto r = login();
  mend_saves();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Nie można zapisać ")) << r.error().message;
  EXPECT_EQ(live(), before);
  EXPECT_EQ(signin_.stored(), "refresh-1");
  EXPECT_TRUE(cached_minecraft_session(*signin_.auth, kPlayer));
}

// Two starts get distinct attempt ids, ports, states and challenges. Finishing b before a shows
// that neither depends on the other, and a finished attempt cannot be finished again.
TEST_F(LoginMicrosoft, TwoAttemptsAreIndependent) {
  auto a = start_microsoft_login(*signin_.auth);
  auto b = start_microsoft_login(*signin_.auth);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->attempt_id, b->attempt_id);
  auto pa = url::parse_urlencoded(*url::parse(a->authorize_url)->query);
  auto pb = url::parse_urlencoded(*url::parse(b->authorize_url)->query);
  EXPECT_NE(query_value(pa, "redirect_uri"), query_value(pb, "redirect_uri"));
  EXPECT_NE(query_value(pa, "state"), query_value(pb, "state"));
  EXPECT_NE(query_value(pa, "code_challenge"), query_value(pb, "code_challenge"));
  auto opener = browser_.opener();
  ASSERT_TRUE(open_microsoft_login(*signin_.auth, b->attempt_id, b->authorize_url, opener));
  ASSERT_TRUE(finish_microsoft_login(*signin_.auth, b->attempt_id));
  ASSERT_TRUE(open_microsoft_login(*signin_.auth, a->attempt_id, a->authorize_url, opener));
  auto done = finish_microsoft_login(*signin_.auth, a->attempt_id);
  ASSERT_TRUE(done) << format_auth_error(done.error());
  EXPECT_EQ(done->minecraft_uuid, kPlayer);
  // Used up.
  EXPECT_EQ(format_auth_error(finish_microsoft_login(*signin_.auth, a->attempt_id).error()),
            "Nie znaleziono tej próby logowania albo została już wykorzystana");
}

// When the opener fails, the attempt is dropped at once, nothing is saved or stored, and the
// listener closes; the loop allows up to 50 × 20 ms for that.
TEST_F(LoginMicrosoft, AFailingBrowserClosesThePort) {
  browser_.fail = true;
  auto r = login();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Nie udało się otworzyć przeglądarki systemowej");
  ASSERT_EQ(browser_.opened.size(), 1u);
  EXPECT_TRUE(signin_.auth->pending_logins.map.empty());
  const auto port = opened_port();
  for (int i = 0; i < 50 && testing::port_open(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(testing::port_open(port));
  EXPECT_TRUE(on_disk().accounts.empty());
  EXPECT_EQ(signin_.store->size(), 0u);
}

// Any URL that differs from the one recorded at start is refused before the browser is called, and
// the refused attempt is removed. The variants change the scheme, port, host, user info, path or
// query, or add a fragment or a parameter.
TEST_F(LoginMicrosoft, OnlyTheRecordedSafeUrlIsOpened) {
  auto start = start_microsoft_login(*signin_.auth);
  ASSERT_TRUE(start);
  const std::string& u = start->authorize_url;
  const std::string tail = u.substr(u.find("/consumers"));
  const std::string unsafe[] = {
      "http://login.microsoftonline.com" + tail,
      "https://login.microsoftonline.com:8443" + tail,
      "https://evil.example" + tail,
      "https://user@login.microsoftonline.com" + tail,
      "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?x=1",
      u + "#frag",
      u + "&extra=1",  // a URL that was never recorded
  };
  // A fresh attempt is started for each URL, since each refusal removes the attempt it was tried
  // on.
  for (const auto& bad : unsafe) {
    auto again = start_microsoft_login(*signin_.auth);
    ASSERT_TRUE(again);
    auto r = open_microsoft_login(*signin_.auth, again->attempt_id, bad, browser_.opener());
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(format_auth_error(r.error()), "Nie można otworzyć bezpiecznego adresu logowania") << bad;
    EXPECT_EQ(signin_.auth->pending_logins.map.count(again->attempt_id), 0u) << bad;
  }
  EXPECT_TRUE(browser_.opened.empty());
}

// Moving the manual clock 301 seconds makes the first attempt stale. The next start removes it
// from the pending map, and its listener closes.
TEST_F(LoginMicrosoft, StaleAttemptsArePurgedByTheNextStart) {
  auto first = start_microsoft_login(*signin_.auth);
  ASSERT_TRUE(first);
  const auto port = *url::parse(query_value(url::parse_urlencoded(*url::parse(first->authorize_url)->query),
                                            "redirect_uri"))->port;
  signin_.clock->advance(301);
  auto second = start_microsoft_login(*signin_.auth);
  ASSERT_TRUE(second);
  EXPECT_EQ(signin_.auth->pending_logins.map.count(first->attempt_id), 0u);
  EXPECT_EQ(signin_.auth->pending_logins.map.count(second->attempt_id), 1u);
  for (int i = 0; i < 50 && testing::port_open(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(testing::port_open(port));
}

// With no auth context, the command fails with the full not-configured message before any browser
// or attempt is used.
TEST_F(LoginMicrosoft, WithoutAClientIdNothingStarts) {
  state_->auth.reset();
  auto r = login();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Logowanie Microsoft nie jest jeszcze skonfigurowane. Kompilacja wymaga własnego "
            "ORVANE_MICROSOFT_CLIENT_ID zatwierdzonego przez Minecraft Services.");
  EXPECT_TRUE(browser_.opened.empty());
  EXPECT_TRUE(signin_.auth->pending_logins.map.empty());
}

// Resetting both shared_ptrs, the state's and the context's, releases the auth. Its pending
// attempt is aborted, and the port closes within about a second.
TEST_F(LoginMicrosoft, DroppingTheContextAbortsPendingAttempts) {
  auto start = start_microsoft_login(*signin_.auth);
  ASSERT_TRUE(start);
  auto pairs = url::parse_urlencoded(*url::parse(start->authorize_url)->query);
  const auto port = *url::parse(query_value(pairs, "redirect_uri"))->port;
  EXPECT_TRUE(testing::port_open(port));
  state_->auth.reset();
  signin_.auth.reset();
  for (int i = 0; i < 50 && testing::port_open(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(testing::port_open(port));
}

}  // namespace
}  // namespace orvane::auth
