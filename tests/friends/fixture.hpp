/*
 * A gtest fixture that builds an AppState whose friends client sends HTTP to the FakeServer
 * `fake`. The client's clock reads `epoch` plus `clock_seconds`, and its credential store is an
 * in-memory store the test can read and make fail. SetUp configures two accounts and a
 * MicrosoftAuth with that store, then caches a Minecraft session for "acc-1" only; "Acc-2" gets
 * one only when a test calls give_minecraft_session. The helpers script the service's sign-in
 * answers with a shared counter, and they inspect the store, the client's session map and the
 * server's request log.
 */
#pragma once
// A launcher state whose friends client talks to a loopback fake of the community host, keeps
// its refresh tokens in memory and reads a clock the test moves.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/sessions.hpp"
#include "auth/xbox_chain.hpp"
#include "commands/fixture.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/memory_credentials.hpp"
#include "friends/sessions.hpp"
#include "friends/storage.hpp"
#include "lib/app_state.hpp"
#include "lib/service_contexts.hpp"
#include "orvane/build_config.hpp"

namespace orvane::testing {

inline SecretText secret(std::string s) { return SecretText(std::move(s)); }

// For example, friends_path("/v1/me") gives "/api/friends/v1/me", the path under the base URL
// SetUp gives the client.
inline std::string friends_path(std::string_view rest) { return "/api/friends" + std::string(rest); }

// For example, auth_answer("access-1", 3600, "refresh-1") gives
// {"accessToken":"access-1","expiresIn":3600,"refreshToken":"refresh-1"}.
inline std::string auth_answer(std::string_view access, std::uint64_t expires_in, std::string_view refresh) {
  return nlohmann::json{{"accessToken", access}, {"expiresIn", expires_in}, {"refreshToken", refresh}}.dump();
}

class FriendsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = build_friends_client(std::string("https://") + build::kCommunityHost + "/api/friends", store);
    // An ASSERT in SetUp returns at once, so a failed build leaves `state` null and the test is
    // not run.
    ASSERT_TRUE(client.has_value());
    (*client)->http.transport = fake.transport();
    (*client)->now = [this] { return epoch + std::chrono::seconds(clock_seconds.load()); };
    LauncherConfig config = default_launcher_config();
    config.accounts = {sample_account("acc-1"), sample_account("Acc-2")};
    config.accounts[0].minecraft_uuid = "11111111-1111-4111-8111-111111111111";
    // This UUID has no dashes and the first one has them; give_minecraft_session normalises each
    // before caching.
    config.accounts[1].minecraft_uuid = "22222222222242228222222222222222";
    auto auth = std::make_shared<MicrosoftAuth>();
    auth->client_id = "00000000-0000-4000-8000-000000000000";
    auth->credentials = store;
    state = std::make_unique<AppState>(LauncherPaths{}, *client, std::move(config), auth);
    give_minecraft_session("acc-1");
  }

  // A valid Minecraft session of the account in the sign-in cache, with the token "mc-{id}".
  void give_minecraft_session(std::string_view account_id) {
    // An id that matches no account caches nothing and does not fail.
    for (const auto& a : state->config.value.accounts) {
      if (a.id != account_id) continue;
      auto uuid = auth::normalize_minecraft_uuid(a.minecraft_uuid);
      ASSERT_TRUE(uuid.has_value());
      auth::cache_minecraft_session(*state->auth, auth::MinecraftSession{*uuid, a.username, secret("mc-" + a.id)},
                                    3600);
    }
  }
  std::size_t friends_sign_ins() { return count("POST", "/v1/auth/minecraft"); }

  FriendsClient& client() { return *state->friends; }

  // The service signs in and refreshes with numbered tokens ("access-1", "refresh-1", ...).
  void serve_sign_ins(std::uint64_t expires_in = 3600) {
    auto answer = [this, expires_in](const fakes::LoggedRequest&) {
      // Both routes share one counter, so a refresh after a sign-in gets the next number: a first
      // sign-in answers access-1/refresh-1, and a following refresh answers access-2/refresh-2.
      int n = ++issued;
      return fakes::Answer(200, auth_answer("access-" + std::to_string(n), expires_in,
                                                    "refresh-" + std::to_string(n)));
    };
    fake.route("POST", friends_path("/v1/auth/refresh"), answer);
    fake.route("POST", friends_path("/v1/auth/minecraft"), answer);
  }
  void store_refresh_token(std::string_view account_id, std::string token) {
    ASSERT_TRUE(store
                    ->store(std::string(friends::kCredentialService), friends::friends_credential_user(account_id),
                            SecretText(std::move(token)))
                    .has_value());
  }
  std::optional<std::string> stored_token(std::string_view account_id) const {
    return store->peek(std::string(friends::kCredentialService), friends::friends_credential_user(account_id));
  }
  bool cached(std::string_view account_id) {
    // Takes the client's own session mutex, so the check does not race a refresh running on
    // another thread.
    std::lock_guard lock(client().sessions.mutex);
    return client().sessions.map.contains(std::string(account_id));
  }
  std::size_t count(std::string_view method, std::string_view rest) { return fake.count(method, friends_path(rest)); }

  fakes::FakeServer fake;
  std::shared_ptr<fakes::MemoryCredentialStore> store = std::make_shared<fakes::MemoryCredentialStore>();
  std::unique_ptr<AppState> state;
  // Fixed at construction, so `clock_seconds` 0 is the fixture's start, and the tests move time
  // only through that counter.
  const FriendsClient::Clock::time_point epoch = FriendsClient::Clock::now();
  std::atomic<std::int64_t> clock_seconds{0};
  std::atomic<int> issued{0};
};

}  // namespace orvane::testing
