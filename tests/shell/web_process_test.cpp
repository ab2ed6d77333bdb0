// The page's web process ends under the launcher (a WebKit crash, the OOM killer): the page comes
// back in a new one; a page that keeps ending is given up with a native message window, and the
// window can always be closed. WebDriver ends its session when a page crashes, so these tests
// watch the real window in-process and find WebKit's helper processes by their parent in /proc.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lib/app_state.hpp"
#include "shell/shell.hpp"
#include "window_fixture.hpp"

namespace orvane::shell {
namespace {

using json = nlohmann::json;

// main_window matches on this title; message windows are dialogs and are excluded separately.
const char* kTitle = "ORVANE CLIENT";

// Setup for every test here: stores an empty AppState so the shell's state store is filled before
// the page makes calls.
Status manage_state(AppHandle& handle) {
  handle.state->manage(std::make_shared<AppState>());
  return {};
}

// Kills every web process of this test's window; answers how many there were.
int kill_children(const char* name) {
  // Only kills that succeeded are counted, so a helper that has already ended adds nothing.
  int killed = 0;
  for (pid_t pid : testing_support::child_processes(name)) killed += kill(pid, SIGKILL) == 0 ? 1 : 0;
  return killed;
}

GtkWindow* main_window() {
  // GTK_IS_DIALOG excludes message windows, so only the launcher's own top-level window matches
  // the title.
  return testing_support::toplevel_where([](GtkWindow* w) {
    const char* title = gtk_window_get_title(w);
    return title && std::string(title) == kTitle && !GTK_IS_DIALOG(w);
  });
}

GtkWindow* shown_message_window() {
  // Only a visible message dialog counts, so one that was built but never shown, or has been
  // hidden, does not end the poll.
  return testing_support::toplevel_where([](GtkWindow* w) { return GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(GTK_WIDGET(w)); });
}

// What the window manager sends when the player closes a window from outside the page.
void window_manager_close(GtkWindow* w) {
  // The event gets its own reference on the GdkWindow because gdk_event_free releases the event's
  // window. send_event marks the event as synthetic, and gtk_main_do_event delivers it the way a
  // close from outside would arrive.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(w))));
  event->any.send_event = TRUE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// The callback lives on the heap and is deleted in the destroy notify, which GLib runs once the
// source is removed. tick runs every ms milliseconds for as long as it returns true.
void every(unsigned ms, std::function<bool()> tick) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, [](gpointer d) -> gboolean {
    return (*static_cast<std::function<bool()>*>(d))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }, new std::function<bool()>(std::move(tick)), [](gpointer d) { delete static_cast<std::function<bool()>*>(d); });
}

void quit_soon() {
  // Defers gtk_main_quit to an idle turn of the loop, so the invoke handler that asked for it can
  // finish and resolve its call first.
  g_idle_add([](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

app::AppContext page_context(const app::OwnedAssetSet& assets) {
  // The test pages are single inline scripts, so script-src must allow 'unsafe-inline' as well as
  // 'self'.
  app::AppContext ctx = app::build_app_context(assets.view());
  ctx.csp = {{"script-src", {"'self'", "'unsafe-inline'"}}};
  return ctx;
}

// Every load of the page says hello, makes one call the launcher holds and then says it is ready.
const char* kHeldCallPage = R"(<!doctype html><html><head><meta charset="utf-8"><script>
const bridge = window.__ORVANE__;
bridge.invoke('hello', {}).then((load) => {
  bridge.listen('tick', (e) => bridge.invoke('report', { load, tick: e.payload }));
  bridge.invoke('held', { load }).then(
    (v) => bridge.invoke('report', { load, held: v }),
    (e) => bridge.invoke('report', { load, heldError: String(e) }));
  bridge.invoke('ready', { load });
});
</script></head><body>strona</body></html>)";

TEST(WebProcessEnds, ThePageComesBackInANewProcessAndTheOldPagesAnswersAreDropped) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  testing_support::TempXdg xdg("orvane-webprocess-");
  app::OwnedAssetSet assets = testing_support::one_page(kHeldCallPage);

  int loads = 0;
  std::vector<pid_t> killed;
  // Each page load's held call, keyed by load number, stays here until the test answers it from a
  // worker.
  std::map<int, Responder> held;
  std::vector<json> reports;
  std::vector<std::thread> workers;
  Builder builder = default_builder();
  builder.setup = manage_state;
  builder.invoke = [&](StateStore&, const std::string& command, const json& args, Responder r) {
    if (command == "hello") {
      // Each load gets its number in reply: 1 for the first page and 2 for the one that replaces
      // it after the kill.
      r.resolve(++loads);
      // The call the ended page made is answered only now, while the new page waits for its own.
      if (loads == 2 && held.contains(1))
        workers.emplace_back([old = std::move(held.extract(1).mapped())] { old.resolve("stale"); });
      return true;
    }
    if (command == "held") {
      held.emplace(args["load"].get<int>(), std::move(r));
      return true;
    }
    if (command == "ready") {
      r.resolve(nullptr);
      const int load = args["load"].get<int>();
      // Load 1 kills the window's web process as soon as it is ready, while its held call is still
      // unanswered; killed keeps the pids so the end can check that a new process replaced them.
      if (load == 1) {
        killed = testing_support::child_processes("WebKitWebProcess");
        for (pid_t pid : killed) kill(pid, SIGKILL);
      } else if (held.contains(load)) {
        // Native work that outlived the old page answers and reports to the new one.
        workers.emplace_back([fresh = std::move(held.extract(load).mapped()), load] {
          fresh.resolve("fresh-" + std::to_string(load));
          // The new page's tick listener turns this event into the second of the two reports that
          // end the run.
          active_host()->emit("tick", R"({"n":2})");
        });
      }
      return true;
    }
    if (command == "report") {
      reports.push_back(args);
      r.resolve(nullptr);
      // Exactly two reports are expected, both from load 2; anything the ended page's answer
      // caused would appear as an extra or different report.
      if (reports.size() == 2) quit_soon();
      return true;
    }
    return false;
  };
  auto app = build_app(std::move(builder), page_context(assets));
  ASSERT_TRUE(app) << app.error().message;
  {
    testing_support::LoopDeadline deadline(120);
    run_app(**app);
    EXPECT_FALSE(deadline.fired()) << "the page did not come back after its web process was killed (" << loads
                                   << " loads) within " << deadline.seconds() << " s";
  }
  // Workers are joined before the shell is reset, so no responder is still held by a worker when
  // the shell goes.
  for (auto& w : workers) w.join();
  // Taken before reset, while the window still has its one live web process.
  const auto now = testing_support::child_processes("WebKitWebProcess");
  app->reset();

  ASSERT_EQ(killed.size(), 1u) << "the window had no web process of its own to kill";
  EXPECT_EQ(loads, 2);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now.front(), killed.front());
  // The held answer and the tick may report in either order, so the list is sorted before the
  // comparison.
  std::sort(reports.begin(), reports.end());
  EXPECT_EQ(reports, std::vector<json>({json{{"held", "fresh-2"}, {"load", 2}}, json{{"load", 2}, {"tick", {{"n", 2}}}}}))
      << "the new page must get its own answers and events, and none of the ended page's answers";
}

// A page that ends again and again right after it loads is not reloaded forever: the launcher
// shows a native message window instead of a dead one, and ends on its button; a second start
// (or the window manager's close) still works.
enum class Then { CloseButton, SecondStartThenWindowManagerClose };

class RepeatedEnds : public ::testing::TestWithParam<Then> {};

TEST_P(RepeatedEnds, AreGivenUpWithAMessageWindowThatClosesTheLauncher) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  testing_support::TempXdg xdg("orvane-webprocess-");
  app::OwnedAssetSet assets = testing_support::one_page(kHeldCallPage);
  app::AppContext ctx = page_context(assets);
  // An identifier of this process's own gives the run its own single-instance name on the session
  // bus, so no other launcher can receive the second start.
  ctx.identifier = "org.orvane.WebProcessTest.p" + std::to_string(getpid());
  const std::string id = ctx.identifier;

