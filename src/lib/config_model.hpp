#pragma once
// launcher.json as a record: accounts, profiles, settings and the active selections.
// Reading is strict (closed word sets, exact integer widths, no duplicate keys); writing
// always puts every key, absent optionals as null.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orvane {

inline constexpr std::uint32_t kConfigSchemaVersion = 3;
inline constexpr std::string_view kDefaultProfileId = "fabric-1-21-11";

enum class ProfileLoader { Vanilla, Fabric };
enum class PerformancePack { OptiFineImport, Sodium, Vanilla };
enum class AccountStatus { Ready, SessionExpired, NeedsApproval };
enum class OnGameStart { Minimize, Close, Keep };
enum class JvmPreset { Automatic, LowMemory, Balanced, ManyMods, Streaming, Custom };

struct AccountSummary {
  std::string id;
  std::string username;
  std::string minecraft_uuid;
  std::optional<std::string> skin_url;
  AccountStatus status = AccountStatus::Ready;
  std::optional<std::string> last_used_at;

  bool operator==(const AccountSummary&) const = default;
};

struct GameProfile {
  std::string id;
  std::string name;
  std::string minecraft_version;
  ProfileLoader loader = ProfileLoader::Vanilla;
  PerformancePack performance_pack = PerformancePack::Vanilla;
  std::optional<std::string> installed_version_id;
  bool installed = false;
  std::uint8_t required_java_major = 0;
  std::optional<std::uint32_t> memory_override_mb;
  std::optional<JvmPreset> jvm_preset_override;
  std::optional<std::string> custom_jvm_args;
  std::optional<std::string> last_played_at;

  bool operator==(const GameProfile&) const = default;
};

struct LauncherSettings {
  OnGameStart on_game_start = OnGameStart::Minimize;
  bool auto_update = true;
  bool automatic_memory = true;
  std::uint32_t max_memory_mb = 6144;
  std::uint32_t min_memory_mb = 512;
  JvmPreset jvm_preset = JvmPreset::Automatic;
  std::string custom_jvm_args;
  bool managed_java = true;
  std::map<std::uint8_t, std::string> custom_java_paths;  // ordered by Java major, ascending
  bool keep_launcher_open = true;
  bool show_snapshots = false;
  bool reduce_motion = false;
  bool backup_before_repair = true;
  std::string resolution = "auto";
  bool fullscreen = false;
  std::string locale = "pl-PL";

  bool operator==(const LauncherSettings&) const = default;
};

struct LauncherConfig {
  std::uint32_t schema_version = kConfigSchemaVersion;
  std::optional<std::string> active_account_id;
  std::string active_profile_id = std::string(kDefaultProfileId);
  std::vector<AccountSummary> accounts;
  std::vector<GameProfile> profiles;
  LauncherSettings settings;

  bool operator==(const LauncherConfig&) const = default;
};

LauncherConfig default_launcher_config();
std::vector<GameProfile> default_profiles();
LauncherSettings default_launcher_settings();

// Plain copies; the records share nothing, so these are value copies under their names.
inline LauncherConfig clone_launcher_config(const LauncherConfig& c) { return c; }
inline std::vector<AccountSummary> clone_account_list(const std::vector<AccountSummary>& a) { return a; }
inline GameProfile clone_game_profile(const GameProfile& p) { return p; }

// Words of the closed sets, exactly as stored.
std::string_view to_word(ProfileLoader v);
std::string_view to_word(PerformancePack v);
std::string_view to_word(AccountStatus v);
std::string_view to_word(OnGameStart v);
std::string_view to_word(JvmPreset v);
std::optional<ProfileLoader> profile_loader_from_word(std::string_view w);
std::optional<PerformancePack> performance_pack_from_word(std::string_view w);
std::optional<AccountStatus> account_status_from_word(std::string_view w);
std::optional<OnGameStart> on_game_start_from_word(std::string_view w);
std::optional<JvmPreset> jvm_preset_from_word(std::string_view w);

// Whole document → record; any fault rejects the document with the JSON layer's message.
Result<LauncherConfig> read_launcher_config(std::string_view json_text);
// Record → pretty JSON (two-space indent, no final newline).
std::string write_launcher_config(const LauncherConfig& config);

}  // namespace orvane
