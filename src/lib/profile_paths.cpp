/*
 * Builds profile folder paths only after checking the id, creates the download session, and
 * compares dotted version strings part by part as unsigned 32-bit numbers.
 */
#include "lib/profile_paths.hpp"

#include <algorithm>
#include <exception>

namespace orvane {

namespace fs = std::filesystem;

Status validate_profile_id(std::string_view id) {
  // The id becomes a folder name under the instances folder: only these characters keep
  // every profile path inside it.
  const bool ok = !id.empty() && id.size() <= 80 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!ok) return fail("Nieprawidłowy identyfikator profilu");
  return {};
}

Result<fs::path> profile_dir(const fs::path& base, std::string_view id) {
  // An id that breaks the rule returns its error before any join, so a value such as "../x" never
  // reaches base.
  if (auto st = validate_profile_id(id); !st) return std::unexpected(std::move(st.error()));
  return base / fs::path(std::string(id));
}

Result<fs::path> profile_game_dir(const fs::path& base, std::string_view id) {
  auto dir = profile_dir(base, id);
  if (!dir) return dir;
  return *dir / "game";
}

Result<http::Session> build_download_client() {
  try {
    return http::Session(http::HttpClient::downloads());
  } catch (const std::exception& e) {
    return fail("Nie można utworzyć klienta HTTP", Error(e.what()));
  }
}

namespace {

std::uint32_t version_part(std::string_view part) {
  // One leading '+' is dropped; an empty part, any non-digit, or a value above 4294967295 yields
  // 0, e.g. "12a" gives 0 and "+7" gives 7.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<std::uint32_t> parse_version_parts(std::string_view version) {
  std::vector<std::uint32_t> parts;
  for (;;) {
    const auto dot = version.find('.');
    // substr(0, npos) takes the rest, so the last part is pushed before the loop breaks; "1..2"
    // gives {1, 0, 2} and "" gives {0}.
    parts.push_back(version_part(version.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  const auto pa = parse_version_parts(a);
  const auto pb = parse_version_parts(b);
  const std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The shorter list is padded with zeros: "1.21" against "1.21.1" compares 0 with 1 at index 2
    // and returns less.
    const std::uint32_t x = i < pa.size() ? pa[i] : 0;
    const std::uint32_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

}  // namespace orvane
