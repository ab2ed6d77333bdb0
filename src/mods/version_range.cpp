/*
 * Judges a Minecraft version against Fabric-style version ranges. parse_range turns each
 * space-separated piece into a Predicate: wildcards and ~ or ^ become half-open within intervals,
 * and bounds that are not semantic versions become never-matching. The game version is renamed by
 * loader_game_version and parsed without wildcards. judge needs every predicate of one range to
 * hold, and eval_minecraft_dependency accepts a list when any of its ranges does. compare orders
 * numeric parts with zero padding, then a release above its pre-releases, then pre-release
 * identifiers.
 */
#include "mods/version_range.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/text.hpp"

namespace orvane::mods {

namespace {

using text::split;

// A semantic version. `pre` absent: a release; present and empty: the lowest pre-release ("1.20-").
struct SemVer {
  // parse_semver caps each part at the int32 maximum, so adding 1 for an upper bound cannot
  // overflow the int64.
  std::vector<std::int64_t> parts;
  std::optional<std::string> pre;
};

// ASCII digits only; an empty text is false.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Dot-separated identifiers of a pre-release or build part; empty text allowed when `empty_ok`.
bool valid_identifiers(std::string_view s, bool empty_ok) {
  if (s.empty()) return empty_ok;
  auto ids = split(s, '.');
  return std::all_of(ids.begin(), ids.end(), is_identifier);
}

// The parse result of a bound: a version, and where a wildcard stood (0: none).
struct Parsed {
  SemVer version;
  // Index 0 can never be a wildcard because the parser refuses it, so 0 can mean "none".
  std::size_t wildcard_at = 0;
};

// Components are Java ints in the loader: a larger number makes the text no semantic version.
std::optional<Parsed> parse_semver(std::string_view text, bool wildcards) {
  std::string_view rest = text;
  // Build metadata after '+' is checked for form and then dropped, so it never affects ordering.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(rest.substr(plus + 1), false)) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  Parsed out;
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    // Empty pre-release text is accepted here, so "1.20-" parses with an empty pre.
    if (!valid_identifiers(pre, true)) return std::nullopt;
    out.version.pre = std::string(pre);
    rest = rest.substr(0, dash);
  }
  auto pieces = split(rest, '.');
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view p = pieces[i];
    bool wild = wildcards && (p == "x" || p == "X" || p == "*");
    if (wild) {
      // A wildcard in the first place, or in a version with a pre-release, is refused: "x.1" and
      // "1.x-beta" both fail.
      if (i == 0 || out.version.pre) return std::nullopt;
      if (out.wildcard_at == 0) out.wildcard_at = i;
      continue;
    }
    // Once a wildcard appears, only more wildcards may follow, so "1.x.2" fails. The 10-digit cap
    // keeps stoll within range, and the int32 test then refuses 2147483648.
    if (out.wildcard_at != 0 || !is_digits(p) || p.size() > 10) return std::nullopt;
    std::int64_t n = std::stoll(std::string(p));
    if (n > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    out.version.parts.push_back(n);
  }
  return out;
}

int compare_identifier(std::string_view a, std::string_view b) {
  bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // After leading zeros are stripped, the longer digit string is the larger number; at equal
    // length the text order matches numeric order, so "007" ranks below "10".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  } else if (na != nb) {
    return na ? -1 : 1;  // numeric identifiers sort below alphanumeric ones
  }
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare(const SemVer& a, const SemVer& b) {
  std::size_t n = std::max(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as 0, so 1.20 equals 1.20.0.
    std::int64_t x = i < a.parts.size() ? a.parts[i] : 0, y = i < b.parts.size() ? b.parts[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  // A release ranks above any pre-release of the same numbers.
  if (!a.pre || !b.pre) return a.pre ? -1 : (b.pre ? 1 : 0);
  // An empty pre-release ranks below every other pre-release.
  if (a.pre->empty() || b.pre->empty()) return a.pre->empty() ? (b.pre->empty() ? 0 : -1) : 1;
  auto x = split(*a.pre, '.'), y = split(*b.pre, '.');
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
    if (int c = compare_identifier(x[i], y[i]); c != 0) return c;
  // On an equal common prefix, more identifiers rank higher: "beta" is below "beta.1".
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

enum class Op { eq, ge, le, gt, lt, next_minor, next_major, within };

// One space-separated predicate; `never` for a bound that is no semantic version (the loader
// compares it as text, which a game version never equals).
struct Predicate {
  Op op = Op::eq;
  SemVer bound;
  SemVer upper;  // within: [bound, upper)
  bool never = false;
};

// The predicates of one range text; none means any version; absent means invalid metadata.
std::optional<std::vector<Predicate>> parse_range(std::string_view range) {
  std::vector<Predicate> out;
  for (std::string_view piece : split(range, ' ')) {
    // Java's trim: every character up to U+0020.
    while (!piece.empty() && static_cast<unsigned char>(piece.front()) <= 0x20) piece.remove_prefix(1);
    while (!piece.empty() && static_cast<unsigned char>(piece.back()) <= 0x20) piece.remove_suffix(1);
    // Blank pieces and "*" add no predicate, so the range "*" gives an empty list, which judge
    // treats as satisfied.
    if (piece.empty() || piece == "*") continue;
    // Two-character operators are listed first so ">=" is not read as ">" followed by "=1.20". A
    // piece with no operator keeps the default eq.
    static constexpr std::pair<std::string_view, Op> kOps[] = {{">=", Op::ge}, {"<=", Op::le},        {">", Op::gt},
                                                               {"<", Op::lt},  {"=", Op::eq},         {"~", Op::next_minor},
                                                               {"^", Op::next_major}};
    Predicate p;
    for (auto [text, op] : kOps) {
      if (!piece.starts_with(text)) continue;
      p.op = op;
      piece.remove_prefix(text.size());
      break;
    }
    if (piece.empty()) return std::nullopt;
    auto parsed = parse_semver(piece, true);
    if (!parsed) {
      // A non-version bound makes > and < invalid metadata, while the other operators give a
      // predicate that never holds: ">=foo" never matches and ">foo" is invalid.
      if (p.op == Op::gt || p.op == Op::lt) return std::nullopt;
      p.never = true;
    } else if (parsed->wildcard_at != 0) {
      if (p.op != Op::eq) return std::nullopt;
      // "1.20.x": from the lowest pre-release of 1.20 up to, not into, 1.21.
      p.op = Op::within;
      p.bound.parts = parsed->version.parts;
      p.bound.pre = "";
      p.upper = p.bound;
      // Parts cannot be empty here because a wildcard cannot be first. For "1.x", the bound
      // becomes 1- and the upper bound 2-.
      p.upper.parts.back() += 1;
    } else {
      p.bound = std::move(parsed->version);
      if (p.op == Op::next_minor || p.op == Op::next_major) {
        // "~1.21.3" gives an upper bound of 1.22- and "^1.19" one of 2-. The lower bound keeps its
        // parsed form, so a pre-release of 1.21.3 falls below "~1.21.3".
        p.upper.parts = {p.bound.parts.empty() ? 0 : p.bound.parts[0]};
        if (p.op == Op::next_minor) p.upper.parts.push_back(p.bound.parts.size() > 1 ? p.bound.parts[1] : 0);
        p.upper.parts.back() += 1;
        p.upper.pre = "";
        p.op = Op::within;
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

bool holds(const Predicate& p, const SemVer& v) {
  if (p.never) return false;
  int c = compare(v, p.bound);
  switch (p.op) {
    case Op::eq: return c == 0;
    case Op::ge: return c >= 0;
    case Op::le: return c <= 0;
    case Op::gt: return c > 0;
    case Op::lt: return c < 0;
    case Op::within: return c >= 0 && compare(v, p.upper) < 0;
    case Op::next_minor:
    case Op::next_major: break;  // turned into `within` by the parser
  }
  return false;
}

RangeOutcome judge(const std::optional<std::vector<Predicate>>& range, const std::optional<SemVer>& game) {
  if (!range) return RangeOutcome::invalid;
  // An empty range is satisfied before the game version is looked at, so it holds even for
  // versions the loader cannot name.
  if (range->empty()) return RangeOutcome::satisfied;
  if (!game) return RangeOutcome::undecidable;
  bool all = std::all_of(range->begin(), range->end(), [&](const Predicate& p) { return holds(p, *game); });
  return all ? RangeOutcome::satisfied : RangeOutcome::not_satisfied;
}

std::optional<SemVer> game_semver(std::string_view minecraft_version) {
  auto name = loader_game_version(minecraft_version);
  if (!name) return std::nullopt;
  auto parsed = parse_semver(*name, false);
  if (!parsed) return std::nullopt;
  return std::move(parsed->version);
}

}  // namespace

std::optional<std::string> loader_game_version(std::string_view v) {
  // The release is the text before the first dash and needs at least two numeric parts, so a
  // snapshot name such as "24w14a" gives none.
  std::string_view release = v.substr(0, v.find('-'));
  auto parts = split(release, '.');
  if (parts.size() < 2 || !std::all_of(parts.begin(), parts.end(), is_digits)) return std::nullopt;
  if (release.size() == v.size()) return std::string(v);
  std::string_view tail = v.substr(release.size() + 1);
  for (auto [game, loader] : {std::pair{"pre", "beta"}, std::pair{"rc", "rc"}}) {
    std::string_view g = game;
    // The text after "pre" or "rc" must be a non-empty number: "1.21-pre" gives none, while
    // "1.20.5-pre1" becomes "1.20.5-beta.1".
    if (tail.starts_with(g) && is_digits(tail.substr(g.size())))
      return std::string(release) + "-" + loader + "." + std::string(tail.substr(g.size()));
  }
  return std::nullopt;
}

RangeOutcome eval_version_predicate(std::string_view range, std::string_view minecraft_version) {
  return judge(parse_range(range), game_semver(minecraft_version));
}

RangeOutcome eval_minecraft_dependency(const json::Value& value, std::string_view minecraft_version) {
  if (value.type == json::Type::String) return eval_version_predicate(value.text, minecraft_version);
  // Any type other than text or a list is invalid metadata.
  if (value.type != json::Type::Array) return RangeOutcome::invalid;
  // Every element is read before any is judged: one bad element makes the whole metadata invalid.
  std::vector<std::optional<std::vector<Predicate>>> ranges;
  for (const auto& item : value.items) {
    if (item.type != json::Type::String) return RangeOutcome::invalid;
    ranges.push_back(parse_range(item.text));
    if (!ranges.back()) return RangeOutcome::invalid;
  }
  auto game = game_semver(minecraft_version);
  bool undecided = false;
  // An empty list has nothing to satisfy and answers not_satisfied. The first satisfied range
  // wins; otherwise undecidable outranks not_satisfied.
  for (const auto& r : ranges) {
    RangeOutcome o = judge(r, game);
    if (o == RangeOutcome::satisfied) return o;
    undecided = undecided || o == RangeOutcome::undecidable;
  }
  return undecided ? RangeOutcome::undecidable : RangeOutcome::not_satisfied;
}

}  // namespace orvane::mods
