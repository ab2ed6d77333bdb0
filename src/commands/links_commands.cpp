/*
 * Decides whether a web address or one of the launcher's folders may be opened, then hands it to a
 * platform opener. Each command splits into a prepare_* step and run_open. The prepare_* step
 * checks the address, or finds and creates the folder, and builds an OpenRequest. run_open calls
 * the opener and maps its failure to the request's sentence. The open_* functions chain both steps
 * on the calling thread through open_now, but callers may run the two halves on different threads.
 */
#include "commands/links_commands.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/url.hpp"
#include "lib/config_store.hpp"
#include "lib/profile_paths.hpp"

namespace orvane {

namespace fs = std::filesystem;

// A host matches a domain exactly or as a subdomain joined by a dot. With domain "b.com",
// "a.b.com" passes, while "ab.com" fails because the character before the suffix is "a", not ".".
bool is_trusted_host(std::string_view host) {
  for (std::string_view domain : kTrustedDomains) {
    if (host == domain) return true;
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

Result<std::string> trusted_external_url(std::string_view raw) {
  auto parsed = url::parse(raw);
  if (!parsed) return fail("Nieprawidłowy adres", parsed.error());
  // Only https is accepted, and any user name or password in the address is refused.
  if (parsed->scheme != "https" || !parsed->username.empty() || !parsed->password.empty())
    return fail("Launcher otwiera wyłącznie bezpieczne adresy HTTPS");
  if (!parsed->host || parsed->host->empty()) return fail("Adres nie ma prawidłowej domeny");
  // IP addresses never match: their serialisations are not names below a trusted domain.
  if (parsed->host_kind != url::HostKind::Domain || !is_trusted_host(*parsed->host))
    return fail("Ten adres nie znajduje się na liście zaufanych stron");
  // Answers the parser's serialised form instead of raw, so the opener gets the address in the
  // same form that was checked.
  return parsed->href();
}

CommandResult run_open(const OpenRequest& request, const platform::Opener& opener) {
  auto opened = opener(request.target);
  if (!opened) {
    // keep_cause decides whether the opener's own error is attached to the sentence or dropped.
    if (request.keep_cause) return fail(request.failure, opened.error());
    return fail(request.failure);
  }
  return Json(nullptr);
}

Result<OpenRequest> prepare_open_external(const std::string& raw) {
  auto address = trusted_external_url(raw);
  if (!address) return std::unexpected(address.error());
  // The system's error is dropped: the page only learns that the browser did not open.
  return OpenRequest{std::move(*address), "Nie udało się otworzyć przeglądarki", false};
}

Result<OpenRequest> prepare_open_data_folder(AppState& state) {
  // Unlike the logs and profile folders, the data folder is not created before it is opened.
  return OpenRequest{state.paths.data_dir.string(), "Nie udało się otworzyć katalogu danych", true};
}

Result<OpenRequest> prepare_open_logs_folder(AppState& state) {
  std::error_code ec;
  // Created first so the opener has a folder to show; a creation error becomes the command's
  // failure.
  fs::create_directories(state.paths.logs_dir, ec);
  if (ec) return fail(ec.message());
  return OpenRequest{state.paths.logs_dir.string(), "Nie udało się otworzyć katalogu logów", true};
}

namespace {

// The profile must exist in the config before its folder is resolved. profile_game_dir can still
// refuse the id, and the subfolder is created if it is missing.
Result<OpenRequest> prepare_profile_subfolder(AppState& state, const std::string& profile_id, std::string_view sub) {
  auto profile = find_profile(state, profile_id);
  if (!profile) return std::unexpected(profile.error());
  auto game = profile_game_dir(state.paths.instances_dir, profile_id);
  if (!game) return std::unexpected(game.error());
  const fs::path folder = *game / std::string(sub);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  return OpenRequest{folder.string(), fmt::format("Nie można otworzyć {}", folder.string()), true};
}

CommandResult open_now(Result<OpenRequest> request, const platform::Opener& opener) {
  // A failed preparation is returned as it is, and the opener is never called.
  if (!request) return std::unexpected(std::move(request.error()));
  return run_open(*request, opener);
}

}  // namespace

Result<OpenRequest> prepare_open_mods_folder(AppState& state, const std::string& profile_id) {
  return prepare_profile_subfolder(state, profile_id, "mods");
}

Result<OpenRequest> prepare_open_shaderpacks_folder(AppState& state, const std::string& profile_id) {
  return prepare_profile_subfolder(state, profile_id, "shaderpacks");
}

CommandResult open_external(const std::string& raw, const platform::Opener& opener) {
  return open_now(prepare_open_external(raw), opener);
}

CommandResult open_data_folder(AppState& state, const platform::Opener& opener) {
  return open_now(prepare_open_data_folder(state), opener);
}

CommandResult open_logs_folder(AppState& state, const platform::Opener& opener) {
  return open_now(prepare_open_logs_folder(state), opener);
}

CommandResult open_mods_folder(AppState& state, const std::string& profile_id, const platform::Opener& opener) {
  return open_now(prepare_open_mods_folder(state, profile_id), opener);
}

CommandResult open_shaderpacks_folder(AppState& state, const std::string& profile_id, const platform::Opener& opener) {
  return open_now(prepare_open_shaderpacks_folder(state, profile_id), opener);
}

}  // namespace orvane
