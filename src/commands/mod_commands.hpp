#pragma once
// The mods commands of the page: toggling, importing and removing a profile's mods, Modrinth
// search and install, shader packs; and the bootstrap's mod scan.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"
#include "mods/local_mods.hpp"

namespace orvane {

using CommandResult = Result<nlohmann::ordered_json>;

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
Result<std::vector<mods::LocalModEntry>> scan_profile_mods(AppState& state, const GameProfile& profile);

}  // namespace orvane
