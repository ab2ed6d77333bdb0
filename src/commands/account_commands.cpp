#include "commands/account_commands.hpp"

#include "auth/accounts.hpp"
#include "auth/login.hpp"

namespace orvane {

CommandResult login_microsoft(AppState& state, const platform::Opener& opener) {
  return auth::login_microsoft(state, opener);
}

CommandResult refresh_microsoft_account(AppState& state, const std::string& account_id) {
  return auth::refresh_microsoft_account(state, account_id);
}

CommandResult remove_account(AppState& state, const std::string& account_id) {
  return auth::remove_account(state, account_id);
}

Json collect_account_views(const LauncherConfig& snapshot) { return auth::account_views(snapshot); }

}  // namespace orvane
