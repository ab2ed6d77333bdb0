#pragma once
// The fixed description of the launcher that the shell needs before it opens anything: identity,
// the one window, the content-security policy, plug-in settings, the page's plug-in permissions,
// the default window icon and the embedded front end. Every value is a constant of the build.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/asset_serving.hpp"
#include "app/embedded_assets.hpp"
#include "app/semver.hpp"

namespace orvane::app {

struct WindowConfig {
  std::string label;
  std::string url;  // page inside the application origin
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool center = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = false;
  bool shadow = true;
  bool visible = true, focus = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false;
  bool file_drop = true;
  bool zoom_hotkeys = false;
  bool incognito = false;
};

// One grant: which plug-in commands the page of the listed windows may call.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;       // labels
  bool local_only = true;                 // only the application page, no remote origin
  std::vector<std::string> permissions;   // "plugin|command"
};

struct DefaultIcon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
};

struct AppContext {
  std::string product_name;
  SemVer version;
  std::string version_text;
  std::string identifier;
  std::string package_name;
  std::string package_authors;
  std::string package_description;
  std::vector<WindowConfig> windows;
  CspPolicy csp;
  nlohmann::ordered_json plugins;  // plug-in name → settings
  Capability capability;
  DefaultIcon icon;
  const EmbeddedAssets* assets = nullptr;
};

inline constexpr std::string_view kAppScheme = "orvane";
inline constexpr std::string_view kAppOrigin = "orvane://localhost";

AppContext build_app_context(const EmbeddedAssets& assets);

// Whether the capability admits `plugin|command` for a call from window `label` whose page is
// the application page (`from_app_page`).
bool capability_allows(const Capability& cap, std::string_view window_label, bool from_app_page,
                       std::string_view plugin, std::string_view command);

}  // namespace orvane::app
