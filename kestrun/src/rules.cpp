/*
 * Evaluates the allow and disallow rules of version documents against a platform and feature
 * flags, and fills ${name} placeholders in argument templates. rules_allow folds over the rules
 * with rule_applies, and substitute_placeholders expands a fixed set of names taken from
 * PlaceholderContext, plus literal keys given by the caller in ctx.extra.
 */
#include "kestrun/rules.hpp"

#include <array>

#include "kestrun/paths.hpp"

namespace kestrun {

std::optional<RuleField> match_rule_field(std::string_view key) {
  if (key == "action") return RuleField::Action;
  if (key == "os") return RuleField::Os;
  if (key == "features") return RuleField::Features;
  return std::nullopt;
}

// Lets a key held as raw bytes use the same matching, viewing the bytes without copying them.
std::optional<RuleField> match_rule_field_bytes(std::span<const unsigned char> key) {
  return match_rule_field(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}


bool feature_flag(const FeatureFlags& flags, std::string_view key) {
  if (key == "is_demo_user") return flags.is_demo_user;
  if (key == "has_custom_resolution") return flags.has_custom_resolution;
  if (key == "has_quick_plays_support") return flags.has_quick_plays_support;
  if (key == "is_quick_play_singleplayer") return flags.is_quick_play_singleplayer;
  if (key == "is_quick_play_multiplayer") return flags.is_quick_play_multiplayer;
  if (key == "is_quick_play_realms") return flags.is_quick_play_realms;
  // Unknown feature names read as false, so a rule that wants such a feature true never applies.
  return false;
}

namespace {
bool rule_applies(const Rule& rule, const FeatureFlags& flags, const Platform& platform) {
  if (rule.os) {
    // A rule with no OS name matches any OS; a named one must equal os_name exactly.
    if (rule.os->name && *rule.os->name != platform.os_name) return false;
    // Only 64-bit systems are served: a rule for "x86" never applies, any other arch does.
    if (rule.os->arch && *rule.os->arch == "x86") return false;
  }
  if (rule.features) {
    for (const auto& [key, wanted] : *rule.features) {
      if (feature_flag(flags, key) != wanted) return false;
    }
  }
  return true;
}
}  // namespace

bool rules_allow(std::span<const Rule> rules, const FeatureFlags& flags, const Platform& platform) {
  // With no rules at all the answer is allowed, but once any rule is present the starting answer
  // is denied.
  if (rules.empty()) return true;
  bool allowed = false;
  for (const Rule& rule : rules) {
    // The last applying rule decides: [allow, disallow with os windows] gives true on Linux and
    // false on Windows.
    if (rule_applies(rule, flags, platform)) allowed = rule.action == RuleAction::Allow;
  }
  return allowed;
}

std::string substitute_placeholders(std::string_view tpl, const PlaceholderContext& ctx) {
  // Read once and used for both auth_access_token and auth_session.
  const std::string access_token = ctx.account.access_token();
  const std::array<std::pair<std::string_view, std::string>, 20> fixed{{
      {"natives_directory", path_text(ctx.natives_directory)},
      {"launcher_name", ctx.launcher_name},
      {"launcher_version", ctx.launcher_version},
      {"classpath", ctx.classpath},
      {"auth_player_name", ctx.account.username()},
      {"version_name", ctx.version.id.value_or("")},
      {"game_directory", path_text(ctx.game_directory)},
      {"assets_root", path_text(ctx.root / "assets")},
      {"assets_index_name", ctx.assets_index_name},
      {"auth_uuid", ctx.account.uuid()},
      {"auth_access_token", access_token},
      {"clientid", ""},
      {"auth_xuid", ""},
      {"user_type", "msa"},
      {"version_type", ctx.version_type},
      {"user_properties", "{}"},
      {"game_assets", path_text(ctx.root / "assets" / "virtual" / "legacy")},
      {"auth_session", access_token},
      {"library_directory", path_text(ctx.root / "libraries")},
      {"classpath_separator", ctx.platform.classpath_separator},
  }};

  // One pass from left to right: what a value brings in (a path, a version type from a
  // downloaded document) is never taken for a placeholder, so it cannot pull the access
  // token or other values into places they were not asked for.
  std::string out;
  out.reserve(tpl.size());
  std::size_t i = 0;
  while (i < tpl.size()) {
    // An unclosed "${" or an unknown name falls through, so the '$' is then tried against the
    // extra keys and, when none matches, copied as is.
    if (tpl.compare(i, 2, "${") == 0) {
      auto close = tpl.find('}', i + 2);
      if (close != std::string_view::npos) {
        std::string_view name = tpl.substr(i + 2, close - i - 2);
        bool found = false;
        for (const auto& [key, value] : fixed) {
          if (key == name) {
            out += value;
            i = close + 1;
            found = true;
            break;
          }
        }
        if (found) continue;
      }
    }
    // The caller's own placeholders; the longest key that matches here wins.
    const std::pair<const std::string, std::string>* best = nullptr;
    for (const auto& entry : ctx.extra) {
      // Empty keys are skipped: one would match at every position and add 0 to i, so the loop
      // would never advance.
      if (!entry.first.empty() && tpl.compare(i, entry.first.size(), entry.first) == 0 &&
          (best == nullptr || entry.first.size() > best->first.size())) {
        best = &entry;
      }
    }
    if (best != nullptr) {
      out += best->second;
      i += best->first.size();
      continue;
    }
    out += tpl[i];
    ++i;
  }
  return out;
}

}  // namespace kestrun
