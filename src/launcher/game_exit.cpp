/*
 * Runs the two background jobs of a started game. rename_game_windows keeps re-applying the title
 * to the game's windows until the pidfd reports the process gone, then closes the pidfd.
 * watch_game_exit blocks on the child, reports its exit code to the page and, given both a friends
 * client and a token, reports presence on exit.
 */
#include "launcher/game_exit.hpp"

#include <unistd.h>

#include <thread>

#include "friends/sessions.hpp"
#include "platform/game_windows.hpp"

namespace orvane::launcher {

void rename_game_windows(std::string title, pid_t pid, int pidfd, RenamePace pace) {
  auto windows = platform::connect_game_windows();
  if (windows) {
    // "Still running" asks the pidfd, never the pid: pids are reused.
    while (process::pidfd_running(pidfd)) {
      const int renamed = windows->retitle(pid, title);
      // When at least one window was retitled, the loop waits the long pause (2000 ms by default);
      // otherwise it polls every 350 ms so a newly opened window gets the title quickly.
      std::this_thread::sleep_for(renamed > 0 ? pace.after_rename : pace.without_window);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
}

void watch_game_exit(GameExitWatch watch) {
  auto code = watch.game.wait();
  const int exit_code = code ? *code : process::kKilledBySignal;
  if (watch.host != nullptr) watch.host->emit(kGameExitedEvent, std::to_string(exit_code));
  if (watch.friends_token && watch.friends)
    (void)friends::report_exit_presence(std::move(watch.friends), std::move(*watch.friends_token));
}

}  // namespace orvane::launcher
