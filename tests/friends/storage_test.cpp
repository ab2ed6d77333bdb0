// The keyring entries of the friends sessions, above the credential-store seam.
#include "fixture.hpp"

namespace orvane::testing {
namespace {

using friends::Store;

// Only ASCII capitals are lowered: in the second case D and X become lower case while the
// multi-byte capitals around them keep their case. An empty id still gets the "friends:" prefix,
// and a colon inside the id is kept as it stands.
TEST(FriendsStorage, UserNamesLowerOnlyAsciiCapitals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ab12", "friends:ab12"},
      {"\u0141\u00d3D\u0179-X", "friends:\u0141\u00d3d\u0179-x"},
      {"", "friends:"},
      {"already:lower", "friends:already:lower"},
  };
  // The id is streamed into the failure message so that a broken case names its input.
  for (const auto& [id, user] : cases) EXPECT_EQ(friends::friends_credential_user(id), user) << id;
}

// Account ids that differ only in ASCII case map to one keyring user name, so the read finds what
// the write stored.
TEST(FriendsStorage, IdsDifferingInAsciiCaseShareOneEntry) {
  auto store = std::make_shared<fakes::MemoryCredentialStore>();
  // The token is saved under "Acc-2" and read back under "ACC-2". Both name the entry
  // "friends:acc-2".
  ASSERT_TRUE(friends::save_friends_refresh_token(store, "Acc-2", SecretText(std::string("t"))).has_value());
  auto read = friends::load_friends_refresh_token(store, "ACC-2");
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ((*read)->reveal(), "t");
  // peek reads the raw entry by service and user name, bypassing the friends functions. It shows
  // that the stored user name is the lowered one.
  EXPECT_EQ(store->peek("ORVANE CLIENT Friends", "friends:acc-2"), "t");
  // A Microsoft entry of the same user name lives under another service.
  EXPECT_EQ(store->size(), 1u);
}

// The token limit is counted in UTF-16 code units, not bytes. 640 emoji are 2560 bytes but 1280
// units and fit. Swapping one 'a' for a two-byte letter gives 1281 bytes but still 1280 units, and
// it also fits.
TEST(FriendsStorage, ATokenFitsInTwelveHundredEightyUtf16Units) {
  const std::string emoji = "\U0001F600";  // two UTF-16 units
  std::string emojis;
  // 640 emoji at two units each make exactly 1280 units.
  for (int i = 0; i < 640; ++i) emojis += emoji;
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(1280, 'a'), true},
      {std::string(1281, 'a'), false},
      {emojis, true},
      {emojis + "a", false},
      {std::string(1280, 'a').replace(0, 1, "\u017c"), true},  // one unit, two bytes
  };
  for (const auto& [token, fits] : cases) {
    SCOPED_TRACE(token.size());
    // Each case gets a fresh store, so the size check after a refusal sees only that case's
    // effect.
    auto store = std::make_shared<fakes::MemoryCredentialStore>();
    auto r = friends::save_friends_refresh_token(store, "acc", SecretText(token));
    EXPECT_EQ(r.has_value(), fits);
    if (!fits) {
      EXPECT_EQ(r.error().message, "Nie można zapisać sesji znajomych");
      // A refused token leaves no entry behind: nothing partial is written.
      EXPECT_EQ(store->size(), 0u);
    }
  }
}

