/*
 * Declares the friends commands the page calls: the friend list and search, sending and answering
 * requests, removing and unblocking by Minecraft UUID, blocking by username, publishing presence,
 * deleting the social account and counting running launchers. Every command except the last takes
 * the app state and the account id it acts for. Each answers a Result<Json> that holds either the
 * JSON for the page or the failure.
 */
#pragma once
// The friends commands of the page: list, search, requests, removal and blocks, presence,
// deletion of the social profile and the count of running launchers.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/dto.hpp"
#include "core/result.hpp"
#include "lib/app_state.hpp"

namespace orvane {

using CommandResult = Result<Json>;

CommandResult get_friends(AppState& state, const std::string& account_id);
CommandResult search_friends(AppState& state, const std::string& account_id, const std::string& query);
CommandResult send_friend_request(AppState& state, const std::string& account_id, const std::string& username);
CommandResult respond_friend_request(AppState& state, const std::string& account_id, std::int64_t request_id,
                                     bool accept);
CommandResult remove_friend(AppState& state, const std::string& account_id, const std::string& minecraft_uuid);
CommandResult block_friend(AppState& state, const std::string& account_id, const std::string& username);
CommandResult unblock_friend(AppState& state, const std::string& account_id, const std::string& minecraft_uuid);
// The status message and server are optional, and share_server is passed separately from the
// server value.
CommandResult update_friend_presence(AppState& state, const std::string& account_id, const std::string& presence,
                                     const std::optional<std::string>& status_message,
                                     const std::optional<std::string>& server, bool share_server);
CommandResult delete_social_account(AppState& state, const std::string& account_id);
CommandResult get_active_launcher_count(AppState& state);

}  // namespace orvane
