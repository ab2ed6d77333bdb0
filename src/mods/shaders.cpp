#include "mods/shaders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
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

bool properties_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// The key of a logical properties line (continuations joined), unescaped as Java reads it.
std::string properties_key(std::string_view content) {
  std::string key;
  for (std::size_t i = 0; i < content.size(); ++i) {
    char c = content[i];
    if (c == '=' || c == ':' || properties_blank(c)) break;
    if (c != '\\' || i + 1 == content.size()) {
      key += c;
      continue;
    }
    switch (char e = content[++i]) {
      case 't': key += '\t'; break;
      case 'n': key += '\n'; break;
      case 'r': key += '\r'; break;
      case 'f': key += '\f'; break;
      case 'u': {
        char32_t cp = 0;
        for (std::size_t n = 1; n <= 4; ++n) {
          int d = i + n < content.size() ? text::hex_digit_value(static_cast<unsigned char>(content[i + n])) : -1;
          if (d < 0) return {};  // a line Java refuses, which is kept only as a comment
          cp = cp * 16 + static_cast<char32_t>(d);
        }
        i += 4;
        text::append_utf8(key, cp);
        break;
      }
      default: key += e;
    }
  }
  return key;
}

// True when Java's Properties.load throws on this logical line (and so refuses the whole file): its
// key or its value holds a \u escape without four hex digits inside that part.
bool refused_by_java(std::string_view content) {
  std::size_t key_end = content.size();
  std::size_t value_begin = content.size();
  bool separator = false;
  for (std::size_t i = 0; i < content.size(); ++i) {
    char c = content[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '=' || c == ':' || properties_blank(c)) {
      key_end = i;
      value_begin = i + 1;
      separator = c == '=' || c == ':';
      break;
    }
  }
  for (; value_begin < content.size(); ++value_begin) {
    char c = content[value_begin];
    if (properties_blank(c)) continue;
    if (separator || (c != '=' && c != ':')) break;
    separator = true;
  }
  auto malformed = [](std::string_view part) {
    for (std::size_t i = 0; i + 1 < part.size(); ++i) {
      if (part[i] != '\\') continue;
      if (part[++i] != 'u') continue;
      if (part.size() - i - 1 < 4) return true;
      for (std::size_t n = 1; n <= 4; ++n)
        if (text::hex_digit_value(static_cast<unsigned char>(part[i + n])) < 0) return true;
      i += 4;
    }
    return false;
  };
  return malformed(content.substr(0, key_end)) || malformed(content.substr(value_begin));
}

// A logical line's text turned into comments: '#' before each of its physical lines.
std::string as_comment(std::string_view text) {
  std::string out = "#";
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') out += text[++i];
    if ((text[i] == '\r' || text[i] == '\n') && i + 1 < text.size()) out += '#';
  }
  return out;
}

// How a text ends while its last logical line still takes a continuation: text added after it
// would be read as part of that line.
enum class Pending {
  none,
  backslash,  // right after the odd backslash: a line end added next starts the continuation
  line_end,   // right after the line end that follows it (LF or a lone CR)
  blanks,     // in the continuation's leading blanks, or after a CR LF
};

// One logical line of a properties text as java.util.Properties reads it.
struct PropertiesLine {
  std::size_t begin = 0;        // start of its first physical line (an empty continuation included)
  std::size_t end = 0;          // past the line end Java stops at (a CR LF pair whole), or the text's end
  std::string_view terminator;  // that line end; empty at the text's end
  std::string content;          // physical lines joined, as Java splits it into key and value
  Pending pending = Pending::none;
};

