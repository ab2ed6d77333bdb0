// The WebKitGTK implementation of the shell: window `main`, the orvane:// scheme, the page
// bridge with replies, plug-in commands under the capability, native events and automation.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "orvane/build_config.hpp"
#include "platform/paths.hpp"
#include "shell/bridge.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "shell/startup_trace.hpp"

extern char** environ;

namespace orvane::shell {
namespace {

using json = nlohmann::json;

// Runs `fn` on the GTK main thread: at once when called there, else queued on the default
// context, where the function and everything it holds are also destroyed. Not
// g_main_context_invoke: while no loop owns the context (before it runs, after it quits) that
// runs the function on the calling worker.
void on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

// Shows a window whether it was hidden, minimised or behind others.
void present_window(GtkWindow* w) {
  gtk_widget_show(GTK_WIDGET(w));
  gtk_window_deiconify(w);
  gtk_window_present(w);
}

// Shared by the shell and its pending replies; read and written on the main thread only.
struct PageLife {
  unsigned ends = 0;       // how many times the page's web process has ended
  gint64 ended_at = 0;     // monotonic µs of the last end
  bool answered = true;    // a call of the page since the last end has been answered
};

struct LastPress {
  guint button = 0;
  gint x_root = 0, y_root = 0;
  guint32 time = 0;
  bool valid = false;
};

}  // namespace

class GtkHost;

struct App::Impl {
  Builder builder;
  app::AppContext ctx;
  bool automation = false;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;      // null once the window is gone
  WebKitWebView* view_ref = nullptr;  // our own reference
  GdkPixbuf* icon = nullptr;
  StateStore state;
  std::unique_ptr<GtkHost> host;
  std::shared_ptr<App::Impl*> cell = std::make_shared<App::Impl*>(this);
  // The executable's real path, read at start-up: once an update has replaced the file,
  // /proc/self/exe reads "<path> (deleted)".
  std::filesystem::path exe_path;
  PluginCommands updater;
  GApplication* instance = nullptr;  // owns the identifier on the session bus
  LastPress press;
  bool decorated = true;  // a native frame and title bar
  bool minimized = false;
  bool fullscreen = false;
  bool quitting = false;
  bool presented_running = false;  // a launcher on this data folder runs and was shown instead
  int exit_code = 0;
  // The page's life: every end of its web process starts a new page, and answers to the calls
  // of an ended page are dropped (replies keep the count of ends they were made under).
  std::string page_url;
  std::shared_ptr<PageLife> page_life = std::make_shared<PageLife>();
  gint64 page_loaded_at = 0;          // monotonic µs; 0 while the page has not finished loading
  bool page_dead = false;             // ended, and no new page started yet
  bool page_reloading = false;        // a new page started after an end, not loaded yet
  std::vector<gint64> quick_ends;     // ends soon after a load, within the last two minutes
  GtkWidget* gave_up = nullptr;       // the message window shown instead of a page that keeps ending

