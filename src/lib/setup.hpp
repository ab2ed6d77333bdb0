#pragma once
// Start-up: the set-up hook that the shell calls once its window exists, and the launcher's
// folders. (The program's main, run_launcher, lives in src/main.cpp: it needs the shell.)

#include <memory>
#include <string>

#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "platform/credentials.hpp"
#include "shell/host.hpp"
#include "shell/ipc.hpp"

namespace orvane {

// data_dir and its joins with launcher.json, minecraft, instances, backups and logs.
LauncherPaths launcher_paths(const std::filesystem::path& data_dir);

// Creates data_dir, minecraft, instances, backups and logs in that order (with parents); stops at
// the first failure with "Nie można utworzyć {path}" around the system's error.
Status ensure_data_folders(const LauncherPaths& paths);

// The build-time values the hook uses; tests pass their own.
struct SetupSettings {
  std::string microsoft_client_id;  // blank: no sign-in
  std::string friends_base_url;
  std::shared_ptr<platform::CredentialStore> credentials = nullptr;  // the system keyring in the product
};
SetupSettings build_setup_settings();  // from orvane/build_config.hpp

// The set-up hook: paths, folders, launcher.json, the two contexts, then AppState into the
// shell's state store.
Status setup_closure(shell::AppHandle& app);
Status setup_app(shell::AppHandle& app, const SetupSettings& settings);

}  // namespace orvane
