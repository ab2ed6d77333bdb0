#pragma once
// What the in-process window tests share: WebKit's folders in a temp folder of their own, and an
// asset set that serves one page.
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_context.hpp"

namespace orvane::shell::testing_support {

// Points XDG_DATA_HOME and XDG_CACHE_HOME into a fresh temp folder, removed at the end.
struct TempXdg {
  std::filesystem::path root;
  explicit TempXdg(const char* prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    root = mkdtemp(tmpl.data());
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  }
  ~TempXdg() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  TempXdg(const TempXdg&) = delete;
  TempXdg& operator=(const TempXdg&) = delete;
};

// A generous deadline for one run of the main loop. When it passes, the loop stops and `fired()`
// says so, so the test fails with what it waited for instead of hanging; the source is removed
// exactly once (by GLib when it fires, else here).
class LoopDeadline {
 public:
  explicit LoopDeadline(unsigned seconds) : seconds_(seconds) {
    id_ = g_timeout_add_seconds(seconds, [](gpointer d) -> gboolean {
      auto* self = static_cast<LoopDeadline*>(d);
      self->fired_ = true;
      self->id_ = 0;
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, this);
  }
  ~LoopDeadline() { cancel(); }
  // Ends the deadline early (before the test's own main-loop iterations).
  void cancel() {
    if (id_ != 0) g_source_remove(id_);
    id_ = 0;
  }
  bool fired() const { return fired_; }
  unsigned seconds() const { return seconds_; }
  LoopDeadline(const LoopDeadline&) = delete;
  LoopDeadline& operator=(const LoopDeadline&) = delete;

 private:
  unsigned seconds_;
  guint id_ = 0;
  bool fired_ = false;
};

// The ids of this process's children whose program is named `name` (WebKit's helper processes:
// "WebKitWebProcess", "WebKitNetworkProcess"), read from /proc.
inline std::vector<pid_t> child_processes(const std::string& name) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name in brackets may hold blanks and brackets itself.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long ppid = 0;
    if (!(rest >> state >> ppid) || ppid != static_cast<long>(getpid()) || state == "Z") continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    if (std::filesystem::path(argv0).filename() == name) found.push_back(static_cast<pid_t>(std::stol(id)));
  }
  return found;
}

// The first top-level window `match` takes, or null.
inline GtkWindow* toplevel_where(const std::function<bool(GtkWindow*)>& match) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it && !found; it = it->next)
    if (match(GTK_WINDOW(it->data))) found = GTK_WINDOW(it->data);
  g_list_free(windows);
  return found;
}

inline app::OwnedAssetSet one_page(const std::string& page) {
  return app::OwnedAssetSet(
      {{"/index.html", app::brotli_encode(std::vector<std::uint8_t>(page.begin(), page.end()))}}, {}, {});
}

}  // namespace orvane::shell::testing_support