  ~Impl();
  void quit(int code) {
    if (quitting) return;
    quitting = true;
    exit_code = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  }
};

// Work queued for the main loop finds the shell through this cell; it is emptied when the shell
// goes, so work that arrives later does nothing. Read and written on the main thread only.
using ImplCell = std::shared_ptr<App::Impl*>;

class GtkHost final : public Host {
 public:
  explicit GtkHost(ImplCell cell) : cell_(std::move(cell)) {}
  void emit(std::string event, std::string payload_json) override {
    on_main([cell = cell_, event = std::move(event), payload = std::move(payload_json)] {
      App::Impl* impl = *cell;
      if (!impl || !impl->view || !expect_main_thread("an event reaches the page")) return;
      const char* uri = webkit_web_view_get_uri(impl->view);
      if (!uri || !is_app_uri(uri)) return;
      auto script = render_event_script(event, payload);
      webkit_web_view_evaluate_javascript(impl->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }
  bool minimize_window(std::string_view label) override { return window_op(label, gtk_window_iconify); }
  bool hide_window(std::string_view label) override {
    return window_op(label, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  }
  bool show_window(std::string_view label) override { return window_op(label, present_window); }

 private:
  bool window_op(std::string_view label, void (*op)(GtkWindow*)) {
    if (label != "main") return false;
    on_main([cell = cell_, op] {
      App::Impl* impl = *cell;
      if (impl && impl->window && expect_main_thread("a window operation")) op(GTK_WINDOW(impl->window));
    });
    return true;
  }
  ImplCell cell_;
};

App::Impl::~Impl() {
  expect_main_thread("the shell is torn down");
  *cell = nullptr;
  if (active_host() == host.get()) set_active_host(nullptr);
  quitting = true;  // tearing down is not a request to stop the loop
  if (gave_up) gtk_widget_destroy(gave_up);
  if (window) gtk_widget_destroy(window);
  if (view_ref) {
    // Destroyed with its window already; this reference kept the object alive until now.
    gtk_widget_destroy(GTK_WIDGET(view_ref));
    g_object_unref(view_ref);
  }
  if (content) g_object_unref(content);
  if (web_context) g_object_unref(web_context);
  if (icon) g_object_unref(icon);
  if (instance) g_object_unref(instance);
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::~App() = default;

namespace {

// ---- web context ----

// One local page in one window: nothing is worth caching, so WebKit's document-viewer cache model
// (no disk cache, the smallest memory caches).
WebKitWebContext* new_web_context() {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// ---- orvane:// scheme ----

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  ORVANE_STARTUP_STAGE("first-asset");
  auto* impl = static_cast<App::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto res = app::answer_asset_request(*impl->ctx.assets, &impl->ctx.csp, uri ? uri : "");
  auto* body = new std::vector<std::uint8_t>(std::move(res.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status),
                                        res.status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(response, res.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", res.content_type.c_str());
  for (const auto& [name, value] : res.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- navigation ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && is_app_uri(uri)) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---- the page's web process ----

// Prints one line about the page's life on the error stream, the launcher's log.
template <typename... Args>
void log_page(fmt::format_string<Args...> format, Args&&... args) {
  std::fputs(("orvane-client: " + fmt::format(format, std::forward<Args>(args)...) + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void load_page(App::Impl* impl) {
  impl->page_loaded_at = 0;
  webkit_web_view_load_uri(impl->view, impl->page_url.c_str());
}

// A new web process for the page after its last one ended. The page starts as at start-up,
// from the launcher's state; native work goes on, and its later events reach the new page.
void reload_page(App::Impl* impl) {
  if (!impl->view || !impl->page_dead) return;
  impl->page_dead = false;
  impl->page_reloading = true;
  load_page(impl);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) ORVANE_STARTUP_STAGE("page-committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  ORVANE_STARTUP_STAGE("page-loaded");
  impl->page_loaded_at = g_get_monotonic_time();
  if (impl->page_reloading) {
    impl->page_reloading = false;
    log_page("the page is back in a new web process ({:.1f} s after the last one ended)",
             static_cast<double>(impl->page_loaded_at - impl->page_life->ended_at) / G_USEC_PER_SEC);
  }
}

// True when JOURNAL_STREAM ("device:inode", both decimal) names this very stream: another program
// may hand the launcher a socket of its own as stderr, and systemd's variable may be inherited
// from a parent whose stderr was the journal.
bool is_journal_stream(const struct stat& st, const char* journal_stream) {
  if (!journal_stream) return false;
  const std::string_view text(journal_stream);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  auto number = [](std::string_view digits, unsigned long long& out) {
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, out);
    return !digits.empty() && ec == std::errc{} && ptr == end;
  };
  unsigned long long dev = 0, ino = 0;
  return number(text.substr(0, colon), dev) && number(text.substr(colon + 1), ino) &&
         dev == static_cast<unsigned long long>(st.st_dev) && ino == static_cast<unsigned long long>(st.st_ino);
}

}  // namespace

std::string log_place(int fd, const char* journal_stream) {
  if (isatty(fd)) return "Szczegóły są w terminalu, z którego uruchomiono launcher.";
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    if (S_ISSOCK(st.st_mode) && is_journal_stream(st, journal_stream))
      return "Szczegóły są w dzienniku systemu (journalctl --user).";
    std::error_code ec;
    auto file = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd), ec);
    if (S_ISREG(st.st_mode) && !ec) return fmt::format("Szczegóły są w pliku {}.", file.string());
    if (S_ISCHR(st.st_mode) && !ec && file == "/dev/null")
      return "Launcher nie zapisuje dziennika: uruchom go z terminala, aby zobaczyć szczegóły.";
  }
  return "Szczegóły są na wyjściu błędów launchera (stderr).";
}

namespace {

void on_gave_up_response(GtkDialog* dialog, gint, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // The button, the window manager's close and Escape all end the launcher: there is no page to
  // go back to.
  log_page("the message window was closed; the launcher ends");
  impl->gave_up = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  impl->exit_code = 1;
  if (impl->window) gtk_widget_destroy(impl->window);  // ends the loop as the page's close does
  else impl->quit(1);
}

// A page that keeps ending right after it loads is not loaded again: a native message window
// takes the place of the dead one and ends the launcher when closed.
void give_up_page(App::Impl* impl) {
  if (impl->gave_up) return;
  if (impl->window) gtk_widget_hide(impl->window);
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GtkDialogFlags(0), GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
      fmt::format("Okno {} kilka razy z rzędu przestało działać zaraz po wczytaniu.", impl->ctx.product_name).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           log_place(STDERR_FILENO, std::getenv("JOURNAL_STREAM")).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), fmt::format("Zamknij {}", impl->ctx.product_name).c_str(),
                        GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), impl->ctx.product_name.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  g_signal_connect(dialog, "response", G_CALLBACK(on_gave_up_response), impl);
  impl->gave_up = dialog;
  gtk_widget_show_all(dialog);
}

const char* end_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it went over WebKit's memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "the launcher ended it";
  }
  return "for an unknown reason";
}

// An end this soon after the page finished loading (or before it did) counts towards giving up.
constexpr gint64 kQuickEnd = 10 * G_USEC_PER_SEC;
constexpr gint64 kQuickEndsWindow = 120 * G_USEC_PER_SEC;
constexpr std::size_t kQuickEndsToGiveUp = 3;

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (impl->quitting || !impl->view) return;  // the launcher's own shut-down
  const gint64 now = g_get_monotonic_time();
  PageLife& life = *impl->page_life;
  ++life.ends;  // the ended page's calls get no answer
  life.ended_at = now;
  life.answered = false;
  const gint64 lived = impl->page_loaded_at ? now - impl->page_loaded_at : 0;
  impl->page_dead = true;
  impl->page_reloading = false;
  impl->page_loaded_at = 0;
  if (lived < kQuickEnd) impl->quick_ends.push_back(now);
  std::erase_if(impl->quick_ends, [now](gint64 t) { return now - t > kQuickEndsWindow; });
  const std::string when = lived ? fmt::format("{:.1f} s after the page loaded", static_cast<double>(lived) / G_USEC_PER_SEC)
                                 : std::string("before the page finished loading");
  if (impl->quick_ends.size() >= kQuickEndsToGiveUp) {
    log_page("the page's web process ended: {} ({}); it ended {} times within two minutes soon after loading, so "
             "the page is not loaded again and a message window is shown",
             end_reason(reason), when, impl->quick_ends.size());
    give_up_page(impl);
    return;
  }
  log_page("the page's web process ended: {} ({}); loading the page again", end_reason(reason), when);
  // Loaded from the loop, not from inside WebKit's own handling of the end.
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer d) -> gboolean {
    if (App::Impl* impl = **static_cast<ImplCell*>(d)) reload_page(impl);
    return G_SOURCE_REMOVE;
  }, new ImplCell(impl->cell), [](gpointer d) { delete static_cast<ImplCell*>(d); });
}

// ---- bridge replies ----

// A page call's reply. Created, answered and released on the main thread: the responder's copies
// may be dropped on any worker, so the last reference hands the release to the main loop. It
// keeps nothing of the message's script context: WebKit lets that context go after a while
// without messages, and a late answer holding its last reference would tear a whole script
// machine down (which crashes). Nor does it make a script context of its own: every answer goes
// back as a text (see below), which needs none.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  std::shared_ptr<PageLife> life;
  unsigned born;  // the page's count of ends when the call came
  PendingReply(WebKitScriptMessageReply* r, std::shared_ptr<PageLife> page_life)
      : reply(webkit_script_message_reply_ref(r)), life(std::move(page_life)), born(life->ends) {}
  ~PendingReply() {
    if (!expect_main_thread("a page reply is released")) {
      on_main([reply = reply] { webkit_script_message_reply_unref(reply); });
      return;
    }
    webkit_script_message_reply_unref(reply);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};

Responder make_responder(WebKitScriptMessageReply* reply, std::shared_ptr<PageLife> page_life) {
  expect_main_thread("a page reply is taken");
  std::shared_ptr<PendingReply> pending(new PendingReply(reply, std::move(page_life)), [](PendingReply* p) {
    if (on_main_thread()) delete p;
    else on_main([p] { delete p; });
  });
  return Responder([pending](Reply r) {
    on_main([pending, r = std::move(r)] {
      if (!expect_main_thread("a page reply is answered")) return;
      // A call of a page whose web process has ended since: that page is gone, and the answer
      // belongs to no other.
      PageLife& life = *pending->life;
      if (life.ends != pending->born) return;
      // The answer travels as the reply's error text, the one reply that needs no script context:
      // a fixed tag (so the bridge tells it from WebKit's own failures; never the IPC key, which
      // a caller without it would read here), then 1 success or 0 failure, then JSON.
      const std::string text = render_reply_text(r.ok, r.text);
      webkit_script_message_reply_return_error_message(pending->reply, text.c_str());
      if (!life.answered) {
        life.answered = true;
        log_page("the new page's calls are answered ({:.1f} s after its web process ended)",
                 static_cast<double>(g_get_monotonic_time() - life.ended_at) / G_USEC_PER_SEC);
      }
    });
  });
}

// ---- plug-in commands ----

bool has_plugin(const App::Impl* impl, Plugin p) {
  for (auto q : impl->builder.plugins)
    if (q == p) return true;
  return false;
}

std::string glob_for_extension(const std::string& ext) {
  if (ext == "*") return "*";
  std::string pattern = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else if (g_ascii_isdigit(c) || c == '_' || c == '-' || c == '.') {
      pattern += c;
    } else {
      return "";  // pattern characters have no place in an extension
    }
  }
  return pattern;
}

struct DialogPending {
  Responder responder;
  bool multiple;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogPending> pending(static_cast<DialogPending*>(data));
  expect_main_thread("a file dialog answers");
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json list = json::array();
    for (GSList* it = names; it; it = it->next) list.push_back(static_cast<const char*>(it->data));
    g_slist_free_full(names, g_free);
    if (pending->multiple) answer = list;
    else if (!list.empty()) answer = list.front();
  }
  pending->responder.resolve_text(answer.dump(-1, ' ', false, json::error_handler_t::replace));
  g_object_unref(dialog);
}

