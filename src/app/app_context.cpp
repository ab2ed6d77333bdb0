/*
 * Assembles the launcher's fixed AppContext from build constants: identity strings, one main
 * window, a content-security policy, updater settings, a single capability with its permission
 * list, a procedurally drawn icon and a pointer to the embedded assets. Each anonymous-namespace
 * helper builds one of those parts for build_app_context. capability_allows later rebuilds the
 * same "plugin|command" keys that permissions() writes, so both sides must keep that separator.
 */
#include "app/app_context.hpp"

#include <algorithm>
#include <array>

#include "app/semver.hpp"
#include "orvane/build_config.hpp"

namespace orvane::app {
namespace {

struct Pt {
  double x, y;
};

// True when p is inside or on the edge of the convex quadrilateral. The cross products of p
// against all four edges must not include both signs, and zeros fit either sign, so clockwise and
// counter-clockwise vertex orders both work.
bool inside_convex(const std::array<Pt, 4>& poly, Pt p) {
  bool pos = false, neg = false;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Pt& a = poly[i];
    const Pt& b = poly[(i + 1) % poly.size()];
    double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    if (cross > 0) pos = true;
    if (cross < 0) neg = true;
  }
  return !(pos && neg);
}

// The two-tone cube of the brand, drawn once into a 256 x 256 RGBA image.
DefaultIcon draw_default_icon() {
  DefaultIcon icon{256, 256, std::vector<std::uint8_t>(256 * 256 * 4, 0)};
  const Pt top{128, 16}, ur{225, 72}, lr{225, 184}, bottom{128, 240}, ll{31, 184}, ul{31, 72}, mid{128, 128};
  // Three quads share the centre vertex mid and together fill the hexagon top, ur, lr, bottom, ll,
  // ul; colours[f] paints faces[f]. Pixels outside every face keep the zeroed, fully transparent
  // bytes.
  const std::array<std::array<Pt, 4>, 3> faces = {{{top, ur, mid, ul}, {ul, mid, bottom, ll}, {mid, ur, lr, bottom}}};
  const std::array<std::array<std::uint8_t, 3>, 3> colours = {{{0x6c, 0xe9, 0xff}, {0x27, 0xd8, 0xf4}, {0x2f, 0x84, 0xff}}};
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      // The test uses the pixel centre. On an edge shared by two faces, the first face in array
      // order wins because of the break below.
      Pt p{x + 0.5, y + 0.5};
      for (std::size_t f = 0; f < faces.size(); ++f) {
        if (!inside_convex(faces[f], p)) continue;
        // Row-major, four bytes per pixel: pixel (x=2, y=1) starts at (1*256+2)*4 = 1032.
        auto* px = &icon.rgba[(static_cast<std::size_t>(y) * 256 + x) * 4];
        px[0] = colours[f][0];
        px[1] = colours[f][1];
        px[2] = colours[f][2];
        px[3] = 0xff;
        break;
      }
    }
  }
  return icon;
}

std::vector<std::string> permissions() {
  std::vector<std::string> out;
  auto add = [&](std::string_view plugin, std::initializer_list<std::string_view> commands) {
    // add("dialog", {"open"}) yields the single entry "dialog|open", the key capability_allows
    // looks up.
    for (auto c : commands) out.push_back(std::string(plugin) + "|" + std::string(c));
  };
  // The shell core's default sets.
  add("app", {"version", "name", "identifier", "bundle_type", "shell_version", "supports_multiple_windows",
              "register_listener", "remove_listener"});
  add("event", {"emit", "emit_to", "listen", "unlisten"});
  add("image", {"new", "from_bytes", "from_path", "rgba", "size"});
  add("menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
               "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
               "set_accelerator", "is_checked", "set_checked", "set_icon"});
  add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  add("resources", {"close"});
  add("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
               "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"});
  add("webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
  add("window", {"get_all_windows", "available_monitors", "current_monitor", "primary_monitor", "monitor_from_point",
                 "cursor_position", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
                 "theme", "title", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                 "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
                 "is_always_on_top", "internal_toggle_maximize"});
  // The launcher's own grants: its title bar, the open-file dialog, restart and self-update.
  add("window", {"close", "minimize", "start_dragging", "toggle_maximize"});
  add("dialog", {"open"});
  add("process", {"restart"});
  add("updater", {"check", "download", "install", "download_and_install"});
  return out;
}

