// Game window titles under the test's X display (Xvfb): the game's viewable windows get the
// launcher's title, found by _NET_WM_PID or through X-Resource; others keep theirs.

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../lib/temp_dir.hpp"
#include "launcher/game_exit.hpp"

namespace orvane::launcher {
namespace {

using namespace std::chrono_literals;

#ifdef ORVANE_TEST_WINDOWS
// The build supplies the path of the helper program this test spawns. Without it the path is empty
// and the title test skips.
constexpr const char* kProgram = ORVANE_TEST_WINDOWS;
#else
constexpr const char* kProgram = "";
#endif

// Reads window names over a connection of the test's own.
class Display {
 public:
  // A null display name makes xcb_connect use DISPLAY. A failed connection still returns an
  // object, so callers must check ok().
  Display() : c_(xcb_connect(nullptr, nullptr)) {}
  ~Display() { xcb_disconnect(c_); }
  bool ok() const { return xcb_connection_has_error(c_) == 0; }

  // Interns the property name, then reads up to 1024 32-bit units of the value as raw bytes. An
  // absent property gives an empty string.
  std::string name(xcb_window_t w, const char* property) {
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(property), property), nullptr);
    const xcb_atom_t atom = a->atom;
    std::free(a);
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string out;
    if (r != nullptr) out.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    return out;
  }
  // A mapped window of this test process, titled "Launcher", with our pid.
  xcb_window_t own_window() {
    // The window is parented to the first screen's root.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const char* title = "Launcher";
    // Only WM_NAME is set, so this window is a control whose title the renaming must leave alone.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::strlen(title), title);
    xcb_map_window(c_, w);
    // The flush makes the server see the mapped, titled window before the helper is spawned.
    xcb_flush(c_);
    return w;
  }

 private:
  xcb_connection_t* c_;
};

// Polls check every 20 ms until limit passes, then makes one last check, so a condition that
// becomes true right at the deadline still counts.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return check();
}

TEST(GameWindows, TheGamesVisibleWindowsCarryTheTitle) {
  if (std::getenv("DISPLAY") == nullptr || std::string(kProgram).empty()) GTEST_SKIP() << "needs an X display";
  Display display;
  ASSERT_TRUE(display.ok());
  const xcb_window_t launcher_window = display.own_window();
  orvane::testing::TempDir dir;

  process::Spec spec;
  spec.argv = {kProgram, dir.path().string()};
  spec.out = process::Stream::pipe;
  auto child = process::spawn(spec);
  ASSERT_TRUE(child) << child.error().message;
  std::string line;
  char c;
  while (::read(child->out_fd(), &c, 1) == 1 && c != '\n') line += c;
  // The helper's first output line holds three window ids: the window found by _NET_WM_PID, the
  // one found only through X-Resource, and a window that is not viewable.
  std::istringstream ids(line);
  xcb_window_t with_pid = 0, through_xres = 0, hidden = 0;
  ids >> with_pid >> through_xres >> hidden;
  // hidden is read last, so a nonzero value shows the whole line was parsed.
  ASSERT_NE(hidden, 0u) << line;

  const std::string title = "ORVANE Client 1.12.2 (v0.1.7-1)";
  // rename_game_windows runs until the game exits, so it runs on its own thread. The pid and a
  // duplicated pidfd are captured by value.
  auto done = std::async(std::launch::async, [&, pid = child->pid(), fd = child->dup_pidfd()] {
    rename_game_windows(title, pid, fd);
  });
  auto titled = [&](xcb_window_t w) {
    // Both the _NET_WM_NAME and the WM_NAME title must match.
    return display.name(w, "_NET_WM_NAME") == title && display.name(w, "WM_NAME") == title;
  };
  // The first round: the program's windows are mapped before their ids are printed.
  EXPECT_TRUE(eventually([&] { return titled(with_pid) && titled(through_xres); }, 1s));
  // The window that is not viewable keeps the game's own title.
  EXPECT_EQ(display.name(hidden, "_NET_WM_NAME"), "Minecraft 1.12.2");
  EXPECT_EQ(display.name(launcher_window, "WM_NAME"), "Launcher");

  // The game names its windows itself: ours is back within 2 s.
  orvane::testing::write_bytes(dir / "rename", "");
  // The rename file makes the helper retitle its windows. The test first waits for that change to
  // show, then for the launcher's title to come back within 2.5 s.
  EXPECT_TRUE(eventually([&] { return !titled(with_pid); }, 1s));
  EXPECT_TRUE(eventually([&] { return titled(with_pid) && titled(through_xres); }, 2500ms));
  EXPECT_EQ(display.name(hidden, "_NET_WM_NAME"), "Minecraft 1.12.2");

  // The thread ends within 2 s of the game's end.
  orvane::testing::write_bytes(dir / "exit", "");
  // The exit file makes the helper end with status 0, and the renaming thread must then finish
  // within 2.5 s.
  EXPECT_EQ(child->wait().value(), 0);
  EXPECT_EQ(done.wait_for(2500ms), std::future_status::ready);
}

// With DISPLAY unset, rename_game_windows must return within a second instead of waiting for the
// 30 s child to end.
TEST(GameWindows, WithoutADisplayTheThreadEndsAtOnce) {
  process::Spec spec;
  spec.argv = {"/bin/sh", "-c", "sleep 30"};
  auto child = process::spawn(spec);
  ASSERT_TRUE(child);
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");
  const auto start = std::chrono::steady_clock::now();
  rename_game_windows("t", child->pid(), child->dup_pidfd());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // DISPLAY is restored only if it was set before, so later tests see the same environment.
  if (display) ::setenv("DISPLAY", saved.c_str(), 1);
  child->kill_group();
  // kill_group ends the shell by a signal, which wait reports as -1.
  EXPECT_EQ(child->wait().value(), -1);
}

}  // namespace
}  // namespace orvane::launcher
