#include "commands/links_commands.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/url.hpp"
#include "lib/config_store.hpp"
#include "lib/profile_paths.hpp"

namespace orvane {

namespace fs = std::filesystem;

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
  if (parsed->scheme != "https" || !parsed->username.empty() || !parsed->password.empty())
    return fail("Launcher otwiera wyłącznie bezpieczne adresy HTTPS");
  if (!parsed->host || parsed->host->empty()) return fail("Adres nie ma prawidłowej domeny");
  // IP addresses never match: their serialisations are not names below a trusted domain.
  if (parsed->host_kind != url::HostKind::Domain || !is_trusted_host(*parsed->host))
    return fail("Ten adres nie znajduje się na liście zaufanych stron");
  return parsed->href();
}

CommandResult open_external(const std::string& raw, const platform::Opener& opener) {
  auto address = trusted_external_url(raw);
  if (!address) return std::unexpected(address.error());
  if (auto opened = opener(*address); !opened) return fail("Nie udało się otworzyć przeglądarki");
  return Json(nullptr);
}

CommandResult open_data_folder(AppState& state, const platform::Opener& opener) {
  if (auto opened = opener(state.paths.data_dir.string()); !opened)
    return fail("Nie udało się otworzyć katalogu danych", opened.error());
  return Json(nullptr);
}

CommandResult open_logs_folder(AppState& state, const platform::Opener& opener) {
  std::error_code ec;
  fs::create_directories(state.paths.logs_dir, ec);
  if (ec) return fail(ec.message());
  if (auto opened = opener(state.paths.logs_dir.string()); !opened)
    return fail("Nie udało się otworzyć katalogu logów", opened.error());
  return Json(nullptr);
}

namespace {

CommandResult open_profile_subfolder(AppState& state, const std::string& profile_id, std::string_view sub,
                                     const platform::Opener& opener) {
  auto profile = find_profile(state, profile_id);
  if (!profile) return std::unexpected(profile.error());
  auto game = profile_game_dir(state.paths.instances_dir, profile_id);
  if (!game) return std::unexpected(game.error());
  const fs::path folder = *game / std::string(sub);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  if (auto opened = opener(folder.string()); !opened)
    return fail(fmt::format("Nie można otworzyć {}", folder.string()), opened.error());
  return Json(nullptr);
}

}  // namespace

CommandResult open_mods_folder(AppState& state, const std::string& profile_id, const platform::Opener& opener) {
  return open_profile_subfolder(state, profile_id, "mods", opener);
}

CommandResult open_shaderpacks_folder(AppState& state, const std::string& profile_id, const platform::Opener& opener) {
  return open_profile_subfolder(state, profile_id, "shaderpacks", opener);
}

}  // namespace orvane
