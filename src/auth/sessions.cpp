/*
 * Serves Minecraft sessions from the context's per-player cache and, on a miss, refreshes them
 * from the stored Microsoft refresh token through the token endpoint and the Xbox sign-in. The map
 * mutex is held only for lookups and swaps. Each player's AccountLock is held across a whole
 * refresh or removal.
 */
#include "auth/sessions.hpp"

#include <algorithm>

#include "auth/refresh_tokens.hpp"
#include "auth/token_requests.hpp"
#include "auth/xbox_chain.hpp"
#include "lib/service_contexts.hpp"

namespace orvane::auth {

std::chrono::seconds session_lifetime(std::uint64_t expires_in) {
  constexpr std::uint64_t kMargin = 60, kMax = 86400;
  // For example, 3600 s gives 3540 s, 30 s gives 0, and 100000 s is capped at 86400 s. A zero
  // lifetime sets expires_at to now, which the cache lookup already treats as expired.
  std::uint64_t s = expires_in > kMargin ? expires_in - kMargin : 0;
  return std::chrono::seconds(std::min(s, kMax));
}

std::optional<MinecraftSession> cached_minecraft_session(MicrosoftAuth& auth, const std::string& uuid) {
  const auto now = auth.now();
  std::lock_guard lock(auth.sessions.mutex);
  auto it = auth.sessions.map.find(uuid);
  if (it == auth.sessions.map.end() || !(now < it->second->expires_at)) return std::nullopt;
  return it->second->session;
}

std::shared_ptr<AccountLock> account_refresh_lock(MicrosoftAuth& auth, const std::string& uuid) {
  return auth.account_locks.slot(uuid);
}

void cache_minecraft_session(MicrosoftAuth& auth, MinecraftSession session, std::uint64_t expires_in) {
  auto entry = std::make_shared<CachedSession>();
  entry->expires_at = auth.now() + session_lifetime(expires_in);
  // The key is copied before the session is moved into the entry, because the moved-from uuid
  // cannot be used afterwards.
  const std::string key = session.uuid;
  entry->session = std::move(session);
  std::shared_ptr<CachedSession> replaced;
  {
    std::lock_guard lock(auth.sessions.mutex);
    auto& slot = auth.sessions.map[key];
    replaced = std::exchange(slot, std::move(entry));
  }
  // `replaced` goes here, outside the lock; its token is wiped with it.
}

void evict_minecraft_session(MicrosoftAuth& auth, const std::string& uuid) {
  // The entry is moved out here so that its release happens after the lock scope ends. It does not
  // happen while the map mutex is held.
  std::shared_ptr<CachedSession> removed;
  {
    std::lock_guard lock(auth.sessions.mutex);
    auto it = auth.sessions.map.find(uuid);
    if (it == auth.sessions.map.end()) return;
    removed = std::move(it->second);
    auth.sessions.map.erase(it);
  }
}

AuthResult<MinecraftSession> ensure_minecraft_session(MicrosoftAuth& auth, std::string_view minecraft_uuid) {
  auto uuid = normalize_minecraft_uuid(minecraft_uuid);
  if (!uuid) return std::unexpected(uuid.error());
  // This is the fast path, taken without the player's lock. A hit never touches the credential
  // store or the network.
  if (auto cached = cached_minecraft_session(auth, *uuid)) return std::move(*cached);

  auto account_lock = account_refresh_lock(auth, *uuid);
  std::lock_guard hold(account_lock->mutex);
  // Another task may have refreshed while this one waited.
  if (auto cached = cached_minecraft_session(auth, *uuid)) return std::move(*cached);

  auto stored = read_microsoft_refresh_token(auth.credentials, auth.client_id, *uuid);
  if (!stored) return std::unexpected(stored.error());
  auto tokens = refresh_microsoft_tokens(auth, *stored);
  stored->wipe();
  if (!tokens) return std::unexpected(tokens.error());
  auto sign_in = sign_in_with_xbox(auth.http, tokens->access_token);
  tokens->access_token.wipe();
  if (!sign_in) return std::unexpected(sign_in.error());
  // The refresh must sign in as the same player the token is filed under. Otherwise nothing is
  // stored or cached.
  if (sign_in->minecraft_uuid != *uuid) return auth_fail(AuthErrorKind::AccountMismatch);
  // The endpoint may send a new refresh token. When it sends none, the stored one stays as it was.
  if (tokens->refresh_token) {
    auto st = store_microsoft_refresh_token(auth.credentials, auth.client_id, *uuid, std::move(*tokens->refresh_token));
    if (!st) return std::unexpected(st.error());
  }
  MinecraftSession session{*uuid, std::move(sign_in->username), std::move(sign_in->access_token)};
  cache_minecraft_session(auth, session, sign_in->expires_in);
  return session;
}

AuthStatus forget_microsoft_account(MicrosoftAuth& auth, std::string_view minecraft_uuid) {
  auto uuid = normalize_minecraft_uuid(minecraft_uuid);
  if (!uuid) return std::unexpected(uuid.error());
  auto account_lock = account_refresh_lock(auth, *uuid);
  std::lock_guard hold(account_lock->mutex);
  // Both steps run under the player's lock, so a concurrent ensure_minecraft_session cannot
  // re-cache or re-store the account between them.
  evict_minecraft_session(auth, *uuid);
  return delete_microsoft_refresh_token(auth.credentials, auth.client_id, *uuid);
}

}  // namespace orvane::auth
