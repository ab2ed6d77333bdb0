#pragma once
// The user's freedesktop.org Trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash): an item
// moves to Trash/files with a matching Trash/info/<name>.trashinfo written first, so the file
// manager can restore it. Nothing is ever deleted instead.

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace orvane::platform {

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
