/*
 * Builds the JVM option list for a profile. The heap size comes from the profile override, the
 * preset with version caps, or the manual settings. Fixed G1 options follow, then the player's own
 * arguments, split shell-style and checked token by token. Duplicate options are removed by key
 * with the first one winning, so a custom -XX:MaxGCPauseMillis=50 is dropped after the preset's
 * value.
 */
#include "launcher/jvm_arguments.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/text.hpp"
#include "lib/hardware.hpp"

namespace orvane::launcher {

namespace {

struct PresetRow {
  std::uint32_t heap_mb;  // 0: the hardware recommendation
  std::uint32_t pause_ms;
};

PresetRow preset_row(JvmPreset preset) {
  switch (preset) {
    case JvmPreset::LowMemory: return {2048, 100};
    case JvmPreset::Balanced: return {6144, 90};
    case JvmPreset::ManyMods: return {8192, 80};
    case JvmPreset::Streaming: return {4096, 100};
    case JvmPreset::Automatic:
    case JvmPreset::Custom: break;
  }
  // Automatic and Custom fall through to heap 0, meaning the hardware recommendation, with a 90 ms
  // pause.
  return {0, 90};
}

Status check_token(const std::string& token, std::uint8_t java_major) {
  const std::string lower = text::ascii_lower(token);
  // The check ignores case, so "-XMX4G" is refused like "-Xmx4G".
  if (lower.starts_with("-xmx") || lower.starts_with("-xms"))
    return fail("Pamięć ustaw suwakiem; usuń -Xmx/-Xms z własnych argumentów");
  if (lower == "-cp" || lower == "-jar" || lower == "-classpath" || lower == "--class-path")
    return fail("Własne argumenty nie mogą zastępować classpath ani pliku gry");
  // Rejected for Java 15 and later, where CMS is gone; generational ZGC is refused up to Java 20.
  if (java_major >= 15 && lower.find("useconcmarksweepgc") != std::string::npos)
    return fail(fmt::format("CMS GC nie jest dostępny w Javie {}", java_major));
  if (java_major <= 20 && lower.find("zgenerational") != std::string::npos) return fail("Generational ZGC wymaga Javy 21");
  return {};
}

}  // namespace

Result<std::vector<std::string>> split_custom_jvm_args(std::string_view s) {
  std::vector<std::string> tokens;
  std::string current;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size();) {
    // An ill-formed sequence is kept as it is and never counts as a separator.
    const text::Scalar scalar = text::decode_scalar(s, i);
    // An ill-formed byte is classified as U+FFFD, but its raw bytes are still appended to the
    // token.
    const char32_t cp = scalar.ok ? scalar.cp : 0xFFFD;
    const std::string_view raw = s.substr(i, scalar.len);
    i += scalar.len;
    // NUL is refused anywhere; CR and LF are refused only inside quotes.
    if (cp == 0 || (quoted && (cp == '\n' || cp == '\r'))) return fail("Argumenty JVM zawierają niedozwolony znak");
    if (cp == '"') {
      // Quote characters only toggle the mode and are dropped: -Dname="a b" becomes the single
      // token -Dname=a b.
      quoted = !quoted;
      continue;
    }
    if (quoted && cp == '\\') {
      // Inside quotes \" gives a literal quote; any other backslash is kept as it is.
      if (i < s.size() && s[i] == '"') {
        current += '"';
        ++i;
      } else {
        current += '\\';
      }
      continue;
    }
    if (!quoted && text::is_white_space(cp)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
      continue;
    }
    current += raw;
  }
  if (quoted) return fail("Argumenty JVM zawierają niedomknięty cudzysłów");
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// The key is the lowercase text before the first '=': "-Dfoo=1" and "-DFOO=2" share "-dfoo", and a
// bare flag is its own key.
std::string jvm_option_key(std::string_view option) { return text::ascii_lower(option.substr(0, option.find('='))); }

Result<std::vector<std::string>> build_jvm_arguments(const GameProfile& profile, const LauncherSettings& settings) {
  const std::uint32_t recommended = probe_hardware().recommended_memory_mb;
  return build_jvm_arguments(profile, settings, recommended);
}

Result<std::vector<std::string>> build_jvm_arguments(const GameProfile& profile, const LauncherSettings& settings,
                                                     std::uint32_t recommended_memory_mb) {
  const JvmPreset preset = profile.jvm_preset_override.value_or(settings.jvm_preset);
  const PresetRow row = preset_row(preset);
  std::uint32_t max_mb = 0;
  if (profile.memory_override_mb) {
    max_mb = *profile.memory_override_mb;
  } else if (settings.automatic_memory) {
    // Balanced gives 6144; for "1.8.9" the cap below lowers it to 4096, and for "1.12.2" it stays
    // 6144.
    max_mb = row.heap_mb != 0 ? row.heap_mb : recommended_memory_mb;
    if (profile.minecraft_version.starts_with("1.8.")) max_mb = std::min<std::uint32_t>(max_mb, 4096);
    else if (profile.minecraft_version.starts_with("1.12.")) max_mb = std::min<std::uint32_t>(max_mb, 6144);
  } else {
    max_mb = settings.max_memory_mb;
  }
  // The minimum is clamped to the maximum: a 8192 minimum with a 4096 maximum gives 4096.
  const std::uint32_t min_mb = std::min(max_mb, settings.min_memory_mb);
  if (min_mb < 256) return fail("Minimalna pamięć JVM nie może być mniejsza niż 256 MB");
  // Checked after the choice, so an explicit profile override outside 1024–32768 is refused as
  // well.
  if (max_mb < 1024 || max_mb > 32768) return fail("Pamięć JVM musi mieścić się w zakresie 1024\u201332768 MB");

  std::vector<std::string> options = {
      fmt::format("-Xms{}M", min_mb),  fmt::format("-Xmx{}M", max_mb), "-XX:+UseG1GC", "-XX:+ParallelRefProcEnabled",
      "-XX:+DisableExplicitGC",        fmt::format("-XX:MaxGCPauseMillis={}", row.pause_ms),
  };
  // Profile arguments, even an empty string, replace the launcher-wide ones rather than adding to
  // them.
  const std::string& custom = profile.custom_jvm_args ? *profile.custom_jvm_args : settings.custom_jvm_args;
  auto tokens = split_custom_jvm_args(custom);
  if (!tokens) return std::unexpected(tokens.error());
  for (auto& token : *tokens) {
    if (auto ok = check_token(token, profile.required_java_major); !ok) return std::unexpected(ok.error());
    options.push_back(std::move(token));
  }

  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  for (auto& option : options)
    if (seen.insert(jvm_option_key(option)).second) kept.push_back(std::move(option));
  return kept;
}

}  // namespace orvane::launcher
