#pragma once
// Minecraft sessions cached per player in the sign-in context, and their refresh from the stored
// Microsoft refresh token. One refresh per player at a time: the player's lock serialises the
// refresh, the sign-in's store-and-cache and the removal. Call these from a pool thread (they
// block on the network, the credential store and the player's lock).

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/errors.hpp"
#include "core/secret.hpp"

namespace orvane {

struct MicrosoftAuth;

namespace auth {

struct MinecraftSession {
  std::string uuid;      // normalized
  std::string username;  // as the profile gave it
  SecretText access_token;
};

}  // namespace auth

// A cache entry; valid while the context's clock is strictly before expires_at.
struct CachedSession {
  auth::MinecraftSession session;
  std::chrono::steady_clock::time_point expires_at;
};

// One player's refresh lock. Waiting for it keeps the waiting task's thread.
struct AccountLock {
  std::mutex mutex;
};

namespace auth {

// The cache lifetime of a token that lives `expires_in` seconds: 60 s less, within 0..86400 s.
std::chrono::seconds session_lifetime(std::uint64_t expires_in);

std::optional<MinecraftSession> cached_minecraft_session(MicrosoftAuth& auth, const std::string& uuid);
std::shared_ptr<AccountLock> account_refresh_lock(MicrosoftAuth& auth, const std::string& uuid);
void cache_minecraft_session(MicrosoftAuth& auth, MinecraftSession session, std::uint64_t expires_in);
void evict_minecraft_session(MicrosoftAuth& auth, const std::string& uuid);

// A valid session of the stored account (`minecraft_uuid` as stored), from the cache or refreshed.
AuthResult<MinecraftSession> ensure_minecraft_session(MicrosoftAuth& auth, std::string_view minecraft_uuid);
// Evicts the player's session and deletes the stored refresh token (a missing one is fine).
AuthStatus forget_microsoft_account(MicrosoftAuth& auth, std::string_view minecraft_uuid);

}  // namespace auth
}  // namespace orvane
