// The real shell in-process: a page served from an asset set calls the bridge; the handler answers
// and emits from worker threads; the answers reach the page on the GTK main thread.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "lib/app_state.hpp"
#include "orvane/build_config.hpp"
#include "shell/shell.hpp"
#include "window_fixture.hpp"

namespace orvane::shell {
namespace {

namespace fs = std::filesystem;

// Each of the five invocations and the 'tick' listener sends its outcome back through 'report'
// under its own keys. That makes six keys in all: answer, event and payload (both from one tick
// report), rejected, unknown, and either broken or brokenValue. The handler waits for exactly that
// count. The listener is registered before 'start' is invoked, so the event emitted while 'start'
// is handled has a listener to reach.
const char* kPage = R"(<!doctype html><html><head><script>
const bridge = window.__ORVANE__;
bridge.listen('tick', (e) => bridge.invoke('report', { event: e.event, payload: e.payload }));
bridge.invoke('start', {}).then((v) => bridge.invoke('report', { answer: JSON.stringify(v) }));
bridge.invoke('fail_later', {}).catch((e) => bridge.invoke('report', { rejected: e }));
bridge.invoke('nope', {}).catch((e) => bridge.invoke('report', { unknown: e }));
bridge.invoke('broken', {}).then((v) => bridge.invoke('report', { brokenValue: v }),
                                 (e) => bridge.invoke('report', { broken: e }));
</script></head><body>test</body></html>)";

TEST(ShellWindow, RepliesAndEventsFromWorkerThreadsReachThePage) {
  // GTK and WebKit need an X display, so without DISPLAY the test is skipped rather than failed.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  // Declared before the app, so WebKit's data and cache folders stay in the temp folder for the
  // whole run and are removed only after the app is gone.
  testing_support::TempXdg xdg("orvane-window-");

  app::OwnedAssetSet assets = testing_support::one_page(kPage);
  app::AppContext ctx = app::build_app_context(assets.view());
  // The page's only script is inline, and a script-src list without 'unsafe-inline' would keep it
  // from running under the content-security policy.
  ctx.csp = {{"script-src", {"'self'", "'unsafe-inline'"}}};

  // mu serialises every update and size check of reports. workers holds the threads started by
  // 'start' and 'fail_later', which are joined only after the main loop ends.
  std::mutex mu;
  nlohmann::json reports = nlohmann::json::object();
  bool setup_ran_first = false;
  std::vector<std::thread> workers;

  Builder builder = default_builder();
  builder.setup = [&](AppHandle& handle) -> Status {
    // True only if no AppState is in the store yet when the hook runs, i.e. nothing managed one
    // before set-up.
    setup_ran_first = handle.state->get<AppState>() == nullptr;
    handle.state->manage(std::make_shared<AppState>());
    return {};
  };
  // Returning true means the command is taken (answered now or later through the Responder).
  // Returning false leaves the answer to the shell, which is how 'nope' gets its not-found
  // rejection.
  builder.invoke = [&](StateStore&, const std::string& command, const nlohmann::json& args, Responder r) {
    if (command == "start") {
      // The Responder is copied into the worker, so the answer and the emit both happen off the
      // main thread after invoke has returned. Reaching the page anyway is what this test proves.
      workers.emplace_back([r] {
        // The text has "b" before "a". The page's JSON.stringify must give the same order back, as
        // checked below.
        r.resolve_text(R"({"b":1,"a":[true,null]})");
        active_host()->emit("tick", R"({"n":7})");
      });
      return true;
    }
    if (command == "broken") {
      // A resolved answer that does not parse must reach the page as a rejection with the shell's
      // own sentence, not as a value.
      r.resolve_text(R"({"a":)");  // a command's answer that is not JSON
      return true;
    }
    if (command == "fail_later") {
      workers.emplace_back([r] { r.reject("Nie udało się"); });
      return true;
    }
    if (command == "report") {
      std::lock_guard lock(mu);
      // update merges the report's keys into reports, so each report adds its keys and a repeated
      // key would overwrite rather than count twice.
      reports.update(args);
      r.resolve(nullptr);
      // At six keys every outcome is in. The quit is queued as an idle source so the loop ends
      // after this handler returns, not inside it.
      if (reports.size() == 6) g_idle_add([](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
      return true;
    }
    return false;
  };
  auto app = build_app(std::move(builder), std::move(ctx));
  ASSERT_TRUE(app) << app.error().message;
  {
    // The inner scope ends the deadline right after run_app, so its timeout cannot fire in a later
    // main loop.
    testing_support::LoopDeadline deadline(120);
    run_app(**app);
    EXPECT_FALSE(deadline.fired()) << "the page did not report all six answers within " << deadline.seconds() << " s";
  }
  // Each std::thread must be joined before it is destroyed, and the workers may still be finishing
  // after their answers were delivered.
  for (auto& w : workers) w.join();

  EXPECT_TRUE(setup_ran_first);
  EXPECT_EQ(reports.value("answer", ""), R"({"b":1,"a":[true,null]})");  // key order kept
  EXPECT_EQ(reports.value("event", ""), "tick");
  EXPECT_EQ(reports.value("payload", nlohmann::json()), nlohmann::json({{"n", 7}}));
  EXPECT_EQ(reports.value("rejected", ""), "Nie udało się");
  EXPECT_EQ(reports.value("unknown", ""), "Command nope not found");
  EXPECT_EQ(reports.value("broken", ""), "Nieczytelna odpowiedź launchera") << reports.dump();
  // The handlers capture mu, reports and workers by reference, so the app is destroyed here while
  // those locals still exist.
  app->reset();
}

// The window exists (frameless, with the shadow frame GTK draws) and is shown when the hook runs; a failing hook ends the loop with the
// shell's sentence on the error stream, and no page command reaches the handler.
TEST(ShellWindow, SetupHookRunsAfterTheFramelessWindowIsShownAndItsFailureEndsTheRun) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  testing_support::TempXdg xdg("orvane-window-");
  const fs::path& tmp = xdg.root;

  app::OwnedAssetSet assets = testing_support::one_page("<!doctype html><html><body>x</body></html>");
  bool window_shown = false;
  bool frame_without_title_bar = false;
  int commands = 0;
  Builder builder = default_builder();
  builder.setup = [&](AppHandle&) -> Status {
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
      auto* w = GTK_WINDOW(it->data);
      const char* title = gtk_window_get_title(w);
      // Only the shell's window, found by its title, is inspected. Any other top-level window is
      // skipped.
      if (!title || std::string(title) != "ORVANE CLIENT") continue;
      // Read inside the hook, so true proves the window was already shown before set-up ran.
      window_shown = gtk_widget_get_visible(GTK_WIDGET(w));
      // Frameless but with a shadow: GTK draws the frame, and its title bar is never shown.
      GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(w));
      // A title bar that exists but is hidden, together with the csd or solid-csd style class,
      // means GTK draws the frame and its shadow itself.
      GtkWidget* titlebar = gtk_window_get_titlebar(w);
      frame_without_title_bar = titlebar && !gtk_widget_get_visible(titlebar) &&
                                (gtk_style_context_has_class(style, "csd") || gtk_style_context_has_class(style, "solid-csd"));
    }
    g_list_free(windows);
    // The outer sentence wraps a cause. The run must print only the outer one, as the checks below
    // require.
    return fail("Nie można utworzyć /nowhere", Error("Permission denied"));
  };
  builder.invoke = [&](StateStore&, const std::string&, const nlohmann::json&, Responder) {
    // Any page command reaching the handler would make this nonzero, although the test expects
    // none once set-up fails.
    ++commands;
    return false;
  };
  auto app = build_app(std::move(builder), app::build_app_context(assets.view()));
  ASSERT_TRUE(app) << app.error().message;

