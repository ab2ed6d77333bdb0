#pragma once
// The per-user application data folder: $XDG_DATA_HOME (when absolute) else ~/.local/share,
// joined with the application identifier.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace orvane::platform {

// Reads the environment (XDG_DATA_HOME, HOME).
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// The same rule over given values, for tests; null means unset.
Result<std::filesystem::path> app_data_dir_from(const char* xdg_data_home, const char* home, std::string_view identifier);

}  // namespace orvane::platform
