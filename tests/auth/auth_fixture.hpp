/*
 * Builds a MicrosoftAuth for tests with a fixed client id, an in-memory credential store, the
 * sign-in fake as its HTTP transport and a clock moved by hand. stored and put_refresh_token read
 * and write the refresh token under the same service and user names the auth code uses, so tests
 * can seed or inspect it directly.
 */
#pragma once
// A sign-in context wired to the scripted sign-in fake, an in-memory credential store and a
// clock the test moves by hand.

#include <atomic>
#include <chrono>
#include <memory>

#include "auth/refresh_tokens.hpp"
#include "fakes/memory_credentials.hpp"
#include "fakes/signin_fake.hpp"
#include "lib/service_contexts.hpp"

namespace orvane::testing {

// Client id every test context is built with; it is also part of each stored credential's user
// name.
inline constexpr const char* kClientId = "0b1c2d3e-4f50-4a61-8b72-9c8d7e6f5a4b";
// Player UUID as 32 lower-case hex digits without hyphens, the default account and credential key.
inline constexpr const char* kPlayer = "5b0d7e129a4c4e8bb1f32c6d8e0a4f97";

// Time moves only when advance is called, starting at 1000 seconds from the clock's epoch. The
// counter is atomic so other threads can read it while the test advances it.
struct ManualClock {
  std::atomic<std::int64_t> seconds{1000};
  MicrosoftAuth::Clock::time_point now() const {
    return MicrosoftAuth::Clock::time_point(std::chrono::seconds(seconds.load()));
  }
  void advance(std::int64_t s) { seconds += s; }
};

struct SignInContext {
  fakes::SignInFake fake;
  std::shared_ptr<fakes::MemoryCredentialStore> store = std::make_shared<fakes::MemoryCredentialStore>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<MicrosoftAuth> auth;

  // The auth's transport is swapped for the fake. Its clock lambda holds its own copy of the
  // shared_ptr, so the ManualClock lives as long as the auth does.
  SignInContext() {
    auth = *build_microsoft_auth(kClientId, store);
    auth->http.transport = fake.transport();
    auth->clock = [c = clock] { return c->now(); };
  }

  // User name under which a UUID's refresh token is stored for this client id.
  std::string user(const std::string& uuid = kPlayer) const { return auth::microsoft_credential_user(kClientId, uuid); }
  std::optional<std::string> stored(const std::string& uuid = kPlayer) const {
    return store->peek(auth::microsoft_credential_service(), user(uuid));
  }
  void put_refresh_token(const std::string& token, const std::string& uuid = kPlayer) {
    (void)store->store(auth::microsoft_credential_service(), user(uuid), SecretText(token));
  }
};

}  // namespace orvane::testing
