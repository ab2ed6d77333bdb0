#pragma once
// What launcher code may ask of the running shell, without GTK: native-to-page events, the
// window operations of a launch, and the application handle that the set-up hook receives.
// The WebKitGTK shell implements `Host`; tests use their own.

#include <any>
#include <atomic>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "core/result.hpp"

namespace orvane::shell {

class Host {
 public:
  virtual ~Host() = default;
  // Sends an event with a JSON payload to the page of window `main`. Callable from any thread;
  // delivered on the GTK main thread, dropped when the page is not the application page.
  virtual void emit(std::string event, std::string payload_json) = 0;
  // Window operations by label; false when no window has that label. Callable from any thread.
  virtual bool minimize_window(std::string_view label) = 0;
  virtual bool hide_window(std::string_view label) = 0;
  virtual bool show_window(std::string_view label) = 0;
};

// The running shell, or null before it runs (and in tests that set none).
inline std::atomic<Host*>& active_host_slot() {
  static std::atomic<Host*> slot{nullptr};
  return slot;
}
inline Host* active_host() { return active_host_slot().load(); }
inline void set_active_host(Host* host) { active_host_slot().store(host); }

// One value per type, shared by reference counting.
class StateStore {
 public:
  // Keeps `value` unless a value of that type is already stored; answers whether it was kept.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

// What the set-up hook receives from the shell.
struct AppHandle {
  std::string identifier;  // names the data folder
  std::string product_name;
  StateStore* state = nullptr;
  // The per-user application data folder joined with the identifier.
  std::function<Result<std::filesystem::path>(std::string_view identifier)> resolve_app_data_dir;
  Host* host = nullptr;
};

}  // namespace orvane::shell
