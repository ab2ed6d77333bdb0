/*
 * Converts launcher.json text to and from the LauncherConfig record. Reading parses the document,
 * takes each record's fields in the fixed order of its key array, and turns closed-set words into
 * enum values by their position in the matching word array. Reading starts from the default config
 * and settings, so the result is built on top of the defaults. Writing rebuilds the document with
 * nlohmann::ordered_json, emitting every key in the same order as the key arrays.
 */
#include "lib/config_model.hpp"

#include <array>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_fields.hpp"
#include "core/json_strict.hpp"

namespace orvane {

namespace {

// Each word sits at the index of its enum value in config_model.hpp, because both from_word and
// to_word treat the position as the enum value. Reordering an array or an enum would silently swap
// words in stored files.
constexpr std::array<std::string_view, 2> kLoaderWords{"vanilla", "fabric"};
constexpr std::array<std::string_view, 3> kPackWords{"optiFineImport", "sodium", "vanilla"};
constexpr std::array<std::string_view, 3> kStatusWords{"ready", "sessionExpired", "needsApproval"};
constexpr std::array<std::string_view, 3> kOnGameStartWords{"minimize", "close", "keep"};
constexpr std::array<std::string_view, 6> kJvmPresetWords{"automatic", "lowMemory", "balanced",
                                                           "manyMods",  "streaming", "custom"};

// Linear search over the closed set. For example, "balanced" is found at index 2 and becomes
// JvmPreset::Balanced. An unknown word, or a case difference, gives nullopt.
template <class E, std::size_t N>
std::optional<E> from_word(const std::array<std::string_view, N>& words, std::string_view w) {
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == w) return static_cast<E>(i);
  return std::nullopt;
}

// json::as_word answers an index into `words`, which becomes the enum value by the same position
// rule; its error is passed through unchanged.
template <class E, std::size_t N>
Result<E> read_word(const json::Value& v, const std::array<std::string_view, N>& words) {
  auto i = json::as_word(v, std::span<const std::string_view>(words));
  if (!i) return std::unexpected(std::move(i.error()));
  return static_cast<E>(*i);
}

using json::read_defaulted;
using json::read_list;
using json::read_optional;
using json::read_required;

// The order here fixes the slot indices: s[0] is "id" through s[5] "lastUsedAt" in read_account,
// and the writer emits keys in this same order. Any new key has to be added to the array, the
// reader slots and the writer together.
constexpr std::array<std::string_view, 6> kAccountKeys{"id",     "username", "minecraftUuid",
                                                       "skinUrl", "status",   "lastUsedAt"};

// The first three fields and status go through read_required, which is given the record `v` and
// the key name. skinUrl and lastUsedAt go through read_optional.
Result<AccountSummary> read_account(const json::Value& v) {
  auto f = json::record_fields(v, kAccountKeys, {.expecting = "struct AccountSummary"});
  if (!f) return std::unexpected(std::move(f.error()));
  const auto& s = *f;
  AccountSummary a;
  ORVANE_TRY(read_required(v, s[0], "id", a.id, json::as_string));
  ORVANE_TRY(read_required(v, s[1], "username", a.username, json::as_string));
  ORVANE_TRY(read_required(v, s[2], "minecraftUuid", a.minecraft_uuid, json::as_string));
  ORVANE_TRY(read_optional(s[3], a.skin_url, json::as_string));
  ORVANE_TRY(read_required(v, s[4], "status", a.status,
                           [](const json::Value& x) { return read_word<AccountStatus>(x, kStatusWords); }));
  ORVANE_TRY(read_optional(s[5], a.last_used_at, json::as_string));
  return a;
}

constexpr std::array<std::string_view, 12> kProfileKeys{
    "id",        "name",           "minecraftVersion",  "loader",           "performancePack",    "installedVersionId",
    "installed", "requiredJavaMajor", "memoryOverrideMb", "jvmPresetOverride", "customJvmArgs", "lastPlayedAt"};

// Slots follow kProfileKeys. requiredJavaMajor is read as u8, which holds the same 0–255 range
// that the customJavaPaths keys accept. The override fields are optional, with the preset taken
// from the JvmPreset word set.
Result<GameProfile> read_profile(const json::Value& v) {
  auto f = json::record_fields(v, kProfileKeys, {.expecting = "struct GameProfile"});
  if (!f) return std::unexpected(std::move(f.error()));
  const auto& s = *f;
  GameProfile p;
  ORVANE_TRY(read_required(v, s[0], "id", p.id, json::as_string));
  ORVANE_TRY(read_required(v, s[1], "name", p.name, json::as_string));
  ORVANE_TRY(read_required(v, s[2], "minecraftVersion", p.minecraft_version, json::as_string));
  ORVANE_TRY(read_required(v, s[3], "loader", p.loader,
                           [](const json::Value& x) { return read_word<ProfileLoader>(x, kLoaderWords); }));
  ORVANE_TRY(read_required(v, s[4], "performancePack", p.performance_pack,
                           [](const json::Value& x) { return read_word<PerformancePack>(x, kPackWords); }));
  ORVANE_TRY(read_optional(s[5], p.installed_version_id, json::as_string));
  ORVANE_TRY(read_required(v, s[6], "installed", p.installed, json::as_bool));
  ORVANE_TRY(read_required(v, s[7], "requiredJavaMajor", p.required_java_major, json::as_u8));
  ORVANE_TRY(read_optional(s[8], p.memory_override_mb, json::as_u32));
  ORVANE_TRY(read_optional(s[9], p.jvm_preset_override,
                           [](const json::Value& x) { return read_word<JvmPreset>(x, kJvmPresetWords); }));
  ORVANE_TRY(read_optional(s[10], p.custom_jvm_args, json::as_string));
  ORVANE_TRY(read_optional(s[11], p.last_played_at, json::as_string));
  return p;
}

// "21" → 21; only plain decimal digits with a value from 0 to 255.
std::optional<std::uint8_t> java_major_key(std::string_view key) {
  // An empty key would otherwise pass the digit loop with value 0, so it is refused before the
  // loop.
  if (key.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // The check runs after every digit, so value never exceeds 2559 and cannot overflow. For
    // "256", the value is 25 after two digits and 256 after the third, so the key is refused.
    // Leading zeros pass, so "021" becomes 21.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// customJavaPaths is a JSON object from a decimal Java major to a path string. A key that is not a
// major fails at the key's end position, and a path that is not a string fails with as_string's
// error.
Result<std::map<std::uint8_t, std::string>> read_java_paths(const json::Value& v) {
  auto members = json::map_members(v);
  if (!members) return std::unexpected(std::move(members.error()));
  std::map<std::uint8_t, std::string> out;
  for (const json::Member& m : *members) {
    // "21" and "021" both give 21, so such a pair lands on a single entry.
    auto major = java_major_key(m.key);
    if (!major) {
      // Dumping the key through nlohmann quotes and escapes it, so the message shows the key as it
      // would appear in JSON.
      nlohmann::json quoted = m.key;
      return std::unexpected(json::error_at(
          fmt::format("invalid value: string {}, expected a Java major version from 0 to 255", quoted.dump()),
          m.key_end));
    }
    auto path = json::as_string(m.value);
    if (!path) return std::unexpected(std::move(path.error()));
    out.insert_or_assign(*major, std::move(*path));  // a repeated key: the later entry wins
  }
  return out;
}

// Slot order for read_settings, and the order the writer emits settings keys.
constexpr std::array<std::string_view, 16> kSettingsKeys{
    "onGameStart",     "autoUpdate",       "automaticMemory", "maxMemoryMb",      "minMemoryMb", "jvmPreset",
    "customJvmArgs",   "managedJava",      "customJavaPaths", "keepLauncherOpen", "showSnapshots",
    "reduceMotion",    "backupBeforeRepair", "resolution",    "fullscreen",       "locale"};

Result<LauncherSettings> read_settings(const json::Value& v) {
  auto f = json::record_fields(v, kSettingsKeys, {.expecting = "struct LauncherSettings"});
  if (!f) return std::unexpected(std::move(f.error()));
  const auto& s = *f;
  // Starts from default_launcher_settings, so every field that read_defaulted leaves untouched
  // keeps its default value.
  LauncherSettings st = default_launcher_settings();
  ORVANE_TRY(read_defaulted(s[0], st.on_game_start,
                            [](const json::Value& x) { return read_word<OnGameStart>(x, kOnGameStartWords); }));
  ORVANE_TRY(read_defaulted(s[1], st.auto_update, json::as_bool));
  ORVANE_TRY(read_defaulted(s[2], st.automatic_memory, json::as_bool));
  ORVANE_TRY(read_defaulted(s[3], st.max_memory_mb, json::as_u32));
  ORVANE_TRY(read_defaulted(s[4], st.min_memory_mb, json::as_u32));
  ORVANE_TRY(read_defaulted(s[5], st.jvm_preset,
                            [](const json::Value& x) { return read_word<JvmPreset>(x, kJvmPresetWords); }));
  ORVANE_TRY(read_defaulted(s[6], st.custom_jvm_args, json::as_string));
  ORVANE_TRY(read_defaulted(s[7], st.managed_java, json::as_bool));
  ORVANE_TRY(read_defaulted(s[8], st.custom_java_paths, read_java_paths));
  ORVANE_TRY(read_defaulted(s[9], st.keep_launcher_open, json::as_bool));
  ORVANE_TRY(read_defaulted(s[10], st.show_snapshots, json::as_bool));
  ORVANE_TRY(read_defaulted(s[11], st.reduce_motion, json::as_bool));
  ORVANE_TRY(read_defaulted(s[12], st.backup_before_repair, json::as_bool));
  ORVANE_TRY(read_defaulted(s[13], st.resolution, json::as_string));
  ORVANE_TRY(read_defaulted(s[14], st.fullscreen, json::as_bool));
  ORVANE_TRY(read_defaulted(s[15], st.locale, json::as_string));
  return st;
}

constexpr std::array<std::string_view, 6> kConfigKeys{"schemaVersion", "activeAccountId", "activeProfileId",
                                                      "accounts",      "profiles",        "settings"};

// Empty optional → JSON null, otherwise the value itself, so optional keys are written even when
// empty.
template <class T>
nlohmann::ordered_json opt(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// The JvmPreset override needs its stored word rather than a number, so it has its own helper
// instead of opt.
nlohmann::ordered_json opt_word(const std::optional<JvmPreset>& v) {
  return v ? nlohmann::ordered_json(std::string(to_word(*v))) : nlohmann::ordered_json(nullptr);
}

// nlohmann needs an owning std::string here, not a string_view.
nlohmann::ordered_json word(std::string_view w) { return nlohmann::ordered_json(std::string(w)); }

}  // namespace

// .at() throws std::out_of_range for an enum value outside its word array.
std::string_view to_word(ProfileLoader v) { return kLoaderWords.at(static_cast<std::size_t>(v)); }
std::string_view to_word(PerformancePack v) { return kPackWords.at(static_cast<std::size_t>(v)); }
std::string_view to_word(AccountStatus v) { return kStatusWords.at(static_cast<std::size_t>(v)); }
std::string_view to_word(OnGameStart v) { return kOnGameStartWords.at(static_cast<std::size_t>(v)); }
std::string_view to_word(JvmPreset v) { return kJvmPresetWords.at(static_cast<std::size_t>(v)); }

std::optional<ProfileLoader> profile_loader_from_word(std::string_view w) {
  return from_word<ProfileLoader>(kLoaderWords, w);
}
std::optional<PerformancePack> performance_pack_from_word(std::string_view w) {
  return from_word<PerformancePack>(kPackWords, w);
}
std::optional<AccountStatus> account_status_from_word(std::string_view w) {
  return from_word<AccountStatus>(kStatusWords, w);
}
std::optional<OnGameStart> on_game_start_from_word(std::string_view w) {
  return from_word<OnGameStart>(kOnGameStartWords, w);
}
std::optional<JvmPreset> jvm_preset_from_word(std::string_view w) { return from_word<JvmPreset>(kJvmPresetWords, w); }

// The single built-in profile, not installed, needing Java 21. Its id is kDefaultProfileId, which
// the default config's activeProfileId names.
std::vector<GameProfile> default_profiles() {
  GameProfile p;
  p.id = std::string(kDefaultProfileId);
  p.name = "ORVANE Custom 1.21.11";
  p.minecraft_version = "1.21.11";
  p.loader = ProfileLoader::Fabric;
  p.performance_pack = PerformancePack::Sodium;
  p.installed = false;
  p.required_java_major = 21;
  return {std::move(p)};
}

LauncherSettings default_launcher_settings() { return LauncherSettings{}; }

// No accounts and no active account; the active profile id resolves to the one default profile.
LauncherConfig default_launcher_config() {
  LauncherConfig c;
  c.schema_version = kConfigSchemaVersion;
  c.active_account_id.reset();
  c.active_profile_id = std::string(kDefaultProfileId);
  c.profiles = default_profiles();
  c.settings = default_launcher_settings();
  return c;
}

// Any failure, from parsing, the record shape or any field, rejects the whole document with the
// first error.
Result<LauncherConfig> read_launcher_config(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const json::Value& v = *doc;
  auto f = json::record_fields(v, kConfigKeys, {.expecting = "struct LauncherConfig"});
  if (!f) return std::unexpected(std::move(f.error()));
  const auto& s = *f;
  // Top-level keys that read_defaulted leaves untouched keep these defaults, including the default
  // profile list.
  LauncherConfig c = default_launcher_config();
  ORVANE_TRY(read_defaulted(s[0], c.schema_version, json::as_u32));
  ORVANE_TRY(read_optional(s[1], c.active_account_id, json::as_string));
  ORVANE_TRY(read_defaulted(s[2], c.active_profile_id, json::as_string));
  ORVANE_TRY(read_defaulted(s[3], c.accounts, [](const json::Value& x) { return read_list<AccountSummary>(x, read_account); }));
  ORVANE_TRY(read_defaulted(s[4], c.profiles, [](const json::Value& x) { return read_list<GameProfile>(x, read_profile); }));
  ORVANE_TRY(read_defaulted(s[5], c.settings, read_settings));
  return c;
}

// ordered_json keeps insertion order, so the output keys follow the k*Keys arrays.
std::string write_launcher_config(const LauncherConfig& c) {
  using J = nlohmann::ordered_json;
  J accounts = J::array();
  for (const AccountSummary& a : c.accounts) {
    J o = J::object();
    o["id"] = a.id;
    o["username"] = a.username;
    o["minecraftUuid"] = a.minecraft_uuid;
    o["skinUrl"] = opt(a.skin_url);
    o["status"] = word(to_word(a.status));
    o["lastUsedAt"] = opt(a.last_used_at);
    accounts.push_back(std::move(o));
  }
  J profiles = J::array();
  for (const GameProfile& p : c.profiles) {
    J o = J::object();
    o["id"] = p.id;
    o["name"] = p.name;
    o["minecraftVersion"] = p.minecraft_version;
    o["loader"] = word(to_word(p.loader));
    o["performancePack"] = word(to_word(p.performance_pack));
    o["installedVersionId"] = opt(p.installed_version_id);
    o["installed"] = p.installed;
    o["requiredJavaMajor"] = p.required_java_major;
    o["memoryOverrideMb"] = opt(p.memory_override_mb);
    o["jvmPresetOverride"] = opt_word(p.jvm_preset_override);
    o["customJvmArgs"] = opt(p.custom_jvm_args);
    o["lastPlayedAt"] = opt(p.last_played_at);
    profiles.push_back(std::move(o));
  }
  const LauncherSettings& s = c.settings;
  J java_paths = J::object();
  // std::to_string receives the uint8_t promoted to an integer, giving "8" rather than a
  // character. Insertion follows numeric order, so 8 is written before 17, even though "17" sorts
  // first as text.
  for (const auto& [major, path] : s.custom_java_paths) java_paths[std::to_string(major)] = path;  // map order: ascending
  J settings = J::object();
  settings["onGameStart"] = word(to_word(s.on_game_start));
  settings["autoUpdate"] = s.auto_update;
  settings["automaticMemory"] = s.automatic_memory;
  settings["maxMemoryMb"] = s.max_memory_mb;
  settings["minMemoryMb"] = s.min_memory_mb;
  settings["jvmPreset"] = word(to_word(s.jvm_preset));
  settings["customJvmArgs"] = s.custom_jvm_args;
  settings["managedJava"] = s.managed_java;
  settings["customJavaPaths"] = std::move(java_paths);
  settings["keepLauncherOpen"] = s.keep_launcher_open;
  settings["showSnapshots"] = s.show_snapshots;
  settings["reduceMotion"] = s.reduce_motion;
  settings["backupBeforeRepair"] = s.backup_before_repair;
  settings["resolution"] = s.resolution;
  settings["fullscreen"] = s.fullscreen;
  settings["locale"] = s.locale;

  J doc = J::object();
  doc["schemaVersion"] = c.schema_version;
  doc["activeAccountId"] = opt(c.active_account_id);
  doc["activeProfileId"] = c.active_profile_id;
  doc["accounts"] = std::move(accounts);
  doc["profiles"] = std::move(profiles);
  doc["settings"] = std::move(settings);
  // json::pretty renders the finished document as the file's text.
  return json::pretty(doc);
}

}  // namespace orvane
