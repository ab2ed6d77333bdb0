/*
 * Stores, reads and deletes Microsoft refresh tokens in the platform credential store, with one
 * entry per client id and player under a single service name. Each public call first rejects a
 * null store. It then runs one store operation as a blocking-pool job and waits for it, turning
 * store errors into AuthErrorKind values.
 */
#include "auth/refresh_tokens.hpp"

#include "core/tasks.hpp"
#include "core/text.hpp"
#include "orvane/build_config.hpp"

namespace orvane::auth {

namespace {

using platform::CredentialError;

AuthError unavailable() { return AuthError::of(AuthErrorKind::CredentialStoreUnavailable); }

// Runs `job` on the blocking pool and waits; a job that dies is an unavailable store.
template <class T, class F>
AuthResult<T> on_blocking_pool(F job) {
  // The second callable answers for a job that dies, so the caller always gets an AuthResult
  // instead of the failure.
  return tasks::wait_on_blocking_pool(std::move(job),
                                      [](const tasks::Died&) -> AuthResult<T> { return auth_fail(unavailable()); });
}

}  // namespace

std::string microsoft_credential_service() {
  std::string_view id = build::kAppIdentifier;
  std::size_t first = id.find('.');
  // The identifier is cut at its second dot: for "x.y.z" the prefix is "x.y". With one dot or
  // none, find yields npos, and substr keeps the whole identifier.
  std::size_t second = first == std::string_view::npos ? first : id.find('.', first + 1);
  std::string prefix(id.substr(0, second));
  return prefix + ".orvane-client.microsoft-refresh";
}

std::string microsoft_credential_user(std::string_view client_id, std::string_view uuid) {
  std::string user(client_id);
  user += ':';
  user += uuid;
  return user;
}

std::optional<std::size_t> utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    // A zero length marks invalid UTF-8 at i. For example, "é" is two bytes and one unit, and a
    // four-byte emoji is two units.
    std::size_t n = text::utf8_sequence_length(utf8, i);
    if (n == 0) return std::nullopt;
    units += n == 4 ? 2 : 1;  // a scalar above U+FFFF is a surrogate pair
    i += n;
  }
  return units;
}

AuthStatus write_microsoft_refresh_token(platform::CredentialStore& store, const std::string& user, SecretText token) {
  AuthStatus result;
  auto units = utf16_units(token.view());
  // Invalid UTF-8 and oversized tokens are reported the same way as a failed write, and nothing
  // reaches the store.
  if (!units || *units > kMaxRefreshTokenUnits) {
    result = auth_fail(unavailable());
  } else if (auto st = store.store(microsoft_credential_service(), user, token); !st) {
    result = auth_fail(unavailable());
  }
  token.wipe();
  return result;
}

AuthStatus store_microsoft_refresh_token(const CredentialStorePtr& store, std::string_view client_id,
                                         std::string_view uuid, SecretText token) {
  if (!store) return auth_fail(unavailable());
  // The token goes into a shared box, so the closure carries a pointer instead of the secret text.
  // The job moves it out once.
  auto token_box = std::make_shared<SecretText>(std::move(token));
  return on_blocking_pool<void>(
      [store, user = microsoft_credential_user(client_id, uuid), token_box]() -> AuthStatus {
        return write_microsoft_refresh_token(*store, user, std::move(*token_box));
      });
}

AuthResult<SecretText> read_microsoft_refresh_token(const CredentialStorePtr& store, std::string_view client_id,
                                                    std::string_view uuid) {
  if (!store) return auth_fail(unavailable());
  return on_blocking_pool<SecretText>(
      [store, user = microsoft_credential_user(client_id, uuid)]() -> AuthResult<SecretText> {
        auto read = store->read(microsoft_credential_service(), user);
        if (!read) {
          // Only a missing entry is told apart from other failures. This lets callers distinguish
          // "never signed in" from a broken store.
          if (read.error().kind == CredentialError::Kind::NotFound)
            return auth_fail(AuthErrorKind::NoStoredSession);
          return auth_fail(unavailable());
        }
        // The secret is stored as UTF-8 text; anything else is not ours to hand on.
        if (!text::is_valid_utf8(read->view())) return auth_fail(unavailable());
        return std::move(*read);
      });
}

AuthStatus delete_microsoft_refresh_token(const CredentialStorePtr& store, std::string_view client_id,
                                          std::string_view uuid) {
  if (!store) return auth_fail(unavailable());
  return on_blocking_pool<void>([store, user = microsoft_credential_user(client_id, uuid)]() -> AuthStatus {
    auto removed = store->remove(microsoft_credential_service(), user);
    if (!removed && removed.error().kind != CredentialError::Kind::NotFound) return auth_fail(unavailable());
    return {};
  });
}

}  // namespace orvane::auth
