#include "commands/pending_bodies.hpp"

#include <fmt/format.h>

namespace orvane {

std::string not_available_text(std::string_view command) {
  return fmt::format("Polecenie {} nie jest jeszcze dostępne w tej wersji ORVANE CLIENT", command);
}

namespace {
CommandResult pending(std::string_view command) { return fail(not_available_text(command)); }
}  // namespace

CommandResult login_microsoft(AppState&) { return pending("login_microsoft"); }
CommandResult refresh_microsoft_account(AppState&, const std::string&) { return pending("refresh_microsoft_account"); }
CommandResult remove_account(AppState&, const std::string&) { return pending("remove_account"); }
Json collect_account_views(const LauncherConfig&) { return Json::array(); }

CommandResult launch_profile(AppState&, const std::string&, const std::string&) { return pending("launch_profile"); }
CommandResult repair_installation(AppState&, const std::string&, const std::string&, bool) {
  return pending("repair_installation");
}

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

}  // namespace orvane