  fs::path err_file = tmp / "stderr";
  // Buffered stderr text is flushed first so earlier output does not land in the file. dup keeps
  // the real stream to restore afterwards.
  std::fflush(stderr);
  int saved = dup(2);
  int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  // After dup2, descriptor 2 already refers to the file, so the extra descriptor is closed.
  close(fd);
  testing_support::LoopDeadline deadline(120);
  int code = run_app(**app);
  // Cancelled as soon as run_app returns, so the timeout cannot fire while the checks run.
  deadline.cancel();
  // Flushed before restoring descriptor 2, so text still buffered goes into the file and not to
  // the terminal.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);

  EXPECT_FALSE(deadline.fired()) << "the failing set-up did not end the run within " << deadline.seconds() << " s";
  EXPECT_TRUE(window_shown);
  EXPECT_TRUE(frame_without_title_bar);
  EXPECT_NE(code, 0);
  EXPECT_EQ(commands, 0);
  std::ifstream in(err_file);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole line is matched: the shell's prefixes, the hook's sentence and the trailing newline.
  EXPECT_NE(err.find("Failed to setup app: error encountered during setup hook: Nie można utworzyć /nowhere\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("Permission denied"), std::string::npos) << "only the outermost sentence goes out";
  app->reset();
}

// WebKit opens a remote inspector (the page, its calls and its answers, to anyone on the port) for
// whoever set these; only an automated test run keeps them, and only the test form of the build
// runs automation at all.
TEST(ShellWindow, InspectorServerVariablesAreDroppedUnlessAutomationRuns) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  testing_support::TempXdg xdg("orvane-inspector-");
  app::OwnedAssetSet assets = testing_support::one_page("<!doctype html><html><body>x</body></html>");
  for (bool automation : {false, true}) {
    // Both variables are set again on each pass, since building the app in the previous pass may
    // have removed them.
    setenv("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9", 1);
    setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9", 1);
    Builder builder = default_builder();
    builder.automation = automation;
    // Only building the app is needed; whether the variables were dropped is read straight after,
    // without running the loop.
    auto app = build_app(std::move(builder), app::build_app_context(assets.view()));
    ASSERT_TRUE(app) << app.error().message;
    // Kept only when both hold. The remaining three combinations must have removed both variables.
    const bool kept = automation && build::kTestBuild;
    const std::string form = fmt::format("automation {}, test build {}", automation, build::kTestBuild);
    EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr, kept) << form;
    EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER") != nullptr, kept) << form;
    app->reset();
  }
  // Cleared so later tests in this process do not inherit them.
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

}  // namespace
}  // namespace orvane::shell
