/*
 * Turns the mods layer's results into the page's JSON answers. Each command forwards its arguments
 * to the function of the same name in the mods namespace and returns that function's error
 * unchanged. On success it answers null, a small object, or a list built with the mods JSON
 * helpers.
 */
#include "commands/mod_commands.hpp"

#include "mods/mod_actions.hpp"
#include "mods/modrinth_content.hpp"
#include "mods/modrinth_install.hpp"
#include "mods/modrinth_search.hpp"
#include "mods/shaders.hpp"

namespace orvane {

using Json = nlohmann::ordered_json;

// Commands that only change files or config answer JSON null on success.
CommandResult toggle_mod(AppState& state, const std::string& mod_id, bool enabled) {
  if (auto s = mods::toggle_mod(state, mod_id, enabled); !s) return std::unexpected(std::move(s.error()));
  return Json(nullptr);
}

// Answers {"name": ...} holding the name that import_user_mod reports for the imported file.
CommandResult import_user_mod(AppState& state, const std::string& profile_id, const std::string& source_path) {
  auto name = mods::import_user_mod(state, profile_id, source_path);
  if (!name) return std::unexpected(std::move(name.error()));
  Json o = Json::object();
  o["name"] = *name;
  return o;
}

CommandResult remove_user_mod(AppState& state, const std::string& mod_id) {
  if (auto s = mods::remove_user_mod(state, mod_id); !s) return std::unexpected(std::move(s.error()));
  return Json(nullptr);
}

CommandResult activate_modrinth_shader(AppState& state, const std::string& profile_id, const std::string& file_name) {
  if (auto s = mods::activate_modrinth_shader(state, profile_id, file_name); !s) return std::unexpected(std::move(s.error()));
  return Json(nullptr);
}

CommandResult disable_modrinth_shader(AppState& state, const std::string& profile_id) {
  if (auto s = mods::disable_modrinth_shader(state, profile_id); !s) return std::unexpected(std::move(s.error()));
  return Json(nullptr);
}

CommandResult search_modrinth_projects(AppState& state, const std::string& profile_id, const std::string& project_type,
                                       const std::string& query, const std::string& sort, std::uint32_t offset) {
  auto items = mods::search_modrinth_projects(state, profile_id, project_type, query, sort, offset);
  if (!items) return std::unexpected(std::move(items.error()));
  Json list = Json::array();
  // Items keep the order the search returned them in; an empty result is an empty JSON array, not
  // an error.
  for (const auto& item : *items) list.push_back(mods::search_item_json(item));
  return list;
}

CommandResult install_modrinth_project(AppState& state, const std::string& profile_id, const std::string& project_id,
                                       const std::string& slug, const std::string& title,
                                       const std::string& project_type) {
  auto record = mods::install_modrinth_project(state, profile_id, project_id, slug, title, project_type);
  if (!record) return std::unexpected(std::move(record.error()));
  // The install answers the stored content record, converted for the page by content_record_json.
  return mods::content_record_json(*record);
}

// Only the instances folder is taken from the state, so the scan depends on that path and the
// profile alone.
Result<std::vector<mods::LocalModEntry>> scan_profile_mods(AppState& state, const GameProfile& profile) {
  return mods::scan_profile_mods(state.paths.instances_dir, profile);
}

}  // namespace orvane
