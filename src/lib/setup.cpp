/*
 * Turns the data folder into the launcher's paths and creates its folders. It then locks the
 * folder, loads launcher.json and builds both service contexts. Finally it stores one AppState in
 * the shell's state store. setup_app runs these steps in a fixed order and returns at the first
 * error. The lock is stored before the configuration is read.
 */
#include "lib/setup.hpp"

#include <cstdlib>
#include <memory>
#include <system_error>

#include "lib/config_store.hpp"
#include "lib/instance_lock.hpp"
#include "lib/service_contexts.hpp"
#include "orvane/build_config.hpp"

namespace orvane {

LauncherPaths launcher_paths(const std::filesystem::path& data_dir) {
  return LauncherPaths{data_dir,
                       data_dir / "launcher.json",
                       data_dir / "minecraft",
                       data_dir / "instances",
                       data_dir / "backups",
                       data_dir / "logs"};
}

Status ensure_data_folders(const LauncherPaths& paths) {
  for (const auto* dir : {&paths.data_dir, &paths.minecraft_dir, &paths.instances_dir, &paths.backups_dir,
                          &paths.logs_dir}) {
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // Success from create_directories is checked again: a path that exists but is not a folder
    // becomes not_a_directory, while an error from is_directory itself is kept as it is.
    if (!ec && !std::filesystem::is_directory(*dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return fail("Nie można utworzyć " + dir->string(), Error(ec.message()));
  }
  return {};
}

SetupSettings build_setup_settings() {
  std::string client_id = build::kMicrosoftClientId;
  // Test builds may sign in against the fakes with a client id from the environment.
  if (build::kTestBuild && client_id.empty())
    if (const char* id = std::getenv("ORVANE_TEST_MICROSOFT_CLIENT_ID")) client_id = id;
  return SetupSettings{std::move(client_id), std::string("https://") + build::kCommunityHost + "/api/friends",
                       platform::secret_service_store()};
}

Status setup_app(shell::AppHandle& app, const SetupSettings& settings) {
  // Both members are used below; without them nothing is created or locked.
  if (!app.resolve_app_data_dir || !app.state) return fail("the shell handle has no path resolver or state store");
  auto data_dir = app.resolve_app_data_dir(app.identifier);
  if (!data_dir) return std::unexpected(data_dir.error());
  LauncherPaths paths = launcher_paths(*data_dir);
  if (auto st = ensure_data_folders(paths); !st) return st;
  // Before launcher.json is read: a second process on this folder stops here, having written
  // nothing. The shell's store keeps the lock for the rest of the process.
  auto lock = lock_data_folder(paths.data_dir);
  if (!lock) return std::unexpected(lock.error());
  // The lock is stored at once, before any later step can fail and return.
  app.state->manage(std::move(*lock));
  auto config = load_launcher_config(paths.config_file);
  if (!config) return std::unexpected(config.error());
  auto auth = build_microsoft_auth(settings.microsoft_client_id, settings.credentials);
  if (!auth) return std::unexpected(auth.error());
  auto friends = build_friends_client(settings.friends_base_url, settings.credentials);
  if (!friends) return std::unexpected(friends.error());
  auto state = std::make_shared<AppState>(std::move(paths), std::move(*friends), std::move(*config), std::move(*auth));
  // A false result is read as an AppState already being stored; this one is dropped and set-up
  // fails.
  if (!app.state->manage(std::move(state))) return fail("the application state exists already");
  return {};
}

// The hook the shell calls, with the build's own settings.
Status setup_closure(shell::AppHandle& app) { return setup_app(app, build_setup_settings()); }

}  // namespace orvane
