#pragma once
// What the in-process window tests share: WebKit's folders in a temp folder of their own, and an
// asset set that serves one page.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_context.hpp"

namespace orvane::shell::testing_support {

// Points XDG_DATA_HOME and XDG_CACHE_HOME into a fresh temp folder, removed at the end.
struct TempXdg {
  std::filesystem::path root;
  explicit TempXdg(const char* prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    root = mkdtemp(tmpl.data());
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  }
  ~TempXdg() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  TempXdg(const TempXdg&) = delete;
  TempXdg& operator=(const TempXdg&) = delete;
};

inline app::OwnedAssetSet one_page(const std::string& page) {
  return app::OwnedAssetSet(
      {{"/index.html", app::brotli_encode(std::vector<std::uint8_t>(page.begin(), page.end()))}}, {}, {});
}

}  // namespace orvane::shell::testing_support
