#pragma once
// The freedesktop.org Trash: an item moves to <trash>/files with a matching
// <trash>/info/<name>.trashinfo written first, so the file manager can restore it. An item on
// the home Trash's file system goes to the home Trash ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash); one on another mount goes to the Trash at the top of that mount.
// Nothing is ever deleted instead.

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace orvane::platform {

// $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
Result<std::filesystem::path> home_trash_dir();

// Moves `item` (a file, folder or link, not followed) into a Trash under a free name and
// writes its .trashinfo first; answers the path in the Trash. `home_trash` serves an item on
// its own file system (its nearest existing folder's, while it does not exist yet), with the
// absolute path in the .trashinfo. An item on another mount goes to $topdir/.Trash/$uid when
// $topdir/.Trash is a sticky folder and not a link, else to $topdir/.Trash-$uid (made 0700),
// with its path relative to $topdir; $topdir is the top folder of the item's mount. The move
// fails, and the item stays, only when no Trash for it can be used.
Result<std::filesystem::path> move_to_trash(const std::filesystem::path& item, const std::filesystem::path& home_trash);
Result<std::filesystem::path> move_to_trash(const std::filesystem::path& item);

// "Path=" value of a .trashinfo file: the path with every byte outside
// A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string trashinfo_path_value(const std::string& path);

}  // namespace orvane::platform
