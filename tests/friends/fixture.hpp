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

inline std::string friends_path(std::string_view rest) { return "/api/friends" + std::string(rest); }

inline std::string auth_answer(std::string_view access, std::uint64_t expires_in, std::string_view refresh) {
  return nlohmann::json{{"accessToken", access}, {"expiresIn", expires_in}, {"refreshToken", refresh}}.dump();
}

class FriendsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = build_friends_client(std::string("https://") + build::kCommunityHost + "/api/friends", store);
    ASSERT_TRUE(client.has_value());
    (*client)->http.transport = fake.transport();
    (*client)->now = [this] { return epoch + std::chrono::seconds(clock_seconds.load()); };
    LauncherConfig config = default_launcher_config();
    config.accounts = {sample_account("acc-1"), sample_account("Acc-2")};
    state = std::make_unique<AppState>(LauncherPaths{}, *client, std::move(config), std::make_shared<MicrosoftAuth>());
    friends::set_minecraft_token_source([this](MicrosoftAuth&, const AccountSummary& account) -> Result<SecretText> {
      ++minecraft_sign_ins;
      if (!minecraft_failure.empty()) return fail(minecraft_failure);
      return secret("mc-" + account.id);
    });
  }
  void TearDown() override { friends::set_minecraft_token_source(nullptr); }

  FriendsClient& client() { return *state->friends; }

  // The service signs in and refreshes with numbered tokens ("access-1", "refresh-1", ...).
  void serve_sign_ins(std::uint64_t expires_in = 3600) {
    auto answer = [this, expires_in](const fakes::LoggedRequest&) {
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
    std::lock_guard lock(client().sessions.mutex);
    return client().sessions.map.contains(std::string(account_id));
  }
  std::size_t count(std::string_view method, std::string_view rest) { return fake.count(method, friends_path(rest)); }

  fakes::FakeServer fake;
  std::shared_ptr<fakes::MemoryCredentialStore> store = std::make_shared<fakes::MemoryCredentialStore>();
  std::unique_ptr<AppState> state;
  const FriendsClient::Clock::time_point epoch = FriendsClient::Clock::now();
  std::atomic<std::int64_t> clock_seconds{0};
  std::atomic<int> issued{0};
  std::atomic<int> minecraft_sign_ins{0};
  std::string minecraft_failure;
};

}  // namespace orvane::testing
