#pragma once
// The account view of the front end and the two commands on a stored account: refresh its
// session now, or forget it (session, stored refresh token, friends session, record).

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dto.hpp"
#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"

namespace orvane::auth {

struct AccountDto {
  std::string id;
  std::string username;
  std::optional<std::string> skin_url;
  std::string email;
  std::string status;  // "ready" or "reauth"
  bool active = false;
  std::string license;
  std::string last_used;
  std::array<std::string, 3> avatar;
};

// The three avatar colours of a stored minecraftUuid text (hashed as stored).
std::array<std::string, 3> avatar_colours(std::string_view minecraft_uuid);
AccountDto build_account_dto(const LauncherConfig& config, const AccountSummary& account);
Json write_account_dto(const AccountDto& dto);
// One AccountDto per stored account, in stored order.
Json account_views(const LauncherConfig& config);

Result<Json> refresh_microsoft_account(AppState& state, const std::string& account_id);
Result<Json> remove_account(AppState& state, const std::string& account_id);

}  // namespace orvane::auth
