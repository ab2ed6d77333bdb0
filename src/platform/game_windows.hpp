#pragma once
// Retitling another program's top-level windows on the X display (the game's, drawn through
// X11 or XWayland). A native Wayland window cannot be retitled by another program and keeps
// the game's own title.

#include <sys/types.h>

#include <memory>
#include <string_view>

namespace orvane::platform {

class GameWindows {
 public:
  virtual ~GameWindows() = default;
  // Gives every viewable top-level window of process `pid` the title (_NET_WM_NAME and WM_NAME,
  // UTF-8); answers how many windows got it.
  virtual int retitle(pid_t pid, std::string_view title) = 0;
};

// A connection of its own to $DISPLAY; null when there is no X display.
std::unique_ptr<GameWindows> connect_game_windows();

}  // namespace orvane::platform
