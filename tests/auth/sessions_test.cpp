/*
 * Exercises the per-player Minecraft session cache built on stored refresh tokens.
 * ensure_minecraft_session returns a cached session while it is still fresh. Otherwise it reads
 * the stored refresh token, runs the sign-in chain against a fake service, stores any rotated
 * refresh token, and only then caches the result. Player ids in several written forms map to one
 * key, and a per-account lock makes concurrent callers share one refresh. Forgetting evicts the
 * cache entry and deletes the stored token. Any failure must leave cache and store untouched and
 * release the lock.
 */
#include "auth/sessions.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "auth_fixture.hpp"

namespace orvane::auth {
namespace {

using fakes::Fault;
using fakes::SignInStep;
using testing::kPlayer;
using testing::SignInContext;
using namespace std::chrono_literals;

std::string sentence(const AuthError& e) { return format_auth_error(e); }

// The lifetime is expires_in minus 60 seconds, floored at 0 and capped at one day. For example,
// 3600 gives 3540, 61 gives 1, 60 or less gives 0, and 86460 or anything larger gives 86400.
// UINT64_MAX shows the subtraction and cap do not wrap.
TEST(SessionLifetime, SixtySecondsLessWithinADay) {
  const std::pair<std::uint64_t, std::int64_t> cases[] = {
      {3600, 3540}, {61, 1}, {60, 0}, {30, 0}, {0, 0}, {86460, 86400}, {200000, 86400}, {UINT64_MAX, 86400}};
  for (auto [in, out] : cases) EXPECT_EQ(session_lifetime(in).count(), out) << in;
}

TEST(SessionCache, CachedUntilTheLastSecondThenRefreshed) {
  SignInContext ctx;
  ctx.put_refresh_token("refresh-0");
  ctx.fake.update([](auto& s) { s.minecraft_expires_in = 3600; });
  auto first = ensure_minecraft_session(*ctx.auth, kPlayer);
  ASSERT_TRUE(first) << sentence(first.error());
  EXPECT_EQ(first->uuid, kPlayer);
  EXPECT_EQ(first->username, "Steve");
  EXPECT_EQ(first->access_token.reveal(), "mc-access-1");

  // An expires_in of 3600 gives a lifetime of 3540, so at 3539 seconds the session is still served
  // from cache without a second token request.
  ctx.clock->advance(3539);
  auto cached = ensure_minecraft_session(*ctx.auth, kPlayer);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->access_token.reveal(), "mc-access-1");
  EXPECT_EQ(ctx.fake.count(SignInStep::Token), 1u);

  // At 3540 seconds the clock equals the expiry, which already counts as stale, so the next ensure
  // refreshes and the fake hands out its second token.
  ctx.clock->advance(1);  // exactly expires_at: already stale
  EXPECT_FALSE(cached_minecraft_session(*ctx.auth, kPlayer));
  auto refreshed = ensure_minecraft_session(*ctx.auth, kPlayer);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->access_token.reveal(), "mc-access-2");
  EXPECT_EQ(ctx.fake.count(SignInStep::Token), 2u);
}

TEST(SessionCache, ShortLivedTokensAreStaleAtOnce) {
  SignInContext ctx;
  ctx.put_refresh_token("refresh-0");
  // An expires_in of 30 gives a lifetime of 0, so nothing stays fresh. Each of the three calls
  // refreshes and receives the next numbered token.
  ctx.fake.update([](auto& s) { s.minecraft_expires_in = 30; });
  for (int i = 1; i <= 3; ++i) {
    auto s = ensure_minecraft_session(*ctx.auth, kPlayer);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->access_token.reveal(), "mc-access-" + std::to_string(i));
  }
  EXPECT_EQ(ctx.fake.count(SignInStep::Token), 3u);
}

TEST(SessionCache, EveryWrittenFormReachesOneEntry) {
  SignInContext ctx;
  ctx.put_refresh_token("refresh-0");
  // Leading and trailing spaces and uppercase hex are accepted. The later lookups in braces or
  // with a lowercase urn:uuid: prefix hit the same entry, since the token step ran only once.
  ASSERT_TRUE(ensure_minecraft_session(*ctx.auth, " 5B0D7E12-9A4C-4E8B-B1F3-2C6D8E0A4F97 "));
  for (const char* form : {kPlayer, "{5b0d7e12-9a4c-4e8b-b1f3-2c6d8e0a4f97}",
                           "urn:uuid:5b0d7e12-9a4c-4e8b-b1f3-2c6d8e0a4f97"}) {
    auto s = ensure_minecraft_session(*ctx.auth, form);
    ASSERT_TRUE(s) << form;
    EXPECT_EQ(s->access_token.reveal(), "mc-access-1") << form;
  }
  EXPECT_EQ(ctx.fake.count(SignInStep::Token), 1u);
}

