// The program's main: configures the shell, builds the application context on a start-up
// thread with an 8 MiB stack, then hands control to the shell's event loop.

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "commands/dispatcher.hpp"
#include "lib/instance_lock.hpp"
#include "lib/setup.hpp"
#include "orvane/build_config.hpp"
#include "shell/shell.hpp"
#include "shell/startup_trace.hpp"
#include "updater/plugin.hpp"

namespace orvane {
namespace {

struct ContextJob {
  const app::EmbeddedAssets* assets = nullptr;
  std::optional<app::AppContext> context;
  bool panicked = false;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = app::build_app_context(*job->assets);
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}

// The context is large compile-time data; it is built on a thread with a big stack.
app::AppContext build_context_on_startup_thread(const app::EmbeddedAssets& assets) {
  ContextJob job;
  job.assets = &assets;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8u << 20) != 0 ||
      pthread_create(&thread, &attr, build_context_thread, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (job.panicked || !job.context) {
    std::fputs("the generated application context panicked during creation\n", stderr);
    std::exit(101);
  }
  return std::move(*job.context);
}

bool asks_for_automation(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  const char* env = std::getenv("ORVANE_AUTOMATION");
  return env && std::strcmp(env, "1") == 0;
}

[[noreturn]] void run_launcher(int argc, char** argv) {
  ORVANE_STARTUP_STAGE("main");
  shell::Builder builder = shell::default_builder();
  builder.argv.assign(argv, argv + argc);
  builder.plugins = {shell::Plugin::Dialog, shell::Plugin::Process, shell::Plugin::Updater};
  builder.updater = updater::plugin;
  builder.setup = [](shell::AppHandle& app) { return setup_closure(app); };
  builder.invoke = shell_invoke_handler(invoke_handler);
  builder.before_restart = [](shell::StateStore& store) {
    if (auto lock = store.get<DataFolderLock>()) lock->release();
  };
  builder.automation = build::kTestBuild && asks_for_automation(argc, argv);
  builder.single_instance = true;
  builder.failure_dialog = true;

  app::AppContext context = build_context_on_startup_thread(app::embedded_assets());
  ORVANE_STARTUP_STAGE("context");

  auto app = shell::build_app(std::move(builder), std::move(context));
  if (!app) {
    std::fprintf(stderr, "nie udało się uruchomić ORVANE CLIENT: %s\n", error_text(app.error()).c_str());
    std::exit(1);
  }
  int code = shell::run_app(**app);
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  // Answered before any display is opened: the self-update starts a new build this way to check it.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", orvane::build::kVersion);
    return 0;
  }
  orvane::run_launcher(argc, argv);
}
