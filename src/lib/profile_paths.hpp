#pragma once
// Shared helpers: the profile id rule and the paths built from it, the launcher's own
// download client, and dotted version comparison.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/http.hpp"
#include "core/result.hpp"

namespace orvane {

// 1-80 characters of A-Z a-z 0-9 - _; else "Nieprawidłowy identyfikator profilu".
Status validate_profile_id(std::string_view id);
// base/id and base/id/game, after the id rule; nothing is created.
Result<std::filesystem::path> profile_dir(const std::filesystem::path& base, std::string_view id);
Result<std::filesystem::path> profile_game_dir(const std::filesystem::path& base, std::string_view id);

// A blocking client for the launcher's own downloads ("ORVANE-Client/0.1.7", 20 s connect,
// 300 s whole request, redirects handed back, any scheme); one per task, never shared.
// Failure: "Nie można utworzyć klienta HTTP".
Result<http::Session> build_download_client();

// "1.21.11" → {1, 21, 11}; a part that is not [+]digits fitting 32 bits counts as 0.
std::vector<std::uint32_t> parse_version_parts(std::string_view version);
// Missing trailing parts count as 0: 1.21 == 1.21.0.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

}  // namespace orvane
