#include "commands/pending_bodies.hpp"

#include <fmt/format.h>

namespace orvane {

std::string not_available_text(std::string_view command) {
  return fmt::format("Polecenie {} nie jest jeszcze dostępne w tej wersji ORVANE CLIENT", command);
}

namespace {
CommandResult pending(std::string_view command) { return fail(not_available_text(command)); }
}  // namespace

CommandResult install_profile(AppState&, const std::string&) { return pending("install_profile"); }
CommandResult launch_profile(AppState&, const std::string&, const std::string&) { return pending("launch_profile"); }
CommandResult repair_installation(AppState&, const std::string&, const std::string&, bool) {
  return pending("repair_installation");
}
CommandResult test_java_path(const std::string&) { return pending("test_java_path"); }

CommandResult toggle_mod(AppState&, const std::string&, bool) { return pending("toggle_mod"); }
CommandResult import_user_mod(AppState&, const std::string&, const std::string&) { return pending("import_user_mod"); }
CommandResult remove_user_mod(AppState&, const std::string&) { return pending("remove_user_mod"); }
CommandResult activate_modrinth_shader(AppState&, const std::string&, const std::string&) {
  return pending("activate_modrinth_shader");
}
CommandResult disable_modrinth_shader(AppState&, const std::string&) { return pending("disable_modrinth_shader"); }
CommandResult search_modrinth_projects(AppState&, const std::string&, const std::string&, const std::string&,
                                       const std::string&, std::uint32_t) {
  return pending("search_modrinth_projects");
}
CommandResult install_modrinth_project(AppState&, const std::string&, const std::string&, const std::string&,
                                       const std::string&, const std::string&) {
  return pending("install_modrinth_project");
}
Result<std::vector<ProfileModEntry>> scan_profile_mods(AppState&, const GameProfile&) {
  return std::vector<ProfileModEntry>{};
}

CommandResult get_friends(AppState&, const std::string&) { return pending("get_friends"); }
CommandResult search_friends(AppState&, const std::string&, const std::string&) { return pending("search_friends"); }
CommandResult send_friend_request(AppState&, const std::string&, const std::string&) {
  return pending("send_friend_request");
}
CommandResult respond_friend_request(AppState&, const std::string&, std::int64_t, bool) {
  return pending("respond_friend_request");
}
CommandResult remove_friend(AppState&, const std::string&, const std::string&) { return pending("remove_friend"); }
CommandResult block_friend(AppState&, const std::string&, const std::string&) { return pending("block_friend"); }
CommandResult unblock_friend(AppState&, const std::string&, const std::string&) { return pending("unblock_friend"); }
CommandResult update_friend_presence(AppState&, const std::string&, const std::string&,
                                     const std::optional<std::string>&, const std::optional<std::string>&, bool) {
  return pending("update_friend_presence");
}
CommandResult delete_social_account(AppState&, const std::string&) { return pending("delete_social_account"); }
CommandResult get_active_launcher_count(AppState&) { return pending("get_active_launcher_count"); }

}  // namespace orvane
