#pragma once
// The desktop's default handlers: open an https address in the browser or a folder in the
// file manager, and move a file or folder to the user's Trash.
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

// ---- Trash (the freedesktop.org Trash layout) ----

// $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
Result<std::filesystem::path> home_trash_dir();

// Moves `item` (a file, folder or link, not followed) into `trash_dir`/files under a free name
// and writes its `trash_dir`/info/<name>.trashinfo first. Never deletes: an item on another
// file system than the Trash is refused and stays where it is. Answers the path in the Trash.
Result<std::filesystem::path> move_to_trash(const std::filesystem::path& item, const std::filesystem::path& trash_dir);
Result<std::filesystem::path> move_to_trash(const std::filesystem::path& item);

// "Path=" value of a .trashinfo file: the absolute path with every byte outside
// A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string trashinfo_path_value(const std::string& absolute_path);

}  // namespace orvane::platform
