#pragma once
// Microsoft refresh tokens in the system credential store: one entry per player and client id.
// Every store call runs as one blocking-pool job; a job that dies reads as an unavailable store.

#include <memory>
#include <string>
#include <string_view>

#include "auth/errors.hpp"
#include "core/secret.hpp"
#include "platform/credentials.hpp"

namespace orvane::auth {

// The first two labels of the application identifier (the maker's reversed domain), then
// ".orvane-client.microsoft-refresh".
std::string microsoft_credential_service();
// "<client id>:<normalized uuid>".
std::string microsoft_credential_user(std::string_view client_id, std::string_view uuid);

// The longest token the store takes, in UTF-16 code units (2560 bytes on the original store).
inline constexpr std::size_t kMaxRefreshTokenUnits = 1280;

// UTF-16 code units of a UTF-8 text; nullopt when it is not valid UTF-8.
std::optional<std::size_t> utf16_units(std::string_view utf8);

using CredentialStorePtr = std::shared_ptr<platform::CredentialStore>;

// The blocking body of the store: checks the size, writes, wipes its token copy either way.
AuthStatus write_microsoft_refresh_token(platform::CredentialStore& store, const std::string& user, SecretText token);

AuthStatus store_microsoft_refresh_token(const CredentialStorePtr& store, std::string_view client_id,
                                         std::string_view uuid, SecretText token);
// NoStoredSession when there is no entry; CredentialStoreUnavailable for any other failure.
AuthResult<SecretText> read_microsoft_refresh_token(const CredentialStorePtr& store, std::string_view client_id,
                                                    std::string_view uuid);
// A missing entry counts as deleted.
AuthStatus delete_microsoft_refresh_token(const CredentialStorePtr& store, std::string_view client_id,
                                          std::string_view uuid);

}  // namespace orvane::auth
