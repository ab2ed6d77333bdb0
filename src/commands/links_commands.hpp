#pragma once
// Opening trusted web addresses in the browser and the launcher's folders in the file manager.

#include <array>
#include <string>
#include <string_view>

#include "commands/command_result.hpp"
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

// What a link or folder command hands to the desktop once its checks passed: the target and
// the sentence a failed opener gives. The checks run where the command runs (the main
// thread); the opener, which may wait for xdg-open, runs on a worker.
struct OpenRequest {
  std::string target;
  std::string failure;      // the sentence when the opener fails
  bool keep_cause = false;  // whether the opener's own error stays behind that sentence
};

Result<OpenRequest> prepare_open_external(const std::string& url);
Result<OpenRequest> prepare_open_data_folder(AppState& state);
Result<OpenRequest> prepare_open_logs_folder(AppState& state);
Result<OpenRequest> prepare_open_mods_folder(AppState& state, const std::string& profile_id);
Result<OpenRequest> prepare_open_shaderpacks_folder(AppState& state, const std::string& profile_id);
// Hands the target to the opener: null, or the request's failure sentence.
CommandResult run_open(const OpenRequest& request, const platform::Opener& opener);

// Checks and opening in one call, on the calling thread.
CommandResult open_external(const std::string& url, const platform::Opener& opener);
CommandResult open_data_folder(AppState& state, const platform::Opener& opener);
CommandResult open_logs_folder(AppState& state, const platform::Opener& opener);
CommandResult open_mods_folder(AppState& state, const std::string& profile_id, const platform::Opener& opener);
CommandResult open_shaderpacks_folder(AppState& state, const std::string& profile_id, const platform::Opener& opener);

}  // namespace orvane
