#pragma once
// A launcher data folder in a temp dir with its AppState, and a responder that records the
// answer of one page call.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"
#include "lib/config_store.hpp"
#include "lib/setup.hpp"
#include "platform/opener.hpp"
#include "shell/ipc.hpp"

namespace orvane::testing {

namespace fs = std::filesystem;

inline fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "orvane-commands-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  EXPECT_NE(made, nullptr);
  return fs::path(tmpl);
}

inline GameProfile sample_profile(std::string id, std::string name = "Profil") {
  GameProfile p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.minecraft_version = "1.21.11";
  p.loader = ProfileLoader::Fabric;
  p.performance_pack = PerformancePack::Sodium;
  p.required_java_major = 21;
  return p;
}

// A profile named "Profil <id>".
inline GameProfile game_profile(std::string id, std::string version, ProfileLoader loader, PerformancePack pack,
                                std::uint8_t java_major) {
  GameProfile p;
  p.name = "Profil " + id;
  p.id = std::move(id);
  p.minecraft_version = std::move(version);
  p.loader = loader;
  p.performance_pack = pack;
  p.required_java_major = java_major;
  return p;
}

inline AccountSummary sample_account(std::string id) {
  AccountSummary a;
  a.id = std::move(id);
  a.username = "Gracz";
  a.minecraft_uuid = "069a79f444e94726a5befca90e38aaf5";
  return a;
}

// A data folder with its five folders, launcher.json written from `config`, and the state.
class DataDir : public ::testing::Test {
 protected:
  void SetUp() override { make_state(default_launcher_config()); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void make_state(LauncherConfig config) {
    if (root_.empty()) root_ = make_temp_dir();
    paths_ = launcher_paths(root_ / "data");
    for (const auto& d : {paths_.data_dir, paths_.minecraft_dir, paths_.instances_dir, paths_.backups_dir, paths_.logs_dir})
      fs::create_directories(d);
    ASSERT_TRUE(save_launcher_config(paths_.config_file, config).has_value());
    state_ = std::make_unique<AppState>(paths_, nullptr, std::move(config), nullptr);
  }

  LauncherConfig on_disk() const {
    auto text = read_text(paths_.config_file);
    auto c = read_launcher_config(text);
    EXPECT_TRUE(c.has_value()) << text;
    return c ? *c : LauncherConfig{};
  }
  static std::string read_text(const fs::path& p) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return {};
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  }
  LauncherConfig live() { return snapshot_config(*state_); }

  // Appends profiles to the live record and launcher.json.
  void add_profiles(const std::vector<GameProfile>& profiles) {
    ASSERT_TRUE(change_config(*state_, [&](LauncherConfig& c) -> Status {
      c.profiles.insert(c.profiles.end(), profiles.begin(), profiles.end());
      return {};
    }));
  }
  // The profile as launcher.json holds it.
  std::optional<GameProfile> stored(const std::string& id) const {
    for (const auto& p : on_disk().profiles)
      if (p.id == id) return p;
    return std::nullopt;
  }

  // Makes every save fail (also for root): a folder stands where the temporary file goes.
  void break_saves() {
    fs::create_directories(config_temp_path(paths_.config_file) / "blocker");
  }
  void mend_saves() { fs::remove_all(config_temp_path(paths_.config_file)); }

  fs::path root_;
  LauncherPaths paths_;
  std::unique_ptr<AppState> state_;
};

// Records what would have been opened; fails when told to.
struct RecordingOpener {
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<bool> failing = std::make_shared<bool>(false);
  platform::Opener opener() const {
    return [opened = opened, failing = failing](const std::string& target) -> Status {
      opened->push_back(target);
      if (*failing) return fail("handler refused");
      return {};
    };
  }
};

// The answer of one call, with the thread that gave it.
struct Answer {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<shell::Reply> reply;
  std::thread::id thread;

  shell::Responder responder() {
    return shell::Responder([this](shell::Reply r) {
      std::lock_guard lock(mu);
      reply = std::move(r);
      thread = std::this_thread::get_id();
      cv.notify_all();
    });
  }
  bool wait(std::chrono::milliseconds d = std::chrono::seconds(10)) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, d, [&] { return reply.has_value(); });
  }
  bool answered() {
    std::lock_guard lock(mu);
    return reply.has_value();
  }
};

}  // namespace orvane::testing
