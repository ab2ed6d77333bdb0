#include "commands/mod_commands.hpp"

#include "mods/mod_actions.hpp"

namespace orvane {

using Json = nlohmann::ordered_json;

CommandResult toggle_mod(AppState& state, const std::string& mod_id, bool enabled) {
  if (auto s = mods::toggle_mod(state, mod_id, enabled); !s) return std::unexpected(std::move(s.error()));
  return Json(nullptr);
}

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

Result<std::vector<mods::LocalModEntry>> scan_profile_mods(AppState& state, const GameProfile& profile) {
  return mods::scan_profile_mods(state.paths.instances_dir, profile);
}

}  // namespace orvane
