#pragma once
// The browser sign-in: start an attempt (loopback listener, PKCE, state, authorize URL, callback
// task), open the browser, finish (wait for the callback, store the refresh token, cache the
// session), then record the account in launcher.json.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "auth/callback_server.hpp"
#include "auth/errors.hpp"
#include "core/result.hpp"
#include "core/secret.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"
#include "platform/opener.hpp"

namespace orvane {

struct MicrosoftAuth;

// A browser sign-in between its start and the moment the command takes it back. Releasing it
// cancels its callback task (so dropping the context tears every attempt down).
struct PendingLogin {
  std::string authorize_url;
  std::chrono::steady_clock::time_point created_at;
  auth::CallbackTask task;

  PendingLogin() = default;
  PendingLogin(const PendingLogin&) = delete;
  PendingLogin& operator=(const PendingLogin&) = delete;
  ~PendingLogin() { task.abort(); }
};

namespace auth {

// Two random version-4 UUIDs as 32 hex digits each: 64 lower-case hex characters.
std::string random_hex_token();
// base64url (no padding) of the SHA-256 of the verifier's bytes.
std::string pkce_challenge(const SecretText& verifier);

// The authorize URL of an attempt: the built-in address plus the nine query pairs.
std::optional<std::string> authorize_url(std::string_view client_id, std::string_view redirect_uri,
                                         std::string_view state, std::string_view challenge);

struct LoginStart {
  std::string attempt_id;
  std::string authorize_url;
};
struct LoginAccount {
  std::string account_id;
  std::string username;
  std::string minecraft_uuid;
  std::optional<std::string> skin_url;
};

// The account as filed, and the configuration it was read back from.
struct RecordedAccount {
  LauncherConfig config;
  AccountSummary account;
};

AuthResult<LoginStart> start_microsoft_login(MicrosoftAuth& auth);
AuthStatus open_microsoft_login(MicrosoftAuth& auth, const std::string& attempt_id, const std::string& url,
                                const platform::Opener& opener);
AuthResult<LoginAccount> finish_microsoft_login(MicrosoftAuth& auth, const std::string& attempt_id);

// Files the account (replacing the record of the same minecraftUuid in place, else appending),
// makes it active, saves, and answers the record as read back.
Result<RecordedAccount> record_microsoft_account(AppState& state, const LoginAccount& account);

// The whole sign-in, from the browser to the filed account.
Result<RecordedAccount> login_microsoft(AppState& state, const platform::Opener& opener);

}  // namespace auth
}  // namespace orvane
