#pragma once
// The desktop shell on WebKitGTK: builder, application and event loop. This header needs no GTK.

#include <filesystem>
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

// One plug-in's commands, answered by code the program wires in; called on the main thread, so
// long work goes to a task that answers the responder later.
using PluginCommands = std::function<void(const std::string& command, const Responder& responder)>;
// Makes the updater plug-in from the context's settings and the executable's real path read at
// start-up.
using UpdaterFactory = std::function<PluginCommands(const app::AppContext& context, const std::filesystem::path& exe)>;

struct Builder {
  std::string ipc_key;                // drawn fresh per run by default_builder
  std::vector<Plugin> plugins;        // in registration order
  SetupHook setup;
  InvokeHandler invoke;
  bool automation = false;            // honoured only in test builds
  std::vector<std::string> argv;      // for restarting the launcher
  // Lets go of what the restarted process must find free (the data folder's lock), just before
  // it is started.
  std::function<void(StateStore&)> before_restart;
  UpdaterFactory updater;             // unset: the updater plug-in answers nothing
  // The program's own start: one process per data folder on the session bus (a second start
  // presents the running window), and a start-up failure shown in a message dialog.
  bool single_instance = false;
  bool failure_dialog = false;
};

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

// Opens the display and prepares the web context; creates no window yet. With `single_instance`,
// a launcher already running on this data folder is asked to show itself first, and when it
// does nothing else is prepared (run_app then answers 0 at once).
Result<std::unique_ptr<App>> build_app(Builder builder, app::AppContext context);

// Runs the event loop: starts loading the page, creates window `main`, then calls the set-up hook
// on the main thread (before any page message is handled), then
// handles page calls until the window closes. Answers the process exit code; a failing hook prints
// "Failed to setup app: error encountered during setup hook: <message>", shows it in a dialog
// (with `failure_dialog`; test builds skip it when ORVANE_TEST_NO_DIALOG=1) and answers 1.
// With `single_instance`, a launcher already running on this data folder is presented instead
// and the answer is 0 at once.
int run_app(App& app);

// Where the error stream `fd` goes, told to the player in the window shown when the page keeps
// ending: a terminal, a file, nowhere (/dev/null), the systemd journal (its stream, which
// `journal_stream`, the JOURNAL_STREAM variable, names as "device:inode"), else stderr in general.
std::string log_place(int fd, const char* journal_stream);

}  // namespace orvane::shell
