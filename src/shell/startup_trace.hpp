#pragma once
// Start-up stages on the error stream, for the start-up benchmark: with ORVANE_STARTUP_TRACE=1
// every stage prints "orvane-startup <stage> <CLOCK_MONOTONIC ns>" the first time it is reached.
// Without the variable a stage costs one relaxed load.

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvane::shell {

namespace detail {
inline bool startup_trace_on() {
  static const bool on = [] {
    const char* v = std::getenv("ORVANE_STARTUP_TRACE");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}
}  // namespace detail

// `stage` is a string literal; `seen` keeps each stage to its first pass.
inline void startup_stage(const char* stage, std::atomic<bool>& seen) {
  if (!detail::startup_trace_on() || seen.exchange(true, std::memory_order_relaxed)) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::fprintf(stderr, "orvane-startup %s %lld\n", stage,
               static_cast<long long>(ts.tv_sec) * 1000000000LL + static_cast<long long>(ts.tv_nsec));
  std::fflush(stderr);
}

#define ORVANE_STARTUP_STAGE(name)                          \
  do {                                                      \
    static std::atomic<bool> orvane_stage_seen_{false};     \
    ::orvane::shell::startup_stage(name, orvane_stage_seen_); \
  } while (0)

}  // namespace orvane::shell
