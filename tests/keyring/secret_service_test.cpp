// The Secret Service backend against a real gnome-keyring (ctest runs this under with_keyring.sh),
// and against no bus at all (DBUS_SESSION_BUS_ADDRESS pointing nowhere). ORVANE_KEYRING says which.

#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "auth/errors.hpp"
#include "auth/refresh_tokens.hpp"
#include "friends/storage.hpp"
#include "platform/credentials.hpp"

namespace orvane {
namespace {

using platform::CredentialError;

// Fixed client id and player id, so every run of these tests touches the same single entry, whose
// user name microsoft_credential_user derives from both.
constexpr const char* kClientId = "0b1c2d3e-4f50-4a61-8b72-9c8d7e6f5a4b";
constexpr const char* kPlayer = "5b0d7e129a4c4e8bb1f32c6d8e0a4f97";
// The exact text format_auth_error must give for an Unavailable error. NoBusMeansUnavailable
// expects it for store, read and delete alike.
constexpr const char* kUnavailable = "Systemowy magazyn haseł (Secret Service) jest niedostępny";

// ORVANE_KEYRING picks which tests run: "unlocked" under a live keyring, or "nobus" with no
// session bus. When it is unset it reads as empty, and every mode-gated test skips.
std::string mode() {
  const char* m = std::getenv("ORVANE_KEYRING");
  return m ? m : "";
}

// Reads the secret through the secret-tool command rather than through the store under test, so a
// match proves the entry is kept under exactly this service/user pair. Stderr is discarded, and a
// failed popen yields an empty string, the same value the tests expect for a removed entry.
std::string secret_tool_lookup(const std::string& service, const std::string& user) {
  std::string cmd = "secret-tool lookup service '" + service + "' user '" + user + "' 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// One entry's whole lifecycle: a read of the absent entry gives NotFound, then store, read,
// overwrite and remove, and a second remove gives NotFound.
TEST(SecretServiceStore, StoreReadReplaceDelete) {
  if (mode() != "unlocked") GTEST_SKIP() << "runs under with_keyring.sh";
  auto store = platform::secret_service_store();
  const std::string service = auth::microsoft_credential_service();
  const std::string user = auth::microsoft_credential_user(kClientId, kPlayer);

  // The entry must be absent at the start, so a leftover from an earlier run fails here instead of
  // passing unnoticed.
  auto none = store->read(service, user);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, CredentialError::Kind::NotFound);

  ASSERT_TRUE(store->store(service, user, SecretText(std::string("M.R3_first-token"))));
  EXPECT_EQ(store->read(service, user)->reveal(), "M.R3_first-token");
  EXPECT_EQ(secret_tool_lookup(service, user), "M.R3_first-token");

  // Storing to an existing pair overwrites it. The non-ASCII value checks that its bytes come back
  // unchanged through both read paths.
  ASSERT_TRUE(store->store(service, user, SecretText(std::string("M.R3_zażółć"))));  // replaces
  EXPECT_EQ(store->read(service, user)->reveal(), "M.R3_zażółć");
  EXPECT_EQ(secret_tool_lookup(service, user), "M.R3_zażółć");
  // Another user name is another entry.
  EXPECT_FALSE(store->read(service, std::string(kClientId) + ":other"));

  ASSERT_TRUE(store->remove(service, user));
  // The store-level remove does not ignore a missing entry: the second call fails with NotFound.
  auto again = store->remove(service, user);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, CredentialError::Kind::NotFound);
  EXPECT_EQ(secret_tool_lookup(service, user), "");