void open_file_dialog(App::Impl* impl, const json& args, const Responder& r) {
  if (!expect_main_thread("a file dialog opens")) return;  // the dropped responder rejects the call
  json options = args.contains("options") && args["options"].is_object() ? args["options"] : json::object();
  auto flag = [&](const char* key) { return options.contains(key) && options[key].is_boolean() && options[key].get<bool>(); };
  auto text = [&](const char* key) {
    return options.contains(key) && options[key].is_string() ? options[key].get<std::string>() : std::string();
  };
  bool directory = flag("directory");
  bool multiple = flag("multiple");
  std::string title = text("title");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), GTK_WINDOW(impl->window),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  if (options.contains("filters") && options["filters"].is_array()) {
    for (const auto& f : options["filters"]) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      if (f.contains("name") && f["name"].is_string()) gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
      if (f.contains("extensions") && f["extensions"].is_array())
        for (const auto& e : f["extensions"])
          if (e.is_string())
            if (auto glob = glob_for_extension(e.get<std::string>()); !glob.empty())
              gtk_file_filter_add_pattern(filter, glob.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
  }
  std::string default_path = text("defaultPath");
  std::error_code ec;
  if (!default_path.empty() && std::filesystem::is_directory(default_path, ec))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), default_path.c_str());
  auto* pending = new DialogPending{r, multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(on_dialog_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void restart_launcher(App::Impl* impl, const Responder& r) {
  if (impl->exe_path.empty()) {
    r.reject("Nie udało się ponownie uruchomić launchera");
    return;
  }
  const std::string exe = impl->exe_path.string();
  std::vector<std::string> args = impl->builder.argv;
  if (args.empty()) args.push_back(exe);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The new process must find the data folder free: it would otherwise present this window
  // (the bus name) or refuse to start (the folder's lock).
  if (impl->instance) {
    g_object_unref(impl->instance);
    impl->instance = nullptr;
  }
  if (impl->builder.before_restart) impl->builder.before_restart(impl->state);
  pid_t pid = 0;
  // The path read at start-up: after an update /proc/self/exe names the replaced, deleted file.
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    r.reject("Nie udało się ponownie uruchomić launchera");
    return;
  }
  r.resolve(nullptr);
  on_main([impl] { impl->quit(0); });
}

json size_json(int w, int h) { return json{{"width", w}, {"height", h}}; }

void handle_plugin(App::Impl* impl, const PluginCall& call, const json& args, const Responder& r) {
  // Calls reach here only from the application page in window `main`.
  if (!app::capability_allows(impl->ctx.capability, "main", true, call.plugin, call.command)) {
    r.reject(fmt::format("{}.{} not allowed", call.plugin, call.command));
    return;
  }
  auto* win = GTK_WINDOW(impl->window);
  const auto& c = call.command;
  if (call.plugin == "window") {
    int scale = gtk_widget_get_scale_factor(impl->window);
    if (c == "minimize") {
      gtk_window_iconify(win);
    } else if (c == "toggle_maximize" || c == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
      else gtk_window_maximize(win);
    } else if (c == "close") {
      r.resolve(nullptr);
      on_main([impl] {
        if (impl->window) gtk_window_close(GTK_WINDOW(impl->window));
      });
      return;
    } else if (c == "start_dragging") {
      if (!impl->press.valid) {
        r.reject("no pointer press to start dragging from");
        return;
      }
      gtk_window_begin_move_drag(win, static_cast<gint>(impl->press.button), impl->press.x_root, impl->press.y_root,
                                 impl->press.time);
      impl->press.valid = false;
    } else if (c == "is_maximized") {
      r.resolve(static_cast<bool>(gtk_window_is_maximized(win)));
      return;
    } else if (c == "is_minimized") {
      r.resolve(impl->minimized);
      return;
    } else if (c == "is_fullscreen") {
      r.resolve(impl->fullscreen);
      return;
    } else if (c == "is_visible") {
      r.resolve(static_cast<bool>(gtk_widget_get_visible(impl->window)));
      return;
    } else if (c == "is_focused") {
      r.resolve(static_cast<bool>(gtk_window_is_active(win)));
      return;
    } else if (c == "is_decorated") {
      r.resolve(impl->decorated);
      return;
    } else if (c == "is_resizable") {
      r.resolve(static_cast<bool>(gtk_window_get_resizable(win)));
      return;
    } else if (c == "is_maximizable" || c == "is_minimizable" || c == "is_closable" || c == "is_enabled") {
      r.resolve(true);
      return;
    } else if (c == "is_always_on_top") {
      r.resolve(false);
      return;
    } else if (c == "title") {
      const char* t = gtk_window_get_title(win);
      r.resolve(t ? t : "");
      return;
    } else if (c == "scale_factor") {
      r.resolve(scale);
      return;
    } else if (c == "inner_size" || c == "outer_size") {
      int w = 0, h = 0;
      gtk_window_get_size(win, &w, &h);
      r.resolve(size_json(w * scale, h * scale));
      return;
    } else if (c == "inner_position" || c == "outer_position") {
      int x = 0, y = 0;
      gtk_window_get_position(win, &x, &y);
      r.resolve(json{{"x", x * scale}, {"y", y * scale}});
      return;
    } else if (c == "get_all_windows") {
      r.resolve(json::array({"main"}));
      return;
    } else {
      r.reject(fmt::format("{}.{} is not available", call.plugin, c));
      return;
    }
    r.resolve(nullptr);
    return;
  }
  if (call.plugin == "app") {
    if (c == "version") r.resolve(impl->ctx.version_text);
    else if (c == "name") r.resolve(impl->ctx.product_name);
    else if (c == "identifier") r.resolve(impl->ctx.identifier);
    else if (c == "shell_version")
      r.resolve(fmt::format("webkitgtk {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                            webkit_get_micro_version()));
    else r.reject(fmt::format("{}.{} is not available", call.plugin, c));
    return;
  }
  if (call.plugin == "dialog" && c == "open" && has_plugin(impl, Plugin::Dialog)) {
    open_file_dialog(impl, args, r);
    return;
  }
  if (call.plugin == "process" && c == "restart" && has_plugin(impl, Plugin::Process)) {
    restart_launcher(impl, r);
    return;
  }
  if (call.plugin == "updater" && impl->updater) {
    impl->updater(c, r);
    return;
  }
  r.reject(fmt::format("{}.{} is not available", call.plugin, c));
}

// ---- page messages ----

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (!expect_main_thread("a page message is read")) return FALSE;
  ORVANE_STARTUP_STAGE("first-message");
  Responder responder = make_responder(reply, impl->page_life);
  if (!jsc_value_is_string(message)) {
    responder.reject("IPC message refused: not a bridge message");
    return TRUE;
  }
  char* raw = jsc_value_to_string(message);
  std::string text = raw ? raw : "";
  g_free(raw);
  const char* page = impl->view ? webkit_web_view_get_uri(impl->view) : nullptr;
  if (!page || !is_app_uri(page)) {
    responder.reject("IPC message refused: not from the application page");
    return TRUE;
  }
  auto call = parse_ipc_message(text, impl->builder.ipc_key);
  if (!call) {
    responder.reject(error_text(call.error()));
    return TRUE;
  }
  if (auto plugin = split_plugin_command(call->command)) {
    handle_plugin(impl, *plugin, call->args, responder);
    return TRUE;
  }
  if (!impl->builder.invoke) {
    responder.reject(command_not_found_text(call->command));
    return TRUE;
  }
  bool handled = false;
  try {
    handled = impl->builder.invoke(impl->state, call->command, call->args, responder);
  } catch (const std::exception& e) {
    g_warning("command %s failed: %s", call->command.c_str(), e.what());
    return TRUE;  // the responder rejects the call when its last copy goes
  }
  if (!handled) responder.reject(command_not_found_text(call->command));
  return TRUE;
}

// ---- window ----

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    impl->press = LastPress{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                            event->time, true};
  }
  return FALSE;  // the page still gets the press
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  impl->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  impl->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  impl->window = nullptr;
  impl->view = nullptr;
  impl->quit(impl->exit_code);
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (impl->window) gtk_window_close(GTK_WINDOW(impl->window));
}

