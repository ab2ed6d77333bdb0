/*
 * Checks how Microsoft refresh tokens are kept in a platform credential store. Entries are keyed
 * by a service name taken from the application identifier and a user name that joins client id and
 * player. Store, read and delete run against in-memory fakes: a second store replaces the first,
 * delete can be repeated, and a size limit counted in UTF-16 units refuses a token before the
 * store is called. A failing store, a throwing store and a null store each give the unavailable
 * error. A last pair checks that setup hands one credential store to both sign-in and friends.
 */
#include "auth/refresh_tokens.hpp"

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "auth_fixture.hpp"
#include "lib/app_state.hpp"
#include "lib/service_contexts.hpp"
#include "lib/setup.hpp"
#include "shell/host.hpp"
#include "orvane/build_config.hpp"

namespace orvane::auth {
namespace {

using testing::kClientId;
using testing::kPlayer;

// Compares errors through their formatted user-facing sentence, so a test fails when the wording
// changes.
std::string sentence(const AuthError& e) { return format_auth_error(e); }
constexpr const char* kUnavailable = "Systemowy magazyn haseł (Secret Service) jest niedostępny";

TEST(RefreshTokenNames, ServiceAndUser) {
  // The first two labels of the application identifier, then the fixed rest.
  std::string id = build::kAppIdentifier;
  // Cuts the id at its second dot. For an id "a.b.c" the inner find gives 1 and the outer gives 3,
  // so the prefix is "a.b". With fewer than two dots the outer find returns npos, and substr then
  // keeps the whole id.
  std::string prefix = id.substr(0, id.find('.', id.find('.') + 1));
  EXPECT_EQ(microsoft_credential_service(), prefix + ".orvane-client.microsoft-refresh");
  EXPECT_EQ(microsoft_credential_user(kClientId, kPlayer), std::string(kClientId) + ":" + kPlayer);
}

TEST(RefreshTokens, StoreReadReplaceDelete) {
  auto store = std::make_shared<fakes::MemoryCredentialStore>();
  // An empty store gives the missing-session error, not the unavailable one.
  auto missing = read_microsoft_refresh_token(store, kClientId, kPlayer);
  ASSERT_FALSE(missing);
  EXPECT_EQ(sentence(missing.error()), "Konto nie ma zapisanej sesji Microsoft; zaloguj je ponownie");

  ASSERT_TRUE(store_microsoft_refresh_token(store, kClientId, kPlayer, SecretText(std::string("first"))));
  ASSERT_TRUE(store_microsoft_refresh_token(store, kClientId, kPlayer, SecretText(std::string("second"))));
  // The second store overwrote the first under the same service and user, so one entry remains and
  // it holds the later token.
  EXPECT_EQ(store->size(), 1u);
  EXPECT_EQ(store->peek(microsoft_credential_service(), std::string(kClientId) + ":" + kPlayer), "second");
  EXPECT_EQ(read_microsoft_refresh_token(store, kClientId, kPlayer)->reveal(), "second");
  // Another client id is another entry.
  EXPECT_FALSE(read_microsoft_refresh_token(store, "11111111-2222-4333-8444-555555555555", kPlayer));

  EXPECT_TRUE(delete_microsoft_refresh_token(store, kClientId, kPlayer));
  // Deleting an entry that is already gone still succeeds, so forgetting an account can be
  // repeated.
  EXPECT_TRUE(delete_microsoft_refresh_token(store, kClientId, kPlayer));
  EXPECT_EQ(store->size(), 0u);
}

TEST(RefreshTokens, SizeLimitInUtf16Units) {
  auto store = std::make_shared<fakes::MemoryCredentialStore>();
  // The limit is 1280 UTF-16 units, not bytes. 640 copies of this 4-byte character are 2560 bytes
  // but exactly 1280 units, so they pass, and one more 'a' fails. Swapping the first two 'a' for a
  // 2-byte character keeps 1280 bytes but drops to 1279 units. A lone 0xFF byte is not UTF-8 and
  // is refused the same way.
  std::string astral;  // U+1F600 is two UTF-16 units
  for (int i = 0; i < 640; ++i) astral += "\xF0\x9F\x98\x80";
  struct Case {
    std::string token;
    bool stored;
  } cases[] = {
      {std::string(1280, 'a'), true},
      {std::string(1281, 'a'), false},
      {astral, true},
      {astral + "a", false},
      {std::string(1280, 'a').replace(0, 2, "\xC3\xB3"), true},  // 2 bytes, one unit
      {"\xff", false},
  };
  for (const auto& c : cases) {
    // Clears any set unavailability so each case starts from a working store and only the token
    // decides.
    store->set_unavailable(std::nullopt);
    auto before = store->calls("store");
    auto r = store_microsoft_refresh_token(store, kClientId, kPlayer, SecretText(c.token));
    EXPECT_EQ(r.has_value(), c.stored) << c.token.size();
    if (!c.stored) {
      EXPECT_EQ(sentence(r.error()), kUnavailable);
      EXPECT_EQ(store->calls("store"), before) << "refused before the store is asked";
    }
  }
}


TEST(RefreshTokens, FailuresAndDeadJobsAreUnavailable) {
  auto failing = std::make_shared<fakes::MemoryCredentialStore>();
  failing->set_unavailable("org.freedesktop.DBus.Error.ServiceUnknown");
  std::shared_ptr<platform::CredentialStore> stores[] = {failing, std::make_shared<fakes::ThrowingCredentialStore>(),
                                                         nullptr};
  // All three operations on each kind of broken store map to the same unavailable sentence.
  for (const auto& store : stores) {
    EXPECT_EQ(sentence(store_microsoft_refresh_token(store, kClientId, kPlayer, SecretText(std::string("t"))).error()),
              kUnavailable);
    EXPECT_EQ(sentence(read_microsoft_refresh_token(store, kClientId, kPlayer).error()), kUnavailable);
    EXPECT_EQ(sentence(delete_microsoft_refresh_token(store, kClientId, kPlayer).error()), kUnavailable);
  }
}

}  // namespace
}  // namespace orvane::auth

