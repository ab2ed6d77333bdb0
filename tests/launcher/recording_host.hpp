/*
 * Stands in for the shell host in tests. Every emitted event is appended under one mutex and
 * announced on a condition variable. Minimize, hide and show are logged as "what:label" strings
 * and always report success. Tests drain both logs with take and take_window_ops, or block in
 * wait_for until a named event arrives or the limit runs out. The on_event hook is copied under
 * the lock and called after the lock is released.
 */
#pragma once
// A shell host that records events and window operations; `on_event` may act on an event on the
// thread that emitted it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/host.hpp"

namespace orvane::testing {

class RecordingHost : public shell::Host {
 public:
  struct Emitted {
    std::string name;
    std::string payload;
  };

  void emit(std::string event, std::string payload) override {
    std::function<void(const Emitted&)> hook;
    Emitted e{std::move(event), std::move(payload)};
    {
      std::lock_guard lock(mu_);
      events_.push_back(e);
      hook = on_event;
    }
    cv_.notify_all();
    // The hook runs outside the lock, so it can call take, wait_for or emit again without
    // deadlocking on mu_.
    if (hook) hook(e);
  }
  bool minimize_window(std::string_view label) override { return op("minimize", label); }
  bool hide_window(std::string_view label) override { return op("hide", label); }
  bool show_window(std::string_view label) override { return op("show", label); }

  std::vector<Emitted> take() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }
  std::vector<std::string> take_window_ops() {
    std::lock_guard lock(mu_);
    return std::exchange(window_ops_, {});
  }
  // The payload of the first event of that name that arrives within `limit` (taken out).
  std::optional<std::string> wait_for(const std::string& name, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    std::optional<std::string> found;
    // The predicate is checked before the first wait, so an event recorded earlier is found at
    // once. On timeout, found stays empty and nullopt is returned.
    cv_.wait_for(lock, limit, [&] {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (it->name != name) continue;
        found = it->payload;
        events_.erase(it);
        return true;
      }
      return false;
    });
    return found;
  }

  std::function<void(const Emitted&)> on_event;

 private:
  bool op(const char* what, std::string_view label) {
    std::lock_guard lock(mu_);
    window_ops_.push_back(std::string(what) + ":" + std::string(label));
    return true;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Emitted> events_;
  std::vector<std::string> window_ops_;
};

}  // namespace orvane::testing
