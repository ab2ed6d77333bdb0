#pragma once
// The desktop shell on WebKitGTK: builder, application and event loop. This header needs no GTK.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "core/result.hpp"
#include "shell/host.hpp"
#include "shell/ipc.hpp"

namespace orvane::shell {

enum class Plugin { Dialog, Process, Updater };

using SetupHook = std::function<Status(AppHandle& app)>;

struct Builder {
  std::string ipc_key;                // drawn fresh per run by default_builder
  std::vector<Plugin> plugins;        // in registration order
  SetupHook setup;
  InvokeHandler invoke;
  bool automation = false;            // honoured only in test builds
  std::vector<std::string> argv;      // for restarting the launcher
};

// A launcher started by the process plug-in's restart first waits, up to `limit`, for the launcher
// that started it to end, so that it finds the data folder free. Call at the start of main,
// before any thread starts.
void await_restarting_parent(std::chrono::milliseconds limit = std::chrono::seconds(10));

// A builder with the shell's defaults (a fresh IPC key).
Builder default_builder();

class App {
 public:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens the display and prepares the web context; creates no window yet.
Result<std::unique_ptr<App>> build_app(Builder builder, app::AppContext context);

// Runs the event loop: creates window `main`, then calls the set-up hook on the main thread, then
// handles page calls until the window closes. Answers the process exit code; a failing hook prints
// "Failed to setup app: error encountered during setup hook: <message>" and answers 1.
int run_app(App& app);

}  // namespace orvane::shell
