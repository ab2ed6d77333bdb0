#pragma once
// The two service contexts that start-up builds: the Microsoft sign-in context (used by the
// accounts subsystem) and the friends-service context (used by friends, launch and accounts).
// Their map value types belong to the subsystems that fill them.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/http.hpp"
#include "core/result.hpp"
#include "platform/credentials.hpp"

namespace orvane {

struct PendingLogin;   // a browser sign-in waiting for its redirect (accounts)
struct CachedSession;  // a Minecraft session cached per account (accounts)
struct AccountLock;    // serialises one account's session refreshes (accounts)
struct FriendsToken;   // a friends-service access token per account (friends)

template <class V>
struct LockedMap {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<V>> map;

  // The entry under `key`, made on first use; it stays in the map.
  std::shared_ptr<V> slot(std::string_view key) {
    std::lock_guard lock(mutex);
    auto& entry = map[std::string(key)];
    if (!entry) entry = std::make_shared<V>();
    return entry;
  }
};

struct MicrosoftAuth {
  using Clock = std::chrono::steady_clock;

  std::string client_id;  // canonical lower-case hyphenated GUID
  std::chrono::seconds pending_login_ttl{300};
  http::HttpClient http;  // the sign-in client
  LockedMap<PendingLogin> pending_logins;
  LockedMap<CachedSession> sessions;
  LockedMap<AccountLock> account_locks;
  // Where the refresh tokens live; null reads as an unavailable store.
  std::shared_ptr<platform::CredentialStore> credentials;
  // The monotonic clock of session expiry; tests put their own.
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };

  MicrosoftAuth() = default;
  MicrosoftAuth(const MicrosoftAuth&) = delete;
  MicrosoftAuth& operator=(const MicrosoftAuth&) = delete;
  // The teardown: pending sign-ins first (each cancels its callback task), then the cached
  // sessions (their tokens are wiped) and the locks.
  ~MicrosoftAuth();

  Clock::time_point now() const { return clock(); }
};

struct FriendsClient {
  using Clock = std::chrono::steady_clock;

  std::string base_url;    // no trailing "/"
  std::string session_id;  // random UUID of this launcher run
  http::HttpClient http;   // the friends client
  LockedMap<FriendsToken> sessions;
  // Where the refresh tokens live (the system keyring); null when there is none.
  std::shared_ptr<platform::CredentialStore> credentials;
  // Monotonic time for token expiry; tests replace it.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // One per account: getting, renewing and forgetting that account's session never overlap.
  LockedMap<std::mutex> account_locks;
};

// The sign-in context for a build-time client id; null when the setting is blank.
Result<std::shared_ptr<MicrosoftAuth>> build_microsoft_auth(
    std::string_view client_id_setting, std::shared_ptr<platform::CredentialStore> credentials = nullptr);
// The friends base address with every trailing "/" removed; it must begin with "https://".
Result<std::string> friends_base_url(std::string_view configured);
Result<std::shared_ptr<FriendsClient>> build_friends_client(
    std::string_view configured_base_url, std::shared_ptr<platform::CredentialStore> credentials = nullptr);

}  // namespace orvane
