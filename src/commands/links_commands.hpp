#pragma once
// Opening trusted web addresses in the browser and the launcher's folders in the file manager.

#include <array>
#include <string>
#include <string_view>

#include "commands/pending_bodies.hpp"
#include "orvane/build_config.hpp"
#include "lib/app_state.hpp"
#include "platform/opener.hpp"

namespace orvane {

// Tried in this order: the game's website, its help centre, the Xbox support site and the
// community's own website (not the host that serves downloads and the friends service).
inline constexpr std::array<std::string_view, 4> kTrustedDomains{
    build::kGameSiteDomain,
    build::kGameHelpDomain,
    build::kXboxSupportDomain,
    build::kCommunitySiteDomain,
};

// Checks an address against the trusted list the way a browser reads it; answers the
// browser-normalised address to open, or the refusal sentence.
Result<std::string> trusted_external_url(std::string_view raw);
// Whether a serialised host equals a trusted domain or lies below one.
bool is_trusted_host(std::string_view host);

CommandResult open_external(const std::string& url, const platform::Opener& opener);
CommandResult open_data_folder(AppState& state, const platform::Opener& opener);
CommandResult open_logs_folder(AppState& state, const platform::Opener& opener);
CommandResult open_mods_folder(AppState& state, const std::string& profile_id, const platform::Opener& opener);
CommandResult open_shaderpacks_folder(AppState& state, const std::string& profile_id, const platform::Opener& opener);

}  // namespace orvane
