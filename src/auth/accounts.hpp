#pragma once
// The two actions on a stored account: refresh its session now, or forget it (session and stored
// refresh token, then the record).

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"

namespace orvane::auth {

Status refresh_microsoft_account(AppState& state, const std::string& account_id);
// Forgets the account's cached session and stored refresh token; answers the account so the
// caller can forget what else hangs on it before the record goes.
Result<AccountSummary> forget_account_sign_in(AppState& state, const std::string& account_id);
// Removes the record; the first remaining account becomes active when this one was.
Status remove_account_record(AppState& state, const std::string& account_id);

}  // namespace orvane::auth
