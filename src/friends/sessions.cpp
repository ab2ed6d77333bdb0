/*
 * Keeps one account's friends-service session usable: an access token cached in memory, a refresh
 * token in the keyring, and a sign-in when neither works. Each public call tries the cache first
 * without a lock. It then takes the account's mutex and checks the cache again before spending the
 * stored refresh token. A 401 on refresh deletes the stored token and reports NoSession, which
 * lets `acquire` go on to a sign-in. A new answer is adopted only after its refresh token is
 * stored, and presence reports reuse whatever token this yields.
 */
#include "friends/sessions.hpp"

#include <array>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "auth/errors.hpp"
#include "auth/sessions.hpp"
#include "core/json_strict.hpp"
#include "friends/records.hpp"
#include "friends/storage.hpp"
#include "friends/transport.hpp"
#include "lib/config_store.hpp"
#include "orvane/build_config.hpp"

namespace orvane::friends {

namespace {

// The account's valid Minecraft access token; the sign-in's failure sentence is passed on.
Result<SecretText> minecraft_access_token(MicrosoftAuth& auth, const AccountSummary& account) {
  // The sign-in error is turned into its text by auth_error_text, so callers see a sentence, not
  // an auth error value.
  auto session = auth::ensure_minecraft_session(auth, account.minecraft_uuid);
  if (!session) return fail(auth::auth_error_text(session.error()));
  return std::move(session->access_token);
}

// Callers keep the returned shared pointer for as long as they hold the lock, so the mutex they
// lock stays alive.
std::shared_ptr<std::mutex> account_lock(FriendsClient& client, std::string_view account_id) {
  return client.account_locks.slot(account_id);
}

std::optional<SecretText> cached_token(FriendsClient& client, std::string_view account_id) {
  // The clock is read before the cache mutex is taken, which keeps the mutex held only for the
  // lookup. A hit returns a copy of the token, so the entry may be replaced right afterwards.
  auto now = client.now();
  std::lock_guard lock(client.sessions.mutex);
  auto it = client.sessions.map.find(std::string(account_id));
  if (it == client.sessions.map.end() || !it->second) return std::nullopt;
  // Compared as "expires_at - margin > now" so that a far expiry cannot overflow.
  if (it->second->expires_at - kExpiryMargin <= now) return std::nullopt;
  return it->second->access_token;
}

Result<AuthResponse> auth_answer(const Reply& reply) {
  // answer_body turns a non-2xx status into the service's refusal, and a body that broke off into
  // the kCannotConnect sentence. A body the reader rejects becomes kInvalidAnswer, with the
  // reader's message as its cause.
  auto body = answer_body(reply);
  if (!body) return std::unexpected(body.error());
  auto auth = read_auth_response(*body);
  if (!auth) return fail(std::string(kInvalidAnswer), auth.error());
  return auth;
}

// Stores the new refresh token, then caches the access token; a failed store caches nothing.
Result<SecretText> adopt(FriendsClient& client, std::string_view account_id, const AuthResponse& auth) {
  // The refresh token goes first because the service may rotate it. If storing fails, the error is
  // returned and neither token is kept.
  if (auto st = save_friends_refresh_token(client.credentials, account_id, auth.refresh_token); !st)
    return std::unexpected(st.error());
  cache_friends_token(client, account_id, auth);
  return auth.access_token;
}

// Callers hold the account's lock.
Result<RefreshOutcome> refresh_locked(FriendsClient& client, std::string_view account_id) {
  // Checked again under the lock: a caller that waited here may find a token that the previous
  // holder already fetched. In that case the stored refresh token is not spent a second time.
  if (auto token = cached_token(client, account_id)) return RefreshOutcome(std::move(*token));
  auto stored = load_friends_refresh_token(client.credentials, account_id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return RefreshOutcome(NoSession{});
  // The refresh token is copied into the request body as plain text. It is wiped right after the
  // exchange, whether the exchange succeeded or not.
  Call call{"POST", "/v1/auth/refresh", nullptr, Body{{"refreshToken", (*stored)->reveal()}}};
  auto reply = exchange(client, call);
  wipe_string((*call.body)["refreshToken"].get_ref<std::string&>());
  if (!reply) return std::unexpected(reply.error());
  // A 401 means the refresh token is refused. The stored entry is deleted, and the deletion is
  // waited for while the lock is still held. Its failure is ignored, because the outcome is
  // NoSession either way.
  if (reply->status == 401) {
    (void)delete_friends_refresh_token(client.credentials, friends_credential_user(account_id)).wait();
    return RefreshOutcome(NoSession{});
  }
  auto auth = auth_answer(*reply);
  if (!auth) return std::unexpected(auth.error());
  auto token = adopt(client, account_id, *auth);
  if (!token) return std::unexpected(token.error());
  return RefreshOutcome(std::move(*token));
}

Result<SecretText> login_locked(FriendsClient& client, std::string_view account_id, const SecretText& mc_token) {
  // The cache is not consulted here; every call signs in again and replaces both tokens.
  Call call{"POST", "/v1/auth/minecraft", nullptr, Body{{"accessToken", mc_token.reveal()}}};
  auto reply = exchange(client, call);
  wipe_string((*call.body)["accessToken"].get_ref<std::string&>());
  if (!reply) return std::unexpected(reply.error());
  auto auth = auth_answer(*reply);
  if (!auth) return std::unexpected(auth.error());
  return adopt(client, account_id, *auth);
}

}  // namespace

namespace {

// What a value is, never what it holds: these answers carry tokens, and a reader message that
// quoted one would copy a secret into an error's text.
std::string_view kind_of(const json::Value& v) {
  // Every enumerator is covered. The trailing "value" is returned only for a type outside the
  // enum.
  switch (v.type) {
    case json::Type::Null: return "null";
    case json::Type::Bool: return "boolean";
    case json::Type::Int:
    case json::Type::UInt: return "integer";
    case json::Type::Float: return "floating point";
    case json::Type::String: return "string";
    case json::Type::Array: return "sequence";
    case json::Type::Object: return "map";
  }
  return "value";
}

Error wrong_type(const json::Value& found, std::string_view expected) {
  return json::error_at(fmt::format("invalid type: {}, expected {}", kind_of(found), expected), json::found_at(found));
}

}  // namespace

Result<AuthResponse> read_auth_response(std::string_view body) {
  auto doc = json::parse(body);  // its messages give positions, never values
  if (!doc) return std::unexpected(doc.error());
  // Objects and arrays both pass on to read_record. Any other top-level value fails with a message
  // that names only its kind.
  if (doc->type != json::Type::Object && doc->type != json::Type::Array)
    return std::unexpected(wrong_type(*doc, "struct AuthResponse"));
  static constexpr std::array<std::string_view, 3> kKeys = {"accessToken", "expiresIn", "refreshToken"};
  auto fields = read_record(*doc, kKeys, "AuthResponse");
  if (!fields) return std::unexpected(fields.error());
  // All three keys are checked in kKeys order, and the first failure is returned. The fields are
  // dereferenced afterwards only because every one of them passed this check.
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto f = required_field(*doc, (*fields)[i], kKeys[i]);
    if (!f) return std::unexpected(f.error());
  }
  const json::Value& access = *(*fields)[0];
  const json::Value& expires = *(*fields)[1];
  const json::Value& refresh = *(*fields)[2];
  if (access.type != json::Type::String) return std::unexpected(wrong_type(access, "a string"));
  // A float or a string is refused here, before as_u64 is called. as_u64 can still fail, and its
  // error is passed on.
  if (!expires.is_integer()) return std::unexpected(wrong_type(expires, "u64"));
  auto expires_in = json::as_u64(expires);  // an integer: its message names only a number
  if (!expires_in) return std::unexpected(expires_in.error());
  if (refresh.type != json::Type::String) return std::unexpected(wrong_type(refresh, "a string"));
  AuthResponse out;
  out.access_token = SecretText(access.text);
  out.expires_in = *expires_in;
  out.refresh_token = SecretText(refresh.text);
  return out;
}

void cache_friends_token(FriendsClient& client, std::string_view account_id, const AuthResponse& auth) {
  using Clock = FriendsClient::Clock;
  const std::uint64_t margin = static_cast<std::uint64_t>(kExpiryMargin.count());
  // Worked example: expiresIn 3600 gives a lifetime of 3570 s. expiresIn 40 gives 10, which the
  // next line raises to 30.
  std::uint64_t lifetime = auth.expires_in > margin ? auth.expires_in - margin : 0;
  if (lifetime < margin) lifetime = margin;
  auto now = client.now();
  // A lifetime that would carry the clock past its end stops at the end.
  auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
  auto expires_at = lifetime >= static_cast<std::uint64_t>(room)
                        ? Clock::time_point::max()
                        : now + std::chrono::seconds(static_cast<std::int64_t>(lifetime));
  auto entry = std::make_shared<FriendsToken>(FriendsToken{auth.access_token, expires_at});
  std::lock_guard lock(client.sessions.mutex);
  // Replaces any earlier entry for the account.
  client.sessions.map[std::string(account_id)] = std::move(entry);
}

Result<RefreshOutcome> refresh_friends_session(FriendsClient& client, std::string_view account_id) {
  // Unlocked fast path; refresh_locked repeats the check under the lock.
  if (auto token = cached_token(client, account_id)) return RefreshOutcome(std::move(*token));
  auto lock = account_lock(client, account_id);
  // The lock is taken on the mutex itself; the shared pointer `lock` keeps that mutex alive for
  // the whole hold.
  std::lock_guard hold(*lock);
  return refresh_locked(client, account_id);
}

Result<SecretText> login_friends_service(FriendsClient& client, std::string_view account_id,
                                         const SecretText& minecraft_access_token) {
  auto lock = account_lock(client, account_id);
  std::lock_guard hold(*lock);
  return login_locked(client, account_id, minecraft_access_token);
}

namespace {

// The cache, else under the account's lock: the cache again, a refresh, and on no session a
// sign-in with the Minecraft token that `minecraft_token` gets (only then asked for).
Result<SecretText> acquire(FriendsClient& client, std::string_view account_id,
                           const std::function<Result<SecretText>()>& minecraft_token) {
  // A valid cached token is returned without taking the lock.
  if (auto token = cached_token(client, account_id)) return std::move(*token);
  auto lock = account_lock(client, account_id);
  std::lock_guard hold(*lock);
  auto refreshed = refresh_locked(client, account_id);
  if (!refreshed) return std::unexpected(refreshed.error());
  // Only a NoSession outcome falls through to the sign-in below.
  if (auto* token = std::get_if<SecretText>(&*refreshed)) return std::move(*token);
  // Called under the account's lock, and only when no session could be refreshed. This means the
  // game sign-in is never asked for when the cache or a refresh suffices.
  auto mc_token = minecraft_token();
  if (!mc_token) return std::unexpected(mc_token.error());
  return login_locked(client, account_id, *mc_token);
}

}  // namespace

Result<SecretText> refresh_or_login_friends_service(FriendsClient& client, std::string_view account_id,
                                                    const SecretText& minecraft_access_token) {
  // The token is already at hand, so the callback only returns a copy of it.
  return acquire(client, account_id, [&]() -> Result<SecretText> { return minecraft_access_token; });
}

Result<SecretText> ensure_friends_session(AppState& state, std::string_view account_id) {
  // An unknown account fails before the cache or the lock is touched.
  auto account = find_account(state, account_id);
  if (!account) return std::unexpected(account.error());
  // The callback captures `account` and `state` by reference; both outlive it because acquire
  // calls it synchronously.
  return acquire(*state.friends, account_id, [&]() -> Result<SecretText> {
    // Held for the whole sign-in, so the context outlives it even if the state lets go of it.
    std::shared_ptr<MicrosoftAuth> auth = state.auth;
    if (!auth) return fail(std::string(auth::kNotConfiguredText));
    return minecraft_access_token(*auth, *account);
  });
}

void forget_friends_session(FriendsClient& client, std::string_view account_id) {
  // Taken so that a refresh already in progress finishes first. Its adopted tokens are then
  // removed here rather than surviving the forget.
  auto lock = account_lock(client, account_id);
  std::lock_guard hold(*lock);
  {
    std::lock_guard cache(client.sessions.mutex);
    client.sessions.map.erase(std::string(account_id));
  }
  (void)delete_friends_refresh_token(client.credentials, friends_credential_user(account_id)).wait();
}

Status send_friend_presence(const FriendsClient& client, const SecretText& access_token, const std::string& presence,
                            const std::optional<std::string>& status_message, const std::optional<std::string>& server,
                            bool share_server) {
  // Absent optionals are sent as JSON null, so every key is always present.
  Body body = {
      {"build", std::string(build::kVersion)},
      {"presence", presence},
      {"server", server ? Body(*server) : Body(nullptr)},
      {"shareServer", share_server},
      {"statusMessage", status_message ? Body(*status_message) : Body(nullptr)},
  };
  return send_friends_request(client, Call{"POST", "/v1/presence", &access_token, std::move(body)});
}

std::optional<SecretText> report_launch_presence(FriendsClient& client, std::string_view account_id,
                                                 const SecretText& minecraft_access_token,
                                                 std::string_view minecraft_version) {
  auto token = refresh_or_login_friends_service(client, account_id, minecraft_access_token);
  // Failing to get a session drops the whole launch report. A failed presence send is ignored, but
  // the token is still returned for the exit report.
  if (!token) return std::nullopt;
  (void)send_friend_presence(client, *token, "playing", fmt::format("ORVANE Client {}", minecraft_version),
                             std::nullopt, false);
  return std::move(*token);
}

tasks::Future<void> report_exit_presence(std::shared_ptr<FriendsClient> client, SecretText access_token) {
  // The task owns copies of the client pointer and the token, so it may outlive the caller's
  // objects.
  return tasks::task_pool().spawn([client = std::move(client), token = std::move(access_token)] {
    (void)send_friend_presence(*client, token, "online", std::nullopt, std::nullopt, false);
  });
}

}  // namespace orvane::friends
