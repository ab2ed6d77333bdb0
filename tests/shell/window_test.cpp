// The real shell in-process: a page served from an asset set calls the bridge; the handler answers
// and emits from worker threads; the answers reach the page on the GTK main thread.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "lib/app_state.hpp"
#include "shell/shell.hpp"

namespace orvane::shell {
namespace {

namespace fs = std::filesystem;

const char* kPage = R"(<!doctype html><html><head><script>
const bridge = window.__ORVANE__;
bridge.listen('tick', (e) => bridge.invoke('report', { event: e.event, payload: e.payload }));
bridge.invoke('start', {}).then((v) => bridge.invoke('report', { answer: JSON.stringify(v) }));
bridge.invoke('fail_later', {}).catch((e) => bridge.invoke('report', { rejected: e }));
bridge.invoke('nope', {}).catch((e) => bridge.invoke('report', { unknown: e }));
</script></head><body>test</body></html>)";

TEST(ShellWindow, RepliesAndEventsFromWorkerThreadsReachThePage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  std::string tmpl = (fs::temp_directory_path() / "orvane-window-XXXXXX").string();
  fs::path tmp = mkdtemp(tmpl.data());
  setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);

  const std::string page = kPage;
  app::OwnedAssetSet assets({{"/index.html", app::brotli_encode(std::vector<std::uint8_t>(page.begin(), page.end()))}},
                            {}, {});
  app::AppContext ctx = app::build_app_context(assets.view());
  ctx.csp = {{"script-src", {"'self'", "'unsafe-inline'"}}};

  std::mutex mu;
  nlohmann::json reports = nlohmann::json::object();
  bool setup_ran_first = false;
  std::vector<std::thread> workers;

  Builder builder = default_builder();
  builder.setup = [&](AppHandle& handle) -> Status {
    setup_ran_first = handle.state->get<AppState>() == nullptr;
    handle.state->manage(std::make_shared<AppState>());
    return {};
  };
  builder.invoke = [&](AppState&, const std::string& command, const nlohmann::json& args, Responder r) {
    if (command == "start") {
      workers.emplace_back([r] {
        r.resolve_text(R"({"b":1,"a":[true,null]})");
        active_host()->emit("tick", R"({"n":7})");
      });
      return true;
    }
    if (command == "fail_later") {
      workers.emplace_back([r] { r.reject("Nie udało się"); });
      return true;
    }
    if (command == "report") {
      std::lock_guard lock(mu);
      reports.update(args);
      r.resolve(nullptr);
      if (reports.size() == 5) g_idle_add([](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
      return true;
    }
    return false;
  };
  auto app = build_app(std::move(builder), std::move(ctx));
  ASSERT_TRUE(app) << app.error().message;
  guint guard = g_timeout_add_seconds(20, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  run_app(**app);
  g_source_remove(guard);
  for (auto& w : workers) w.join();

  EXPECT_TRUE(setup_ran_first);
  EXPECT_EQ(reports.value("answer", ""), R"({"b":1,"a":[true,null]})");  // key order kept
  EXPECT_EQ(reports.value("event", ""), "tick");
  EXPECT_EQ(reports.value("payload", nlohmann::json()), nlohmann::json({{"n", 7}}));
  EXPECT_EQ(reports.value("rejected", ""), "Nie udało się");
  EXPECT_EQ(reports.value("unknown", ""), "Command nope not found");
  app->reset();
  std::error_code ec;
  fs::remove_all(tmp, ec);
}

}  // namespace
}  // namespace orvane::shell
