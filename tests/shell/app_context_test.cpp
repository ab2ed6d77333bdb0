/*
 * Checks the application context that build_app_context derives from the embedded asset set:
 * product identity and version, the single main window's size and flags, the icon, the content
 * security policy, the updater plugin settings and the command capability. Each test builds a
 * fresh context, so no test depends on another's state. The policy is checked twice: once by shape
 * and sample values, then entry for entry against a literal list. The capability is checked
 * against a table of plugin and command pairs that must be admitted or refused.
 */
#include <gtest/gtest.h>

#include "app/app_context.hpp"
#include "app/asset_serving.hpp"
#include "orvane/build_config.hpp"

namespace orvane::app {
namespace {

TEST(AppContext, IdentityAndWindowMain) {
  // The context keeps a pointer to the set passed in, which the assets expectation below checks by
  // comparing addresses.
  auto ctx = build_app_context(embedded_assets());
  EXPECT_EQ(ctx.product_name, "ORVANE CLIENT");
  // The two trailing SemVer members are left empty, and the text form checked next carries nothing
  // beyond the three numbers.
  EXPECT_EQ(ctx.version, (SemVer{0, 1, 7, {}, {}}));
  EXPECT_EQ(ctx.version_text, "0.1.7");
  EXPECT_EQ(ctx.identifier, build::kAppIdentifier);
  EXPECT_EQ(ctx.package_name, "orvane-client");
  EXPECT_EQ(ctx.assets, &embedded_assets());
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "ORVANE CLIENT");
  EXPECT_EQ(w.url, "index.html");
  // Tying the four sizes compares them in one expectation, so a failure prints both tuples; each
  // minimum stays below its starting size (780 < 980, 500 < 640).
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(980, 640, 780, 500));
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.visible && w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top);
  EXPECT_EQ(ctx.icon.width, 256);
  // 262144 is 256 × 256 × 4, four RGBA bytes per pixel if the icon is square; only the width is
  // checked directly.
  EXPECT_EQ(ctx.icon.rgba.size(), 262144u);
}

TEST(AppContext, PolicyHasFiveDirectivesInOrder) {
  auto ctx = build_app_context(embedded_assets());
  std::vector<std::string> names;
  // Collecting the names alone pins the directive order, which the index-based checks below rely
  // on: 1 img-src, 2 connect-src, 3 style-src, 4 script-src.
  for (const auto& d : ctx.csp) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "img-src", "connect-src", "style-src", "script-src"}));
  EXPECT_EQ(ctx.csp[4].sources, (std::vector<std::string>{"'self'"}));
  EXPECT_EQ(ctx.csp[3].sources, (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  EXPECT_EQ(ctx.csp[1].sources.front(), "'self'");
  EXPECT_EQ(ctx.csp[1].sources.back(), "data:");
  EXPECT_EQ(ctx.csp[2].sources.size(), 15u);
  EXPECT_EQ(ctx.csp[2].sources[3], std::string("https://") + build::kCommunityHost);
  // Each source must be a quoted keyword, an https origin, or one of the five listed non-https
  // entries, so any other plain http origin fails and prints the offending text.
  for (const auto& d : ctx.csp)
    for (const auto& s : d.sources)
      EXPECT_TRUE(s.front() == '\'' || s.rfind("https://", 0) == 0 || s == "asset:" || s == "data:" || s == "ipc:" ||
                  s == "http://ipc.localhost")
          << s;
}

// Every directive and every entry: one source more is one more place a script in the page could
// send what it reads, or load from.
TEST(AppContext, PolicyListsExactlyTheKnownSources) {
  // The community host comes from the build configuration, so the expected list follows whatever
  // host the build sets.
  const std::string community = std::string("https://") + build::kCommunityHost;
  const CspPolicy expected = {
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
  const CspPolicy policy = build_app_context(embedded_assets()).csp;
  // Comparing rendered strings first gives a readable header diff on failure; the direct
  // comparison then checks the structures themselves.
  EXPECT_EQ(render_csp(policy), render_csp(expected));
  EXPECT_TRUE(policy == expected);
}

TEST(AppContext, UpdaterSettingsAreTheOnlyPluginEntry) {
  auto ctx = build_app_context(embedded_assets());
  // The size is checked before indexing, because operator[] on a non-const JSON object inserts a
  // missing key instead of failing.
  ASSERT_EQ(ctx.plugins.size(), 1u);
  const auto& u = ctx.plugins["updater"];
  EXPECT_EQ(u["endpoints"], nlohmann::ordered_json::array(
                                 {std::string("https://") + build::kCommunityHost + "/downloads/latest.json"}));
  EXPECT_EQ(u["windows"]["installMode"], "passive");
  std::vector<std::string> keys;
  // ordered_json keeps insertion order, so this pins the order the settings were written in, not
  // an alphabetical one; the pubkey value itself is not checked, only its presence.
  for (auto it = u.begin(); it != u.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
}

TEST(Capability, AdmitsTheGrantedCallsAndNothingElse) {
  auto cap = build_app_context(embedded_assets()).capability;
  struct Case {
    const char* plugin;
    const char* command;
    bool allowed;
  };
  // Refused rows sit next to granted ones: the same plugin with another command, plus two case
  // variants, which shows matching is exact and case-sensitive.
  const Case table[] = {
      {"window", "close", true},          {"window", "minimize", true},
      {"window", "start_dragging", true}, {"window", "toggle_maximize", true},
      {"window", "internal_toggle_maximize", true}, {"window", "is_maximized", true},
      {"window", "inner_size", true},     {"dialog", "open", true},
      {"process", "restart", true},       {"updater", "check", true},
      {"updater", "download_and_install", true}, {"app", "version", true},
      {"event", "listen", true},          {"path", "join", true},
      {"window", "set_size", false},      {"window", "set_position", false},
      {"window", "set_decorations", false}, {"window", "hide", false},
      {"window", "show", false},          {"window", "create", false},
      {"webview", "create_webview", false}, {"webview", "create_webview_window", false},
      {"dialog", "save", false},          {"dialog", "message", false},
      {"dialog", "ask", false},           {"dialog", "confirm", false},
      {"process", "exit", false},         {"shell", "open", false},
      {"Window", "close", false},         {"window", "Close", false},
  };
  // Every row asks for the "main" label with the third argument true; the two checks after the
  // loop change one of these at a time and expect a refusal even for a granted call.
  for (const auto& c : table)
    EXPECT_EQ(capability_allows(cap, "main", true, c.plugin, c.command), c.allowed) << c.plugin << "." << c.command;
  EXPECT_FALSE(capability_allows(cap, "other", true, "window", "close"));
  EXPECT_FALSE(capability_allows(cap, "main", false, "window", "close"));
}

}  // namespace
}  // namespace orvane::app
