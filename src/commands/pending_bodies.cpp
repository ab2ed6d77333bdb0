/*
 * Builds the not-yet-available sentence for a command, inserting the command's name.
 */
#include "commands/pending_bodies.hpp"

#include <fmt/format.h>

namespace orvane {

std::string not_available_text(std::string_view command) {
  return fmt::format("Polecenie {} nie jest jeszcze dostępne w tej wersji ORVANE CLIENT", command);
}


}  // namespace orvane
