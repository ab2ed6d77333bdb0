// The real window under load: thousands of page calls run as tasks on workers and answer at
// random moments (an error at once, a value after a wait, a late error, a task that dies) while
// busy loops keep every core occupied, and workers send events and window operations meanwhile.
// Every WebKit reply must be answered and released on the main thread (test builds abort at
// once otherwise), the launcher must stay up, and every call must get exactly its one answer.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commands/dispatcher.hpp"
#include "core/tasks.hpp"
#include "lib/app_state.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "window_fixture.hpp"

namespace orvane::shell {
namespace {

using json = nlohmann::json;

constexpr int kCalls = 1500;
constexpr int kInFlight = 200;

// The page fires the calls, checks each answer against its kind, and reports once all settled.
const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><script>
const bridge = window.__ORVANE__;
const kinds = ['fail', 'wait', 'late', 'dies'];
const total = @CALLS@, inFlight = @INFLIGHT@, late = @LATE@;
const settled = new Array(total).fill(0);
let ticks = 0, wrong = [], next = 0, done = 0;
bridge.listen('tick', () => { ticks++; });
const isSlow = (i) => late && i % 50 === 5;
let paused = false, pausedOnce = false;
function check(i, ok, value) {
  settled[i]++;
  const kind = isSlow(i) ? 'wait' : kinds[i % 4];
  const good = kind === 'wait' ? ok && value === i
    : kind === 'fail' ? !ok && value === 'Nie udało się ' + i
    : kind === 'late' ? !ok && value === 'Przekroczono czas oczekiwania'
    : !ok && value === 'Polecenie zakończyło się bez odpowiedzi';
  if (!good && wrong.length < 5) wrong.push({ i, ok, value });
}
function fire() {
  if (next >= total || paused) return;
  // In the late mode the page stops calling halfway for longer than WebKit keeps an unused
  // script context, while slow calls are still out.
  if (late && next === total / 2 && !pausedOnce) {
    paused = pausedOnce = true;
    setTimeout(() => { paused = false; for (let k = 0; k < inFlight; k++) fire(); }, 11000);
    return;
  }
  const i = next++;
  const call = isSlow(i) ? bridge.invoke('slow', { i }) : bridge.invoke('get_friends', { accountId: kinds[i % 4] + ':' + i });
  call
    .then((v) => check(i, true, v), (e) => check(i, false, e))
    .then(() => {
      done++;
      if (done === total) {
        // A second answer would arrive after the first; give it the chance before reporting.
        setTimeout(() => bridge.invoke('done', {
          ticks, wrong, settledTwice: settled.filter((n) => n > 1).length,
          unsettled: settled.filter((n) => n === 0).length }), 300);
      } else {
        fire();
      }
    });
}
for (let k = 0; k < inFlight; k++) fire();
</script></head><body>stress</body></html>)";

std::string page_text(bool late) {
  std::string page = kPage;
  auto put = [&](std::string_view key, int value) { page.replace(page.find(key), key.size(), std::to_string(value)); };
  put("@CALLS@", kCalls);
  put("@INFLIGHT@", kInFlight);
  put("@LATE@", late ? 1 : 0);
  return page;
}

// Keeps every core busy until destroyed.
class BusyLoops {
 public:
  BusyLoops() {
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        volatile unsigned long spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
  }
  ~BusyLoops() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

thread_local std::minstd_rand worker_random{std::random_device{}()};
void nap_up_to(int ms) { std::this_thread::sleep_for(std::chrono::microseconds(worker_random() % (ms * 1000 + 1))); }

// A run number and whether it is the late mode: every fiftieth call answers 2 to 12 s later, from
// a thread of its own, and the page pauses halfway.
class ShellStress : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(ShellStress, ManyCallsAnsweredFromWorkersUnderLoadAnswerOnceAndReleaseOnTheMainThread) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  testing_support::TempXdg xdg("orvane-stress-");
  const bool late = std::get<1>(GetParam());
  app::OwnedAssetSet assets = testing_support::one_page(page_text(late));
  app::AppContext ctx = app::build_app_context(assets.view());
  ctx.csp = {{"script-src", {"'self'", "'unsafe-inline'"}}};

  std::atomic<int> ticks_sent{0};
  auto services = std::make_shared<CommandServices>();
  // The task keeps its job, and with it a copy of the responder, for a random while after the
  // answer, so that copy is often the last one and goes on the worker.
  services->spawn_task = [](std::function<void()> job) {
    tasks::task_pool().post([job = std::move(job)]() mutable {
      job();
      nap_up_to(2);
      job = nullptr;
    });
  };
  services->body_overrides["get_friends"] = [&ticks_sent](AppState&, const CommandArgs& a,
                                                          const CommandServices&) -> CommandResult {
    const std::string& id = a.text(0);
    const auto colon = id.find(':');
    const std::string kind = id.substr(0, colon);
    const int n = std::stoi(id.substr(colon + 1));
    Host* host = active_host();
    if (kind == "fail") return fail("Nie udało się " + std::to_string(n));
    if (kind == "wait") {
      nap_up_to(15);
      if (host && n % 8 == 1) {
        host->emit("tick", json{{"n", n}}.dump());
        ++ticks_sent;
      }
      if (host && n % 200 == 1) (void)host->show_window("main");
      return Json(n);
    }
    if (kind == "late") {
      nap_up_to(30);
      return fail("Przekroczono czas oczekiwania");
    }
    nap_up_to(5);
    throw std::runtime_error("the task died");
  };

  json report;
  std::vector<std::thread> slow;
  Builder builder = default_builder();
  builder.setup = [](AppHandle& handle) -> Status {
    handle.state->manage(std::make_shared<AppState>());
    return {};
  };
  InvokeHandler commands = shell_invoke_handler(make_invoke_handler(services));
  builder.invoke = [&](StateStore& store, const std::string& command, const json& args, Responder r) {
    if (command == "slow") {
      const int i = args["i"].get<int>();
      slow.emplace_back([i, r = std::move(r)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000 + worker_random() % 10000));
        r.resolve(i);
      });
      return true;
    }
    if (command != "done") return commands(store, command, args, std::move(r));
    report = args;
    r.resolve(nullptr);
    gtk_main_quit();
    return true;
  };
  auto app = build_app(std::move(builder), std::move(ctx));
  ASSERT_TRUE(app) << app.error().message;
  {
    testing_support::LoopDeadline deadline(240);
    BusyLoops busy;
    run_app(**app);
  }

  for (auto& t : slow) t.join();
  ASSERT_FALSE(report.is_null()) << "the page did not settle all " << kCalls << " calls in time";
  EXPECT_EQ(report["unsettled"], 0);
  EXPECT_EQ(report["settledTwice"], 0);
  EXPECT_EQ(report["wrong"], json::array());
  EXPECT_EQ(report["ticks"], ticks_sent.load());

  // Workers still holding responders drop them now; their releases reach the loop below.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  app->reset();
}

INSTANTIATE_TEST_SUITE_P(Runs, ShellStress,
                         testing::Values(std::tuple{1, false}, std::tuple{2, false}, std::tuple{3, false},
                                         std::tuple{1, true}));

TEST(MainThreadCheck, AWorkerTouchingShellObjectsStopsATestBuild) {
  if constexpr (!build::kTestBuild) GTEST_SKIP() << "only test builds stop";
  EXPECT_DEATH(
      {
        adopt_main_thread();
        std::thread([] { expect_main_thread("a page reply is released"); }).join();
      },
      "a page reply is released off the GTK main thread");
}

}  // namespace
}  // namespace orvane::shell