  int loads = 0;
  bool main_hidden_behind_message = false;
  std::string message;
  bool message_gone_after_second_start = false;
  std::thread second_start;
  Builder builder = default_builder();
  builder.setup = manage_state;
  builder.single_instance = true;
  builder.invoke = [&](StateStore&, const std::string& command, const json&, Responder r) {
    if (command == "hello") {
      r.resolve(++loads);
      // The first three loads each lose their web process at once, after which the launcher gives
      // up. A fourth load happens only after a second start, and that load closes the main window
      // the way the window manager would.
      if (loads <= 3) {
        kill_children("WebKitWebProcess");
      } else {
        // Records whether the message window had gone by the time the second start loaded the page
        // again.
        message_gone_after_second_start = shown_message_window() == nullptr;
        GtkWindow* w = main_window();
        if (w && gtk_widget_get_visible(GTK_WIDGET(w))) window_manager_close(w);
      }
      return true;
    }
    r.resolve(nullptr);
    return true;
  };
  auto app = build_app(std::move(builder), std::move(ctx));
  ASSERT_TRUE(app) << app.error().message;

  // Polls every 50 ms until a visible message window appears, then acts on it once and stops by
  // returning false.
  every(50, [&] {
    GtkWindow* shown = shown_message_window();
    if (!shown) return true;
    const char* text = nullptr;
    // g_object_get hands out a copy of the dialog's text, which is freed here once it has been
    // copied into message.
    g_object_get(shown, "text", &text, nullptr);
    message = text ? text : "";
    g_free(const_cast<char*>(text));
    GtkWindow* w = main_window();
    main_hidden_behind_message = w && !gtk_widget_get_visible(GTK_WIDGET(w));
    if (GetParam() == Then::CloseButton) {
      GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(shown), GTK_RESPONSE_CLOSE);
      if (button) gtk_button_clicked(GTK_BUTTON(button));
    } else {
      // What a second start of the launcher does: asks the running one, over the session bus,
      // to present its window.
      second_start = std::thread([id] {
        // Turns the identifier into GApplication's object path by replacing each dot with a slash,
        // e.g. a.b.c becomes /a/b/c.
        std::string path = "/";
        for (char c : id) path += c == '.' ? '/' : c;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return;
        // Activates the present-data-folder action with no parameter and empty platform data,
        // waiting up to 5 s. It runs on a separate thread because a synchronous call made from the
        // main loop would block the very launcher that has to answer it.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, id.c_str(), path.c_str(), "org.gtk.Actions", "Activate",
            g_variant_new("(s@av@a{sv})", "present-data-folder", g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                          g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_object_unref(bus);
      });
    }
    return false;
  });