// ---- automation (test builds only) ----

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<App::Impl*>(data)->view;
}

void on_automation_session_gone(gpointer data, GObject*) {
  auto* impl = static_cast<App::Impl*>(data);
  on_main([impl] {
    if (impl->window) gtk_window_close(GTK_WINDOW(impl->window));
    else impl->quit(0);
  });
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->ctx.package_name.c_str());
  webkit_application_info_set_version(info, impl->ctx.version.major, impl->ctx.version.minor, impl->ctx.version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
  g_object_weak_ref(G_OBJECT(session), on_automation_session_gone, impl);
}

// ---- start-up failure ----

// Test builds run the failing start without anyone to close the dialog.
bool failure_dialog_skipped() {
  const char* v = std::getenv("ORVANE_TEST_NO_DIALOG");
  return build::kTestBuild && v != nullptr && std::strcmp(v, "1") == 0;
}

// A launcher started from the desktop has no terminal: the sentence is also shown in a dialog.
void show_failure_dialog(App::Impl* impl, const std::string& message) {
  GtkWidget* dialog = gtk_message_dialog_new(impl->window ? GTK_WINDOW(impl->window) : nullptr, GTK_DIALOG_MODAL,
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             fmt::format("Nie udało się uruchomić {}", impl->ctx.product_name).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), fmt::format("{}: błąd uruchomienia", impl->ctx.product_name).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// ---- one launcher per data folder ----

// A stateful action whose state names the data folder of the running launcher; activating it
// presents that launcher's window.
constexpr const char* kPresentAction = "present-data-folder";

void on_present_action(GSimpleAction*, GVariant*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (!impl->window || !expect_main_thread("the running launcher is presented")) return;
  // The player starting the launcher again is asking for a live window: a page that was given up
  // gets another try.
  if (impl->gave_up) {
    gtk_widget_destroy(impl->gave_up);
    impl->gave_up = nullptr;
    impl->quick_ends.clear();
  }
  if (impl->page_dead) {
    log_page("a second start asks for the window; loading the page again");
    reload_page(impl);
  }
  present_window(GTK_WINDOW(impl->window));
}

// GApplication's object path for an identifier.
std::string instance_object_path(std::string_view id) {
  std::string path = "/";
  for (char c : id) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

// Registers the identifier on the session bus. When a launcher on this same data folder owns
// it already, asks it to present its window and answers true: this process then ends.
// Without a bus, or when the owner does not answer, the start goes on and the data folder's
// lock decides.
bool presented_running_launcher(App::Impl* impl) {
  const std::string& id = impl->ctx.identifier;
  if (!g_application_id_is_valid(id.c_str())) return false;
  auto dir = platform::app_data_dir(id);
  if (!dir) return false;
  const std::string folder = dir->string();
  GApplication* gapp = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GSimpleAction* action = g_simple_action_new_stateful(kPresentAction, nullptr, g_variant_new_string(folder.c_str()));
  g_signal_connect(action, "activate", G_CALLBACK(on_present_action), impl);
  g_action_map_add_action(G_ACTION_MAP(gapp), G_ACTION(action));
  g_object_unref(action);
  GError* error = nullptr;
  if (!g_application_register(gapp, nullptr, &error)) {
    g_clear_error(&error);
    g_object_unref(gapp);
    return false;
  }
  if (!g_application_get_is_remote(gapp)) {
    impl->instance = gapp;
    return false;
  }
  // Another launcher owns the name; only one on this folder is asked to show itself.
  bool same_folder = false;
  if (GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(gapp), kPresentAction)) {
    same_folder = g_variant_is_of_type(state, G_VARIANT_TYPE_STRING) && folder == g_variant_get_string(state, nullptr);
    g_variant_unref(state);
  }
  g_object_unref(gapp);
  if (!same_folder) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, id.c_str(), instance_object_path(id).c_str(), "org.gtk.Actions", "Activate",
      g_variant_new("(s@av@a{sv})", kPresentAction, g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

gboolean run_setup(gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  ORVANE_STARTUP_STAGE("setup-start");
  AppHandle handle;
  handle.identifier = impl->ctx.identifier;
  handle.product_name = impl->ctx.product_name;
  handle.state = &impl->state;
  handle.resolve_app_data_dir = [](std::string_view id) { return platform::app_data_dir(id); };
  handle.host = impl->host.get();
  Status status = impl->builder.setup ? impl->builder.setup(handle) : Status{};
  ORVANE_STARTUP_STAGE("setup-done");
  if (!status) {
    const std::string message = error_text(status.error());
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", message.c_str());
    std::fflush(stderr);
    impl->exit_code = 1;  // also when the window is closed while the dialog shows
    if (impl->builder.failure_dialog && !failure_dialog_skipped()) show_failure_dialog(impl, message);
    impl->quit(1);
  }
  return G_SOURCE_REMOVE;
}

const app::WindowConfig* main_window_config(const App::Impl* impl) {
  for (const auto& w : impl->ctx.windows)
    if (w.label == "main") return &w;
  return nullptr;
}

// The view of window `main`, already loading the page: the web process takes longest to start,
// so the window and the set-up hook happen meanwhile. No page message is handled before the loop
// runs, and the set-up hook runs first in it.
void create_main_view(App::Impl* impl, const app::WindowConfig& cfg) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);  // there is no page to go back to
  // A flat page gains little from composited layers, and each layer's GL surface stays in the web
  // process: painting it whole keeps that process at about half the memory, before and after a tour.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->web_context,
                                            "user-content-manager", impl->content, "settings", settings,
                                            "is-controlled-by-automation", impl->automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // The page's own background, so the window is dark from the first frame (and while a new web
  // process starts), not light grey until the page paints.
  GdkRGBA page_background{};
  gdk_rgba_parse(&page_background, std::string(kPageBackground).c_str());
  webkit_web_view_set_background_color(impl->view, &page_background);
  impl->view_ref = WEBKIT_WEB_VIEW(g_object_ref_sink(impl->view));  // also when no window ever holds it
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(on_decide_policy), impl);
  g_signal_connect(impl->view, "create", G_CALLBACK(on_create), impl);
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(on_load_changed), impl);
  g_signal_connect(impl->view, "close", G_CALLBACK(on_view_close), impl);
  g_signal_connect(impl->view, "button-press-event", G_CALLBACK(on_button_press), impl);
  g_signal_connect(impl->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), impl);
  impl->page_url = std::string(app::kAppOrigin) + "/" + cfg.url;
  load_page(impl);
  ORVANE_STARTUP_STAGE("web-view");
}

