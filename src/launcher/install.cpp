/*
 * Turns one profile into an installed game. The steps run in a fixed order: support check, folder
 * layout, game files through the kestrun installer, Java, video settings, LaunchWrapper for an
 * OptiFine import and the pack step for Fabric. The first failing step ends the run with a
 * message. Installer events pass through an InstallRelay, which counts skipped and finished files;
 * each becomes an InstallProgress line that is serialised as JSON and emitted to the host. The
 * shared-tree lock taken at the start is released before the final "ready" event.
 */
#include "launcher/install.hpp"

#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kestrun/loaders.hpp"
#include "launcher/java_runtime.hpp"
#include "launcher/launchwrapper.hpp"
#include "launcher/tree_lock.hpp"
#include "launcher/video_settings.hpp"
#include "lib/profile_paths.hpp"
#include "mods/performance_pack.hpp"

namespace orvane::launcher {

namespace fs = std::filesystem;

std::string install_progress_json(const InstallProgress& p) {
  nlohmann::ordered_json j = {{"phase", p.phase},
                              {"message", p.message},
                              {"current", p.current},
                              {"total", p.total},
                              {"percent", p.percent}};
  // Compact output; with the replace handler, invalid UTF-8 in a message or label becomes U+FFFD
  // instead of making dump throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void emit_install_progress(shell::Host* host, const InstallProgress& progress) {
  if (host != nullptr) host->emit(kInstallProgressEvent, install_progress_json(progress));
}

std::uint8_t download_percent(std::uint64_t current, std::optional<std::uint64_t> total) {
  // A missing or zero total answers 0, which also keeps the division below from dividing by zero.
  if (!total || *total == 0) return 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // current * 100 saturates instead of wrapping: current 50 and total 200 give 5000 / 200 = 25,
  // while a current above max/100 gives max / total, which the cap then limits to 100.
  const std::uint64_t scaled = current > kMax / 100 ? kMax : current * 100;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / *total, 100));
}

InstallProgress progress_of_event(InstallRelay& relay, const kestrun::InstallEvent& event) {
  using E = kestrun::InstallEvent;
  return std::visit(
      [&](const auto& e) -> InstallProgress {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::Stage>) {
          static constexpr std::pair<const char*, const char*> stages[] = {
              {"resolve", "Sprawdzanie wersji gry"},
              {"libraries", "Sprawdzanie bibliotek"},
              {"assets", "Sprawdzanie plików gry"},
              {"runtime", "Instalowanie Javy"},
              {"natives", "Przygotowywanie bibliotek natywnych"},
              {"loader", "Instalowanie Fabric Loader"},
              {"verify", "Weryfikowanie instalacji"},
          };
          // Indexing modulo the seven rows keeps any stage value inside the table.
          const auto& [phase, message] = stages[static_cast<std::size_t>(e.stage) % 7];
          return {phase, message, relay.files_done, 0, 0};
        } else if constexpr (std::is_same_v<T, E::Started>) {
          return {"download", e.label, relay.files_done, 0, 0};
        } else if constexpr (std::is_same_v<T, E::Skipped>) {
          // Skipped and Finished both pre-increment files_done, so the line shows the count
          // including this file; Started and Stage leave the count as it is.
          return {"verify", fmt::format("Gotowe: {}", e.label), ++relay.files_done, 0, 0};
        } else if constexpr (std::is_same_v<T, E::Finished>) {
          return {"download", fmt::format("Pobrano: {}", e.label), ++relay.files_done, 0, 0};
        } else {
          // The remaining alternative carries its own byte counts: total becomes 0 when unknown,
          // and the percent is derived from the same pair.
          return {"download", e.message, e.current, e.total.value_or(0), download_percent(e.current, e.total)};
        }
      },
      event.value);
}

void forward_install_event(InstallRelay& relay, kestrun::InstallEvent event) {
  emit_install_progress(relay.host, progress_of_event(relay, event));
}

Status check_profile_support(const GameProfile& profile) {
  const std::string& v = profile.minecraft_version;
  if (profile.loader == ProfileLoader::Fabric) {
    // compare_versions below zero means older than 1.16.5; every Fabric version from there up
    // passes.
    if (compare_versions(v, "1.16.5") < 0) return fail("ORVANE Client obsługuje Fabric od Minecraft 1.16.5");
    return {};
  }
  // Non-Fabric profiles need an exact string match, so "1.8" or "1.12.1" are refused.
  if (v == "1.8.8" || v == "1.8.9" || v == "1.12.2") return {};
  return fail("Ten profil Vanilla nie znajduje się na obsługiwanej liście");
}