  // Through the sign-in layer: a 1280-unit token round-trips, the double delete succeeds.
  std::shared_ptr<platform::CredentialStore> shared = store;
  // A 1280-character token, the longest one this round trip covers.
  const std::string longest(1280, 't');
  ASSERT_TRUE(auth::store_microsoft_refresh_token(shared, kClientId, kPlayer, SecretText(longest)));
  EXPECT_EQ(auth::read_microsoft_refresh_token(shared, kClientId, kPlayer)->reveal(), longest);
  EXPECT_TRUE(auth::delete_microsoft_refresh_token(shared, kClientId, kPlayer));
  // Deleting a token that is already gone still succeeds at this layer, unlike the raw store's
  // remove above.
  EXPECT_TRUE(auth::delete_microsoft_refresh_token(shared, kClientId, kPlayer));
  // After deletion, a read fails, and format_auth_error turns that NotFound into the user-facing
  // message for a missing session.
  EXPECT_EQ(auth::format_auth_error(auth::read_microsoft_refresh_token(shared, kClientId, kPlayer).error()),
            "Konto nie ma zapisanej sesji Microsoft; zaloguj je ponownie");
}

// The friends sessions' entries: their own service name, lower-cased ASCII in the user name.
// Kept before the locking test below, which locks the default collection.
TEST(SecretServiceStore, FriendsRefreshTokensRoundTrip) {
  // Runs in both modes: with no bus it checks the friends layer's error texts, and under a live
  // keyring it checks the full round trip.
  std::shared_ptr<platform::CredentialStore> store = platform::secret_service_store();
  // A multibyte prefix followed by 1260 filler characters.
  const std::string token = "fr1_zażółć-" + std::string(1260, 'r');
  if (mode() == "nobus") {
    auto read = friends::load_friends_refresh_token(store, "Ab12");
    ASSERT_FALSE(read);
    // A load failure is a fixed prefix followed by the underlying cause, so the message must be
    // longer than the prefix alone.
    EXPECT_TRUE(read.error().message.starts_with("Nie można odczytać sesji znajomych: ")) << read.error().message;
    EXPECT_GT(read.error().message.size(), std::string_view("Nie można odczytać sesji znajomych: ").size());
    // A save failure gives only the fixed sentence, with no cause appended.
    EXPECT_EQ(friends::save_friends_refresh_token(store, "Ab12", SecretText(token)).error().message,
              "Nie można zapisać sesji znajomych");
    return;
  }
  if (mode() != "unlocked") GTEST_SKIP() << "runs under with_keyring.sh or without a bus";
  ASSERT_TRUE(friends::save_friends_refresh_token(store, "Ab12", SecretText(token)));
  // The entry lives under its own service name, with "friends:" and the lower-cased id as its
  // user, so "Ab12" is stored under friends:ab12.
  EXPECT_EQ(secret_tool_lookup("ORVANE CLIENT Friends", "friends:ab12"), token);
  // Loading with differently cased letters in the id finds the same entry.
  auto read = friends::load_friends_refresh_token(store, "AB12");
  // The outer check is that the call succeeded; the inner check is that an entry was found.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->reveal(), token);
  // Delete takes the full user name rather than the bare id, and its result is obtained through
  // wait().
  EXPECT_TRUE(friends::delete_friends_refresh_token(store, "friends:ab12").wait().value());
  EXPECT_EQ(secret_tool_lookup("ORVANE CLIENT Friends", "friends:ab12"), "");
  // A missing entry is a successful load with an empty optional, not an error.
  auto gone = friends::load_friends_refresh_token(store, "Ab12");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
  // Deleting the entry again still gives true.
  EXPECT_TRUE(friends::delete_friends_refresh_token(store, "friends:ab12").wait().value());
}

// Locks the default collection directly through libsecret, then expects store, read and remove
// each to report Unavailable instead of prompting. The collection is left locked, which is why the
// friends test comes before this one.
TEST(SecretServiceStore, LockedKeyringIsUnavailableWithoutPrompting) {
  if (mode() != "unlocked") GTEST_SKIP() << "runs under with_keyring.sh";
  auto store = platform::secret_service_store();
  const std::string service = auth::microsoft_credential_service();
  // Creates the item first, so that read and remove meet an entry that exists but is locked.
  ASSERT_TRUE(store->store(service, "locked-test", SecretText(std::string("x"))));

  GError* error = nullptr;
  SecretService* ss = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(ss);
  SecretCollection* def = secret_collection_for_alias_sync(ss, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                           nullptr, &error);
  ASSERT_TRUE(def);
  // The list holds def without owning it, so only the list is freed here, and def is released at
  // the end.
  GList* objects = g_list_append(nullptr, def);
  // The call returns the number of objects it locked; at least one means the default collection is
  // now locked.
  ASSERT_GE(secret_service_lock_sync(ss, objects, nullptr, nullptr, &error), 1);
  g_list_free(objects);

  auto stored = store->store(service, "locked-test", SecretText(std::string("y")));
  auto read = store->read(service, "locked-test");
  auto removed = store->remove(service, "locked-test");
  // All three calls must have failed, because error() is called on each of them.
  for (const CredentialError* e : {&stored.error(), &read.error(), &removed.error()})
    EXPECT_EQ(e->kind, CredentialError::Kind::Unavailable) << e->text;
  g_object_unref(def);
  g_object_unref(ss);
}

// With the bus address pointing nowhere, the raw store reports Unavailable for each call. The auth
// layer maps every one to kUnavailable, delete included, even though delete otherwise tolerates a
// missing entry.
TEST(SecretServiceStore, NoBusMeansUnavailable) {
  if (mode() != "nobus") GTEST_SKIP() << "runs with DBUS_SESSION_BUS_ADDRESS pointing nowhere";
  std::shared_ptr<platform::CredentialStore> store = platform::secret_service_store();
  const std::string service = auth::microsoft_credential_service();
  EXPECT_EQ(store->store(service, "u", SecretText(std::string("t"))).error().kind, CredentialError::Kind::Unavailable);
  EXPECT_EQ(store->read(service, "u").error().kind, CredentialError::Kind::Unavailable);
  EXPECT_EQ(store->remove(service, "u").error().kind, CredentialError::Kind::Unavailable);
  EXPECT_EQ(auth::format_auth_error(
                auth::store_microsoft_refresh_token(store, kClientId, kPlayer, SecretText(std::string("t"))).error()),
            kUnavailable);
  EXPECT_EQ(auth::format_auth_error(auth::read_microsoft_refresh_token(store, kClientId, kPlayer).error()),
            kUnavailable);
  EXPECT_EQ(auth::format_auth_error(auth::delete_microsoft_refresh_token(store, kClientId, kPlayer).error()),
            kUnavailable);
}

}  // namespace
}  // namespace orvane
