#pragma once
// The desktop's default handlers: open an https address in the browser or a folder in the
// file manager.
//
// Opening goes through xdg-open started with an argument vector (never a shell), so the
// text handed over is one argument whatever it contains. Commands take an `Opener` value so
// that tests can record what would have been opened.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace orvane::platform {

using Opener = std::function<Status(const std::string& target)>;

struct SpawnOpenerOptions {
  std::string program = "xdg-open";       // looked up in the absolute folders of PATH unless it holds a "/"
  std::vector<std::string> leading_args;  // placed between the program and the target
  // How long to wait for the handler's answer. A handler still running after that is taken
  // as started (some open the browser in the foreground) and is reaped in the background.
  std::chrono::milliseconds wait = std::chrono::milliseconds(3000);
};

// Starts `program [leading_args...] target` in a session of its own, with standard input on
// /dev/null and no other descriptor of ours. Fails when the program cannot be started, or
// ends within the wait with a non-zero status or by a signal.
Status spawn_and_wait(const SpawnOpenerOptions& options, const std::string& target);

// The production opener: xdg-open.
Opener system_opener();
Opener spawn_opener(SpawnOpenerOptions options);

}  // namespace orvane::platform
