/*
 * Drives one browser sign-in from start to stored account. start_microsoft_login binds a loopback
 * listener, creates the PKCE verifier and state, builds the authorize address and spawns the
 * callback task. It keeps the task as a PendingLogin under a new attempt id, guarded by the
 * pending_logins mutex. open_microsoft_login checks an address against the built-in endpoint and
 * the recorded one before passing it to the opener. finish_microsoft_login takes the attempt out,
 * waits for its task, stores the refresh token and caches the session. record_microsoft_account
 * writes the account into the config, and login_microsoft runs these four in order.
 */
#include "auth/login.hpp"

#include <algorithm>
#include <vector>

#include "auth/accounts.hpp"
#include "auth/endpoints.hpp"
#include "auth/refresh_tokens.hpp"
#include "auth/sessions.hpp"
#include "core/files.hpp"
#include "core/http.hpp"
#include "core/tasks.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "lib/config_store.hpp"
#include "lib/service_contexts.hpp"

namespace orvane::auth {

namespace {

std::string path_of(const url::Url& u) {
  std::string p;
  // Each segment gets a leading slash: ["consumers","oauth2","v2.0","authorize"] gives
  // kAuthorizePath, and an empty path gives an empty string.
  for (const auto& segment : u.path) p += "/" + segment;
  return p;
}

// Takes the attempt out of the map (released by the caller, outside the lock).
std::shared_ptr<PendingLogin> take_pending(MicrosoftAuth& auth, const std::string& attempt_id) {
  std::lock_guard lock(auth.pending_logins.mutex);
  auto it = auth.pending_logins.map.find(attempt_id);
  if (it == auth.pending_logins.map.end()) return nullptr;
  // The entry is moved out before the erase, so the caller holds the only reference the map had.
  auto entry = std::move(it->second);
  auth.pending_logins.map.erase(it);
  return entry;
}

void purge_expired(MicrosoftAuth& auth) {
  // Expired attempts are collected here so that their release happens after the lock block ends,
  // when this vector is destroyed.
  std::vector<std::shared_ptr<PendingLogin>> expired;
  {
    std::lock_guard lock(auth.pending_logins.mutex);
    const auto now = auth.now();
    for (auto it = auth.pending_logins.map.begin(); it != auth.pending_logins.map.end();) {
      // An attempt is dropped only when strictly older than the TTL; one exactly at the TTL stays.
      if (now - it->second->created_at > auth.pending_login_ttl) {
        it->second->task.abort();
        expired.push_back(std::move(it->second));
        it = auth.pending_logins.map.erase(it);
      } else {
        ++it;
      }
    }
  }
}

}  // namespace

std::string random_hex_token() {
  // Two fresh version 4 UUIDs in simple form, joined together; used for both the verifier and the
  // state.
  return text::uuid_simple(text::new_uuid_v4()) + text::uuid_simple(text::new_uuid_v4());
}

std::string pkce_challenge(const SecretText& verifier) {
  // The S256 challenge is the SHA-256 of the verifier's bytes, base64url encoded; the raw digest
  // is wiped once encoded.
  std::string digest = files::digest_raw(files::Algo::sha256, verifier.view());
  std::string challenge = files::base64url_encode(digest);
  wipe_string(digest);
  return challenge;
}

std::optional<std::string> authorize_url(std::string_view client_id, std::string_view redirect_uri,
                                         std::string_view state, std::string_view challenge) {
  auto base = url::parse(endpoints::kAuthorizeUrl);
  if (!base) return std::nullopt;
  // Replaces the whole query of the parsed constant with these nine parameters, in this order.
  base->query = http::form_encode({{"client_id", std::string(client_id)},
                                   {"response_type", "code"},
                                   {"redirect_uri", std::string(redirect_uri)},
                                   {"response_mode", "query"},
                                   {"scope", std::string(endpoints::kScope)},
                                   {"state", std::string(state)},
                                   {"code_challenge", std::string(challenge)},
                                   {"code_challenge_method", "S256"},
                                   {"prompt", "select_account"}});
  return base->href();
}

AuthResult<LoginStart> start_microsoft_login(MicrosoftAuth& auth) {
  purge_expired(auth);
  auto listener = net::listen_loopback(128);
  // A Port error maps to the read-port detail, and any other error maps to the bind detail.
  if (!listener)
    return auth_fail(AuthError::config(listener.error() == net::ListenError::Port ? config_detail::kReadLoopbackPort
                                                                                   : config_detail::kBindLoopback));
  SecretText verifier(random_hex_token());
  const std::string challenge = pkce_challenge(verifier);
  SecretText state(random_hex_token());
  LoginStart start;
  start.attempt_id = text::new_uuid_v4();
  const std::uint16_t port = listener->port;
  // The redirect address names localhost with the port and ends in "/". This matches the host the
  // callback server expects and its rule that the path is "/" alone.
  const std::string redirect_uri = "http://localhost:" + std::to_string(port) + "/";
  auto url = authorize_url(auth.client_id, redirect_uri, state.view(), challenge);
  if (!url) return auth_fail(AuthError::config(config_detail::kBadEndpoint));
  start.authorize_url = *url;

  CallbackParams params;
  params.listener = std::move(*listener);
  params.state = std::move(state);
  params.client_id = auth.client_id;
  params.redirect_uri = redirect_uri;
  params.code_verifier = std::move(verifier);
  // The task's deadline equals the pending TTL, so purge_expired and the task's own timeout end
  // the attempt at about the same time.
  params.lifetime = auth.pending_login_ttl;
  params.http = auth.http;
  params.port = port;
  auto pending = std::make_shared<PendingLogin>();
  pending->authorize_url = start.authorize_url;
  pending->created_at = auth.now();
  // The task starts before the attempt is in the map; until the insert below, open and finish do
  // not find it.
  pending->task = spawn_login_callback_server(std::move(params));
  {
    std::lock_guard lock(auth.pending_logins.mutex);
    auth.pending_logins.map[start.attempt_id] = std::move(pending);
  }
  return start;
}

AuthStatus open_microsoft_login(MicrosoftAuth& auth, const std::string& attempt_id, const std::string& address,
                                const platform::Opener& opener) {
  // Every failure of this function removes the attempt, so a refused address cannot be retried
  // under the same id.
  auto failed = [&](AuthErrorKind kind) -> AuthStatus {
    auto entry = take_pending(auth, attempt_id);  // released here: its task is cancelled
    return auth_fail(kind);
  };
  auto parsed = url::parse(address);
  auto built_in = url::parse(endpoints::kAuthorizeUrl);
  // The address must be https on the built-in host, with no explicit port, the exact authorize
  // path, and no user info, fragment or opaque path. Its query is checked below by exact
  // comparison with the recorded address.
  if (!parsed || !built_in || parsed->scheme != "https" || parsed->host != built_in->host || parsed->port ||
      path_of(*parsed) != endpoints::kAuthorizePath || !parsed->username.empty() || !parsed->password.empty() ||
      parsed->fragment || parsed->opaque_path)
    return failed(AuthErrorKind::UnsafeLoginUrl);
  bool recorded = false;
  {
    std::lock_guard lock(auth.pending_logins.mutex);
    auto it = auth.pending_logins.map.find(attempt_id);
    recorded = it != auth.pending_logins.map.end() && it->second->authorize_url == address;
  }
  if (!recorded) return failed(AuthErrorKind::UnsafeLoginUrl);
  if (!opener) return failed(AuthErrorKind::BrowserFailed);
  // A task that dies reads as a browser that did not open.
  auto opened = tasks::wait_on_blocking_pool([opener, address] { return opener(address); },
                                             [](const tasks::Died& d) -> Status { return fail(d.reason); });
  if (!opened) return failed(AuthErrorKind::BrowserFailed);
  return {};
}

AuthResult<LoginAccount> finish_microsoft_login(MicrosoftAuth& auth, const std::string& attempt_id) {
  // Taking the attempt makes it single-use: a second finish with the same id gets AttemptNotFound.
  auto entry = take_pending(auth, attempt_id);
  if (!entry) return auth_fail(AuthErrorKind::AttemptNotFound);
  auto outcome = entry->task.result.wait();
  // The outer layer is empty when the task died without setting its promise; the inner layer
  // carries the task's AuthError.
  if (!outcome) return auth_fail(AuthErrorKind::TaskAborted);
  if (!*outcome) return std::unexpected(outcome->error());
  CallbackSuccess& done = **outcome;
  MinecraftSignIn& sign_in = done.sign_in;

  const std::string key = sign_in.minecraft_uuid;
  {
    // Storing the refresh token and caching the session both happen under the account's refresh
    // lock; if storing fails, no session is cached.
    auto account_lock = account_refresh_lock(auth, key);
    std::lock_guard hold(account_lock->mutex);
    auto stored = store_microsoft_refresh_token(auth.credentials, auth.client_id, key, std::move(done.refresh_token));
    if (!stored) return std::unexpected(stored.error());
    cache_minecraft_session(auth, MinecraftSession{key, sign_in.username, std::move(sign_in.access_token)},
                            sign_in.expires_in);
  }
  return LoginAccount{sign_in.account_id, sign_in.username, sign_in.minecraft_uuid, sign_in.skin_url};
}

Result<RecordedAccount> record_microsoft_account(AppState& state, const LoginAccount& account) {
  AccountSummary record;
  record.id = account.account_id;
  record.username = account.username;
  record.minecraft_uuid = account.minecraft_uuid;
  record.skin_url = account.skin_url;
  record.status = AccountStatus::Ready;
  record.last_used_at = "Przed chwilą";
  // Records are matched by Minecraft UUID, not by id. A match is replaced whole, and the account
  // becomes active either way.
  auto saved = change_config(state, [&](LauncherConfig& config) -> Status {
    auto it = std::find_if(config.accounts.begin(), config.accounts.end(),
                           [&](const AccountSummary& a) { return a.minecraft_uuid == record.minecraft_uuid; });
    if (it != config.accounts.end()) *it = record;
    else config.accounts.push_back(record);
    config.active_account_id = record.id;
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  // Answer the record just written: an older record may hold the same id under another
  // spelling of the UUID, and it must not stand in for the new one.
  LauncherConfig snapshot = snapshot_config(state);
  for (const auto& a : snapshot.accounts)
    if (a.id == record.id && a.minecraft_uuid == record.minecraft_uuid)
      return RecordedAccount{snapshot, a};
  return fail("Nie udało się zapisać konta Microsoft");
}

Result<RecordedAccount> login_microsoft(AppState& state, const platform::Opener& opener) {
  // The shared pointer is copied, so the auth object stays alive for the whole call whatever
  // happens to state.auth.
  std::shared_ptr<MicrosoftAuth> auth = state.auth;
  if (!auth) return fail(std::string(kNotConfiguredText));
  auto start = start_microsoft_login(*auth);
  if (!start) return fail(auth_error_text(start.error()));
  if (auto opened = open_microsoft_login(*auth, start->attempt_id, start->authorize_url, opener); !opened)
    return fail(auth_error_text(opened.error()));
  auto account = finish_microsoft_login(*auth, start->attempt_id);
  if (!account) return fail(auth_error_text(account.error()));
  return record_microsoft_account(state, *account);
}

}  // namespace orvane::auth
