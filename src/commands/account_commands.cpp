/*
 * Thin command bodies over src/auth. Each one forwards to the auth layer, passes any error on
 * unchanged, and answers either an AccountDto built from the config returned with the account, or
 * JSON null.
 */
#include "commands/account_commands.hpp"

#include "auth/accounts.hpp"
#include "auth/login.hpp"
#include "friends/sessions.hpp"

namespace orvane {

CommandResult login_microsoft(AppState& state, const platform::Opener& opener) {
  // The DTO is built from the config that came back with the new account, not from a fresh
  // snapshot.
  auto recorded = auth::login_microsoft(state, opener);
  if (!recorded) return std::unexpected(recorded.error());
  return write_account_dto(build_account_dto(recorded->config, recorded->account));
}

CommandResult refresh_microsoft_account(AppState& state, const std::string& account_id) {
  if (auto refreshed = auth::refresh_microsoft_account(state, account_id); !refreshed)
    return std::unexpected(refreshed.error());
  return Json(nullptr);
}

// Sign-in first: when the keyring cannot forget the token, nothing else is touched.
CommandResult remove_account(AppState& state, const std::string& account_id) {
  auto account = auth::forget_account_sign_in(state, account_id);
  if (!account) return std::unexpected(account.error());
  // The friends session is keyed by the account id.
  if (state.friends) friends::forget_friends_session(*state.friends, account->id);
  // The stored record goes last, after the keyring token and the friends session have both been
  // cleared.
  if (auto removed = auth::remove_account_record(state, account_id); !removed) return std::unexpected(removed.error());
  return Json(nullptr);
}

Json collect_account_views(const LauncherConfig& snapshot) {
  Json list = Json::array();
  // Each DTO is built against the same snapshot, so every entry sees one consistent config.
  for (const auto& a : snapshot.accounts) list.push_back(write_account_dto(build_account_dto(snapshot, a)));
  return list;
}

}  // namespace orvane