  int code = -2;
  {
    testing_support::LoopDeadline deadline(150);
    code = run_app(**app);
    EXPECT_FALSE(deadline.fired()) << "the launcher neither gave up with a message window nor ended within "
                                   << deadline.seconds() << " s (" << loads << " loads)";
  }
  // The second-start thread exists only in the second variant, hence the joinable check.
  if (second_start.joinable()) second_start.join();
  app->reset();

  EXPECT_FALSE(message.empty()) << "no message window was shown";
  EXPECT_TRUE(main_hidden_behind_message) << "the dead window stayed on screen beside the message";
  if (GetParam() == Then::CloseButton) {
    // With the close button the launcher ends with code 1 after three loads. After a second start
    // and the window manager's close, it ends with 0 after a fourth load.
    EXPECT_EQ(loads, 3) << "the page was loaded again after the launcher gave up";
    EXPECT_EQ(code, 1);
  } else {
    EXPECT_EQ(loads, 4) << "a second start must load the page again";
    EXPECT_TRUE(message_gone_after_second_start);
    EXPECT_EQ(code, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Then, RepeatedEnds,
                         ::testing::Values(Then::CloseButton, Then::SecondStartThenWindowManagerClose),
                         [](const auto& info) {
                           // Names the two variants in test output by their enum values.
                           return info.param == Then::CloseButton ? std::string("CloseButton")
                                                                  : std::string("SecondStartThenWindowManagerClose");
                         });

// The window manager's close ends the launcher also while the page is dead and not back yet.
TEST(WebProcessEnds, TheWindowManagersCloseEndsTheLauncherWhileThePageIsDead) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  testing_support::TempXdg xdg("orvane-webprocess-");
  app::OwnedAssetSet assets = testing_support::one_page(kHeldCallPage);
  int loads = 0;
  Builder builder = default_builder();
  builder.setup = manage_state;
  builder.invoke = [&](StateStore&, const std::string& command, const json&, Responder r) {
    // Every command is answered, and only hello carries the load number. The first load kills its
    // web process and sends the window manager's close right away, so the launcher has to end
    // without the page ever coming back.
    r.resolve(command == "hello" ? json(++loads) : json());
    if (command == "hello") {
      kill_children("WebKitWebProcess");
      if (GtkWindow* w = main_window()) window_manager_close(w);
    }
    return true;
  };
  auto app = build_app(std::move(builder), page_context(assets));
  ASSERT_TRUE(app) << app.error().message;
  int code = -2;
  {
    testing_support::LoopDeadline deadline(120);
    code = run_app(**app);
    EXPECT_FALSE(deadline.fired()) << "the window manager's close did not end the launcher";
  }
  app->reset();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(code, 0);
}

// WebKit's network process ends: the page, the orvane:// scheme and page calls keep working.
const char* kNetworkPage = R"(<!doctype html><html><head><meta charset="utf-8"><script>
const bridge = window.__ORVANE__;
bridge.invoke('hello', {}).then(async (load) => {
  if (load > 1) {
    bridge.invoke('report', { load });
    return;
  }
  await bridge.invoke('kill_network', {});
  await new Promise((r) => setTimeout(r, 500));
  const served = await fetch('/index.html').then((r) => r.text()).then((t) => t.includes('kill_network'),
                                                                         (e) => 'fetch failed: ' + e);
  await bridge.invoke('report', { load, served });
  location.reload();
});
</script></head><body>strona</body></html>)";

