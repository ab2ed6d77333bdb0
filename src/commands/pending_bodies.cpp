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

CommandResult repair_installation(AppState&, const std::string&, const std::string&, bool) {
  return pending("repair_installation");
}

}  // namespace orvane