TEST(SessionCache, BadStoredUuidTouchesNothing) {
  SignInContext ctx;
  // Each value is rejected before any work: an empty string, 31 hex digits, and an uppercase URN
  // prefix.
  for (const char* bad : {"", "5b0d7e129a4c4e8bb1f32c6d8e0a4f9", "URN:UUID:5b0d7e12-9a4c-4e8b-b1f3-2c6d8e0a4f97"}) {
    auto r = ensure_minecraft_session(*ctx.auth, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(sentence(r.error()), "Usługa Minecraft UUID zwróciła nieprawidłową odpowiedź");
    EXPECT_EQ(sentence(forget_microsoft_account(*ctx.auth, bad).error()),
              "Usługa Minecraft UUID zwróciła nieprawidłową odpowiedź");
  }
  // Validation happens before the lock map, the store and the network are touched, so a bad id
  // leaves no lock entry behind.
  EXPECT_EQ(ctx.store->calls("read") + ctx.store->calls("remove"), 0);
  EXPECT_TRUE(ctx.fake.server().requests().empty());
  EXPECT_TRUE(ctx.auth->account_locks.map.empty());
}

TEST(SessionCache, ConcurrentCallersShareOneRefresh) {
  SignInContext ctx;
  ctx.put_refresh_token("refresh-0");
  // Delaying the token step keeps the first refresh in flight while the second caller, using
  // another written form of the same id, waits on the account lock. The waiter then finds the
  // cached session, so one store read and one token request serve both.
  ctx.fake.fault(SignInStep::Token, Fault::delayed(300ms));
  AuthResult<MinecraftSession> a, b;
  std::thread t1([&] { a = ensure_minecraft_session(*ctx.auth, kPlayer); });
  std::thread t2([&] { b = ensure_minecraft_session(*ctx.auth, "5B0D7E12-9A4C-4E8B-B1F3-2C6D8E0A4F97"); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->access_token.reveal(), b->access_token.reveal());
  EXPECT_EQ(ctx.fake.count(SignInStep::Token), 1u);
  EXPECT_EQ(ctx.store->calls("read"), 1);
}

TEST(SessionCache, RotatedRefreshTokenIsStoredBeforeCaching) {
  SignInContext ctx;
  ctx.put_refresh_token("refresh-0");
  ctx.fake.update([](auto& s) { s.refresh_token = "refresh-rotated"; });
  ASSERT_TRUE(ensure_minecraft_session(*ctx.auth, kPlayer));
  // The rotated token replaced the stored one, while the request itself carried the old token.
  EXPECT_EQ(ctx.stored(), "refresh-rotated");
  EXPECT_EQ(ctx.fake.requests(SignInStep::Token)[0].param("refresh_token"), "refresh-0");

  // No refresh token in the answer: the stored one stays.
  ctx.fake.update([](auto& s) { s.refresh_token.reset(); });
  evict_minecraft_session(*ctx.auth, kPlayer);
  ASSERT_TRUE(ensure_minecraft_session(*ctx.auth, kPlayer));
  EXPECT_EQ(ctx.stored(), "refresh-rotated");
  EXPECT_EQ(ctx.store->calls("store"), 2);  // the test's own put and the rotation

  // A failed store caches nothing and keeps the old token.
  ctx.fake.update([](auto& s) { s.refresh_token = "refresh-lost"; });
  // The fake refuses to store a new rotated token. The whole refresh then fails, so a session is
  // never cached while its refresh token is lost.
  ctx.store->fail_operation("store", "locked");
  evict_minecraft_session(*ctx.auth, kPlayer);
  auto r = ensure_minecraft_session(*ctx.auth, kPlayer);
  ASSERT_FALSE(r);
  EXPECT_EQ(sentence(r.error()), "Systemowy magazyn haseł (Secret Service) jest niedostępny");
  EXPECT_FALSE(cached_minecraft_session(*ctx.auth, kPlayer));
  EXPECT_EQ(ctx.stored(), "refresh-rotated");
}

// The chain answers for a different player. That is a mismatch error, and neither the rotated
// token nor a session is kept.
TEST(SessionCache, AnotherPlayerIsAMismatchAndStoresNothing) {
  SignInContext ctx;
  ctx.put_refresh_token("refresh-0");
  ctx.fake.update([](auto& s) {
    s.player_id = "00000000-0000-4000-8000-000000000001";
    s.refresh_token = "refresh-other";
  });
  auto r = ensure_minecraft_session(*ctx.auth, kPlayer);
  ASSERT_FALSE(r);
  EXPECT_EQ(sentence(r.error()), "Odświeżone konto nie zgadza się z wybranym kontem");
  EXPECT_EQ(ctx.stored(), "refresh-0");
  EXPECT_EQ(ctx.store->size(), 1u);
  EXPECT_TRUE(ctx.auth->sessions.map.empty());
}

TEST(SessionCache, FailuresLeaveTheCacheAndStoreAlone) {
  struct Case {
    const char* what;
    std::function<void(SignInContext&)> arrange;
    const char* sentence;
  } cases[] = {
      {"no stored token", [](SignInContext&) {}, "Konto nie ma zapisanej sesji Microsoft; zaloguj je ponownie"},
      {"store unreachable",
       [](SignInContext& c) {
         c.put_refresh_token("refresh-0");
         c.store->set_unavailable("no bus");
       },
       "Systemowy magazyn haseł (Secret Service) jest niedostępny"},
      {"not UTF-8",
       [](SignInContext& c) { c.put_refresh_token("\xff\xfe"); },
       "Systemowy magazyn haseł (Secret Service) jest niedostępny"},
      {"token refused",
       [](SignInContext& c) {
         c.put_refresh_token("refresh-0");
         c.fake.answer(SignInStep::Token, fakes::Answer(400, R"({"error":"invalid_grant"})"));
       },
       "Usługa Microsoft OAuth odrzuciła żądanie (HTTP 400, kod Some(\"invalid_grant\"))"},
      {"chain fails",
       [](SignInContext& c) {
         c.put_refresh_token("refresh-0");
         c.fake.answer(SignInStep::Profile, fakes::Answer(404));
       },
       "To konto nie ma utworzonego profilu Minecraft: Java Edition"},
  };
  for (auto& c : cases) {
    SignInContext ctx;
    c.arrange(ctx);
    auto r = ensure_minecraft_session(*ctx.auth, kPlayer);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(sentence(r.error()), c.sentence) << c.what;
    EXPECT_TRUE(ctx.auth->sessions.map.empty()) << c.what;
    // The only store call allowed is the test's own put, which happened exactly when a token is
    // stored. So a failing refresh never writes.
    EXPECT_EQ(ctx.store->calls("store"), ctx.stored() ? 1 : 0) << c.what;
    // The lock was released: a second call gets through to the same answer.
    EXPECT_EQ(sentence(ensure_minecraft_session(*ctx.auth, kPlayer).error()), c.sentence) << c.what;
  }
}

TEST(SessionCache, ForgetEvictsAndDeletes) {
  SignInContext ctx;
  ctx.put_refresh_token("refresh-0");
  ASSERT_TRUE(ensure_minecraft_session(*ctx.auth, kPlayer));
  ASSERT_TRUE(forget_microsoft_account(*ctx.auth, "5B0D7E12-9A4C-4E8B-B1F3-2C6D8E0A4F97"));
  EXPECT_FALSE(cached_minecraft_session(*ctx.auth, kPlayer));
  EXPECT_FALSE(ctx.stored());
  auto r = ensure_minecraft_session(*ctx.auth, kPlayer);
  ASSERT_FALSE(r);
  EXPECT_EQ(sentence(r.error()), "Konto nie ma zapisanej sesji Microsoft; zaloguj je ponownie");
  // Forgetting again (no entry) succeeds; the lock entry stays.
  EXPECT_TRUE(forget_microsoft_account(*ctx.auth, kPlayer));
  // Forget leaves the per-account lock entry in place, so the map keeps one entry for the player.
  EXPECT_EQ(ctx.auth->account_locks.map.count(kPlayer), 1u);

  // A failing delete is reported; the eviction is not undone.
  ctx.put_refresh_token("refresh-1");
  ASSERT_TRUE(ensure_minecraft_session(*ctx.auth, kPlayer));
  ctx.store->fail_operation("remove", "locked");
  auto failed = forget_microsoft_account(*ctx.auth, kPlayer);
  ASSERT_FALSE(failed);
  EXPECT_EQ(sentence(failed.error()), "Systemowy magazyn haseł (Secret Service) jest niedostępny");
  // Eviction happens even when the delete fails, so the cached session is gone although an error
  // is returned.
  EXPECT_FALSE(cached_minecraft_session(*ctx.auth, kPlayer));
}

TEST(SessionCache, TeardownWipesCachedTokens) {
  SignInContext ctx;
  ctx.put_refresh_token("refresh-0");
  ASSERT_TRUE(ensure_minecraft_session(*ctx.auth, kPlayer));
  // Cache entries are owned only by the auth context. Resetting it frees the cached tokens, which
  // the weak pointer observes as expired.
  std::weak_ptr<CachedSession> entry = ctx.auth->sessions.map.at(kPlayer);
  ctx.auth.reset();
  EXPECT_TRUE(entry.expired());
}

}  // namespace
}  // namespace orvane::auth
