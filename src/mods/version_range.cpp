#include "mods/version_range.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace orvane::mods {

namespace {

using Numbers = std::vector<std::uint32_t>;

// Cut at the first '-' or '+', then dot-separated unsigned 32-bit numbers; none for anything else.
std::optional<Numbers> numeric_version(std::string_view text) {
  text = text.substr(0, text.find_first_of("-+"));
  Numbers out;
  for (;;) {
    std::size_t dot = text.find('.');
    std::string_view piece = text.substr(0, dot);
    auto value = text::parse_u32(piece);  // the cut above leaves no '+' for it to take
    if (!value) return std::nullopt;
    out.push_back(*value);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

// Zeros appended to the shorter side: "1.20" == "1.20.0".
std::optional<int> compare_padded(std::string_view a, std::string_view b) {
  auto x = numeric_version(a), y = numeric_version(b);
  if (!x || !y) return std::nullopt;
  std::size_t n = std::max(x->size(), y->size());
  x->resize(n, 0);
  y->resize(n, 0);
  if (*x == *y) return 0;
  return *x < *y ? -1 : 1;
}

std::string_view strip_commas(std::string_view s) {
  while (!s.empty() && s.front() == ',') s.remove_prefix(1);
  while (!s.empty() && s.back() == ',') s.remove_suffix(1);
  return s;
}

// Bytes of the White_Space character at s[i], 0 when there is none.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  text::Scalar c = text::decode_scalar(s, i);
  return c.ok && text::is_white_space(c.cp) ? c.len : 0;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    if (std::size_t w = white_space_at(s, i); w > 0) {
      if (i > start) out.push_back(s.substr(start, i - start));
      i += w;
      start = i;
    } else {
      i += text::decode_scalar(s, i).len;
    }
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

// Undecidable outcomes drop out; with none left the whole is undecidable.
template <class Decide>
RangeOutcome combine(const std::vector<RangeOutcome>& parts, Decide decide) {
  std::vector<RangeOutcome> kept;
  for (auto p : parts)
    if (p != RangeOutcome::undecidable) kept.push_back(p);
  if (kept.empty()) return RangeOutcome::undecidable;
  return decide(kept) ? RangeOutcome::satisfied : RangeOutcome::not_satisfied;
}

bool has(const std::vector<RangeOutcome>& v, RangeOutcome o) { return std::find(v.begin(), v.end(), o) != v.end(); }

RangeOutcome of(bool b) { return b ? RangeOutcome::satisfied : RangeOutcome::not_satisfied; }

RangeOutcome eval_term(std::string_view term, std::string_view mc) {
  term = strip_commas(term);
  for (std::string_view op : {">=", "<=", ">", "<", "="}) {
    if (!term.starts_with(op)) continue;
    std::string_view bound = strip_commas(text::trim_view(term.substr(op.size())));
    auto c = compare_padded(mc, bound);
    if (!c) return RangeOutcome::undecidable;
    if (op == ">=") return of(*c >= 0);
    if (op == "<=") return of(*c <= 0);
    if (op == ">") return of(*c > 0);
    if (op == "<") return of(*c < 0);
    return of(*c == 0);
  }
  if (term.starts_with('~') || term.starts_with('^')) {
    auto v = numeric_version(mc), b = numeric_version(term.substr(1));
    if (!v || !b) return RangeOutcome::undecidable;
    // List order: the shorter of two lists that agree is lower, no zeros added.
    bool not_lower = !std::lexicographical_compare(v->begin(), v->end(), b->begin(), b->end());
    bool same_major = v->front() == b->front();
    if (term.front() == '^') return of(not_lower && same_major);
    bool minor_ok = (v->size() >= 2 && b->size() >= 2) ? (*v)[1] == (*b)[1] : v->size() == b->size();
    return of(not_lower && same_major && minor_ok);
  }
  if (term.find_first_of("*xX") != std::string_view::npos) {
    auto split = [](std::string_view s) {
      std::vector<std::string_view> out;
      for (;;) {
        std::size_t dot = s.find('.');
        out.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return out;
        s.remove_prefix(dot + 1);
      }
    };
    auto pattern = split(term), version = split(mc);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == "*" || pattern[i] == "x" || pattern[i] == "X") continue;
      if (i >= version.size() || version[i] != pattern[i]) return RangeOutcome::not_satisfied;
    }
    return RangeOutcome::satisfied;
  }
  auto c = compare_padded(mc, term);
  if (!c) return RangeOutcome::undecidable;
  return of(*c == 0);
}

}  // namespace

RangeOutcome eval_version_predicate(std::string_view range, std::string_view mc) {
  std::string_view t = text::trim_view(range);
  if (t.empty() || t == "*") return RangeOutcome::satisfied;
  if (t.find("||") != std::string_view::npos) {
    std::vector<RangeOutcome> parts;
    for (;;) {
      std::size_t bar = t.find("||");
      parts.push_back(eval_version_predicate(t.substr(0, bar), mc));
      if (bar == std::string_view::npos) break;
      t.remove_prefix(bar + 2);
    }
    return combine(parts, [](const auto& kept) { return has(kept, RangeOutcome::satisfied); });
  }
  auto terms = split_white_space(t);
  if (terms.size() >= 2) {
    std::vector<RangeOutcome> parts;
    for (auto term : terms) parts.push_back(eval_version_predicate(term, mc));
    return combine(parts, [](const auto& kept) { return !has(kept, RangeOutcome::not_satisfied); });
  }
  return eval_term(t, mc);
}

RangeOutcome eval_minecraft_dependency(const json::Value& value, std::string_view mc) {
  if (value.type == json::Type::String) return eval_version_predicate(value.text, mc);
  if (value.type != json::Type::Array) return RangeOutcome::undecidable;
  std::vector<RangeOutcome> parts;
  for (const auto& item : value.items) {
    parts.push_back(item.type == json::Type::String ? eval_version_predicate(item.text, mc)
                                                    : RangeOutcome::undecidable);
  }
  return combine(parts, [](const auto& kept) { return has(kept, RangeOutcome::satisfied); });
}

}  // namespace orvane::mods
