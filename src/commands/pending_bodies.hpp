#pragma once
// Command bodies and look-ups owned by the installation, mods and friends code.
// Until that code lands, every command here answers that it is not available yet, and the
// bootstrap's account and mod look-ups give empty lists. Each later issue replaces the
// definitions in pending_bodies.cpp with the real ones, keeping these signatures.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/dto.hpp"
#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"

namespace orvane {

using CommandResult = Result<Json>;

// The sentence of a command whose body is not in this build yet.
std::string not_available_text(std::string_view command);

// ---- accounts and sign-in: commands/account_commands.hpp ----

// ---- installation and launch ----
CommandResult install_profile(AppState& state, const std::string& profile_id);
CommandResult launch_profile(AppState& state, const std::string& profile_id, const std::string& account_id);
CommandResult repair_installation(AppState& state, const std::string& mode, const std::string& profile_id, bool backup);
CommandResult test_java_path(const std::string& java_path);

// ---- mods and content ----
CommandResult toggle_mod(AppState& state, const std::string& mod_id, bool enabled);
CommandResult import_user_mod(AppState& state, const std::string& profile_id, const std::string& source_path);
CommandResult remove_user_mod(AppState& state, const std::string& mod_id);
CommandResult activate_modrinth_shader(AppState& state, const std::string& profile_id, const std::string& file_name);
CommandResult disable_modrinth_shader(AppState& state, const std::string& profile_id);
CommandResult search_modrinth_projects(AppState& state, const std::string& profile_id, const std::string& project_type,
                                       const std::string& query, const std::string& sort, std::uint32_t offset);
CommandResult install_modrinth_project(AppState& state, const std::string& profile_id, const std::string& project_id,
                                       const std::string& slug, const std::string& title,
                                       const std::string& project_type);
// The mod files of one stored profile (possibly none).
Result<std::vector<ProfileModEntry>> scan_profile_mods(AppState& state, const GameProfile& profile);

// ---- friends and presence ----
CommandResult get_friends(AppState& state, const std::string& account_id);
CommandResult search_friends(AppState& state, const std::string& account_id, const std::string& query);
CommandResult send_friend_request(AppState& state, const std::string& account_id, const std::string& username);
CommandResult respond_friend_request(AppState& state, const std::string& account_id, std::int64_t request_id,
                                     bool accept);
CommandResult remove_friend(AppState& state, const std::string& account_id, const std::string& minecraft_uuid);
CommandResult block_friend(AppState& state, const std::string& account_id, const std::string& username);
CommandResult unblock_friend(AppState& state, const std::string& account_id, const std::string& minecraft_uuid);
CommandResult update_friend_presence(AppState& state, const std::string& account_id, const std::string& presence,
                                     const std::optional<std::string>& status_message,
                                     const std::optional<std::string>& server, bool share_server);
CommandResult delete_social_account(AppState& state, const std::string& account_id);
CommandResult get_active_launcher_count(AppState& state);

}  // namespace orvane
