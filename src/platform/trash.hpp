#pragma once
// The user's freedesktop.org Trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash): a file
// moves to Trash/files with a matching Trash/info/<name>.trashinfo, so the file manager can
// restore it. Nothing is ever deleted instead.

#include <filesystem>

#include "core/result.hpp"

namespace orvane::platform {

// Fails (and leaves the file where it is) when the Trash cannot take it, for example when it
// lies on another file system.
Status move_to_trash(const std::filesystem::path& path);

}  // namespace orvane::platform
