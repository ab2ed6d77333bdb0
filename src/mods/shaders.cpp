#include "mods/shaders.hpp"

#include <sys/stat.h>

#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/text.hpp"
#include "lib/config_store.hpp"
#include "lib/profile_paths.hpp"
#include "mods/modrinth_content.hpp"
#include "mods/verified_download.hpp"

namespace orvane::mods {

namespace {

constexpr std::string_view kShaderKey = "shaderPack=";

// Lines at line feeds, a carriage return before one dropped; no empty line after a final feed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

std::string read_or_empty(const fs::path& p) {
  auto text = files::read_file(p);
  return text ? *text : std::string();
}

// Java properties value: ISO-8859-1 with \uXXXX for everything else, as Properties.store writes it.
std::string properties_value(std::string_view utf8) {
  std::string out;
  bool leading = true;
  for (std::size_t i = 0; i < utf8.size();) {
    text::Scalar s = text::decode_scalar(utf8, i);
    char32_t cp = s.ok ? s.cp : 0xFFFD;
    i += s.len;
    switch (cp) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\f': out += "\\f"; break;
      case '=': case ':': case '#': case '!': out += '\\'; out += static_cast<char>(cp); break;
      case ' ': out += leading ? "\\ " : " "; break;
      default:
        if (cp >= 0x20 && cp <= 0x7E) {
          out += static_cast<char>(cp);
        } else if (cp <= 0xFFFF) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(cp));
        } else {
          char32_t v = cp - 0x10000;
          out += fmt::format("\\u{:04X}\\u{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
        }
    }
    leading = false;
  }
  return out;
}

// The key of a properties line: up to the first unescaped '=', ':' or blank; empty for comments.
std::string properties_key(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f')) ++i;
  if (i == line.size() || line[i] == '#' || line[i] == '!') return {};
  std::string key;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      key += line[++i];
      continue;
    }
    if (c == '=' || c == ':' || c == ' ' || c == '\t' || c == '\f' || c == '\r') break;
    key += c;
  }
  return key;
}

bool continues(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::size_t n = 0;
  while (n < line.size() && line[line.size() - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

}  // namespace

std::string rewrite_shader_options(std::string_view old_text, std::string_view value) {
  std::string out;
  for (auto line : split_lines(old_text)) {
    if (line.starts_with(kShaderKey)) continue;
    out += line;
    out += '\n';
  }
  return out + fmt::format("{}{}\n", kShaderKey, value);
}

std::string rewrite_iris_properties(std::string_view old_text, const std::optional<std::string>& pack, bool enable) {
  std::string out;
  bool dropping = false;  // inside a continued line of a dropped key
  while (!old_text.empty()) {
    std::size_t lf = old_text.find('\n');
    std::string_view line = old_text.substr(0, lf);
    old_text = lf == std::string_view::npos ? std::string_view{} : old_text.substr(lf + 1);
    bool drop = dropping;
    if (!dropping) {
      std::string key = properties_key(line);
      drop = key == "enableShaders" || (pack && key == "shaderPack");
    }
    dropping = drop && continues(line);
    if (drop) continue;
    out += line;
    out += '\n';
  }
  if (pack) out += fmt::format("shaderPack={}\n", properties_value(*pack));
  out += fmt::format("enableShaders={}\n", enable ? "true" : "false");
  return out;
}

Status write_shader_pack_option(const fs::path& instances, std::string_view profile_id, std::string_view value) {
  auto game = profile_game_dir(instances, profile_id);
  if (!game) return std::unexpected(std::move(game.error()));
  if (auto s = create_folders(*game); !s) return s;
  fs::path file = *game / "optionsshaders.txt";
  std::string old = read_or_empty(file);
  if (!text::is_valid_utf8(old)) old.clear();
  return write_file_replacing(file, rewrite_shader_options(old, value));
}

namespace {

Status write_iris_choice(const fs::path& instances, std::string_view profile_id, const std::optional<std::string>& pack,
                         bool enable) {
  auto game = profile_game_dir(instances, profile_id);
  if (!game) return std::unexpected(std::move(game.error()));
  fs::path config = *game / "config";
  if (auto s = create_folders(config); !s) return s;
  fs::path file = config / "iris.properties";
  return write_file_replacing(file, rewrite_iris_properties(read_or_empty(file), pack, enable));
}

}  // namespace

Status set_shader_pack(const fs::path& instances, std::string_view profile_id, std::string_view file_name) {
  if (auto s = validate_mod_file_name(file_name); !s) return s;
  if (auto s = write_shader_pack_option(instances, profile_id, file_name); !s) return s;
  return write_iris_choice(instances, profile_id, std::string(file_name), true);
}

Status switch_shaders_off(const fs::path& instances, std::string_view profile_id) {
  if (auto s = write_shader_pack_option(instances, profile_id, "OFF"); !s) return s;
  return write_iris_choice(instances, profile_id, std::nullopt, false);
}

Result<std::optional<std::string>> read_active_shader_pack(const fs::path& game_dir) {
  fs::path file = game_dir / "optionsshaders.txt";
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::optional<std::string>{};
  auto text = files::read_file(file);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!text::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  for (auto line : split_lines(*text)) {
    if (!line.starts_with(kShaderKey)) continue;
    std::string_view value = text::trim_view(line.substr(kShaderKey.size()));
    if (!value.empty() && value != "OFF") return std::optional<std::string>(std::string(value));
  }
  return std::optional<std::string>{};
}

Status activate_modrinth_shader(AppState& state, std::string_view profile_id, std::string_view file_name) {
  auto profile = find_profile(state, profile_id);
  if (!profile) return std::unexpected(std::move(profile.error()));
  if (auto s = validate_mod_file_name(file_name); !s) return s;
  const fs::path& instances = state.paths.instances_dir;
  auto manifest = load_modrinth_content_manifest(instances, *profile);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  const ModrinthContentRecord* found = nullptr;
  for (const auto& r : manifest->entries) {
    if (r.project_type == "shader" && r.file_name == file_name) {
      found = &r;
      break;
    }
  }
  if (found == nullptr) return fail("Nie znaleziono zainstalowanego shadera");
  if (!content_file_present(instances, profile->id, *found)) return fail("Plik shadera już nie istnieje");
  return set_shader_pack(instances, profile->id, file_name);
}

Status disable_modrinth_shader(AppState& state, std::string_view profile_id) {
  auto profile = find_profile(state, profile_id);
  if (!profile) return std::unexpected(std::move(profile.error()));
  return switch_shaders_off(state.paths.instances_dir, profile->id);
}

}  // namespace orvane::mods
