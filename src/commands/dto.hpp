#pragma once
// The JSON forms in which the page sees accounts, profiles, settings, mods and news, and the
// readers of the two forms that the page sends back (a new profile, the settings form).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"
#include "mods/local_mods.hpp"

namespace orvane {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kLauncherVersion = "0.1.7";
inline constexpr std::string_view kSupportedProfileVersion = "1.21.11";
inline constexpr std::string_view kAutomaticJavaText = "Automatycznie zarządzana przez ORVANE CLIENT";

// ---- ProfileDto ----

struct ProfileDto {
  std::string id;
  std::string name;
  std::string minecraft_version;
  std::string loader;
  std::string optimization;
  bool installed = false;
  bool recommended = false;
  bool active = false;
  std::uint64_t mod_count = 0;
  std::string java_version;
  std::uint32_t memory_recommendation_mb = 0;
  std::string size;
  std::string last_played;
  std::string description;
  std::string status;
  std::string accent;

  bool operator==(const ProfileDto&) const = default;
};

ProfileDto profile_to_dto(const GameProfile& profile, bool active, std::uint64_t mod_count,
                          const std::filesystem::path& instances_dir, std::uint32_t recommended_memory_mb);
Json write_profile_dto(const ProfileDto& dto);
// All 16 keys with their types; other keys are ignored.
Result<ProfileDto> read_profile_dto(const nlohmann::json& value);

// Colour of a profile card by the first four characters of its version.
std::string_view profile_accent(std::string_view minecraft_version);
// Total bytes below `folder`; links are counted as 0 and not followed; 0 past depth 63.
std::uint64_t measure_folder_size(const std::filesystem::path& folder, std::uint32_t depth);
// "N MB" below 1 GiB (rounded down), else "X.Y GB" (one decimal, ties to even).
std::string format_folder_size(std::uint64_t bytes);

// ---- SettingsDto ----

struct SettingsDto {
  std::string language;
  std::string on_game_start;
  bool auto_update = false;
  bool show_snapshots = false;
  bool reduce_motion = false;
  bool auto_memory = false;
  std::uint32_t memory_mb = 0;
  std::string jvm_preset;
  std::string custom_jvm_args;
  bool managed_java = false;
  std::string java_path;
  std::string game_directory;
  std::string resolution;
  bool fullscreen = false;
  bool telemetry = false;

  bool operator==(const SettingsDto&) const = default;
};

SettingsDto settings_to_dto(const LauncherSettings& settings, const LauncherPaths& paths);
Json write_settings_dto(const SettingsDto& dto);
// All 15 keys with their types; other keys are ignored.
Result<SettingsDto> read_settings_dto(const nlohmann::json& value);

// Form words of the JVM preset: stored → form, and form → stored ("automatic" for any unknown word).
std::string_view jvm_preset_form_word(JvmPreset preset);
JvmPreset jvm_preset_from_form_word(std::string_view word);

// ---- Mods ----

struct ModDto {
  std::string id;  // "{profileId}::{file name}"
  std::string profile_id;
  std::string name;
  std::string version;
  std::string author;
  std::string origin;
  bool required = false;
  bool enabled = false;
  bool compatible = true;
  std::string description;
  std::optional<std::string> incompatibility_reason;

  bool operator==(const ModDto&) const = default;
};

ModDto mod_entry_to_dto(const mods::LocalModEntry& entry);
Json write_mod_dto(const ModDto& dto);

// ---- AccountDto ----

struct AccountDto {
  std::string id;
  std::string username;
  std::optional<std::string> skin_url;
  std::string email;
  std::string status;  // "ready" or "reauth"
  bool active = false;
  std::string license;
  std::string last_used;
  std::array<std::string, 3> avatar;
};

// The three avatar colours of a stored minecraftUuid text (hashed as stored).
std::array<std::string, 3> avatar_colours(std::string_view minecraft_uuid);
AccountDto build_account_dto(const LauncherConfig& config, const AccountSummary& account);
Json write_account_dto(const AccountDto& dto);


// ---- News ----

struct NewsItem {
  std::string id;
  std::string title;
  std::string date;
  std::string tag;
  std::string body;
  bool featured = false;
};

const std::vector<NewsItem>& launcher_news();
Json write_news_json(const std::vector<NewsItem>& news);

// ---- argument reading helpers shared with the dispatcher ----

namespace dto_read {
// How a value is named in a refusal: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const nlohmann::json& v);
Result<std::string> text(const nlohmann::json& v);
Result<std::optional<std::string>> optional_text(const nlohmann::json& v);
Result<bool> boolean(const nlohmann::json& v);
Result<std::uint32_t> u32(const nlohmann::json& v);
Result<std::uint64_t> u64(const nlohmann::json& v);
Result<std::int64_t> i64(const nlohmann::json& v);
}  // namespace dto_read

// Answer text of a command: compact JSON, invalid UTF-8 replaced.
std::string json_text(const Json& value);

}  // namespace orvane
