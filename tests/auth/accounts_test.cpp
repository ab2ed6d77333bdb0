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

TEST(AccountDto, WrittenInKeyOrderWithoutSpaces) {
  LauncherConfig c;
  AccountSummary a;
  a.id = "id-1";
  a.username = "Gracz \"1\"";
  a.minecraft_uuid = "abc";
  c.active_account_id = "id-1";
  EXPECT_EQ(json_text(write_account_dto(build_account_dto(c, a))),
            R"({"id":"id-1","username":"Gracz \"1\"","skinUrl":null,"email":"Konto Microsoft","status":"ready",)"
            R"("active":true,"license":"Minecraft: Java Edition","lastUsed":"Nigdy",)"
            R"("avatar":["#8a7a70","#1b2230","#36bff8"]})");
}

TEST(AccountDto, FieldRules) {
  struct Case {
    std::optional<std::string> skin;
    std::optional<std::string> shown;
  } skins[] = {
      {std::nullopt, std::nullopt},
      {"http://textures.minecraft.net/a", "https://textures.minecraft.net/a"},
      {"http://", "https://"},
      {"https://x/y", "https://x/y"},
      {"HTTP://x/y", "HTTP://x/y"},
      {"http:/x", "http:/x"},
  };
  LauncherConfig c;
  for (const auto& s : skins) {
    AccountSummary a;
    a.skin_url = s.skin;
    EXPECT_EQ(build_account_dto(c, a).skin_url, s.shown) << s.skin.value_or("<none>");
  }
  const std::tuple<AccountStatus, const char*, const char*> statuses[] = {
      {AccountStatus::Ready, "ready", "Minecraft: Java Edition"},
      {AccountStatus::SessionExpired, "reauth", "Sesja wymaga odświeżenia"},
      {AccountStatus::NeedsApproval, "reauth", "Sesja wymaga odświeżenia"},
  };
  for (const auto& [status, shown, license] : statuses) {
    AccountSummary a;
    a.status = status;
    auto dto = build_account_dto(c, a);
    EXPECT_EQ(dto.status, shown);
    EXPECT_EQ(dto.license, license);
  }
  AccountSummary a;
  a.id = "x";
  a.last_used_at = "Wczoraj";
  EXPECT_EQ(build_account_dto(c, a).last_used, "Wczoraj");
  EXPECT_FALSE(build_account_dto(c, a).active);
  c.active_account_id = "X";
  EXPECT_FALSE(build_account_dto(c, a).active);
  c.active_account_id = "x";
  EXPECT_TRUE(build_account_dto(c, a).active);
}

TEST(AccountDto, AvatarColoursHashTheStoredText) {
  using A = std::array<std::string, 3>;
  EXPECT_EQ(avatar_colours(""), (A{"#8a6a50", "#1b2230", "#36bfe0"}));
  EXPECT_EQ(avatar_colours("abc"), (A{"#8a7a70", "#1b2230", "#36bff8"}));
  EXPECT_EQ(avatar_colours("5b0d7e129a4c4e8bb1f32c6d8e0a4f97"), (A{"#ba6a70", "#1b2230", "#36bfee"}));
  EXPECT_EQ(avatar_colours("5B0D7E12-9A4C-4E8B-B1F3-2C6D8E0A4F97"), (A{"#8a7a70", "#3b2230", "#3ebff4"}));
}

TEST(AccountDto, TheBootstrapListsEveryStoredAccount) {
  LauncherConfig c;
  AccountSummary a, b;
  a.id = "a";
  b.id = "b";
  b.status = AccountStatus::SessionExpired;
  c.accounts = {a, b};
  c.active_account_id = "b";
  Json list = collect_account_views(c);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "a");
  EXPECT_EQ(list[0]["active"], false);
  EXPECT_EQ(list[1]["active"], true);
  EXPECT_EQ(list[1]["status"], "reauth");
  EXPECT_EQ(collect_account_views(LauncherConfig{}), Json::array());
}

