#pragma once
// Creating, deleting and selecting game profiles, and selecting the active account.

#include <string>
#include <string_view>

#include "commands/dto.hpp"
#include "commands/command_result.hpp"
#include "lib/app_state.hpp"

namespace orvane {

// The new profile is always Fabric 1.21.11 with Sodium; only id, name and version are read.
// Answers the new profile's ProfileDto.
CommandResult create_profile(AppState& state, const ProfileDto& profile);
// Moves the profile folder into the backups folder and removes the entry. Answers null.
CommandResult delete_profile(AppState& state, const std::string& profile_id);
CommandResult set_active_profile(AppState& state, const std::string& profile_id);
CommandResult set_active_account(AppState& state, const std::string& account_id);

// The stored form of a profile name: trimmed of white space, 1 to 64 characters, no control
// characters ("Nazwa profilu musi mieć od 1 do 64 znaków").
Result<std::string> normalize_profile_name(std::string_view raw);

// Where a deleted profile's folder goes: backups/usuniety-<id>-<UTC %Y%m%d-%H%M%S>.
std::filesystem::path deleted_profile_backup_path(const std::filesystem::path& backups_dir, std::string_view id,
                                                  std::string_view utc_stamp);

}  // namespace orvane
