#pragma once
// The two threads every started game gets: one keeps the launcher's title on the game's
// windows, the other waits for the game's end, tells the page and resets the presence.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/process.hpp"
#include "core/secret.hpp"
#include "shell/host.hpp"

namespace orvane {
struct FriendsClient;
}

namespace orvane::launcher {

inline constexpr const char* kGameExitedEvent = "orvane://game-exited";

struct RenamePace {
  std::chrono::milliseconds after_rename{2000};
  std::chrono::milliseconds without_window{350};
};

// Until the process behind `pidfd` ends: each round gives the game's viewable windows the
// title, then sleeps. Takes the pidfd over (closes it). Without an X display it ends at once.
void rename_game_windows(std::string title, pid_t pid, int pidfd, RenamePace pace = {});

struct GameExitWatch {
  process::Child game;
  shell::Host* host = nullptr;
  std::optional<SecretText> friends_token;
  std::shared_ptr<FriendsClient> friends;
};

// Waits for the game, emits "orvane://game-exited" with the bare exit code (-1 after a signal
// or when it cannot be read) and, with a friends token, sets the presence back to online.
void watch_game_exit(GameExitWatch watch);

}  // namespace orvane::launcher