namespace orvane {
namespace {

TEST(SignInSetup, ProductSettingsHandTheSystemKeyringToSignIn) {
  auto settings = build_setup_settings();
  // The product settings use the system Secret Service store, and the sign-in context built from
  // them keeps that same store.
  EXPECT_EQ(settings.credentials, platform::secret_service_store());
  auto auth = build_microsoft_auth("0b1c2d3e-4f50-4a61-8b72-9c8d7e6f5a4b", settings.credentials);
  ASSERT_TRUE(auth && *auth);
  EXPECT_EQ((*auth)->credentials, settings.credentials);
  EXPECT_EQ((*auth)->client_id, "0b1c2d3e-4f50-4a61-8b72-9c8d7e6f5a4b");
}

TEST(SignInSetup, SetUpHandsOneStoreToSignInAndFriends) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-setup-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place with a fresh directory name. App data is resolved under
  // that directory and removed at the end.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path root = tmpl;
  shell::StateStore states;
  shell::AppHandle app;
  app.identifier = "pl.merivold.orvane";
  app.state = &states;
  app.resolve_app_data_dir = [&](std::string_view id) -> Result<std::filesystem::path> { return root / id; };
  auto store = std::make_shared<fakes::MemoryCredentialStore>();
  ASSERT_TRUE(setup_app(app, {"0b1c2d3e-4f50-4a61-8b72-9c8d7e6f5a4b", "https://merivold.pl/api/friends", store}));
  auto state = states.get<AppState>();
  ASSERT_TRUE(state && state->auth && state->friends);
  EXPECT_EQ(state->auth->credentials, store);
  EXPECT_EQ(state->friends->credentials, store);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace orvane
