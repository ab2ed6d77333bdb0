#pragma once
// The friends service's refresh token of each account, kept in the system keyring under the
// service "ORVANE CLIENT Friends", one entry per account. Keyring work is blocking: the async
// forms run it as one blocking-pool task and wait for it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/secret.hpp"
#include "core/tasks.hpp"
#include "platform/credentials.hpp"

namespace orvane::friends {

inline constexpr std::string_view kCredentialService = "ORVANE CLIENT Friends";
// The largest token an entry holds, in UTF-16 code units (as for the Microsoft tokens).
inline constexpr std::size_t kMaxTokenUnits = 1280;

using Store = std::shared_ptr<platform::CredentialStore>;

// "friends:" and the account id with ASCII capitals lowered (other characters unchanged).
std::string friends_credential_user(std::string_view account_id);

// Blocking. A missing entry is nullopt.
Result<std::optional<SecretText>> read_friends_refresh_token(const Store& store, const std::string& user);
Status write_friends_refresh_token(const Store& store, const std::string& user, const SecretText& token);
Status delete_friends_refresh_token_now(const Store& store, const std::string& user);

// On the blocking pool, waited for.
Result<std::optional<SecretText>> load_friends_refresh_token(const Store& store, std::string_view account_id);
Status save_friends_refresh_token(const Store& store, std::string_view account_id, const SecretText& token);
// Starts the deletion; the caller waits on the future and ignores what it says.
tasks::Future<Status> delete_friends_refresh_token(const Store& store, const std::string& user);

}  // namespace orvane::friends