void create_main_window(App::Impl* impl, const app::WindowConfig& cfg) {
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  impl->window = GTK_WIDGET(win);
  gtk_window_set_title(win, cfg.title.c_str());
  gtk_window_set_default_size(win, cfg.width, cfg.height);
  // The minimum is the page's own size; GTK adds the frame it draws around it.
  gtk_widget_set_size_request(GTK_WIDGET(impl->view), cfg.min_width, cfg.min_height);
  if (cfg.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  impl->decorated = cfg.decorations;
  if (!cfg.decorations && cfg.shadow) {
    // A title bar widget that is never shown makes GTK draw the frame itself: no title bar, but
    // the window keeps its shadow and its resize edges.
    GtkWidget* titlebar = gtk_event_box_new();
    gtk_widget_set_no_show_all(titlebar, TRUE);
    gtk_window_set_titlebar(win, titlebar);
  } else {
    gtk_window_set_decorated(win, cfg.decorations);
  }
  gtk_window_set_resizable(win, cfg.resizable);
  if (impl->icon) gtk_window_set_icon(win, impl->icon);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(impl->view));
  g_signal_connect(win, "destroy", G_CALLBACK(on_window_destroy), impl);
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), impl);
  if (cfg.visible) gtk_widget_show_all(GTK_WIDGET(win));
}

