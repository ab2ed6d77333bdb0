// A page of another origin in the launcher's view (as if navigation had been let through): it
// gets no bridge, its messages reach no command even with the right key, and the launcher's
// events never reach it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/shell.hpp"
#include "window_fixture.hpp"

namespace orvane::shell {
namespace {

using json = nlohmann::json;

constexpr const char* kKey = "K0123456789abcdefghi";

const char* kAppPage = R"(<!doctype html><html><head><script>
window.__ORVANE__.invoke('ready', {});
</script></head><body>app</body></html>)";

// Notes whether it found a bridge, then puts a listener of its own where the bridge would be.
const char* kForeignPage = R"(<!doctype html><html><head><script>
window.__bridgeAtStart = typeof window.__ORVANE__;
window.__events = [];
window.__ORVANE__ = { __dispatch(event, payload) { window.__events.push(event); } };
</script></head><body>elsewhere</body></html>)";

struct Probe {
  WebKitWebView* view = nullptr;
  std::vector<gulong> blocked;        // the view's navigation policy handlers, held back for one load
  std::vector<std::string> commands;  // every command the handler saw but 'ready'
  std::string post_answer;            // what the foreign page's keyed message got back
  json seen;                          // the foreign page's record after an event was emitted
  std::string not_shown;              // set when the document shown is not the foreign page
  bool done = false;
};

WebKitWebView* launcher_view() {
  GtkWindow* window = testing_support::toplevel_where([](GtkWindow* w) {
    const char* title = gtk_window_get_title(w);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    return title && std::string(title) == "ORVANE CLIENT" && child && WEBKIT_IS_WEB_VIEW(child);
  });
  return window ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))) : nullptr;
}

guint decide_policy_id() { return g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW); }

std::string js_text(JSCValue* value) {
  if (!value) return "(no value)";
  char* raw = jsc_value_to_string(value);
  std::string out = raw ? raw : "";
  g_free(raw);
  g_object_unref(value);
  return out;
}

void finish(Probe* probe) {
  probe->done = true;
  gtk_main_quit();
}

// (b) An event emitted on the main thread; the read is evaluated after the event's script.
void on_record_read(GObject* view, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error) {
    probe->seen = std::string("error: ") + error->message;
    g_error_free(error);
  } else {
    probe->seen = json::parse(js_text(value), nullptr, false);
  }
  finish(probe);
}

// (a) The foreign page posts a message carrying the right key.
void on_posted(GObject* view, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error) {
    probe->post_answer = std::string("error: ") + error->message;
    g_error_free(error);
  } else {
    probe->post_answer = js_text(value);
  }
  active_host()->emit("probe-event", R"({"n":1})");
  webkit_web_view_evaluate_javascript(probe->view,
                                      "JSON.stringify({ bridge: window.__bridgeAtStart, events: window.__events })", -1,
                                      nullptr, nullptr, nullptr, on_record_read, probe);
}

// The foreign page posts only once it is the document shown: a message from the application
// page would rightly be taken and prove nothing.
void on_document_read(GObject* view, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::string shown;
  if (error) {
    shown = std::string("error: ") + error->message;
    g_error_free(error);
  } else {
    shown = js_text(value);
  }
  if (shown != json::array({"elsewhere", "http://127.0.0.1:9/"}).dump()) {
    probe->not_shown = shown;
    finish(probe);
    return;
  }
  const std::string message = json{{"key", kKey}, {"cmd", "probe"}, {"args", json::object()}}.dump();
  const std::string body = "try { await window.webkit.messageHandlers.orvane.postMessage(" + json(message).dump() +
                           "); return 'answered'; } catch (e) { return String(e && e.message !== undefined ? "
                           "e.message : e); }";
  webkit_web_view_call_async_javascript_function(probe->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_posted, probe);
}

void on_foreign_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* probe = static_cast<Probe*>(data);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_foreign_load), data);
  for (gulong h : probe->blocked) g_signal_handler_unblock(view, h);
  const char* read = "JSON.stringify([document.body ? document.body.textContent : null, location.href])";
  webkit_web_view_evaluate_javascript(view, read, -1, nullptr, nullptr, nullptr, on_document_read, probe);
}

// The launcher's own navigation policy is held back only for this one load.
gboolean load_foreign_page(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  for (gulong h; (h = g_signal_handler_find(probe->view, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED),
                                              decide_policy_id(), 0, nullptr, nullptr, nullptr));) {
    g_signal_handler_block(probe->view, h);
    probe->blocked.push_back(h);
  }
  g_signal_connect(probe->view, "load-changed", G_CALLBACK(on_foreign_load), probe);
  webkit_web_view_load_html(probe->view, kForeignPage, "http://127.0.0.1:9/");
  return G_SOURCE_REMOVE;
}

// 'ready' comes from the application page's head, while that page still loads: a load started
// then would cancel it, and the first load end seen would be the cancelled one's.
void on_app_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_app_load), data);
  g_idle_add(load_foreign_page, data);
}

gboolean once_app_page_loaded(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->view = launcher_view();
  if (!probe->view) {
    finish(probe);
  } else if (webkit_web_view_is_loading(probe->view)) {
    g_signal_connect(probe->view, "load-changed", G_CALLBACK(on_app_load), probe);
  } else {
    load_foreign_page(probe);
  }
  return G_SOURCE_REMOVE;
}

TEST(ShellWindow, AForeignPageInTheViewGetsNoBridgeNoCommandAndNoEvent) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  testing_support::TempXdg xdg("orvane-foreign-");
  app::OwnedAssetSet assets = testing_support::one_page(kAppPage);
  app::AppContext ctx = app::build_app_context(assets.view());
  ctx.csp = {{"script-src", {"'self'", "'unsafe-inline'"}}};

  Probe probe;
  bool ready = false;
  Builder builder = default_builder();
  builder.ipc_key = kKey;
  builder.invoke = [&](StateStore&, const std::string& command, const json&, Responder r) {
    r.resolve(nullptr);
    if (command != "ready") {
      probe.commands.push_back(command);
    } else if (!ready) {
      ready = true;
      g_idle_add(once_app_page_loaded, &probe);
    }
    return true;
  };
  auto app = build_app(std::move(builder), std::move(ctx));
  ASSERT_TRUE(app) << app.error().message;
  {
    testing_support::LoopDeadline deadline(120);
    run_app(**app);
    EXPECT_FALSE(deadline.fired()) << "the foreign page was not probed within " << deadline.seconds() << " s";
  }
  EXPECT_TRUE(probe.done);
  EXPECT_NE(probe.view, nullptr) << "the launcher's web view was not found";
  if (!probe.not_shown.empty()) {
    ADD_FAILURE() << "the foreign page is not the document shown: [text, location] read " << probe.not_shown;
    app->reset();
    return;
  }
  EXPECT_EQ(probe.post_answer, R"(orvane:0"IPC message refused: not from the application page")");
  EXPECT_EQ(probe.commands, std::vector<std::string>{});
  EXPECT_EQ(probe.seen, (json{{"bridge", "undefined"}, {"events", json::array()}}));
  app->reset();
}

}  // namespace
}  // namespace orvane::shell