class AccountCommands : public AccountsTest {
 protected:
  void with_accounts(std::vector<AccountSummary> accounts, std::optional<std::string> active) {
    LauncherConfig c = default_launcher_config();
    c.accounts = std::move(accounts);
    c.active_account_id = std::move(active);
    make_state(c);
  }
};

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
  EXPECT_EQ(signin_.fake.count(fakes::SignInStep::Token), 2u);
}

TEST_F(AccountCommands, AFailedRefreshLeavesTheRecord) {
  auto a = account("acc", kPlayer);
  a.status = AccountStatus::NeedsApproval;
  with_accounts({a}, "acc");
  auto r = orvane::refresh_microsoft_account(*state_, "acc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Konto nie ma zapisanej sesji Microsoft; zaloguj je ponownie");
  EXPECT_EQ(on_disk().accounts[0], a);

  EXPECT_EQ(orvane::refresh_microsoft_account(*state_, "ACC").error().message, "Nie znaleziono wybranego konta");
  with_accounts({account("bad", "not-a-uuid")}, std::nullopt);
  EXPECT_EQ(orvane::refresh_microsoft_account(*state_, "bad").error().message,
            "Usługa Minecraft UUID zwróciła nieprawidłową odpowiedź");
  state_->auth.reset();
  EXPECT_TRUE(orvane::refresh_microsoft_account(*state_, "bad").error().message.starts_with(
      "Logowanie Microsoft nie jest jeszcze skonfigurowane."));
  EXPECT_TRUE(orvane::remove_account(*state_, "bad").error().message.starts_with(
      "Logowanie Microsoft nie jest jeszcze skonfigurowane."));
}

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
    EXPECT_EQ(live(), disk);
  }
  with_accounts({account("only", kPlayer)}, "only");
  ASSERT_TRUE(orvane::remove_account(*state_, "only"));
  EXPECT_TRUE(on_disk().accounts.empty());
  EXPECT_FALSE(on_disk().active_account_id);
}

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
  state_->friends = *build_friends_client("https://friends.example", signin_.store);
  const std::string service(friends::kCredentialService);
  ASSERT_TRUE(signin_.store->store(service, friends::friends_credential_user("Acc-1"), SecretText(std::string("fr-1"))));
  friends::cache_friends_token(*state_->friends, "Acc-1",
                               friends::AuthResponse{SecretText(std::string("tok")), 3600, SecretText(std::string("fr-1"))});
  ASSERT_TRUE(orvane::remove_account(*state_, "Acc-1"));
  EXPECT_FALSE(signin_.store->peek(service, friends::friends_credential_user("Acc-1")));
  std::lock_guard lock(state_->friends->sessions.mutex);
  EXPECT_TRUE(state_->friends->sessions.map.empty());
}

TEST_F(AccountCommands, RemoveWithTheKeyringUnreachableKeepsTheAccount) {
  with_accounts({account("acc", kPlayer)}, "acc");
  signin_.store->set_unavailable("no bus");
  auto r = orvane::remove_account(*state_, "acc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Systemowy magazyn haseł (Secret Service) jest niedostępny");
  EXPECT_EQ(on_disk().accounts.size(), 1u);
  EXPECT_EQ(live().accounts.size(), 1u);
}

TEST_F(AccountCommands, AFailedSavePutsTheAccountBack) {
  with_accounts({account("acc", kPlayer)}, "acc");
  signin_.put_refresh_token("refresh-0");
  break_saves();
  auto r = orvane::remove_account(*state_, "acc");
  mend_saves();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Nie można zapisać ")) << r.error().message;
  EXPECT_EQ(live().accounts.size(), 1u);
  EXPECT_EQ(live().active_account_id, "acc");
  EXPECT_FALSE(signin_.stored()) << "the stored token is gone all the same";
}

}  // namespace
}  // namespace orvane::auth
