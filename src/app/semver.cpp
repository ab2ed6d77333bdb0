/*
 * Parses, prints and orders semantic versions. parse_semver takes the build part after the first
 * "+" and then, from what remains, the pre-release part after the first "-". A "-" inside build
 * identifiers therefore never starts a pre-release. The three numbers are parsed last.
 * compare_semver orders the numbers, then the pre-release lists, then the build lists, using
 * compare_lists and compare_identifier. semver_text writes the parts back in the order they were
 * parsed.
 */
#include "app/semver.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace orvane::app {
namespace {

using text::split;

// Only ASCII digits count, and the empty string is not a number, so an empty identifier never
// takes a numeric branch below.
bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  // Leading zeros are refused except for a lone zero: "0" parses and "01" does not. The check
  // before each step refuses any value past UINT64_MAX, so "18446744073709551616" gives nullopt
  // instead of wrapping.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Numeric identifiers compare as numbers (of any length), below alphanumeric ones, which compare
// as ASCII text; with every shared identifier equal the longer list ranks higher.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    auto strip = [](std::string_view s) {
      std::size_t i = s.find_first_not_of('0');
      return i == std::string_view::npos ? std::string_view{} : s.substr(i);
    };
    // Numbers are compared without their leading zeros, shorter first, then digit by digit. "9"
    // against "10" compares lengths 1 and 2, so it is less. "0" and "00" both strip to empty and
    // fall through to the raw comparison.
    auto sa = strip(a), sb = strip(b);
    if (sa.size() != sb.size()) return sa.size() <=> sb.size();
    if (auto c = sa.compare(sb); c != 0) return c <=> 0;
    return a.compare(b) <=> 0;  // "01" and "1" in build metadata are still different parts
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  // When every shared identifier is equal, the shorter list ranks lower: ["alpha"] < ["alpha",
  // "1"].
  return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto id : split(rest.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return std::nullopt;
      v.build.emplace_back(id);
    }
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      // Numeric pre-release identifiers must also pass parse_number, so "1.0.0-01" is refused,
      // while a build identifier such as "+01" is kept.
      if (!is_identifier(id) || (is_digits(id) && !parse_number(id))) return std::nullopt;
      v.pre.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]), minor = parse_number(core[1]), patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string semver_text(const SemVer& v) {
  std::string s = fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // Each list adds its lead only before the first identifier and a dot before each later one,
      // so an empty list adds nothing. 1.2.3 with pre ["rc","1"] and build ["7"] writes
      // "1.2.3-rc.1+7".
      s += i == 0 ? lead : '.';
      s += ids[i];
    }
  };
  join('-', v.pre);
  join('+', v.build);
  return s;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // So 1.0.0-rc.1 < 1.0.0, while the build check below runs the other way round.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_lists(a.build, b.build);
}

}  // namespace orvane::app
