#pragma once
// A launcher data folder with its AppState whose sign-in context talks to the sign-in fake, and
// a "browser" that follows the authorize URL straight to the redirect listener.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth/endpoints.hpp"
#include "auth_fixture.hpp"
#include "core/url.hpp"
#include "lib/app_state.hpp"
#include "lib/config_store.hpp"
#include "lib/setup.hpp"
#include "loopback_client.hpp"
#include "platform/opener.hpp"

namespace orvane::testing {

namespace fs = std::filesystem;

inline std::string query_value(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  for (const auto& [k, v] : pairs)
    if (k == name) return v;
  return {};
}

// Records every URL it is given, then plays the browser: sends the redirect with `code` and
// the URL's state to its redirect_uri (unless told to fail).
struct FakeBrowser {
  std::mutex mutex;
  std::vector<std::string> opened;
  std::vector<std::string> answers;
  std::string code = "M.C5_code";
  bool fail = false;
  bool ipv6 = false;                                     // reaches "localhost" at [::1]
  std::function<void(std::uint16_t port)> while_waiting;  // runs before the redirect is sent

  platform::Opener opener() {
    return [this](const std::string& target) -> Status {
      std::lock_guard lock(mutex);
      opened.push_back(target);
      if (fail) return fail_status();
      auto parsed = url::parse(target);
      if (!parsed || !parsed->query) return fail_status();
      auto pairs = url::parse_urlencoded(*parsed->query);
      auto redirect = url::parse(query_value(pairs, "redirect_uri"));
      if (!redirect || !redirect->port) return fail_status();
      if (while_waiting) while_waiting(*redirect->port);
      answers.push_back(roundtrip(*redirect->port,
                                 get_request("/?code=" + code + "&state=" + query_value(pairs, "state"),
                                             "localhost:" + std::to_string(*redirect->port)),
                                 ipv6));
      return {};
    };
  }
  static Status fail_status() { return std::unexpected(Error("xdg-open: no method available")); }
};

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "orvane-auth-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    make_state(default_launcher_config());
  }
  void TearDown() override {
    state_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void make_state(LauncherConfig config) {
    paths_ = launcher_paths(root_ / "data");
    fs::create_directories(paths_.data_dir);
    ASSERT_TRUE(save_launcher_config(paths_.config_file, config));
    state_ = std::make_unique<AppState>(paths_, nullptr, std::move(config), signin_.auth);
  }
  LauncherConfig live() { return snapshot_config(*state_); }
  LauncherConfig on_disk() { return *load_launcher_config(paths_.config_file); }
  void break_saves() { fs::create_directories(config_temp_path(paths_.config_file) / "blocker"); }
  void mend_saves() { fs::remove_all(config_temp_path(paths_.config_file)); }

  static AccountSummary account(std::string id, std::string uuid, std::string name = "Gracz") {
    AccountSummary a;
    a.id = std::move(id);
    a.username = std::move(name);
    a.minecraft_uuid = std::move(uuid);
    return a;
  }

  SignInContext signin_;
  FakeBrowser browser_;
  fs::path root_;
  LauncherPaths paths_;
  std::unique_ptr<AppState> state_;
};

}  // namespace orvane::testing
