/*
 * Drives the account commands, refresh and remove, against an AppState built on a temporary data
 * folder, checking both the saved config file and the live in-memory config. Each test seeds its
 * accounts through with_accounts, which rebuilds the state from a fresh config, and the sign-in
 * fake plays the remote services. Remove is checked across everything it touches: the
 * active-account pointer, the stored refresh token, the cached game session, the friends
 * credential and session, and the rollback when the keyring or the save fails.
 */
#include "auth/accounts.hpp"

#include <gtest/gtest.h>

#include "accounts_fixture.hpp"
#include "auth/sessions.hpp"
#include "commands/account_commands.hpp"
#include "friends/sessions.hpp"
#include "friends/storage.hpp"
#include "lib/service_contexts.hpp"

namespace orvane::auth {
namespace {

using testing::AccountsTest;
using testing::kPlayer;

class AccountCommands : public AccountsTest {
 protected:
  // Saves the given accounts and active id to disk and replaces state_ with a new AppState, so a
  // second call inside one test starts over from that config.
  void with_accounts(std::vector<AccountSummary> accounts, std::optional<std::string> active) {
    LauncherConfig c = default_launcher_config();
    c.accounts = std::move(accounts);
    c.active_account_id = std::move(active);
    make_state(c);
  }
};

// The record starts expired with an upper-case hyphenated UUID. Refresh takes the new username
// from the fake's profile and sets Ready and a last-used label, but leaves the skin URL, the UUID
// as written and the unset active id alone. On success the command answers a JSON null.
TEST_F(AccountCommands, RefreshRecordsTheNewNameAndReadyStatus) {
  auto a = account("acc", "5B0D7E12-9A4C-4E8B-B1F3-2C6D8E0A4F97", "OldName");
  a.status = AccountStatus::SessionExpired;
  a.skin_url = "http://kept";
  with_accounts({a}, std::nullopt);
  signin_.put_refresh_token("refresh-0");
  auto r = orvane::refresh_microsoft_account(*state_, "acc");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, nullptr);
  auto disk = on_disk();
  EXPECT_EQ(disk.accounts[0].username, "Steve");
  EXPECT_EQ(disk.accounts[0].status, AccountStatus::Ready);
  EXPECT_EQ(disk.accounts[0].last_used_at, "Przed chwilą");
  EXPECT_EQ(disk.accounts[0].skin_url, "http://kept");
  EXPECT_EQ(disk.accounts[0].minecraft_uuid, "5B0D7E12-9A4C-4E8B-B1F3-2C6D8E0A4F97");
  EXPECT_FALSE(disk.active_account_id);
  // A cached session does not stop the forced refresh.
  ASSERT_TRUE(orvane::refresh_microsoft_account(*state_, "acc"));
  // Two Token requests show that the second refresh went to the network even though the first had
  // left a cached session.
  EXPECT_EQ(signin_.fake.count(fakes::SignInStep::Token), 2u);
}

// Without a stored refresh token, the refresh fails with the no-stored-session error, and the
// record on disk still equals the seeded one field by field.
TEST_F(AccountCommands, AFailedRefreshLeavesTheRecord) {
  auto a = account("acc", kPlayer);
  a.status = AccountStatus::NeedsApproval;
  with_accounts({a}, "acc");
  auto r = orvane::refresh_microsoft_account(*state_, "acc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Konto nie ma zapisanej sesji Microsoft; zaloguj je ponownie");
  EXPECT_EQ(on_disk().accounts[0], a);

  // Account ids match case-sensitively, so "ACC" finds nothing.
  EXPECT_EQ(orvane::refresh_microsoft_account(*state_, "ACC").error().message, "Nie znaleziono wybranego konta");
  // An account whose UUID is not valid fails with the invalid-UUID-answer error rather than
  // reaching a token.
  with_accounts({account("bad", "not-a-uuid")}, std::nullopt);
  EXPECT_EQ(orvane::refresh_microsoft_account(*state_, "bad").error().message,
            "Usługa Minecraft UUID zwróciła nieprawidłową odpowiedź");
  // With the auth context gone, both refresh and remove fail with the not-configured message; only
  // its start is matched.
  state_->auth.reset();
  EXPECT_TRUE(orvane::refresh_microsoft_account(*state_, "bad").error().message.starts_with(
      "Logowanie Microsoft nie jest jeszcze skonfigurowane."));
  EXPECT_TRUE(orvane::remove_account(*state_, "bad").error().message.starts_with(
      "Logowanie Microsoft nie jest jeszcze skonfigurowane."));
}

// Each case rebuilds the same three accounts. Removing the active one makes the first remaining
// account active (remove a, b is chosen), removing another keeps the active id, and with none
// active, none is chosen.
TEST_F(AccountCommands, RemoveRepointsTheActiveAccount) {
  struct Case {
    const char* remove;
    std::optional<std::string> active_before;
    std::vector<std::string> left;
    std::optional<std::string> active_after;
  } cases[] = {
      {"a", "a", {"b", "c"}, "b"},
      {"b", "a", {"a", "c"}, "a"},
      {"c", std::nullopt, {"a", "b"}, std::nullopt},
  };
  for (const auto& c : cases) {
    with_accounts({account("a", "00000000000040008000000000000001"), account("b", "00000000000040008000000000000002"),
                   account("c", "00000000000040008000000000000003")},
                  c.active_before);
    ASSERT_TRUE(orvane::remove_account(*state_, c.remove)) << c.remove;
    auto disk = on_disk();
    std::vector<std::string> ids;
    for (const auto& a : disk.accounts) ids.push_back(a.id);
    EXPECT_EQ(ids, c.left) << c.remove;
    EXPECT_EQ(disk.active_account_id, c.active_after) << c.remove;
    // The live config must match what was saved.
    EXPECT_EQ(live(), disk);
  }
  // Removing the last account leaves an empty list and no active id.
  with_accounts({account("only", kPlayer)}, "only");
  ASSERT_TRUE(orvane::remove_account(*state_, "only"));
  EXPECT_TRUE(on_disk().accounts.empty());
  EXPECT_FALSE(on_disk().active_account_id);
}

// A session is cached first so the test can see remove drop both it and the stored refresh token.
TEST_F(AccountCommands, RemoveForgetsSessionAndStoredToken) {
  with_accounts({account("acc", kPlayer)}, "acc");
  signin_.put_refresh_token("refresh-0");
  ASSERT_TRUE(ensure_minecraft_session(*signin_.auth, kPlayer));
  ASSERT_TRUE(orvane::remove_account(*state_, "acc"));
  EXPECT_FALSE(signin_.stored());
  EXPECT_FALSE(cached_minecraft_session(*signin_.auth, kPlayer));
}

TEST_F(AccountCommands, RemoveLeavesNoFriendsSessionUnderTheAccountId) {
  // The friends session is keyed by the account id, which differs from the player's UUID here.
  with_accounts({account("Acc-1", kPlayer)}, "Acc-1");
  // Attaches a friends client that shares the fake credential store, then stores a friends
  // credential and caches a friends token, both under the account id.
  state_->friends = *build_friends_client("https://friends.example", signin_.store);
  const std::string service(friends::kCredentialService);
  ASSERT_TRUE(signin_.store->store(service, friends::friends_credential_user("Acc-1"), SecretText(std::string("fr-1"))));
  friends::cache_friends_token(*state_->friends, "Acc-1",
                               friends::AuthResponse{SecretText(std::string("tok")), 3600, SecretText(std::string("fr-1"))});
  ASSERT_TRUE(orvane::remove_account(*state_, "Acc-1"));
  EXPECT_FALSE(signin_.store->peek(service, friends::friends_credential_user("Acc-1")));
  // The sessions map is read under its mutex.
  std::lock_guard lock(state_->friends->sessions.mutex);
  EXPECT_TRUE(state_->friends->sessions.map.empty());
}

// When the keyring cannot be reached, removal fails with the credential-store error, and the
// account remains both on disk and in the live config.
TEST_F(AccountCommands, RemoveWithTheKeyringUnreachableKeepsTheAccount) {
  with_accounts({account("acc", kPlayer)}, "acc");
  signin_.store->set_unavailable("no bus");
  auto r = orvane::remove_account(*state_, "acc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Systemowy magazyn haseł (Secret Service) jest niedostępny");
  EXPECT_EQ(on_disk().accounts.size(), 1u);
  EXPECT_EQ(live().accounts.size(), 1u);
}

// break_saves puts a directory at the config's temp path so the save fails. mend_saves runs before
// any ASSERT, so an early return cannot leave saves broken.
TEST_F(AccountCommands, AFailedSavePutsTheAccountBack) {
  with_accounts({account("acc", kPlayer)}, "acc");
  signin_.put_refresh_token("refresh-0");
  break_saves();
  auto r = orvane::remove_account(*state_, "acc");
  mend_saves();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Nie można zapisać ")) << r.error().message;
  // The in-memory config is put back, with the account and its active id, but the refresh token
  // has already been deleted from the store.
  EXPECT_EQ(live().accounts.size(), 1u);
  EXPECT_EQ(live().active_account_id, "acc");
  EXPECT_FALSE(signin_.stored()) << "the stored token is gone all the same";
}

}  // namespace
}  // namespace orvane::auth