CspPolicy content_security_policy() {
  // Directive order here is the order render_csp writes them; the community host comes from the
  // build as a bare host, so its https scheme is prefixed.
  const std::string community = std::string("https://") + build::kCommunityHost;
  return {
      {"default-src", {"'self'"}},
      {"img-src",
       {"'self'", "asset:", "https://textures.minecraft.net", "https://cdn.modrinth.com", "https://mc-heads.net",
        "https://crafatar.com", "data:"}},
      {"connect-src",
       {"'self'", "ipc:", "http://ipc.localhost", community, "https://launchercontent.mojang.com",
        "https://piston-meta.mojang.com", "https://piston-data.mojang.com", "https://resources.download.minecraft.net",
        "https://libraries.minecraft.net", "https://meta.fabricmc.net", "https://api.modrinth.com",
        "https://login.microsoftonline.com", "https://user.auth.xboxlive.com", "https://xsts.auth.xboxlive.com",
        "https://api.minecraftservices.com"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src", {"'self'"}},
  };
}

}  // namespace

AppContext build_app_context(const EmbeddedAssets& assets) {
  // Only the address of assets is kept, so the caller's EmbeddedAssets must outlive the returned
  // context.
  AppContext ctx;
  ctx.product_name = "ORVANE CLIENT";
  // The build writes a valid version; the fallback only keeps a broken setting from crashing.
  ctx.version = parse_semver(build::kVersion).value_or(SemVer{0, 1, 7, {}, {}});
  // version_text keeps the raw build string even when parsing fell back, so the two fields can
  // disagree.
  ctx.version_text = build::kVersion;
  ctx.identifier = build::kAppIdentifier;
  ctx.package_name = "orvane-client";
  ctx.package_authors = "Merivold";
  ctx.package_description = "Lekki launcher Minecraft Java Edition dla Windows";

  WindowConfig main;
  // Unset WindowConfig fields keep their defaults. The label "main" must match the window listed
  // in the capability below, or every call from this window is refused.
  main.label = "main";
  main.url = "index.html";
  main.title = "ORVANE CLIENT";
  main.width = 980;
  main.height = 640;
  main.min_width = 780;
  main.min_height = 500;
  ctx.windows.push_back(main);

  ctx.csp = content_security_policy();

  nlohmann::ordered_json updater;
  updater["endpoints"] = {std::string("https://") + build::kCommunityHost + "/downloads/latest.json"};
  updater["pubkey"] = build::kMinisignPublicKey;
  // ordered_json keeps insertion order; endpoints is a one-element array and windows is an object
  // holding installMode.
  updater["windows"] = {{"installMode", "passive"}};
  ctx.plugins["updater"] = updater;

  ctx.capability = Capability{"default", {"main"}, true, permissions()};
  ctx.icon = draw_default_icon();
  ctx.assets = &assets;
  return ctx;
}

bool capability_allows(const Capability& cap, std::string_view window_label, bool from_app_page,
                       std::string_view plugin, std::string_view command) {
  // A call from a page outside the application is refused before any lookup. After that, the
  // window label and then the joined key are searched linearly with exact comparisons, so an empty
  // windows or permissions list refuses everything.
  if (cap.local_only && !from_app_page) return false;
  if (std::find(cap.windows.begin(), cap.windows.end(), window_label) == cap.windows.end()) return false;
  std::string key = std::string(plugin) + "|" + std::string(command);
  return std::find(cap.permissions.begin(), cap.permissions.end(), key) != cap.permissions.end();
}

}  // namespace orvane::app