TEST(NetworkProcessEnds, ThePageItsAssetsAndItsCallsKeepWorking) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  testing_support::TempXdg xdg("orvane-networkprocess-");
  app::OwnedAssetSet assets = testing_support::one_page(kNetworkPage);
  int loads = 0;
  int killed = 0;
  std::vector<json> reports;
  Builder builder = default_builder();
  builder.setup = manage_state;
  builder.invoke = [&](StateStore&, const std::string& command, const json& args, Responder r) {
    if (command == "hello") {
      r.resolve(++loads);
    } else if (command == "kill_network") {
      // Records how many network processes were killed, so the test can require that the window
      // had exactly one of its own.
      killed = kill_children("WebKitNetworkProcess");
      r.resolve(nullptr);
    } else if (command == "report") {
      reports.push_back(args);
      r.resolve(nullptr);
      // The page reloads after its first report, and the report from load 2 ends the run.
      if (args["load"] == 2) quit_soon();
    } else {
      return false;
    }
    return true;
  };
  auto app = build_app(std::move(builder), page_context(assets));
  ASSERT_TRUE(app) << app.error().message;
  {
    testing_support::LoopDeadline deadline(120);
    run_app(**app);
    EXPECT_FALSE(deadline.fired()) << "the page stopped working after the network process was killed (" << loads
                                   << " loads, " << reports.size() << " reports) within " << deadline.seconds()
                                   << " s";
  }
  app->reset();
  EXPECT_EQ(killed, 1) << "the window had no network process of its own to kill";
  // After the network process died, load 1 must still fetch its own index.html (served is true
  // only if the text contains the page's own script), and the reloaded page must be able to make
  // calls again.
  EXPECT_EQ(reports, std::vector<json>({json{{"load", 1}, {"served", true}}, json{{"load", 2}}}));
}

}  // namespace
}  // namespace orvane::shell
