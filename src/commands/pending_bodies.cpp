#include "commands/pending_bodies.hpp"

#include <fmt/format.h>

namespace orvane {

std::string not_available_text(std::string_view command) {
  return fmt::format("Polecenie {} nie jest jeszcze dostępne w tej wersji ORVANE CLIENT", command);
}

namespace {
CommandResult pending(std::string_view command) { return fail(not_available_text(command)); }
}  // namespace

CommandResult launch_profile(AppState&, const std::string&, const std::string&) { return pending("launch_profile"); }
CommandResult repair_installation(AppState&, const std::string&, const std::string&, bool) {
  return pending("repair_installation");
}

}  // namespace orvane
