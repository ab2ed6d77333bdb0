// The page's account view: key order, field rules, avatar colours and the bootstrap's list.

#include <gtest/gtest.h>

#include "commands/account_commands.hpp"
#include "commands/dto.hpp"

namespace orvane {
namespace {

// The quotes in the username are escaped, a missing skin is written as null, and an
// active_account_id equal to the id marks the view active; keys follow a fixed order with no
// whitespace.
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
  // SessionExpired and NeedsApproval both show as reauth, and the licence field then carries the
  // refresh notice instead of the edition.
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
  // The active check compares ids case-sensitively, so X does not mark account x active.
  c.active_account_id = "X";
  EXPECT_FALSE(build_account_dto(c, a).active);
  c.active_account_id = "x";
  EXPECT_TRUE(build_account_dto(c, a).active);
}

// Colours come from the exact stored text, so two spellings of one UUID get different colours, and
// even empty text yields three colours.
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
  // A config with no accounts gives an empty JSON array, not null.
  EXPECT_EQ(collect_account_views(LauncherConfig{}), Json::array());
}

}  // namespace
}  // namespace orvane
