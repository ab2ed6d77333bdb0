// Page calls answered long after they were made: a hung service answers (or fails) many seconds
// later, while the page goes on making quick calls and changing itself. WebKit lets go of the
// script context it read a message in after ten seconds without messages and makes a new one for
// the next. The launcher must never hold the last reference to such a context: dropping it late
// tears down a whole JavaScriptCore machine, which crashes the launcher now and then.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lib/app_state.hpp"
#include "shell/shell.hpp"
#include "window_fixture.hpp"

namespace orvane::shell {
namespace {

using json = nlohmann::json;

// Late calls, then no call for longer than WebKit keeps an unused script context (ten seconds),
// then quick calls (read in a new context) and changes of the page while the late answers
// arrive, from workers and from the main loop, some of them failures.
const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><script>
const bridge = window.__ORVANE__;
const wrong = [];
let lateSettled = 0, quick = 0;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function expectLate(n) {
  const ok = n % 4 !== 3;
  return bridge.invoke('late', { n }).then(
    (v) => { if (!ok || v.n !== n || v.text !== 'odpowiedź ' + n) wrong.push({ n, v }); },
    (e) => { if (ok || e !== 'Przekroczono czas oczekiwania ' + n) wrong.push({ n, e }); })
    .finally(() => { lateSettled++; });
}
async function main() {
  const late = [];
  for (let n = 0; n < @LATE@; n++) late.push(expectLate(n));
  for (let t = 0; t < 110; t++) {
    document.body.textContent = 'czekam ' + t + ' ' + 'ą'.repeat(t);
    await sleep(100);
  }
  for (let k = 0; k < 40; k++) {
    const v = await bridge.invoke('quick', { k });
    if (v === k) quick++; else wrong.push({ k, v });
    const p = document.createElement('p');
    p.textContent = 'odpowiedź ' + k;
    document.body.append(p);
    await sleep(50);
  }
  await Promise.allSettled(late);
  bridge.invoke('done', { wrong, lateSettled, quick });
}
document.addEventListener("DOMContentLoaded", main);
</script></head><body></body></html>)";

constexpr int kLate = 8;

// Counts script contexts finalized while the test drops its last copy of an answered responder on
// the main thread: only a reference the launcher kept can make that drop the last one.
thread_local bool dropping_answer = false;
int contexts_ended_by_answers = 0;
void (*jsc_context_finalize)(GObject*) = nullptr;
void counting_finalize(GObject* object) {
  if (dropping_answer) ++contexts_ended_by_answers;
  jsc_context_finalize(object);
}

struct CountContextEnds {
  GObjectClass* klass = G_OBJECT_CLASS(g_type_class_ref(JSC_TYPE_CONTEXT));
  CountContextEnds() {
    jsc_context_finalize = klass->finalize;
    klass->finalize = counting_finalize;
  }
  ~CountContextEnds() {
    klass->finalize = jsc_context_finalize;
    g_type_class_unref(klass);
  }
};

std::string page_text() {
  std::string page = kPage;
  page.replace(page.find("@LATE@"), 6, std::to_string(kLate));
  return page;
}

TEST(ShellWindow, AnswersArrivingSecondsLaterOutliveWebKitsScriptContexts) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  testing_support::TempXdg xdg("orvane-late-");
  app::OwnedAssetSet assets = testing_support::one_page(page_text());
  app::AppContext ctx = app::build_app_context(assets.view());
  ctx.csp = {{"script-src", {"'self'", "'unsafe-inline'"}}};

  json report;
  std::vector<Responder> late;
  std::vector<std::thread> workers;
  Builder builder = default_builder();
  builder.setup = [](AppHandle& handle) -> Status {
    handle.state->manage(std::make_shared<AppState>());
    return {};
  };
  builder.invoke = [&](StateStore&, const std::string& command, const json& args, Responder r) {
    if (command == "late") {
      late.push_back(std::move(r));  // answered once the quick calls have begun
      return true;
    }
    if (command == "quick") {
      const int k = args["k"].get<int>();
      r.resolve(k);
      // Quick call 2n+1 releases late call n: the first half answer from workers, the rest from
      // the main loop once the workers are done (so a main-loop drop is the last); every fourth fails.
      const int n = (k - 1) / 2;
      if (k % 2 == 1 && n < static_cast<int>(late.size())) {
        auto answer = [n, held = std::move(late[n])] {
          if (n % 4 == 3) held.reject("Przekroczono czas oczekiwania " + std::to_string(n));
          else held.resolve(json{{"n", n}, {"text", "odpowiedź " + std::to_string(n)}});
        };
        if (n < kLate / 2) {
          workers.emplace_back(std::move(answer));
        } else {
          for (auto& w : workers) w.join();
          workers.clear();
          g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer d) -> gboolean {
            (*static_cast<std::function<void()>*>(d))();
            return G_SOURCE_REMOVE;
          }, new std::function<void()>(std::move(answer)), [](gpointer d) {
            dropping_answer = true;
            delete static_cast<std::function<void()>*>(d);
            dropping_answer = false;
          });
        }
      }
      return true;
    }
    if (command == "done") {
      report = args;
      r.resolve(nullptr);
      gtk_main_quit();
      return true;
    }
    return false;
  };
  CountContextEnds count;
  auto app = build_app(std::move(builder), std::move(ctx));
  ASSERT_TRUE(app) << app.error().message;
  {
    testing_support::LoopDeadline deadline(180);
    run_app(**app);
    EXPECT_FALSE(deadline.fired()) << "the page did not settle its calls within " << deadline.seconds() << " s";
  }
  for (auto& w : workers) w.join();
  // Releases the workers queued reach the loop here, while the shell is still up.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  app->reset();

  EXPECT_EQ(contexts_ended_by_answers, 0) << "the launcher held the last reference to a message's script context";
  ASSERT_FALSE(report.is_null());
  EXPECT_EQ(report["wrong"], json::array());
  EXPECT_EQ(report["lateSettled"], kLate);
  EXPECT_EQ(report["quick"], 40);
}

}  // namespace
}  // namespace orvane::shell
