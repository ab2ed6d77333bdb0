#include "commands/game_commands.hpp"

#include "core/tasks.hpp"
#include "launcher/java_test.hpp"
#include "lib/config_store.hpp"
#include "shell/host.hpp"

namespace orvane {

CommandResult install_profile(AppState& state, const std::string& profile_id) {
  return install_profile_with(state, profile_id, launcher::default_pack_step());
}

CommandResult install_profile_with(AppState& state, const std::string& profile_id, const launcher::PackStep& pack) {
  auto profile = find_profile(state, profile_id);
  if (!profile) return std::unexpected(profile.error());
  const LauncherSettings settings = snapshot_config(state).settings;
  const LauncherPaths paths = state.paths;
  shell::Host* host = shell::active_host();
  auto outcome = tasks::blocking_pool()
                     .spawn([host, paths, p = *profile, settings, pack] {
                       return launcher::run_install_task(host, paths, p, settings, pack);
                     })
                     .wait();
  if (!outcome) return fail("Zadanie instalacji zostało przerwane");
  if (!*outcome) return std::unexpected(outcome->error());
  const std::string version_id = **outcome;
  auto recorded = change_config(state.config, state.paths.config_file, [&](LauncherConfig& config) -> Status {
    for (auto& p : config.profiles) {
      if (p.id != profile->id) continue;
      p.installed = true;
      p.installed_version_id = version_id;
      return {};
    }
    return fail("Profil został usunięty podczas instalacji");
  });
  if (!recorded) return std::unexpected(recorded.error());
  return Json(nullptr);
}

CommandResult test_java_path(const std::string& java_path) {
  auto line = launcher::test_java_program(java_path);
  if (!line) return std::unexpected(line.error());
  return Json(*line);
}

}  // namespace orvane
