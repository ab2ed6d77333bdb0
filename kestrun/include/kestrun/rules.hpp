#pragma once
// Rule lists (whether a library or argument applies on this system) and the placeholders of
// argument templates.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kestrun/launch_options.hpp"
#include "kestrun/platform.hpp"
#include "kestrun/version_json.hpp"

namespace kestrun {

// The members of a rule object: "action", "os" and "features" (exact, case-sensitive); any
// other key is skipped by the readers.
enum class RuleField { Action, Os, Features };
std::optional<RuleField> match_rule_field(std::string_view key);
std::optional<RuleField> match_rule_field_bytes(std::span<const unsigned char> key);

struct FeatureFlags {
  bool is_demo_user = false;
  bool has_custom_resolution = false;
  bool has_quick_plays_support = false;
  bool is_quick_play_singleplayer = false;
  bool is_quick_play_multiplayer = false;
  bool is_quick_play_realms = false;
};

// The flag of a feature key; keys outside the six count as false.
bool feature_flag(const FeatureFlags& flags, std::string_view key);

// An empty list allows; otherwise the last rule that applies decides, and a list where none
// applies does not allow. A rule's os.arch "x86" never applies; os.version is not judged.
bool rules_allow(std::span<const Rule> rules, const FeatureFlags& flags,
                 const Platform& platform = host_platform());

// What one launch gives to the placeholders. `version` and `account` are borrowed.
struct PlaceholderContext {
  std::filesystem::path root;
  std::filesystem::path natives_directory;
  std::filesystem::path game_directory;
  const VersionJson& version;
  const LaunchAccount& account;
  std::string classpath;
  std::string launcher_name;
  std::string launcher_version;
  std::string version_type;
  std::string assets_index_name;
  // Complete placeholder text ("${resolution_width}") to its value.
  std::map<std::string, std::string> extra = {};
  Platform platform = host_platform();
};

// Fills the known placeholders of one template in a single pass: values are inserted as
// they are and never read as templates themselves. Unknown ${name} sequences stay.
std::string substitute_placeholders(std::string_view template_text, const PlaceholderContext& ctx);

}  // namespace kestrun
