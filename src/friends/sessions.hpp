#pragma once
// Per-account sessions with the friends service: a short-lived access token cached in memory
// and a refresh token in the keyring. Getting, renewing and forgetting one account's session
// run under that account's lock (taken before, never while, a sign-in lock is held), so two
// refreshes with one rotating refresh token, or a forget racing a refresh, cannot undo each
// other. Calls for other accounts, and every call that finds a valid cached token, stay
// concurrent.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "core/secret.hpp"
#include "core/tasks.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"
#include "lib/service_contexts.hpp"

namespace orvane {

struct FriendsToken {
  SecretText access_token;
  FriendsClient::Clock::time_point expires_at;
};

namespace friends {

struct AuthResponse {
  SecretText access_token;
  std::uint64_t expires_in = 0;  // seconds
  SecretText refresh_token;
};
Result<AuthResponse> read_auth_response(std::string_view body);

// A cached token is used while it has more than this left.
inline constexpr std::chrono::seconds kExpiryMargin{30};

// No stored refresh token (or the service refused it): a new sign-in is needed.
struct NoSession {};
using RefreshOutcome = std::variant<SecretText, NoSession>;

// The valid access token of a stored account: from the cache, by refreshing, or by signing
// in with its Minecraft session.
Result<SecretText> ensure_friends_session(AppState& state, std::string_view account_id);

// The launch's lower steps, keyed by the account id.
Result<RefreshOutcome> refresh_friends_session(FriendsClient& client, std::string_view account_id);
Result<SecretText> login_friends_service(FriendsClient& client, std::string_view account_id,
                                         const SecretText& minecraft_access_token);
// Both in one hold of the account's lock: refresh, and on no session sign in (what a launch does).
Result<SecretText> refresh_or_login_friends_service(FriendsClient& client, std::string_view account_id,
                                                    const SecretText& minecraft_access_token);

// Drops the cached token and deletes the stored refresh token; never fails.
void forget_friends_session(FriendsClient& client, std::string_view account_id);

// Caches the answer's access token (the lifetime is expiresIn less 30 s, at least 30 s).
void cache_friends_token(FriendsClient& client, std::string_view account_id, const AuthResponse& auth);

// POST /v1/presence.
Status send_friend_presence(const FriendsClient& client, const SecretText& access_token, const std::string& presence,
                            const std::optional<std::string>& status_message, const std::optional<std::string>& server,
                            bool share_server);

// What a launch reports, all best effort. Before the game starts: the session (refresh, else a
// sign-in with the launch's Minecraft token) and "playing" with "ORVANE Client {version}";
// every failure is dropped. Answers the token when one was had, for the exit report.
std::optional<SecretText> report_launch_presence(FriendsClient& client, std::string_view account_id,
                                                 const SecretText& minecraft_access_token,
                                                 std::string_view minecraft_version);
// After the game has ended: "online" with the launch's token, on a task of its own; not renewed,
// and a refusal (an expired token included) is dropped. The future is for tests.
tasks::Future<void> report_exit_presence(std::shared_ptr<FriendsClient> client, SecretText access_token);

}  // namespace friends
}  // namespace orvane