// The X server may refuse a client that connects while another goes down, as a restart's old
// process does the moment the new one starts: a refused start is tried again for a second.
bool open_display() {
  for (int attempt = 1;; ++attempt) {
    if (gtk_init_check(nullptr, nullptr)) return true;
    if (attempt == 10) return false;
    g_usleep(100 * 1000);
  }
}

}  // namespace

Builder default_builder() {
  Builder b;
  b.ipc_key = generate_ipc_key();
  return b;
}

Result<std::unique_ptr<App>> build_app(Builder builder, app::AppContext context) {
  adopt_main_thread();
  auto impl = std::make_unique<App::Impl>();
  impl->automation = build::kTestBuild && builder.automation;
  if (!impl->automation) {
    // Otherwise WebKit would open a remote inspector for whoever set these.
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  if (!context.assets) return fail("the application context has no assets");
  if (builder.ipc_key.empty()) return fail("the shell builder has no IPC key");
  g_set_prgname(context.package_name.c_str());
  impl->builder = std::move(builder);
  impl->ctx = std::move(context);
  // A second start only presents the running launcher: it asks over the session bus before the
  // display, the web context or any web process.
  if (impl->builder.single_instance && presented_running_launcher(impl.get())) {
    impl->presented_running = true;
    return std::make_unique<App>(std::move(impl));
  }
  ORVANE_STARTUP_STAGE("single-instance");
  if (!open_display()) return fail("cannot open the display");
  ORVANE_STARTUP_STAGE("display");
  g_set_application_name(impl->ctx.product_name.c_str());
  impl->host = std::make_unique<GtkHost>(impl->cell);
  std::error_code ec;
  impl->exe_path = std::filesystem::canonical("/proc/self/exe", ec);
  if (has_plugin(impl.get(), Plugin::Updater) && impl->builder.updater && impl->ctx.plugins.contains("updater") &&
      !impl->exe_path.empty())
    impl->updater = impl->builder.updater(impl->ctx, impl->exe_path);

  if (impl->ctx.icon.width > 0) {
    impl->icon = gdk_pixbuf_new_from_data(impl->ctx.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, impl->ctx.icon.width,
                                          impl->ctx.icon.height, impl->ctx.icon.width * 4, nullptr, nullptr);
    gtk_window_set_default_icon(impl->icon);
  }

  ORVANE_STARTUP_STAGE("icon");
  impl->web_context = new_web_context();
  webkit_web_context_register_uri_scheme(impl->web_context, std::string(app::kAppScheme).c_str(), on_scheme_request,
                                         impl.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app::kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app::kAppScheme).c_str());
  if (impl->automation) {
    webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
    g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(on_automation_started), impl.get());
  }

  ORVANE_STARTUP_STAGE("web-context");
  impl->content = webkit_user_content_manager_new();
  std::string script_text = render_bridge_script(impl->builder.ipc_key);
  const std::string allow = std::string(app::kAppOrigin) + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(impl->content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(impl->content, "orvane", nullptr);
  g_signal_connect(impl->content, "script-message-with-reply-received::orvane", G_CALLBACK(on_script_message),
                   impl.get());

  set_active_host(impl->host.get());
  ORVANE_STARTUP_STAGE("shell-built");
  return std::make_unique<App>(std::move(impl));
}

int run_app(App& app) {
  auto* impl = &app.impl();
  const app::WindowConfig* cfg = main_window_config(impl);
  if (impl->presented_running) return 0;
  if (cfg) create_main_view(impl, *cfg);
  if (cfg) create_main_window(impl, *cfg);
  ORVANE_STARTUP_STAGE("window");
  // Runs first when the loop starts, before any page message can be handled.
  g_idle_add_full(G_PRIORITY_HIGH, run_setup, impl, nullptr);
  gtk_main();
  return impl->exit_code;
}

}  // namespace orvane::shell
