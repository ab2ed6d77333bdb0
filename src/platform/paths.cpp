/*
 * Works out the per-user application data folder from XDG_DATA_HOME or HOME. app_data_dir_from
 * holds the rule, and app_data_dir only feeds it the environment.
 */
#include "platform/paths.hpp"

#include <cstdlib>

namespace orvane::platform {

Result<std::filesystem::path> app_data_dir_from(const char* xdg_data_home, const char* home,
                                                std::string_view identifier) {
  // XDG base directories ignore relative values.
  std::filesystem::path base;
  if (xdg_data_home && *xdg_data_home && std::filesystem::path(xdg_data_home).is_absolute()) {
    base = xdg_data_home;
  } else if (home && *home && std::filesystem::path(home).is_absolute()) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return fail("Nie można ustalić katalogu danych użytkownika");
  }
  // The identifier must be a single path component, so the result stays directly under the base.
  // The base is checked first, so its error wins when both fail.
  if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." || identifier == "..")
    return fail("Nieprawidłowy identyfikator aplikacji");
  return base / std::filesystem::path(identifier);
}

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  return app_data_dir_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), identifier);
}

}  // namespace orvane::platform