TEST(FriendsStorage, BackendFailuresAreWordedForTheFriendsSession) {
  auto store = std::make_shared<fakes::MemoryCredentialStore>();
  ASSERT_TRUE(friends::save_friends_refresh_token(store, "acc", SecretText(std::string("old"))).has_value());
  // The read error carries the backend's text after the friends sentence. The write error is the
  // bare save sentence, without the backend text.
  store->set_unavailable("No such interface “org.freedesktop.Secret.Service”");
  auto read = friends::load_friends_refresh_token(store, "acc");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message,
            "Nie można odczytać sesji znajomych: No such interface “org.freedesktop.Secret.Service”");
  auto write = friends::save_friends_refresh_token(store, "acc", SecretText(std::string("new")));
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error().message, "Nie można zapisać sesji znajomych");
  // Availability is restored only so peek can look. The failed write left the earlier "old" value
  // in place.
  store->set_unavailable(std::nullopt);
  EXPECT_EQ(store->peek("ORVANE CLIENT Friends", "friends:acc"), "old");

  // A missing entry is no failure: reading answers none, deleting does nothing.
  auto none = friends::load_friends_refresh_token(store, "other");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // Deletion takes the full keyring user name, not the account id. Its result is collected with
  // wait().
  EXPECT_TRUE(friends::delete_friends_refresh_token(store, "friends:other").wait().has_value());

  // Without a keyring at all.
  auto no_store = friends::load_friends_refresh_token(nullptr, "acc");
  // A null store is reported with the open-store sentence rather than the read sentence.
  ASSERT_FALSE(no_store.has_value());
  EXPECT_EQ(no_store.error().message, "Nie można otworzyć systemowego magazynu haseł");
  // A 600-byte id makes a user name past the length bound. The save is refused with the same
  // sentence as a missing keyring, even though the store is available.
  std::string long_id(600, 'x');
  auto too_long = friends::save_friends_refresh_token(store, long_id, SecretText(std::string("t")));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message, "Nie można otworzyć systemowego magazynu haseł");
}


// The keyring's user names hold at most 513 bytes ("friends:" and the account id): a longer one is
// refused by every call before the keyring is asked.
TEST(FriendsStorage, UserNamesOverFiveHundredThirteenBytesNeverReachTheKeyring) {
  // 505 id bytes plus the 8-byte "friends:" prefix make 513, which fits. 506 make 514, which is
  // refused.
  for (const auto& [id_bytes, fits] : std::vector<std::pair<std::size_t, bool>>{{505, true}, {506, false}}) {
    SCOPED_TRACE(id_bytes);
    auto store = std::make_shared<fakes::MemoryCredentialStore>();
    const std::string id(id_bytes, 'x');
    ASSERT_EQ(friends::friends_credential_user(id).size(), id_bytes + 8);
    auto save = friends::save_friends_refresh_token(store, id, SecretText(std::string("t")));
    auto read = friends::load_friends_refresh_token(store, id);
    // The outer result only says that the delete task finished. The Status inside it holds the
    // outcome that is compared below.
    auto deleted = friends::delete_friends_refresh_token(store, friends::friends_credential_user(id)).wait();
    ASSERT_TRUE(deleted.has_value());
    const Status& removed = *deleted;
    EXPECT_EQ(save.has_value(), fits);
    EXPECT_EQ(read.has_value(), fits);
    EXPECT_EQ(removed.has_value(), fits);
    if (fits) continue;
    for (const std::string& message : {save.error().message, read.error().message, removed.error().message})
      EXPECT_EQ(message, "Nie można otworzyć systemowego magazynu haseł");
    // Zero calls on every operation prove the length check runs before the store is touched.
    for (const char* op : {"store", "read", "remove"}) EXPECT_EQ(store->calls(op), 0) << op;
  }
}

// When the store's task dies, read and write each report their own sentence, which differs from
// the backend-failure wording. Delete just reports failure.
TEST(FriendsStorage, DyingTasksHaveTheirOwnSentences) {
  Store store = std::make_shared<fakes::ThrowingCredentialStore>();
  auto read = friends::load_friends_refresh_token(store, "acc");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "Przerwano odczyt sesji znajomych");
  auto write = friends::save_friends_refresh_token(store, "acc", SecretText(std::string("t")));
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error().message, "Przerwano zapis sesji znajomych");
  EXPECT_FALSE(friends::delete_friends_refresh_token(store, "friends:acc").wait().has_value());
}

TEST_F(FriendsTest, AForgetWhoseDeletionDiesStillDropsTheCachedToken) {
  friends::cache_friends_token(client(), "acc-1", friends::AuthResponse{secret("tok"), 3600, secret("r")});
  // Credentials are swapped after caching, so only the forget meets the throwing store.
  client().credentials = std::make_shared<fakes::ThrowingCredentialStore>();
  friends::forget_friends_session(client(), "acc-1");
  // The in-memory token is dropped even though removing the keyring entry failed.
  EXPECT_FALSE(cached("acc-1"));
}

}  // namespace
}  // namespace orvane::testing
