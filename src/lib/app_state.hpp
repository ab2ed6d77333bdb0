#pragma once
// The one state every command shares: fixed paths, the two service contexts and the
// live launcher.json record behind its lock.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "lib/config_model.hpp"

namespace orvane {

struct FriendsClient;   // src/lib/service_contexts.hpp
struct MicrosoftAuth;   // src/lib/service_contexts.hpp

struct LauncherPaths {
  std::filesystem::path data_dir;
  std::filesystem::path config_file;    // data_dir / "launcher.json"
  std::filesystem::path minecraft_dir;  // data_dir / "minecraft"
  std::filesystem::path instances_dir;  // data_dir / "instances"
  std::filesystem::path backups_dir;    // data_dir / "backups"
  std::filesystem::path logs_dir;       // data_dir / "logs"
};

// The live configuration and the lock that guards it. Read through snapshot_config and
// change only through change_config (lib/config_store.hpp).
struct ConfigCell {
  std::mutex mutex;
  LauncherConfig value;

  ConfigCell() = default;
  explicit ConfigCell(LauncherConfig c) : value(std::move(c)) {}
};

struct AppState {
  LauncherPaths paths;
  std::shared_ptr<FriendsClient> friends;
  ConfigCell config;
  std::shared_ptr<MicrosoftAuth> auth;  // null: this build has no sign-in
  std::atomic<bool> launch_in_progress{false};

  AppState() = default;
  AppState(LauncherPaths p, std::shared_ptr<FriendsClient> f, LauncherConfig c, std::shared_ptr<MicrosoftAuth> a)
      : paths(std::move(p)), friends(std::move(f)), config(std::move(c)), auth(std::move(a)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
};

}  // namespace orvane
