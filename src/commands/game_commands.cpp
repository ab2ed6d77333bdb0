/*
 * Installs and launches game profiles and tests a Java path. The heavy work, installing and
 * preparing a launch, runs through tasks::wait_on_blocking_pool on copies of the profile, settings
 * and paths. Its outcome is then written back with change_config, which finds the profile again by
 * id. A launch holds the state's launch_in_progress flag until it returns. Along the way it gets a
 * Minecraft session, may report presence to the friends service, records the launch, applies the
 * window choice for game start and hands the running process to a detached exit watcher.
 */
#include "commands/game_commands.hpp"

#include <thread>

#include "auth/errors.hpp"
#include "auth/sessions.hpp"
#include "core/tasks.hpp"
#include "core/text.hpp"
#include "friends/sessions.hpp"
#include "launcher/game_exit.hpp"
#include "launcher/launch_prep.hpp"
#include "launcher/java_test.hpp"
#include "lib/config_store.hpp"
#include "shell/host.hpp"

namespace orvane {

CommandResult install_profile(AppState& state, const std::string& profile_id) {
  return install_profile_with(state, profile_id, launcher::default_pack_step());
}

// The profile is read once for the worker. The result is recorded by looking the id up again in
// the live config, because the profile can be removed while the install runs.
CommandResult install_profile_with(AppState& state, const std::string& profile_id, const launcher::PackStep& pack) {
  auto profile = find_profile(state, profile_id);
  if (!profile) return std::unexpected(profile.error());
  const LauncherSettings settings = snapshot_config(state).settings;
  const LauncherPaths paths = state.paths;
  shell::Host* host = shell::active_host();
  // The lambda captures copies and no reference to state, so the worker never reads the shared
  // state while the caller waits.
  auto installed = tasks::wait_on_blocking_pool(
      [host, paths, p = *profile, settings, pack] { return launcher::run_install_task(host, paths, p, settings, pack); },
      "Zadanie instalacji zostało przerwane");
  if (!installed) return std::unexpected(installed.error());
  const std::string version_id = *installed;
  auto recorded = change_config(state.config, state.paths.config_file, [&](LauncherConfig& config) -> Status {
    for (auto& p : config.profiles) {
      if (p.id != profile->id) continue;
      p.installed = true;
      p.installed_version_id = version_id;
      return {};
    }
    // Reached only when no profile with this id remains, so the finished install is left
    // unrecorded.
    return fail("Profil został usunięty podczas instalacji");
  });
  if (!recorded) return std::unexpected(recorded.error());
  return Json(nullptr);
}

// A missing profile or account is skipped without error, and both active ids are set to the given
// ones in every case.
Status finish_launch(AppState& state, const std::string& profile_id, const std::string& played_at,
                     const std::string& account_id) {
  return change_config(state.config, state.paths.config_file, [&](LauncherConfig& config) -> Status {
    for (auto& p : config.profiles) {
      if (p.id != profile_id) continue;
      p.last_played_at = played_at;
      break;
    }
    for (auto& a : config.accounts) {
      if (a.id != account_id) continue;
      a.last_used_at = "Przed chwilą";
      a.status = AccountStatus::Ready;
      break;
    }
    config.active_profile_id = profile_id;
    config.active_account_id = account_id;
    return {};
  });
}

// Only one launch is prepared at a time. The flag moves from false to true here, and a caller that
// finds it already true is refused at once.
CommandResult launch_profile(AppState& state, const std::string& profile_id, const std::string& account_id) {
  bool idle = false;
  if (!state.launch_in_progress.compare_exchange_strong(idle, true))
    return fail("Trwa już przygotowywanie innego uruchomienia Minecraft");
  // Every way out below clears the flag.
  struct ClearFlag {
    std::atomic<bool>& flag;
    // Runs on every return, the errors below and the success after the watcher starts alike, so
    // the flag covers preparation only and not the game's run time.
    ~ClearFlag() { flag.store(false); }
  } clear{state.launch_in_progress};

  auto profile = find_profile(state, profile_id);
  if (!profile) return std::unexpected(profile.error());
  if (!profile->installed) return fail("Najpierw zainstaluj wybrany profil");
  auto account = find_account(state, account_id);
  if (!account) return std::unexpected(account.error());
  if (!state.auth) return fail(std::string(auth::kNotConfiguredText));
  auto session = auth::ensure_minecraft_session(*state.auth, account->minecraft_uuid);
  if (!session) return fail(auth::auth_error_text(session.error()));

  // Stays empty when there is no friends service; whatever report_launch_presence answers is
  // handed to the exit watcher.
  std::optional<SecretText> friends_token;
  if (state.friends)
    friends_token = friends::report_launch_presence(*state.friends, account->id, session->access_token,
                                                    profile->minecraft_version);

  const LauncherSettings settings = snapshot_config(state).settings;
  const LauncherPaths paths = state.paths;
  launcher::LaunchSession launch_session{session->username, session->uuid, session->access_token};
  // The session is moved into the lambda, so launch_session must not be used after this call.
  auto prepared = tasks::wait_on_blocking_pool(
      [paths, p = *profile, settings, s = std::move(launch_session)] {
        return launcher::prepare_launch(paths, p, settings, s);
      },
      "Zadanie startu gry zostało przerwane");
  if (!prepared) return std::unexpected(prepared.error());
  std::shared_ptr<launcher::StartedGame> game = *prepared;

  // The launch is recorded only once the process exists. If recording fails, the game keeps
  // running but is not watched.
  if (auto recorded = finish_launch(state, profile->id, text::rfc3339_utc_now(), account->id); !recorded) {
    // Unwatched from here: still reaped, so it does not linger as a zombie.
    std::move(game->process).reap_in_background();
    return std::unexpected(recorded.error());
  }

  shell::Host* host = shell::active_host();
  if (host != nullptr) {
    // Settings are read again instead of reusing the earlier copy, so a change made during
    // preparation applies. The results of the window calls are ignored.
    switch (snapshot_config(state).settings.on_game_start) {
      case OnGameStart::Minimize: (void)host->minimize_window("main"); break;
      case OnGameStart::Close: (void)host->hide_window("main"); break;
      case OnGameStart::Keep: break;
    }
  }
  launcher::GameExitWatch watch{std::move(game->process), host, std::move(friends_token), state.friends};
  // Detached, so the command answers while the game still runs; the watcher owns the process, the
  // friends token and its own handle to the friends service.
  std::thread(launcher::watch_game_exit, std::move(watch)).detach();
  return Json(nullptr);
}

// Any failure of the Java test is passed through unchanged.
CommandResult test_java_path(const std::string& java_path) {
  auto line = launcher::test_java_program(java_path);
  if (!line) return std::unexpected(line.error());
  return Json(*line);
}

}  // namespace orvane