Result<fs::path> create_game_layout(const fs::path& instances, std::string_view profile_id) {
  auto game = profile_game_dir(instances, profile_id);
  if (!game) return game;
  std::vector<fs::path> folders = {*game};
  for (const char* sub : {"mods", "mods-disabled", "config", "resourcepacks", "shaderpacks", "saves", "screenshots", "logs"})
    folders.push_back(*game / sub);
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Stops at the first folder that cannot be created; folders made before it are left in place.
    if (ec) return fail(fmt::format("Nie można utworzyć {}", folder.string()), Error(fmt::format("{}: {}", folder.string(), ec.message())));
  }
  return *game;
}

PackStep default_pack_step() {
  return [](const fs::path& instances, const GameProfile& profile) -> Status {
    auto report = mods::install_performance_pack(instances, profile);
    // Only success or failure of the pack install is kept; the report's contents are dropped.
    if (!report) return std::unexpected(report.error());
    return {};
  };
}

kestrun::InstallRequest install_request(const GameProfile& profile) {
  kestrun::InstallRequest request;
  request.minecraft_version = profile.minecraft_version;
  if (profile.loader == ProfileLoader::Fabric)
    request.loader = kestrun::LoaderRequest{kestrun::LoaderKind::Fabric, {kestrun::LoaderVersionSelector::Stable{}}};
  return request;
}

Result<std::string> run_install_task(shell::Host* host, const LauncherPaths& paths, const GameProfile& profile,
                                     const LauncherSettings& settings, const PackStep& pack) {
  // Every install writes the one shared tree: a second one waits here, then re-verifies.
  auto tree = lock_game_tree();
  // The support check runs after the lock is taken, so a waiting second install also checks only
  // once it holds the tree.
  if (auto supported = check_profile_support(profile); !supported) return std::unexpected(supported.error());
  if (auto layout = create_game_layout(paths.instances_dir, profile.id); !layout) return std::unexpected(layout.error());

  emit_install_progress(host, {"prepare", fmt::format("Przygotowywanie {}", profile.name), 0, 0, 0});
  // files_done starts at 0 for every install; forward captures the relay by reference so each
  // event sees and advances the running count.
  InstallRelay relay{host, 0};
  auto forward = [&relay](kestrun::InstallEvent event) { forward_install_event(relay, std::move(event)); };
  auto installed =
      kestrun::install_with_loader(paths.minecraft_dir, install_request(profile), kestrun::progress_to(forward));
  if (!installed) return fail(fmt::format("Nie udało się zainstalować {}", profile.name), installed.error().to_error());

  emit_install_progress(host, {"runtime", fmt::format("Sprawdzanie Javy {}", profile.required_java_major), 0, 0, 0});
  // Runs while this function holds the tree lock; ensure_java_runtime does not lock on its own, so
  // the call does not wait on itself.
  if (auto java = ensure_java_runtime(paths, profile, settings); !java) return std::unexpected(java.error());

  if (auto video = apply_adaptive_video_settings(paths.instances_dir, profile); !video)
    return fail("Nie udało się przygotować adaptacyjnych ustawień wydajności", video.error());

  // Only an OptiFine import needs LaunchWrapper; other packs skip this step.
  if (profile.performance_pack == PerformancePack::OptiFineImport) {
    emit_install_progress(host, {"optifine-runtime", "Sprawdzanie biblioteki LaunchWrapper", 0, 1, 0});
    if (auto lw = ensure_launchwrapper(paths.minecraft_dir); !lw) return fail("Nie udało się przygotować LaunchWrapper", lw.error());
  }
  // The managed pack applies only to Fabric profiles; the injected step lets callers replace the
  // default mods install.
  if (profile.loader == ProfileLoader::Fabric) {
    emit_install_progress(host, {"mods", "Sprawdzanie lekkiego pakietu modów", 0, 0, 0});
    if (auto packed = pack(paths.instances_dir, profile); !packed)
      return fail("Nie udało się zainstalować pakietu wydajnościowego", packed.error());
  }
  // Released before the last event, so an install waiting on the tree can start while the page
  // shows ready.
  tree.unlock();

  emit_install_progress(host, {"ready", fmt::format("{} jest gotowy", profile.name), 1, 1, 100});
  return std::move(*installed);
}

}  // namespace orvane::launcher
