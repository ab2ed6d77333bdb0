#include "auth/accounts.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "auth/errors.hpp"
#include "auth/sessions.hpp"
#include "auth/xbox_chain.hpp"
#include "friends/sessions.hpp"
#include "lib/config_store.hpp"
#include "lib/service_contexts.hpp"

namespace orvane::auth {

std::array<std::string, 3> avatar_colours(std::string_view minecraft_uuid) {
  std::uint32_t h = 0;
  for (unsigned char b : minecraft_uuid) h = h * 31u + b;
  const auto colour = [](std::uint32_t v) { return fmt::format("#{:06x}", v); };
  return {colour((h & 0x301020u) | 0x8a6a50u), colour(((h >> 4) & 0x200000u) | 0x1b2230u),
          colour(((h >> 8) & 0x08001fu) | 0x36bfe0u)};
}

AccountDto build_account_dto(const LauncherConfig& config, const AccountSummary& account) {
  AccountDto dto;
  dto.id = account.id;
  dto.username = account.username;
  if (account.skin_url) {
    const std::string& url = *account.skin_url;
    dto.skin_url = url.starts_with("http://") ? "https://" + url.substr(7) : url;
  }
  dto.email = "Konto Microsoft";
  const bool ready = account.status == AccountStatus::Ready;
  dto.status = ready ? "ready" : "reauth";
  dto.active = config.active_account_id && *config.active_account_id == account.id;
  dto.license = ready ? "Minecraft: Java Edition" : "Sesja wymaga odświeżenia";
  dto.last_used = account.last_used_at.value_or("Nigdy");
  dto.avatar = avatar_colours(account.minecraft_uuid);
  return dto;
}

Json write_account_dto(const AccountDto& dto) {
  Json j = Json::object();
  j["id"] = dto.id;
  j["username"] = dto.username;
  j["skinUrl"] = dto.skin_url ? Json(*dto.skin_url) : Json(nullptr);
  j["email"] = dto.email;
  j["status"] = dto.status;
  j["active"] = dto.active;
  j["license"] = dto.license;
  j["lastUsed"] = dto.last_used;
  j["avatar"] = Json::array({dto.avatar[0], dto.avatar[1], dto.avatar[2]});
  return j;
}

Json account_views(const LauncherConfig& config) {
  Json list = Json::array();
  for (const auto& a : config.accounts) list.push_back(write_account_dto(build_account_dto(config, a)));
  return list;
}

Result<Json> refresh_microsoft_account(AppState& state, const std::string& account_id) {
  auto account = find_account(state, account_id);
  if (!account) return std::unexpected(account.error());
  std::shared_ptr<MicrosoftAuth> auth = state.auth;
  if (!auth) return fail(std::string(kNotConfiguredText));
  auto uuid = normalize_minecraft_uuid(account->minecraft_uuid);
  if (!uuid) return fail(auth_error_text(uuid.error()));
  evict_minecraft_session(*auth, *uuid);
  auto session = ensure_minecraft_session(*auth, account->minecraft_uuid);
  if (!session) return fail(auth_error_text(session.error()));
  auto saved = change_config(state, [&](LauncherConfig& config) -> Status {
    auto it = std::find_if(config.accounts.begin(), config.accounts.end(),
                           [&](const AccountSummary& a) { return a.id == account_id; });
    if (it == config.accounts.end()) return fail("Nie znaleziono wybranego konta");
    it->username = session->username;
    it->status = AccountStatus::Ready;
    it->last_used_at = "Przed chwilą";
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  return Json(nullptr);
}

Result<Json> remove_account(AppState& state, const std::string& account_id) {
  auto account = find_account(state, account_id);
  if (!account) return std::unexpected(account.error());
  std::shared_ptr<MicrosoftAuth> auth = state.auth;
  if (!auth) return fail(std::string(kNotConfiguredText));
  if (auto forgot = forget_microsoft_account(*auth, account->minecraft_uuid); !forgot)
    return fail(auth_error_text(forgot.error()));
  // The friends session is keyed by the account id.
  if (state.friends) friends::forget_friends_session(*state.friends, account->id);
  auto saved = change_config(state, [&](LauncherConfig& config) -> Status {
    std::erase_if(config.accounts, [&](const AccountSummary& a) { return a.id == account_id; });
    if (config.active_account_id && *config.active_account_id == account_id) {
      if (config.accounts.empty()) config.active_account_id.reset();
      else config.active_account_id = config.accounts.front().id;
    }
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  return Json(nullptr);
}

}  // namespace orvane::auth
