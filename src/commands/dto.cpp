/*
 * Turns the launcher's records (profiles, settings, local mods, accounts, news) into flat DTOs and
 * writes them as ordered JSON objects with camelCase keys for the page, and reads back the two
 * records the page sends: a profile and the settings form. Reading is layered: the dto_read
 * functions check one JSON value's type and range and phrase any refusal through describe, and
 * RecordReader applies them field by field, keeping only the first error. Building a profile DTO
 * also walks that profile's folder on disk to report its size, so each call costs a directory
 * traversal.
 */
#include "commands/dto.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "lib/profile_paths.hpp"

namespace orvane {

namespace fs = std::filesystem;

// ---- reading helpers ----

namespace dto_read {

// Numbers are printed through dump, so -3 reads "integer `-3`". Strings keep their JSON quotes and
// escapes, and bytes that are not valid UTF-8 are replaced instead of raising the library's error.
// Any other kind, such as binary, falls back to "value".
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.dump());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

namespace {
// Two phrasings: a JSON value of the wrong kind is an invalid type, while the right kind out of
// range is an invalid value. For example, the string "5" read as u32 gives: invalid type: string
// "5", expected u32.
std::unexpected<Error> invalid_type(const nlohmann::json& v, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}
std::unexpected<Error> invalid_value(const nlohmann::json& v, std::string_view expected) {
  return fail(fmt::format("invalid value: {}, expected {}", describe(v), expected));
}
}  // namespace

Result<std::string> text(const nlohmann::json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

// Null maps to an empty optional, so both null and a string are accepted; any other kind is
// refused as not a string.
Result<std::optional<std::string>> optional_text(const nlohmann::json& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return invalid_type(v, "a string");
  return std::optional<std::string>(v.get<std::string>());
}

Result<bool> boolean(const nlohmann::json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

// Parsed non-negative literals are stored as unsigned, but a value built from a signed integer can
// be a non-negative signed number, so both kinds are accepted. A negative integer is an invalid
// value, and a float such as 5.0 is an invalid type.
Result<std::uint64_t> u64(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < 0) return invalid_value(v, "u64");
    return static_cast<std::uint64_t>(i);
  }
  return invalid_type(v, "u64");
}

// Only floats and non-numbers fail the first test. 4294967296 parses as unsigned and exceeds the
// u32 maximum, so it is an invalid value; -1 is stored signed and is refused by the i < 0 test.
Result<std::uint32_t> u32(const nlohmann::json& v) {
  if (!v.is_number_integer()) return invalid_type(v, "u32");  // also true for unsigned
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > std::numeric_limits<std::uint32_t>::max()) return invalid_value(v, "u32");
    return static_cast<std::uint32_t>(u);
  }
  auto i = v.get<std::int64_t>();
  if (i < 0 || i > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return invalid_value(v, "u32");
  return static_cast<std::uint32_t>(i);
}

// Unsigned values above the i64 maximum, such as 9223372036854775808, are refused as invalid
// values. Signed values, negatives included, pass unchanged.
Result<std::int64_t> i64(const nlohmann::json& v) {
  if (!v.is_number_integer()) return invalid_type(v, "i64");
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return invalid_value(v, "i64");
    return static_cast<std::int64_t>(u);
  }
  return v.get<std::int64_t>();
}

}  // namespace dto_read

namespace {

// Reads the listed fields of a record in declaration order: a missing key or a wrong type
// refuses the whole record.
class RecordReader {
 public:
  // Holds a reference to the JSON value, so the reader must not outlive the object it reads.
  RecordReader(const nlohmann::json& v) : v_(v) {}
  template <class T, class Read>
  void field(std::string_view key, T& out, Read read) {
    // After the first failure every later field call returns at once, so the reported error is the
    // first one in call order and later fields keep their defaults.
    if (error_) return;
    auto it = v_.find(std::string(key));
    if (it == v_.end()) {
      error_ = Error(fmt::format("missing field `{}`", key));
      return;
    }
    auto r = read(*it);
    if (!r) {
      error_ = r.error();
      return;
    }
    // `out` is assigned only on success, and the record readers discard the whole DTO once error_
    // is set, so a refused record never escapes half-filled.
    out = std::move(*r);
  }
  // Public so the record readers can test it after the last field; unset means every listed key
  // was present and well typed.
  std::optional<Error> error_;