// Java's Properties.LineReader over bytes (ISO-8859-1, as Properties.load(InputStream) reads):
// lines end at LF, CR or CR LF; leading blanks and blank lines are skipped; '#' or '!' first
// makes a comment, which never goes on; a line ending in an odd number of backslashes goes on in
// the next one, whose leading blanks are skipped; at the text's end such a line ends without
// its backslash. A line that is only continuations of nothing is no line at all, except when
// the text ends right after its backslash or the LF or lone CR that follows: then it is the
// empty key.
std::vector<PropertiesLine> properties_lines(std::string_view text) {
  std::vector<PropertiesLine> out;
  std::size_t pos = 0;
  std::size_t physical = 0;  // start of the current physical line
  auto is_end = [](char c) { return c == '\r' || c == '\n'; };
  for (;;) {
    PropertiesLine line;
    std::string& buf = line.content;
    bool skip_blanks = true;
    bool continued = false;  // at the start of a continuation line: a line end there ends the line
    bool backslash = false;
    bool started = false;
    for (;;) {
      if (pos == text.size()) {
        if (buf.empty()) return out;
        line.pending = backslash ? Pending::backslash : continued ? Pending::blanks : Pending::none;
        if (backslash) buf.pop_back();
        line.end = pos;
        out.push_back(std::move(line));
        return out;
      }
      char c = text[pos++];
      if (skip_blanks) {
        if (properties_blank(c)) continue;
        if (!continued && is_end(c)) {
          physical = pos;
          continue;
        }
        skip_blanks = false;
        continued = false;
      }
      if (buf.empty() && (c == '#' || c == '!')) {
        std::size_t e = text.find_first_of("\r\n", pos);
        if (e == std::string_view::npos) return out;
        pos = physical = e + 1;
        started = false;
        skip_blanks = true;
        continue;
      }
      if (!is_end(c)) {
        if (!started) line.begin = physical;
        started = true;
        buf += c;
        backslash = c == '\\' && !backslash;
        continue;
      }
      if (buf.empty()) {
        physical = pos;
        skip_blanks = true;
        continue;
      }
      std::size_t eol = pos - 1;
      if (pos == text.size()) {
        line.pending = backslash ? Pending::line_end : Pending::none;
        if (backslash) buf.pop_back();
        line.terminator = text.substr(eol, 1);
        line.end = pos;
        out.push_back(std::move(line));
        return out;
      }
      if (c == '\r' && text[pos] == '\n') ++pos;
      physical = pos;
      if (!backslash) {
        line.terminator = text.substr(eol, pos - eol);
        line.end = pos;
        break;
      }
      buf.pop_back();
      backslash = false;
      skip_blanks = true;
      continued = true;
    }
    out.push_back(std::move(line));
  }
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
  struct Setting {
    std::string_view key;
    std::string line;
    bool written = false;
  };
  std::vector<Setting> settings;
  if (pack) settings.push_back({"shaderPack", "shaderPack=" + properties_value(*pack)});
  settings.push_back({"enableShaders", enable ? "enableShaders=true" : "enableShaders=false"});

  auto lines = properties_lines(old_text);
  auto setting_of = [&](const PropertiesLine& l) {
    std::string key = properties_key(l.content);
    return std::find_if(settings.begin(), settings.end(), [&](const Setting& s) { return key == s.key; });
  };
  // The file's own line ending (its first) for the lines written here.
  std::string_view newline = "\n";
  if (std::size_t e = old_text.find_first_of("\r\n"); e != std::string_view::npos)
    newline = old_text.substr(e, old_text.substr(e, 2) == "\r\n" ? 2 : 1);

  // The first line of a key is replaced where it stands; later ones of that key are dropped.
  // Everything between logical lines (comments, blank lines) is kept as it is.
  std::string out;
  std::size_t kept_to = 0;
  for (const auto& l : lines) {
    out += old_text.substr(kept_to, l.begin - kept_to);
    kept_to = l.end;
    // Java would refuse the whole file for this line, and with it the choice: its text stays as
    // a comment.
    if (refused_by_java(l.content)) {
      out += as_comment(old_text.substr(l.begin, l.end - l.begin));
      continue;
    }
    auto hit = setting_of(l);
    if (hit == settings.end()) {
      out += old_text.substr(l.begin, l.end - l.begin);
      continue;
    }
    if (hit->written) continue;
    hit->written = true;
    out += hit->line;
    out += l.terminator.empty() ? newline : l.terminator;
  }
  out += old_text.substr(kept_to);
  if (std::all_of(settings.begin(), settings.end(), [](const Setting& s) { return s.written; })) return out;

  bool ended = out.empty() || out.back() == '\n' || out.back() == '\r';
  if (!ended) out += newline;
  // A last line still waiting for its continuation would take the first line added. It is
  // closed so that Java reads it as before: by an empty line, whose line end must not be the LF
  // that Java pairs with a CR just before it; a line that is only a backslash stands for the
  // empty key, which "=" keeps.
  Pending pending = lines.empty() || setting_of(lines.back()) != settings.end() || refused_by_java(lines.back().content)
                        ? Pending::none
                        : lines.back().pending;
  if (pending == Pending::backslash || pending == Pending::line_end) {
    if (lines.back().content.empty()) {
      out += '=';
    } else if (out.back() == '\r' && newline.front() == '\n') {
      out += newline;
    }
    out += newline;
  } else if (pending == Pending::blanks && ended) {
    out += newline;
  }
  for (const auto& s : settings) {
    if (s.written) continue;
    out += s.line;
    out += newline;
  }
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

struct IrisChoice {
  fs::path file;
  std::string text;
};

// Read before anything is written: a file that is there but cannot be read fails the choice
// with both files untouched (replacing it would lose Iris's other settings).
Result<IrisChoice> prepare_iris_choice(const fs::path& instances, std::string_view profile_id,
                                       const std::optional<std::string>& pack, bool enable) {
  auto game = profile_game_dir(instances, profile_id);
  if (!game) return std::unexpected(std::move(game.error()));
  fs::path file = *game / "config" / "iris.properties";
  std::string old;
  if (anything_at(file)) {
    auto bytes = files::read_file(file);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    old = std::move(*bytes);
  }
  return IrisChoice{file, rewrite_iris_properties(old, pack, enable)};
}

Status write_iris_choice(const IrisChoice& choice) {
  if (auto s = create_folders(choice.file.parent_path()); !s) return s;
  return write_file_replacing(choice.file, choice.text);
}

Status write_choice(const fs::path& instances, std::string_view profile_id, std::string_view option,
                    const std::optional<std::string>& pack, bool enable) {
  auto iris = prepare_iris_choice(instances, profile_id, pack, enable);
  if (!iris) return std::unexpected(std::move(iris.error()));
  if (auto s = write_shader_pack_option(instances, profile_id, option); !s) return s;
  return write_iris_choice(*iris);
}

}  // namespace

Status set_shader_pack(const fs::path& instances, std::string_view profile_id, std::string_view file_name) {
  if (auto s = validate_mod_file_name(file_name); !s) return s;
  return write_choice(instances, profile_id, file_name, std::string(file_name), true);
}

Status switch_shaders_off(const fs::path& instances, std::string_view profile_id) {
  return write_choice(instances, profile_id, "OFF", std::nullopt, false);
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
