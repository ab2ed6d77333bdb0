#pragma once
// Which thread owns GTK. WebKit, JavaScriptCore and GTK objects may be created, used and released
// only there: JavaScriptCore traps when a reply or its context is released on a worker. The
// shell adopts the thread that opens the display; code that touches those objects checks it.
// Nothing here needs GTK.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "orvane/build_config.hpp"

namespace orvane::shell {

namespace detail {
inline std::atomic<std::thread::id>& main_thread_slot() {
  static std::atomic<std::thread::id> id{};
  return id;
}
}  // namespace detail

// Called by the shell on the thread that runs the GTK main loop.
inline void adopt_main_thread() { detail::main_thread_slot().store(std::this_thread::get_id()); }

// True on the GTK thread, and everywhere while no shell has adopted one (code run without a
// window touches no GTK object).
inline bool on_main_thread() {
  const std::thread::id owner = detail::main_thread_slot().load();
  return owner == std::thread::id{} || owner == std::this_thread::get_id();
}

// The check at every place that touches a WebKit, JavaScriptCore or GTK object. A test build
// stops at once with the place's name, so a slip fails the tests; a player's build answers
// false and the caller hands the work to the main loop or drops it.
inline bool expect_main_thread(const char* what) {
  if (on_main_thread()) return true;
  if constexpr (build::kTestBuild) {
    std::fprintf(stderr, "orvane: %s off the GTK main thread\n", what);
    std::fflush(stderr);
    std::abort();
  }
  return false;
}

}  // namespace orvane::shell
