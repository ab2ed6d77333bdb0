#pragma once
// The accounts and sign-in commands: sign-in and the stored accounts in src/auth, the page's
// AccountDto built here.

#include <string>

#include "commands/dto.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"
#include "platform/opener.hpp"

namespace orvane {

using CommandResult = Result<Json>;

// Opens the browser through `opener` (a blocking-pool job) and waits for the redirect.
CommandResult login_microsoft(AppState& state, const platform::Opener& opener);
CommandResult refresh_microsoft_account(AppState& state, const std::string& account_id);
CommandResult remove_account(AppState& state, const std::string& account_id);
// The bootstrap's `accounts`: one AccountDto per stored account, in stored order.
Json collect_account_views(const LauncherConfig& snapshot);

}  // namespace orvane
