/*
 * Turns the updater into the shell's command handler. One shared Updater, built from the "updater"
 * settings, serves every command. Each command is posted to the blocking pool so the caller
 * returns at once, and its outcome goes back through the responder.
 */
#include "updater/plugin.hpp"

#include <memory>

#include "core/tasks.hpp"
#include "updater/updater.hpp"

namespace orvane::updater {

shell::PluginCommands plugin(const app::AppContext& context, const std::filesystem::path& exe) {
  auto updater =
      std::make_shared<Updater>(update_config_from_settings(context.plugins.at("updater"), context.version, exe));
  return [updater](const std::string& command, const shell::Responder& r) {
    tasks::blocking_pool().post([updater, command, r] {
      if (command == "check") {
        auto answer = updater->check();
        if (answer) r.resolve(*answer);
        else r.reject(error_text(answer.error()));
        return;
      }
      // Any command other than "check", "download" or "install" runs download_and_install.
      Status s = command == "download"  ? updater->download()
                 : command == "install" ? updater->install()
                                        : updater->download_and_install();
      if (s) r.resolve(nullptr);
      else r.reject(error_text(s.error()));
    });
  };
}

}  // namespace orvane::updater
