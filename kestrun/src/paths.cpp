/*
 * Checks relative path text and joins it under a base folder so the result stays beneath that
 * base, and turns paths into UTF-8 text. stays_inside refuses drive-prefixed, rooted and
 * ".."-containing text; join_inside applies that check, then appends the parts from path_parts one
 * by one.
 */
#include "kestrun/paths.hpp"

#include "core/text.hpp"

namespace kestrun {

namespace {
bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

bool is_plain_file_name(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  // Both separators and ':' are refused, so the name cannot reach another folder or a drive on
  // either platform.
  return text.find_first_of("/\\:") == std::string_view::npos;
}

bool stays_inside(std::string_view text) {
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') return false;  // drive
  if (!text.empty() && is_separator(text[0])) return false;                           // root
  std::size_t start = 0;
  // Using <= lets the loop visit the last piece, even an empty one after a trailing separator;
  // "a/../b" fails at its second piece, while "a..b" passes because only a whole piece equal to
  // ".." is refused.
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    if (text.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::vector<std::string_view> path_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    std::string_view part = text.substr(start, end - start);
    // Empty pieces from repeated separators and "." pieces are dropped: "a//./b" gives a and b.
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

Result<std::filesystem::path> join_inside(const std::filesystem::path& base, std::string_view text) {
  if (!stays_inside(text)) {
    return fail(KestrunError::UnsafePath{base, std::filesystem::path(std::string(text))});
  }
  std::filesystem::path out = base;
  for (std::string_view part : path_parts(text)) out /= std::string(part);
  return out;
}

Result<std::filesystem::path> version_file_path(const std::filesystem::path& root, std::string_view name,
                                                std::string_view ext) {
  // The name is checked twice, as the folder under versions and as the file stem, giving
  // root/versions/<name>/<name><ext>.
  auto dir = join_inside(root / "versions", name);
  if (!dir) return fail(std::move(dir.error()));
  return join_inside(*dir, std::string(name) + std::string(ext));
}

std::string lossy_utf8(std::string_view bytes) { return orvane::text::decode_utf8_lossy(bytes); }

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace kestrun