 private:
  const nlohmann::json& v_;
};

}  // namespace

// ---- ProfileDto ----

std::string_view profile_accent(std::string_view v) {
  // Prefix match on the version text: "1.21.11" and "1.21" both pick the first colour, "1.19.4"
  // falls through to the last. The comparison is by characters, so "1.210" also matches the first
  // prefix.
  if (v.starts_with("1.21")) return "#45d9f2";
  if (v.starts_with("1.20")) return "#8ac5ff";
  if (v.starts_with("1.18")) return "#8b9cff";
  if (v.starts_with("1.16")) return "#72c987";
  return "#ffb45f";
}

// The top folder is depth 0, and a folder deeper than 63 adds nothing. Errors are swallowed: an
// unreadable folder counts 0, a failed iteration step keeps the bytes counted so far, and an entry
// that lstat cannot read is skipped.
std::uint64_t measure_folder_size(const fs::path& folder, std::uint32_t depth) {
  if (depth > 63) return 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st{};
    // lstat reports a link as a link rather than as its target, which is what lets the next test
    // skip it and keeps the walk out of link loops.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) continue;  // a link is counted as nothing and never followed
    // Entries that are neither folders nor regular files, such as sockets or device nodes, add
    // nothing.
    if (S_ISDIR(st.st_mode)) total += measure_folder_size(it->path(), depth + 1);
    else if (S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

// 536870912 bytes gives "512 MB"; 1073741823 gives "1023 MB" because the division truncates;
// 1610612736 is at least 1 GiB and gives "1.5 GB".
std::string format_folder_size(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1048576, kGiB = 1073741824;
  if (bytes < kGiB) return fmt::format("{} MB", bytes / kMiB);
  // fmt rounds the exact binary value (a tie to the even digit) and, unlike printf, never
  // takes the decimal point from the process locale, which GTK sets from the desktop's.
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

// The OptiFineImport pack sets the loader text whatever p.loader holds; otherwise only
// ProfileLoader::Fabric is named, and every other loader reads "Vanilla".
ProfileDto profile_to_dto(const GameProfile& p, bool active, std::uint64_t mod_count, const fs::path& instances_dir,
                          std::uint32_t recommended_memory_mb) {
  ProfileDto d;
  d.id = p.id;
  d.name = p.name;
  d.minecraft_version = p.minecraft_version;
  if (p.performance_pack == PerformancePack::OptiFineImport) d.loader = "OptiFine";
  else d.loader = p.loader == ProfileLoader::Fabric ? "Fabric" : "Vanilla";
  switch (p.performance_pack) {
    case PerformancePack::OptiFineImport:
      d.optimization = "Import własnego OptiFine";
      break;
    case PerformancePack::Sodium:
      d.optimization = "Sodium";
      break;
    case PerformancePack::Vanilla:
      d.optimization = "Vanilla";
      break;
  }
  d.installed = p.installed;
  // Only an exact text match with kSupportedProfileVersion counts as recommended; "1.21.1" does
  // not.
  d.recommended = p.minecraft_version == kSupportedProfileVersion;
  d.active = active;
  d.mod_count = mod_count;
  d.java_version = fmt::format("Java {}", static_cast<unsigned>(p.required_java_major));
  // A per-profile override wins over the caller's figure: an override of 6144 with a
  // recommendation of 4096 reports 6144.
  d.memory_recommendation_mb = p.memory_override_mb.value_or(recommended_memory_mb);
  // When profile_dir yields no folder for the id, nothing is walked and the size is "0 MB";
  // otherwise the whole tree is measured on every call.
  auto dir = profile_dir(instances_dir, p.id);
  d.size = dir ? format_folder_size(measure_folder_size(*dir, 0)) : "0 MB";
  d.last_played = p.last_played_at.value_or("Nigdy");
  d.description = p.performance_pack == PerformancePack::OptiFineImport
                      ? "Klasyczny profil. OptiFine jest importowany z pliku pobranego przez użytkownika."
                      : "Osobny profil Fabric z lekkim, zgodnym pakietem wydajnościowym ORVANE.";
  // Status follows `installed` alone: "ready" or "not-installed".
  d.status = p.installed ? "ready" : "not-installed";
  d.accent = std::string(profile_accent(p.minecraft_version));
  return d;
}

// ordered_json keeps insertion order, so the keys appear in this sequence. They are the same 16
// keys, with the same types, that read_profile_dto requires.
Json write_profile_dto(const ProfileDto& d) {
  Json o = Json::object();
  o["id"] = d.id;
  o["name"] = d.name;
  o["minecraftVersion"] = d.minecraft_version;
  o["loader"] = d.loader;
  o["optimization"] = d.optimization;
  o["installed"] = d.installed;
  o["recommended"] = d.recommended;
  o["active"] = d.active;
  o["modCount"] = d.mod_count;
  o["javaVersion"] = d.java_version;
  o["memoryRecommendationMb"] = d.memory_recommendation_mb;
  o["size"] = d.size;
  o["lastPlayed"] = d.last_played;
  o["description"] = d.description;
  o["status"] = d.status;
  o["accent"] = d.accent;
  return o;
}

Result<ProfileDto> read_profile_dto(const nlohmann::json& v) {
  // A non-object is refused before any field is looked up, and the message names the expected
  // struct.
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected struct ProfileDto", dto_read::describe(v)));
  ProfileDto d;
  RecordReader r(v);
  r.field("id", d.id, dto_read::text);
  r.field("name", d.name, dto_read::text);
  r.field("minecraftVersion", d.minecraft_version, dto_read::text);
  r.field("loader", d.loader, dto_read::text);
  r.field("optimization", d.optimization, dto_read::text);
  r.field("installed", d.installed, dto_read::boolean);
  r.field("recommended", d.recommended, dto_read::boolean);
  r.field("active", d.active, dto_read::boolean);
  r.field("modCount", d.mod_count, dto_read::u64);
  r.field("javaVersion", d.java_version, dto_read::text);
  r.field("memoryRecommendationMb", d.memory_recommendation_mb, dto_read::u32);
  r.field("size", d.size, dto_read::text);
  r.field("lastPlayed", d.last_played, dto_read::text);
  r.field("description", d.description, dto_read::text);
  r.field("status", d.status, dto_read::text);
  r.field("accent", d.accent, dto_read::text);
  if (r.error_) return std::unexpected(*r.error_);
  return d;
}

// ---- SettingsDto ----

std::string_view jvm_preset_form_word(JvmPreset p) {
  // The trailing return covers a value outside the six enumerators.
  switch (p) {
    case JvmPreset::Automatic:
      return "auto";
    case JvmPreset::LowMemory:
      return "low";
    case JvmPreset::Balanced:
      return "balanced";
    case JvmPreset::ManyMods:
      return "mods";
    case JvmPreset::Streaming:
      return "streaming";
    case JvmPreset::Custom:
      return "custom";
  }
  return "auto";
}

// Matching is case-sensitive, and "auto", "Low" and any unrecognised word all give Automatic, so
// the two functions round-trip only for the six known words.
JvmPreset jvm_preset_from_form_word(std::string_view w) {
  if (w == "low") return JvmPreset::LowMemory;
  if (w == "balanced") return JvmPreset::Balanced;
  if (w == "mods") return JvmPreset::ManyMods;
  if (w == "streaming") return JvmPreset::Streaming;
  if (w == "custom") return JvmPreset::Custom;
  return JvmPreset::Automatic;
}

SettingsDto settings_to_dto(const LauncherSettings& s, const LauncherPaths& paths) {
  SettingsDto d;
  // "pl" and "pl_PL" give "Polski"; anything else, including "PL", gives "English".
  d.language = (s.locale.size() >= 2 && s.locale.starts_with("pl")) ? "Polski" : "English";
  d.on_game_start = std::string(to_word(s.on_game_start));
  d.auto_update = s.auto_update;
  d.show_snapshots = s.show_snapshots;
  d.reduce_motion = s.reduce_motion;
  d.auto_memory = s.automatic_memory;
  d.memory_mb = s.max_memory_mb;
  d.jvm_preset = std::string(jvm_preset_form_word(s.jvm_preset));
  d.custom_jvm_args = s.custom_jvm_args;
  d.managed_java = s.managed_java;
  // The path under the lowest Java major, whatever managedJava says.
  d.java_path = s.custom_java_paths.empty() ? std::string(kAutomaticJavaText) : s.custom_java_paths.begin()->second;
  // The game directory shown is the launcher's data directory, not a value taken from the
  // settings.
  d.game_directory = paths.data_dir.string();
  d.resolution = s.resolution;
  d.fullscreen = s.fullscreen;
  // Telemetry is always reported as off, whatever the settings hold.
  d.telemetry = false;
  return d;
}

Json write_settings_dto(const SettingsDto& d) {
  Json o = Json::object();
  o["language"] = d.language;
  o["onGameStart"] = d.on_game_start;
  o["autoUpdate"] = d.auto_update;
  o["showSnapshots"] = d.show_snapshots;
  o["reduceMotion"] = d.reduce_motion;
  o["autoMemory"] = d.auto_memory;
  o["memoryMb"] = d.memory_mb;
  o["jvmPreset"] = d.jvm_preset;
  o["customJvmArgs"] = d.custom_jvm_args;
  o["managedJava"] = d.managed_java;
  o["javaPath"] = d.java_path;
  o["gameDirectory"] = d.game_directory;
  o["resolution"] = d.resolution;
  o["fullscreen"] = d.fullscreen;
  o["telemetry"] = d.telemetry;
  return o;
}

// Values are taken as sent: the words in jvmPreset and onGameStart are not checked here, so an
// unknown preset becomes Automatic only once it passes through jvm_preset_from_form_word.
Result<SettingsDto> read_settings_dto(const nlohmann::json& v) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected struct SettingsDto", dto_read::describe(v)));
  SettingsDto d;
  RecordReader r(v);
  r.field("language", d.language, dto_read::text);
  r.field("onGameStart", d.on_game_start, dto_read::text);
  r.field("autoUpdate", d.auto_update, dto_read::boolean);
  r.field("showSnapshots", d.show_snapshots, dto_read::boolean);
  r.field("reduceMotion", d.reduce_motion, dto_read::boolean);
  r.field("autoMemory", d.auto_memory, dto_read::boolean);
  r.field("memoryMb", d.memory_mb, dto_read::u32);
  r.field("jvmPreset", d.jvm_preset, dto_read::text);
  r.field("customJvmArgs", d.custom_jvm_args, dto_read::text);
  r.field("managedJava", d.managed_java, dto_read::boolean);
  r.field("javaPath", d.java_path, dto_read::text);
  r.field("gameDirectory", d.game_directory, dto_read::text);
  r.field("resolution", d.resolution, dto_read::text);
  r.field("fullscreen", d.fullscreen, dto_read::boolean);
  r.field("telemetry", d.telemetry, dto_read::boolean);
  if (r.error_) return std::unexpected(*r.error_);
  return d;
}

// ---- Mods ----

ModDto mod_entry_to_dto(const mods::LocalModEntry& e) {
  // The id comes from mods::mod_key, so it matches whatever key that function builds for the
  // entry. A missing version shows a fixed placeholder.
  ModDto d;
  d.id = mods::mod_key(e);
  d.profile_id = e.profile_id;
  d.name = e.name;
  d.version = e.version.value_or("nieznana");
  // user_file alone chooses between the two fixed author, origin and description sets, so origin
  // is always "user" or "builtin".
  if (e.user_file) {
    d.author = "Użytkownik";
    d.origin = "user";
    d.description = "Plik dodany ręcznie przez użytkownika.";
  } else {
    d.author = "Pakiet ORVANE";
    d.origin = "builtin";
    d.description = "Zarządzany mod pakietu wydajnościowego.";
  }
  d.required = e.required;
  d.enabled = e.enabled;
  d.compatible = e.compatible;
  d.incompatibility_reason = e.incompatibility_reason;
  return d;
}

// An absent reason is written as JSON null rather than left out, so the key is always present.
Json write_mod_dto(const ModDto& d) {
  Json o = Json::object();
  o["id"] = d.id;
  o["profileId"] = d.profile_id;
  o["name"] = d.name;
  o["version"] = d.version;
  o["author"] = d.author;
  o["origin"] = d.origin;
  o["required"] = d.required;
  o["enabled"] = d.enabled;
  o["compatible"] = d.compatible;
  o["description"] = d.description;
  o["incompatibilityReason"] = d.incompatibility_reason ? Json(*d.incompatibility_reason) : Json(nullptr);
  return o;
}

// ---- AccountDto ----

std::array<std::string, 3> avatar_colours(std::string_view minecraft_uuid) {
  // Polynomial hash over the bytes of the uuid text as stored, multiplier 31, wrapping modulo
  // 2^32: "ab" gives 97*31+98 = 3105. Each colour ORs fixed bits into a masked slice of the hash,
  // so the result always fits six hex digits and one text always yields the same three colours.
  // Differently written forms of one uuid, by case or dashes, hash differently.
  std::uint32_t h = 0;
  for (unsigned char b : minecraft_uuid) h = h * 31u + b;
  const auto colour = [](std::uint32_t v) { return fmt::format("#{:06x}", v); };
  return {colour((h & 0x301020u) | 0x8a6a50u), colour(((h >> 4) & 0x200000u) | 0x1b2230u),
          colour(((h >> 8) & 0x08001fu) | 0x36bfe0u)};
}

AccountDto build_account_dto(const LauncherConfig& config, const AccountSummary& account) {
  AccountDto dto;
  dto.id = account.id;
  dto.username = account.username;
  if (account.skin_url) {
    const std::string& url = *account.skin_url;
    dto.skin_url = url.starts_with("http://") ? "https://" + url.substr(7) : url;
  }
  // A fixed label, not an address taken from the account.
  dto.email = "Konto Microsoft";
  // Any status other than Ready shows as "reauth" together with the session-refresh licence text.
  const bool ready = account.status == AccountStatus::Ready;
  dto.status = ready ? "ready" : "reauth";
  // Active only when the config names an active account and its id is equal to this account's.
  dto.active = config.active_account_id && *config.active_account_id == account.id;
  dto.license = ready ? "Minecraft: Java Edition" : "Sesja wymaga odświeżenia";
  dto.last_used = account.last_used_at.value_or("Nigdy");
  dto.avatar = avatar_colours(account.minecraft_uuid);
  return dto;
}

// skin_url is null when absent, and avatar is always a three-element array.
Json write_account_dto(const AccountDto& dto) {
  Json j = Json::object();
  j["id"] = dto.id;
  j["username"] = dto.username;
  j["skinUrl"] = dto.skin_url ? Json(*dto.skin_url) : Json(nullptr);
  j["email"] = dto.email;
  j["status"] = dto.status;
  j["active"] = dto.active;
  j["license"] = dto.license;
  j["lastUsed"] = dto.last_used;
  j["avatar"] = Json::array({dto.avatar[0], dto.avatar[1], dto.avatar[2]});
  return j;
}

// ---- News ----

const std::vector<NewsItem>& launcher_news() {
  // A function-local static built once on the first call; the returned reference stays valid for
  // the rest of the run.
  static const std::vector<NewsItem> news{
      {"welcome", "Poznaj ORVANE CLIENT", "1 sierpnia 2026", "NOWOŚĆ",
       "Klasyczny launcher wraca w lekkiej formie. Wybierz konto, wersję i po prostu graj.", true},
      {"performance", "Profile dopasowane do wersji", "1 sierpnia 2026", "WYDAJNOŚĆ",
       "Nowe profile korzystają z Fabric i Sodium. Starsze pozwalają bezpiecznie zaimportować własny OptiFine.",
       false},
      {"mods", "Każdy profil ma osobne mody", "1 sierpnia 2026", "MODY",
       "Pliki i konfiguracje różnych wersji nie mieszają się ze sobą.", false},
  };
  return news;
}

// Items keep the input order, and an empty vector gives [].
Json write_news_json(const std::vector<NewsItem>& news) {
  Json list = Json::array();
  for (const auto& n : news) {
    Json o = Json::object();
    o["id"] = n.id;
    o["title"] = n.title;
    o["date"] = n.date;
    o["tag"] = n.tag;
    o["body"] = n.body;
    o["featured"] = n.featured;
    list.push_back(std::move(o));
  }
  return list;
}

// Compact dump with no indentation; invalid UTF-8 in strings is replaced rather than raising the
// library's type error.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace orvane
