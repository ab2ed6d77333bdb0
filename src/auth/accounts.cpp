/*
 * Changes stored accounts in the launcher config and their sign-in state in the shared
 * MicrosoftAuth. Refreshing replaces the account's cached Minecraft session and writes the new
 * username and ready status into its record. Forgetting sign-in drops the session and stored
 * refresh token but keeps the record. remove_account_record deletes the record as a separate step.
 */
#include "auth/accounts.hpp"

#include <algorithm>

#include "auth/errors.hpp"
#include "auth/sessions.hpp"
#include "auth/xbox_chain.hpp"
#include "lib/config_store.hpp"
#include "lib/service_contexts.hpp"

namespace orvane::auth {

Status refresh_microsoft_account(AppState& state, const std::string& account_id) {
  auto account = find_account(state, account_id);
  if (!account) return std::unexpected(account.error());
  std::shared_ptr<MicrosoftAuth> auth = state.auth;
  if (!auth) return fail(std::string(kNotConfiguredText));
  auto uuid = normalize_minecraft_uuid(account->minecraft_uuid);
  if (!uuid) return fail(auth_error_text(uuid.error()));
  // The normalized UUID is only the eviction key; ensure_minecraft_session gets the UUID as stored
  // in the record.
  evict_minecraft_session(*auth, *uuid);
  auto session = ensure_minecraft_session(*auth, account->minecraft_uuid);
  if (!session) return fail(auth_error_text(session.error()));
  auto saved = change_config(state, [&](LauncherConfig& config) -> Status {
    auto it = std::find_if(config.accounts.begin(), config.accounts.end(),
                           [&](const AccountSummary& a) { return a.id == account_id; });
    // The record can be gone by the time the config is changed, even though find_account found it
    // above.
    if (it == config.accounts.end()) return fail("Nie znaleziono wybranego konta");
    it->username = session->username;
    it->status = AccountStatus::Ready;
    it->last_used_at = "Przed chwilą";
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

Result<AccountSummary> forget_account_sign_in(AppState& state, const std::string& account_id) {
  auto account = find_account(state, account_id);
  if (!account) return std::unexpected(account.error());
  std::shared_ptr<MicrosoftAuth> auth = state.auth;
  if (!auth) return fail(std::string(kNotConfiguredText));
  if (auto forgot = forget_microsoft_account(*auth, account->minecraft_uuid); !forgot)
    return fail(auth_error_text(forgot.error()));
  return account;
}

Status remove_account_record(AppState& state, const std::string& account_id) {
  auto saved = change_config(state, [&](LauncherConfig& config) -> Status {
    std::erase_if(config.accounts, [&](const AccountSummary& a) { return a.id == account_id; });
    // Removing an id that no record holds still succeeds; the active id only moves when it named
    // the removed record.
    if (config.active_account_id && *config.active_account_id == account_id) {
      if (config.accounts.empty()) config.active_account_id.reset();
      else config.active_account_id = config.accounts.front().id;
    }
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

}  // namespace orvane::auth
