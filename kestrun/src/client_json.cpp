/*
 * Reads a client version document into ClientJson, from a stdio stream, a file descriptor or text,
 * all through one streaming Reader and read_whole. Records go through read_struct and a Shape (key
 * names plus a required-key bit mask): either an object with each own key at most once and other
 * keys skipped, or an array holding exactly one value per key in key order. Maps keep the later of
 * repeated keys, and null leaves optional fields unset. Argument entries differ: each is buffered
 * whole as a Value, then taken as a string or matched as a rule entry by the struct_from family,
 * failing with one fixed message. Nesting is capped at kMaxDepth, and a failed source read
 * outranks the parse error it caused.
 */
#include "kestrun/client_json.hpp"

#include <array>
#include <span>
#include <utility>

#include "core/json_strict.hpp"

namespace kestrun {

namespace {

namespace js = orvane::json;
using js::Reader;
using js::Type;
using js::Value;
using orvane::Error;
using orvane::Status;

// Arrays and objects nested in one another, the top-level record being the first.
constexpr std::uint32_t kMaxDepth = 127;

// The one message for every argument entry that is neither a string nor a usable rule entry,
// whichever part of the rule attempt failed.
constexpr std::string_view kArgumentMismatch =
    "data did not match any variant of untagged enum StringAndClientJsonArgumentRuleValue";

Status fail_with(Error e) { return std::unexpected(std::move(e)); }
// Out of input where a value should start; the place is wherever the reader stands after any white
// space already skipped.
Status eof_value(Reader& r) { return fail_with(r.peek_error("EOF while parsing a value")); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------
// Streaming pieces. `depth` is the number of arrays and objects open around the value.

// Where an error without a place of its own is reported: past the white space, and past
// the bracket when it closes here (or a comma and the white space after it).
js::Pos settle_seq(Reader& r) {
  // Used only after a buffered argument failed. For `[5 ]` the place ends past the `]`; for `[5,
  // "a"]` it ends at the quote of the next entry.
  int c = r.skip_ws();
  if (c == ']') {
    r.bump();
  } else if (c == ',') {
    r.bump();
    r.skip_ws();
  }
  return r.pos();
}

// Only used for a repeated key; the next character is then normally the colon, so the place is at
// that colon.
js::Pos settle_map(Reader& r) {
  if (r.skip_ws() == '}') r.bump();
  return r.pos();
}

// Before the next element of an array: false at the closing bracket (not consumed).
orvane::Result<bool> next_element(Reader& r, bool first) {
  // The first call accepts any value start. Later calls demand a comma and consume it, so `[1,]`
  // fails as a trailing comma and `[1 2]` as expected `,` or `]`.
  int c = r.skip_ws();
  if (c == ']') return false;
  if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a list"));
  if (first) return true;
  if (c != ',') return std::unexpected(r.peek_error("expected `,` or `]`"));
  r.bump();
  c = r.skip_ws();
  if (c == ']') return std::unexpected(r.peek_error("trailing comma"));
  if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
  return true;
}

// After the last element read: the closing bracket and nothing else.
Status end_seq(Reader& r) {
  // Reached after read_list stops at `]` and after an array-shaped record has read one value per
  // key. For a two-key record given `["a","b","c"]`, the comma is consumed and the error points at
  // the quote of "c" as trailing characters.
  int c = r.skip_ws();
  if (c == ']') {
    r.bump();
    return {};
  }
  if (c < 0) return fail_with(r.peek_error("EOF while parsing a list"));
  if (c == ',') {
    r.bump();
    if (r.skip_ws() == ']') return fail_with(r.peek_error("trailing comma"));
  }
  return fail_with(r.peek_error("trailing characters"));
}

// The next key of an object, or nothing at the closing brace (not consumed).
orvane::Result<std::optional<std::string>> next_key(Reader& r, bool first) {
  // The opening quote is consumed here and string_rest reads the rest of the key; the colon is
  // left for colon().
  int c = r.skip_ws();
  if (c == '}') return std::optional<std::string>{};
  if (c < 0) return std::unexpected(r.peek_error("EOF while parsing an object"));
  if (!first) {
    if (c != ',') return std::unexpected(r.peek_error("expected `,` or `}`"));
    r.bump();
    c = r.skip_ws();
    if (c == '}') return std::unexpected(r.peek_error("trailing comma"));
    if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
  }
  if (c != '"') return std::unexpected(r.peek_error("key must be a string"));
  r.bump();
  auto key = r.string_rest();
  if (!key) return std::unexpected(std::move(key.error()));
  return std::optional<std::string>(std::move(*key));
}

// Separates a key from its value in both own and skipped members, so a missing colon fails even
// for a key the record ignores.
Status colon(Reader& r) {
  int c = r.skip_ws();
  if (c == ':') {
    r.bump();
    return {};
  }
  if (c < 0) return fail_with(r.peek_error("EOF while parsing an object"));
  return fail_with(r.peek_error("expected `:`"));
}

// `depth` counts the containers already open, so the top-level record opens at 0 and depth 126 is
// the deepest container allowed. The check comes before the bracket is consumed, so the error
// points at the bracket.
Status open_container(Reader& r, std::uint32_t depth) {
  if (depth >= kMaxDepth) return fail_with(r.peek_error("recursion limit exceeded"));
  r.bump();
  return {};
}

// The depth parameter goes unused. It keeps the (Reader&, depth, out) shape that read_opt,
// read_list, read_map and read_struct callbacks are called with.
Status read_text(Reader& r, std::uint32_t, std::string& out) {
  int c = r.skip_ws();
  if (c < 0) return eof_value(r);
  if (c != '"') return fail_with(r.invalid_type_here("a string"));
  r.bump();
  auto s = r.string_rest();
  if (!s) return fail_with(std::move(s.error()));
  out = std::move(*s);
  return {};
}

// Only a `-` or a digit may start the number, so `"5"` or `true` is a type error ("i32") rather
// than a number error.
Status read_i32(Reader& r, std::uint32_t, std::int32_t& out) {
  int c = r.skip_ws();
  if (c < 0) return eof_value(r);
  if (c != '-' && !is_digit(c)) return fail_with(r.invalid_type_here("i32"));
  auto v = r.number();
  if (!v) return fail_with(std::move(v.error()));
  auto n = js::as_i32(*v);  // a fraction or exponent is a float; out of range is an invalid value
  if (!n) return fail_with(std::move(n.error()));
  out = *n;
  return {};
}

// The first letter picks the rest to match; `tru` or `fals` fails inside ident and leaves `out`
// untouched.
Status read_flag(Reader& r, std::uint32_t, bool& out) {
  int c = r.skip_ws();
  if (c < 0) return eof_value(r);
  if (c != 't' && c != 'f') return fail_with(r.invalid_type_here("a boolean"));
  r.bump();
  auto s = r.ident(c == 't' ? "rue" : "alse");
  if (!s) return s;
  out = c == 't';
  return {};
}

// Null (or, for a field, a missing key) leaves an optional unset.
template <class T, class F>
Status read_opt(Reader& r, std::uint32_t depth, std::optional<T>& out, F&& read) {
  // The `n` is only peeked. Any other start is read as a T, which reports its own type error for a
  // stray value.
  if (r.skip_ws() == 'n') {
    r.bump();
    auto s = r.ident("ull");
    if (!s) return s;
    out.reset();
    return {};
  }
  // Filled in a fresh value and moved in only on success, so a failed read leaves `out` as it was.
  T value{};
  auto s = read(r, depth, value);
  if (!s) return s;
  out = std::move(value);
  return {};
}

// Items are appended to `out` without clearing it. Each item is read one level deeper than the
// list.
template <class T, class F>
Status read_list(Reader& r, std::uint32_t depth, std::vector<T>& out, F&& read_item) {
  int c = r.skip_ws();
  if (c < 0) return eof_value(r);
  if (c != '[') return fail_with(r.invalid_type_here("a sequence"));
  if (auto s = open_container(r, depth); !s) return s;
  for (bool first = true;; first = false) {
    auto more = next_element(r, first);
    if (!more) return fail_with(std::move(more.error()));
    if (!*more) break;
    T item{};
    auto s = read_item(r, depth + 1, item);
    if (!s) return s;
    out.push_back(std::move(item));
  }
  return end_seq(r);
}

// A key repeated within the same map keeps the later value.
template <class T, class F>
Status read_map(Reader& r, std::uint32_t depth, std::map<std::string, T>& out, F&& read_value) {
  // next_key leaves the closing brace in place; it is consumed after the loop.
  int c = r.skip_ws();
  if (c < 0) return eof_value(r);
  if (c != '{') return fail_with(r.invalid_type_here("a map"));
  if (auto s = open_container(r, depth); !s) return s;
  for (bool first = true;; first = false) {
    auto key = next_key(r, first);
    if (!key) return fail_with(std::move(key.error()));
    if (!*key) break;
    if (auto s = colon(r); !s) return s;
    T value{};
    auto s = read_value(r, depth + 1, value);
    if (!s) return s;
    out.insert_or_assign(std::move(**key), std::move(value));
  }
  r.bump();  // the closing brace
  return {};
}

// `required` and the seen bits of read_struct are 32-bit masks, so a Shape holds at most 32 keys.
// Example: 0b001 marks keys[0] only.
struct Shape {
  std::string_view expecting;        // "struct ClientJsonRule"
  std::string_view array_expecting;  // "struct ClientJsonRule with 3 elements"
  std::span<const std::string_view> keys;
  std::uint32_t required = 0;        // bit i: keys[i] must be given
};

// A record as an object (own keys once each, other keys skipped whole, required keys
// tested in key order at the end) or as an array of exactly one value per key.
// `field(i, r, depth)` reads the value of keys[i].
template <class F>
Status read_struct(Reader& r, std::uint32_t depth, const Shape& shape, F&& field) {
  int c = r.skip_ws();
  if (c < 0) return eof_value(r);
  if (c != '{' && c != '[') return fail_with(r.invalid_type_here(shape.expecting));
  if (auto s = open_container(r, depth); !s) return s;
  // The array form takes values in key order. It never consults `required`, because every key
  // receives a value or the read fails.
  if (c == '[') {
    for (std::size_t i = 0; i < shape.keys.size(); ++i) {
      auto more = next_element(r, i == 0);
      if (!more) return fail_with(std::move(more.error()));
      // Too few values: the `]` is consumed and invalid_length reports how many arrived. For
      // example, `["p"]` for the four-key artifact reports length 1 past the bracket.
      if (!*more) {
        r.bump();
        return fail_with(js::invalid_length(i, shape.array_expecting, r.pos()));
      }
      if (auto s = field(i, r, depth + 1); !s) return s;
    }
    return end_seq(r);
  }
  // Bit i is set once keys[i] has been read; a second occurrence fails before its value is read.
  std::uint32_t seen = 0;
  for (bool first = true;; first = false) {
    auto key = next_key(r, first);
    if (!key) return fail_with(std::move(key.error()));
    if (!*key) break;
    std::size_t i = 0;
    while (i < shape.keys.size() && shape.keys[i] != **key) ++i;
    if (i < shape.keys.size()) {
      if (seen & (1u << i)) return fail_with(js::duplicate_field(shape.keys[i], settle_map(r)));
      seen |= 1u << i;
      if (auto s = colon(r); !s) return s;
      if (auto s = field(i, r, depth + 1); !s) return s;
    } else {
      // Foreign keys still need their colon, and skip_value passes over their value whole, however
      // deeply nested.
      if (auto s = colon(r); !s) return s;
      if (auto s = r.skip_value(); !s) return s;
    }
  }
  // next_key left the brace unconsumed.
  r.bump();  // the closing brace
  // Missing keys are tested in key order, so the first missing one is reported, at the place just
  // past the brace.
  for (std::size_t i = 0; i < shape.keys.size(); ++i)
    if ((shape.required & (1u << i)) && !(seen & (1u << i)))
      return fail_with(js::missing_field(shape.keys[i], r.pos()));
  return {};
}

// ---------------------------------------------------------------------------
// An argument entry is buffered whole, then taken as a text or tried as a rule. Any
// failure of that attempt is reported with the one text of the two alternatives.

constexpr std::array<std::string_view, 3> kRuleKeys{"action", "os", "features"};
// No key is required, so `{}` or an object with only foreign keys still reads as a rule entry with
// nothing set.
constexpr std::array<std::string_view, 3> kArgumentRuleKeys{"compatibility_rules", "rules", "value"};

// The Value-tree counterpart of read_struct for buffered entries. It only answers yes or no, and
// read_argument supplies the message and place. An array must hold exactly N items.
template <std::size_t N, class F>
bool struct_from(const Value& v, const std::array<std::string_view, N>& keys, std::uint32_t required, F&& field) {
  if (v.type == Type::Array) {
    if (v.items.size() != N) return false;
    for (std::size_t i = 0; i < N; ++i)
      if (!field(i, v.items[i])) return false;
    return true;
  }
  if (v.type != Type::Object) return false;
  std::uint32_t seen = 0;
  // Members are walked in document order; foreign keys are ignored, and a repeated own key fails
  // the match.
  for (const auto& m : v.members) {
    std::size_t i = 0;
    while (i < N && keys[i] != m.key) ++i;
    if (i == N) continue;
    if (seen & (1u << i)) return false;
    seen |= 1u << i;
    if (!field(i, m.value)) return false;
  }
  // Succeeds only when every required key was seen; for 0b001 that means keys[0].
  return (seen & required) == required;
}

bool text_from(const Value& v, std::string& out) {
  if (v.type != Type::String) return false;
  out = v.text;
  return true;
}

template <class T, class F>
bool opt_from(const Value& v, std::optional<T>& out, F&& read) {
  // Null clears the optional; any other value must satisfy `read`, and a failure leaves `out`
  // unchanged.
  if (v.is_null()) {
    out.reset();
    return true;
  }
  T value{};
  if (!read(v, value)) return false;
  out = std::move(value);
  return true;
}

template <class T, class F>
bool map_from(const Value& v, std::map<std::string, T>& out, F&& read) {
  // Repeated member keys keep the later value, as read_map does in the streaming path.
  if (v.type != Type::Object) return false;
  for (const auto& m : v.members) {
    T value{};
    if (!read(m.value, value)) return false;
    out.insert_or_assign(m.key, std::move(value));
  }
  return true;
}

// Bit 0 makes "action" required; "os" maps names to texts and "features" maps names to booleans,
// and both may be null.
bool rule_from(const Value& v, ClientJsonRule& out) {
  return struct_from(v, kRuleKeys, 0b001, [&](std::size_t i, const Value& f) {
    switch (i) {
      case 0: return text_from(f, out.action);
      case 1:
        return opt_from(f, out.os, [](const Value& m, auto& os) { return map_from(m, os, text_from); });
      default:
        return opt_from(f, out.features, [](const Value& m, auto& features) {
          return map_from(m, features, [](const Value& b, bool& flag) {
            if (b.type != Type::Bool) return false;
            flag = b.boolean;
            return true;
          });
        });
    }
  });
}

// Each rule is appended and then filled, so a failure stops at the first faulty rule and the whole
// entry fails.
bool rules_from(const Value& v, std::optional<std::vector<ClientJsonRule>>& out) {
  return opt_from(v, out, [](const Value& list, std::vector<ClientJsonRule>& rules) {
    if (list.type != Type::Array) return false;
    for (const auto& item : list.items)
      if (!rule_from(item, rules.emplace_back())) return false;
    return true;
  });
}

// A single text, or an array whose items must all be texts; `["a", 1]` fails at the 1.
bool string_or_vec_from(const Value& v, StringAndVecStringValue& out) {
  if (v.type == Type::String) {
    out = v.text;
    return true;
  }
  if (v.type != Type::Array) return false;
  std::vector<std::string> texts;
  for (const auto& item : v.items)
    if (!text_from(item, texts.emplace_back())) return false;
  out = std::move(texts);
  return true;
}

bool argument_rule_from(const Value& v, ClientJsonArgumentRule& out) {
  return struct_from(v, kArgumentRuleKeys, 0, [&](std::size_t i, const Value& f) {
    switch (i) {
      case 0: return rules_from(f, out.compatibility_rules);
      case 1: return rules_from(f, out.rules);
      default: return opt_from(f, out.value, string_or_vec_from);
    }
  });
}

// The buffered read gets the nesting left under kMaxDepth at this depth, or zero once it is used
// up. At depth 2 that is 125.
Status read_argument(Reader& r, std::uint32_t depth, StringAndClientJsonArgumentRuleValue& out) {
  auto v = r.value(depth < kMaxDepth ? kMaxDepth - depth : 0);
  if (!v) return fail_with(std::move(v.error()));
  // A string is always the plain-text alternative; every other value, null included, is tried as a
  // rule entry.
  if (v->type == Type::String) {
    out = std::move(v->text);
    return {};
  }
  ClientJsonArgumentRule rule;
  if (argument_rule_from(*v, rule)) {
    out = std::move(rule);
    return {};
  }
  // The place comes from settle_seq after the buffered value, since the Value tree carries no
  // places of its own.
  return fail_with(js::error_at(kArgumentMismatch, settle_seq(r)));
}

// ---------------------------------------------------------------------------
// The records

Status read_artifact(Reader& r, std::uint32_t depth, ClientJsonLibraryDownloadsArtifact& out) {
  // All four keys are required; "size" is read as i32.
  static constexpr std::array<std::string_view, 4> keys{"path", "url", "sha1", "size"};
  static constexpr Shape shape{"struct ClientJsonLibraryDownloadsArtifact",
                               "struct ClientJsonLibraryDownloadsArtifact with 4 elements", keys, 0b1111};
  return read_struct(r, depth, shape, [&](std::size_t i, Reader& in, std::uint32_t d) {
    switch (i) {
      case 0: return read_text(in, d, out.path);
      case 1: return read_text(in, d, out.url);
      case 2: return read_text(in, d, out.sha1);
      default: return read_i32(in, d, out.size);
    }
  });
}

// Neither key is required; "classifiers" maps a name to a full artifact record.
Status read_library_downloads(Reader& r, std::uint32_t depth, ClientJsonLibraryDownloads& out) {
  static constexpr std::array<std::string_view, 2> keys{"artifact", "classifiers"};
  static constexpr Shape shape{"struct ClientJsonLibraryDownloads", "struct ClientJsonLibraryDownloads with 2 elements",
                               keys, 0};
  return read_struct(r, depth, shape, [&](std::size_t i, Reader& in, std::uint32_t d) {
    if (i == 0) return read_opt(in, d, out.artifact, read_artifact);
    return read_opt(in, d, out.classifiers,
                    [](Reader& m, std::uint32_t md, auto& map) { return read_map(m, md, map, read_artifact); });
  });
}

// Shares kRuleKeys with rule_from, so streamed and buffered rules accept the same keys with
// "action" required.
Status read_rule(Reader& r, std::uint32_t depth, ClientJsonRule& out) {
  static constexpr Shape shape{"struct ClientJsonRule", "struct ClientJsonRule with 3 elements", kRuleKeys, 0b001};
  return read_struct(r, depth, shape, [&](std::size_t i, Reader& in, std::uint32_t d) {
    switch (i) {
      case 0: return read_text(in, d, out.action);
      case 1:
        return read_opt(in, d, out.os,
                        [](Reader& m, std::uint32_t md, auto& map) { return read_map(m, md, map, read_text); });
      default:
        return read_opt(in, d, out.features,
                        [](Reader& m, std::uint32_t md, auto& map) { return read_map(m, md, map, read_flag); });
    }
  });
}

Status read_text_list(Reader& r, std::uint32_t depth, std::vector<std::string>& out) {
  return read_list(r, depth, out, read_text);
}

Status read_rule_list(Reader& r, std::uint32_t depth, std::vector<ClientJsonRule>& out) {
  return read_list(r, depth, out, read_rule);
}

// No key is required. "extract" maps each name to a list of texts, and "natives" maps names to
// texts.
Status read_library(Reader& r, std::uint32_t depth, ClientJsonLibrary& out) {
  static constexpr std::array<std::string_view, 6> keys{"name", "downloads", "extract", "rules", "natives", "url"};
  static constexpr Shape shape{"struct ClientJsonLibrary", "struct ClientJsonLibrary with 6 elements", keys, 0};
  return read_struct(r, depth, shape, [&](std::size_t i, Reader& in, std::uint32_t d) {
    switch (i) {
      case 0: return read_opt(in, d, out.name, read_text);
      case 1: return read_opt(in, d, out.downloads, read_library_downloads);
      case 2:
        return read_opt(in, d, out.extract,
                        [](Reader& m, std::uint32_t md, auto& map) { return read_map(m, md, map, read_text_list); });
      case 3: return read_opt(in, d, out.rules, read_rule_list);
      case 4:
        return read_opt(in, d, out.natives,
                        [](Reader& m, std::uint32_t md, auto& map) { return read_map(m, md, map, read_text); });
      default: return read_opt(in, d, out.url, read_text);
    }
  });
}

// All five keys are required; "size" and "totalSize" are both read as i32.
Status read_asset_index(Reader& r, std::uint32_t depth, ClientJsonAssetIndex& out) {
  static constexpr std::array<std::string_view, 5> keys{"id", "sha1", "size", "totalSize", "url"};
  static constexpr Shape shape{"struct ClientJsonAssetIndex", "struct ClientJsonAssetIndex with 5 elements", keys,
                               0b11111};
  return read_struct(r, depth, shape, [&](std::size_t i, Reader& in, std::uint32_t d) {
    switch (i) {
      case 0: return read_text(in, d, out.id);
      case 1: return read_text(in, d, out.sha1);
      case 2: return read_i32(in, d, out.size);
      case 3: return read_i32(in, d, out.total_size);
      default: return read_text(in, d, out.url);
    }
  });
}

// Used for each value of the document's "downloads" map; all three keys required.
Status read_downloads(Reader& r, std::uint32_t depth, ClientJsonDownloads& out) {
  static constexpr std::array<std::string_view, 3> keys{"sha1", "size", "url"};
  static constexpr Shape shape{"struct ClientJsonDownloads", "struct ClientJsonDownloads with 3 elements", keys,
                               0b111};
  return read_struct(r, depth, shape, [&](std::size_t i, Reader& in, std::uint32_t d) {
    switch (i) {
      case 0: return read_text(in, d, out.sha1);
      case 1: return read_i32(in, d, out.size);
      default: return read_text(in, d, out.url);
    }
  });
}

// Both keys required; "majorVersion" must fit i32.
Status read_java_version(Reader& r, std::uint32_t depth, ClientJsonJavaVersion& out) {
  static constexpr std::array<std::string_view, 2> keys{"component", "majorVersion"};
  static constexpr Shape shape{"struct ClientJsonJavaVersion", "struct ClientJsonJavaVersion with 2 elements", keys,
                               0b11};
  return read_struct(r, depth, shape, [&](std::size_t i, Reader& in, std::uint32_t d) {
    if (i == 0) return read_text(in, d, out.component);
    return read_i32(in, d, out.major_version);
  });
}

// All four keys required, as for the logging record that holds it.
Status read_logging_file(Reader& r, std::uint32_t depth, ClientJsonLoggingFile& out) {
  static constexpr std::array<std::string_view, 4> keys{"id", "sha1", "size", "url"};
  static constexpr Shape shape{"struct ClientJsonLoggingFile", "struct ClientJsonLoggingFile with 4 elements", keys,
                               0b1111};
  return read_struct(r, depth, shape, [&](std::size_t i, Reader& in, std::uint32_t d) {
    switch (i) {
      case 0: return read_text(in, d, out.id);
      case 1: return read_text(in, d, out.sha1);
      case 2: return read_i32(in, d, out.size);
      default: return read_text(in, d, out.url);
    }
  });
}

// "file" is a nested record read one level deeper; all three keys required.
Status read_logging(Reader& r, std::uint32_t depth, ClientJsonLogging& out) {
  static constexpr std::array<std::string_view, 3> keys{"argument", "file", "type"};
  static constexpr Shape shape{"struct ClientJsonLogging", "struct ClientJsonLogging with 3 elements", keys, 0b111};
  return read_struct(r, depth, shape, [&](std::size_t i, Reader& in, std::uint32_t d) {
    switch (i) {
      case 0: return read_text(in, d, out.argument);
      case 1: return read_logging_file(in, d, out.file);
      default: return read_text(in, d, out.type);
    }
  });
}

// Each element goes through read_argument, so it is buffered whole rather than streamed.
Status read_argument_list(Reader& r, std::uint32_t depth, std::vector<StringAndClientJsonArgumentRuleValue>& out) {
  return read_list(r, depth, out, read_argument);
}

// The record at depth 0, so its containers start the nesting count.
Status read_document(Reader& r, ClientJson& out) {
  static constexpr std::array<std::string_view, 17> keys{
      "id",           "assets",      "minecraftArguments", "time",      "minimumLauncherVersion", "jar",
      "mainClass",    "releaseTime", "type",               "inheritsFrom", "libraries",           "arguments",
      "assetIndex",   "downloads",   "javaVersion",        "logging",   "complianceLevel"};
  // Bit 4 is "minimumLauncherVersion", the one required key.
  static constexpr Shape shape{"struct ClientJson", "struct ClientJson with 17 elements", keys, 1u << 4};
  return read_struct(r, 0, shape, [&](std::size_t i, Reader& in, std::uint32_t d) -> Status {
    switch (i) {
      case 0: return read_opt(in, d, out.id, read_text);
      case 1: return read_opt(in, d, out.assets, read_text);
      case 2: return read_opt(in, d, out.minecraft_arguments, read_text);
      case 3: return read_opt(in, d, out.time, read_text);
      // Read without read_opt, so null here fails as an invalid type instead of leaving it unset.
      case 4: return read_i32(in, d, out.minimum_launcher_version);
      case 5: return read_opt(in, d, out.jar, read_text);
      case 6: return read_opt(in, d, out.main_class, read_text);
      case 7: return read_opt(in, d, out.release_time, read_text);
      case 8: return read_opt(in, d, out.type, read_text);
      case 9: return read_opt(in, d, out.inherits_from, read_text);
      case 10:
        return read_opt(in, d, out.libraries,
                        [](Reader& m, std::uint32_t md, auto& list) { return read_list(m, md, list, read_library); });
      case 11:
        // Each key maps to a list of argument entries; a repeated key keeps its later list.
        return read_opt(in, d, out.arguments, [](Reader& m, std::uint32_t md, auto& map) {
          return read_map(m, md, map, read_argument_list);
        });
      case 12: return read_opt(in, d, out.asset_index, read_asset_index);
      case 13:
        return read_opt(in, d, out.downloads,
                        [](Reader& m, std::uint32_t md, auto& map) { return read_map(m, md, map, read_downloads); });
      case 14: return read_opt(in, d, out.java_version, read_java_version);
      case 15:
        return read_opt(in, d, out.logging,
                        [](Reader& m, std::uint32_t md, auto& map) { return read_map(m, md, map, read_logging); });
      default: return read_opt(in, d, out.compliance_level, read_i32);
    }
  });
}

// finish() runs only after a complete record, so text left after the document fails there.
orvane::Result<ClientJson> read_whole(Reader& r) {
  ClientJson out;
  auto s = read_document(r, out);
  if (s) s = r.finish();
  if (!s) {
    // A value can end at a failed read; the read failure is the cause then.
    if (const Error* failure = r.read_failure()) return std::unexpected(*failure);
    return std::unexpected(std::move(s.error()));
  }
  return out;
}

}  // namespace

// Streams from the stdio file through the same read_whole as text.
orvane::Result<ClientJson> read_client_json(std::FILE* file) {
  Reader r(js::stdio_source(file));
  return read_whole(r);
}

// Streams from the descriptor through the same read_whole.
orvane::Result<ClientJson> read_client_json(int fd) {
  Reader r(js::fd_source(fd));
  return read_whole(r);
}

// Parses text already in memory; errors match those of the streamed forms for the same bytes.
orvane::Result<ClientJson> parse_client_json(std::string_view text) {
  Reader r(text);
  return read_whole(r);
}

ClientJsonLibrary clone_client_json_library(const ClientJsonLibrary& library) { return library; }

// Reserves once, then copies each library through clone_client_json_library in order.
std::vector<ClientJsonLibrary> clone_client_json_libraries(const std::vector<ClientJsonLibrary>& libraries) {
  std::vector<ClientJsonLibrary> out;
  out.reserve(libraries.size());
  for (const auto& library : libraries) out.push_back(clone_client_json_library(library));
  return out;
}

std::vector<ClientJsonRule> clone_client_json_rules(const std::vector<ClientJsonRule>& rules) { return rules; }

std::vector<StringAndClientJsonArgumentRuleValue> clone_client_json_arguments(
    const std::vector<StringAndClientJsonArgumentRuleValue>& arguments) {
  return arguments;
}

}  // namespace kestrun
