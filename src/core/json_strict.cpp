/*
 * Parses JSON into `Value` trees, either from a string held in memory or from a `BlockSource` that
 * refills one 64 KiB buffer, and tracks line and column so that every error names where it
 * happened. `Reader` keeps a byte window (`cur_`, `end_`) and the position of the last consumed
 * byte. `fill` builds values recursively under a depth cap, while `skip_value` checks a value
 * without building it or recursing. A failed source read is remembered, and every later error
 * reports that read failure instead. The file also provides typed accessors, lookup of a record's
 * fields by key or by position, error messages in the project's fixed wording, and an indented
 * writer for `nlohmann::ordered_json`.
 */
#include "core/json_strict.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/text.hpp"

namespace orvane::json {

namespace {

// Bytes requested from a source on each refill; `block_` is resized to this before every read.
constexpr std::size_t kBlockSize = 64 * 1024;

// Takes an int so that it can be given `peek()`'s -1 end marker directly; -1 is never a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Shortest round-trip digits of a finite, non-zero |d| and the exponent of the first
// digit: d = 0.d1d2d3... * 10^(point), i.e. "1.5" -> ("15", 1).
struct Decimal {
  std::string digits;
  int point = 0;
};

// Requires a finite, non-zero `d`. `to_chars` in scientific form without a precision gives the
// shortest text that round-trips. For 1.5 that is "1.5e+00", which yields digits "15" and exponent
// 0, so `point` is 1. For 100 it is "1e+02", which yields digits "1" and `point` 3.
Decimal shortest(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  auto e = s.find('e');
  Decimal out;
  for (char c : s.substr(0, e))
    if (c != '.') out.digits.push_back(c);
  int exp = 0;
  // Skips a '+' because `from_chars` refuses a leading plus; a '-' stays and parses as a negative
  // exponent.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  out.point = exp + 1;
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

// How Rust's Display writes an f64 (never an exponent), with serde's ".0" for whole numbers.
std::string float_for_message(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out = std::signbit(d) ? "-" : "";
  if (d == 0) return out + "0.0";
  Decimal dec = shortest(d);
  int len = static_cast<int>(dec.digits.size());
  // For 0.001, the digits are "1" with `point` -2, giving "0." + "00" + "1". For 1e20, the digits
  // are "1" with `point` 21, giving "1", twenty zeros and ".0". For 12.5, the digits are "125"
  // with `point` 2, giving "12.5".
  if (dec.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-dec.point), '0');
    out += dec.digits;
  } else if (dec.point >= len) {
    out += dec.digits;
    out.append(static_cast<std::size_t>(dec.point - len), '0');
    out += ".0";
  } else {
    out += dec.digits.substr(0, static_cast<std::size_t>(dec.point));
    out += '.';
    out += dec.digits.substr(static_cast<std::size_t>(dec.point));
  }
  return out;
}

// How serde_json writes an f64 (ryu's layout): 1e16 -> "1e16", 0.001 -> "0.001", 3.0 -> "3.0".
std::string float_for_output(double d) {
  std::string out = std::signbit(d) ? "-" : "";
  if (d == 0) return out + "0.0";
  Decimal dec = shortest(d);
  int length = static_cast<int>(dec.digits.size());
  // `kk` is the number of digits before the decimal point, and `k` is the number of zeros to pad
  // after the digits. For 3.0, `kk` is 1 and `k` is 0, giving "3.0". For 1e16, `kk` is 17, which
  // is past the limit of 16, so the exponent branches below apply and give "1e16".
  int kk = dec.point;
  int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out += dec.digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += dec.digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += dec.digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += dec.digits;
  } else if (length == 1) {
    out += dec.digits;
    out += fmt::format("e{}", kk - 1);
  } else {
    out += dec.digits[0];
    out += '.';
    out += dec.digits.substr(1);
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

// Shared by `string_rest` and `skip_string_rest`, so that reading a string and skipping one report
// the same text.
constexpr std::string_view kControlInString = "control character (\\u0000-\\u001F) found while parsing a string";

}  // namespace

// ---------------------------------------------------------------------------
// Value

const Value* Value::find(std::string_view key) const {
  // Searches from the back, so if a parsed object repeats a key, its last value is returned.
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Sources

BlockSource fd_source(int fd) {
  // Returns 0 at end of file and retries a read cut short by a signal. Any other failure becomes
  // an error carrying `strerror`'s text. The descriptor is not closed here; `parse_file` closes
  // it.
  return [fd](char* buffer, std::size_t capacity) -> Result<std::size_t> {
    for (;;) {
      ssize_t n = ::read(fd, buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
  };
}

BlockSource stdio_source(std::FILE* file) {
  // `errno` is cleared first so that a stale value is not reported. A short read without `ferror`
  // is end of file, and its count is returned as is. `clearerr` allows a retry after EINTR. A
  // failure that left `errno` at 0 is reported as EIO.
  return [file](char* buffer, std::size_t capacity) -> Result<std::size_t> {
    for (;;) {
      errno = 0;
      std::size_t n = std::fread(buffer, 1, capacity, file);
      if (n > 0 || !std::ferror(file)) return n;
      int e = errno;
      std::clearerr(file);
      if (e == EINTR) continue;
      return fail(std::strerror(e != 0 ? e : EIO));
    }
  };
}

// ---------------------------------------------------------------------------
// Reader

Reader::Reader(std::string_view text) : cur_(text.data()), end_(text.data() + text.size()) {}

Reader::Reader(BlockSource source) : source_(std::move(source)) {}

// Overwriting `block_` moves the window, so any `cur_` pointer taken before the call no longer
// refers to unread input. An empty read clears `source_` so the end is never asked for twice. A
// failed read is stored in `read_error_`, which `at()` then returns in place of the syntax error
// that the cut-short input would cause.
bool Reader::refill() {
  if (!source_ || read_failed_) return false;
  block_.resize(kBlockSize);
  auto n = source_(block_.data(), block_.size());
  if (!n) {
    read_failed_ = true;
    read_error_ = n.error();
    return false;
  }
  if (*n == 0) {
    source_ = nullptr;  // the end: never ask again
    return false;
  }
  cur_ = block_.data();
  end_ = cur_ + *n;
  return true;
}

// Returns the next byte as 0 to 255 without consuming it, refilling when the window is empty, or
// -1 at the end or after a failed read.
int Reader::peek() {
  if (cur_ == end_ && !refill()) return -1;
  return static_cast<unsigned char>(*cur_);
}

// Callers must have seen `peek()` return a byte, so that the window is not empty. After the call,
// `pos_` is the position of the byte just consumed: a line feed starts a new line at column 0, and
// any other byte adds one column.
void Reader::bump() {
  char c = *cur_++;
  if (c == '\n') {
    ++pos_.line;
    pos_.column = 0;
  } else {
    ++pos_.column;
  }
}

int Reader::skip_ws() {
  for (;;) {
    int c = peek();
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      bump();
    } else {
      return c;
    }
  }
}

Pos Reader::pos() const { return pos_; }

// The position the next byte will have once it is consumed; at the end it stays at `pos_`. Errors
// about an unexpected byte that is left unconsumed use this, so they point at that byte.
Pos Reader::peek_pos() {
  int c = peek();
  if (c < 0) return pos_;
  if (c == '\n') return Pos{pos_.line + 1, 0};
  return Pos{pos_.line, pos_.column + 1};
}

Error Reader::at(std::string_view message, Pos p) const {
  if (read_failed_) return read_error_;
  return error_at(message, p);
}

Error Reader::error(std::string_view message) const { return at(message, pos_); }

Error Reader::peek_error(std::string_view message) { return at(message, peek_pos()); }

// Each byte is consumed before it is compared, so the error points at the byte that differs. For
// "nul" at the end the error is "EOF while parsing a value"; for "nulx" it is "expected ident".
Status Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    int c = peek();
    if (c < 0) return std::unexpected(error("EOF while parsing a value"));
    bump();
    if (c != static_cast<unsigned char>(expected)) return std::unexpected(error("expected ident"));
  }
  return {};
}

Result<std::string> Reader::string_rest() {
  std::string out;
  // Consumes exactly four hex digits, shifting in one nibble each: "00e9" gives 0xE9. A non-hex
  // byte fails at that byte.
  auto hex4 = [&]() -> Result<std::uint32_t> {
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      int c = peek();
      if (c < 0) return std::unexpected(error("EOF while parsing a string"));
      bump();
      int h = text::hex_digit_value(c);
      if (h < 0) return std::unexpected(error("invalid escape"));
      n = (n << 4) | static_cast<std::uint32_t>(h);
    }
    return n;
  };
  for (;;) {
    // Plain bytes in bulk.
    const char* run = cur_;
    while (cur_ != end_) {
      unsigned char c = static_cast<unsigned char>(*cur_);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++cur_;
    }
    // The run is appended before `peek()` runs, because `peek` may refill `block_` and overwrite
    // the bytes that `run` points into.
    if (cur_ != run) {
      // Moving the column forward in bulk is correct only because a run never holds a byte below
      // 0x20, and a line feed is one of those.
      pos_.column += static_cast<std::uint32_t>(cur_ - run);  // no line feed among them
      out.append(run, static_cast<std::size_t>(cur_ - run));
    }
    int c = peek();
    if (c < 0) return std::unexpected(error("EOF while parsing a string"));
    // When the run stopped only because the block ended, `peek` has already loaded the next block,
    // so the loop scans again.
    if (c != '"' && c != '\\' && c >= 0x20) continue;  // the run reached the end of a block
    bump();
    if (c == '"') break;
    if (c != '\\') return std::unexpected(error(kControlInString));
    int e = peek();
    if (e < 0) return std::unexpected(error("EOF while parsing a string"));
    bump();
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto n = hex4();
        if (!n) return std::unexpected(n.error());
        std::uint32_t cp = *n;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          for (int expected : {'\\', 'u'}) {
            int c2 = peek();
            if (c2 < 0) return std::unexpected(error("EOF while parsing a string"));
            bump();
            if (c2 != expected) return std::unexpected(error("unexpected end of hex escape"));
          }
          auto n2 = hex4();
          if (!n2) return std::unexpected(n2.error());
          if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*n2 - 0xDC00);
        }
        text::append_utf8(out, cp);
        break;
      }
      default:
        return std::unexpected(error("invalid escape"));
    }
  }
  // Bytes copied raw from the input are checked as UTF-8 here, once over the whole result. Decoded
  // escapes are added through `append_utf8`.
  if (!text::is_valid_utf8(out)) return std::unexpected(error("invalid unicode code point"));
  return out;
}

// Like string_rest without keeping the text; escapes are checked for their form only
// (a lone surrogate in a value nobody reads is let through), plain bytes must be UTF-8.
Status Reader::skip_string_rest() {
  // `raw` receives a space for each escape, so the UTF-8 check covers the literal bytes without
  // decoding anything. A raw multi-byte sequence that an escape breaks in two still fails, as it
  // does in `string_rest`.
  std::string raw;
  for (;;) {
    int c = peek();
    if (c < 0) return std::unexpected(error("EOF while parsing a string"));
    bump();
    if (c == '"') break;
    if (c == '\\') {
      int e = peek();
      if (e < 0) return std::unexpected(error("EOF while parsing a string"));
      bump();
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u':
          for (int k = 0; k < 4; ++k) {
            int h = peek();
            if (h < 0) return std::unexpected(error("EOF while parsing a string"));
            bump();
            if (text::hex_digit_value(h) < 0) return std::unexpected(error("invalid escape"));
          }
          break;
        default:
          return std::unexpected(error("invalid escape"));
      }
      raw.push_back(' ');
      continue;
    }
    if (c < 0x20) return std::unexpected(error(kControlInString));
    raw.push_back(static_cast<char>(c));
  }
  if (!text::is_valid_utf8(raw)) return std::unexpected(error("invalid unicode code point"));
  return {};
}

// `v.text` keeps the number as written, sign included. `start` is the position of the first
// character consumed, which is the '-' for a negative number. `int_digits` below is used only to
// classify out-of-range floats.
Result<Value> Reader::number() {
  Value v;
  bool negative = false;
  int c = peek();
  if (c == '-') {
    negative = true;
    v.text.push_back('-');
    bump();
    v.start = pos_;
  }
  auto digits = [&]() {
    bool any = false;
    while (is_digit(peek())) {
      v.text.push_back(static_cast<char>(peek()));
      bump();
      any = true;
    }
    return any;
  };
  c = peek();
  if (c < 0) return std::unexpected(error("EOF while parsing a value"));
  bump();
  if (!negative) v.start = pos_;
  v.text.push_back(static_cast<char>(c));
  // A leading zero may not be followed by a digit: "01" fails with "invalid number" at the '1'.
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(peek_error("invalid number"));
  } else if (c >= '1' && c <= '9') {
    digits();
  } else {
    return std::unexpected(error("invalid number"));
  }
  std::size_t int_digits = v.text.size() - (negative ? 1 : 0);
  bool is_float = false;
  if (peek() == '.') {
    is_float = true;
    v.text.push_back('.');
    bump();
    // A dot needs at least one digit after it. "1." at the end reports EOF; "1.x" reports "invalid
    // number" at the 'x'.
    if (!digits()) {
      if (peek() < 0) return std::unexpected(peek_error("EOF while parsing a value"));
      return std::unexpected(peek_error("invalid number"));
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    v.text.push_back(static_cast<char>(peek()));
    bump();
    if (peek() == '+' || peek() == '-') {
      v.text.push_back(static_cast<char>(peek()));
      bump();
    }
    int d = peek();
    // The first exponent byte is consumed before it is checked, so "1e" at the end reports EOF and
    // "1ex" reports "invalid number" at the 'x'.
    if (d < 0) return std::unexpected(error("EOF while parsing a value"));
    bump();
    if (!is_digit(d)) return std::unexpected(error("invalid number"));
    v.text.push_back(static_cast<char>(d));
    digits();
  }
  v.end = pos_;
  std::string_view t = v.text;
  std::string_view mag = negative ? t.substr(1) : t;
  // An integer that fits in 64 bits without a sign becomes UInt. A negative integer down to -2^63
  // becomes Int, which therefore is never positive. The negation is done in unsigned arithmetic:
  // for u = 2^63 the cast gives INT64_MIN, and "-0" gives Int 0. Larger values, such as
  // 18446744073709551616, continue to the float path.
  if (!is_float) {
    std::uint64_t u = 0;
    auto r = std::from_chars(mag.data(), mag.data() + mag.size(), u);
    if (r.ec == std::errc{}) {
      if (!negative) {
        v.type = Type::UInt;
        v.uint_value = u;
        return v;
      }
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        v.type = Type::Int;
        v.int_value = u == 0 ? 0 : static_cast<std::int64_t>(0 - u);
        return v;
      }
    }
    // Beyond 64 bits: kept as a float, as serde_json does.
  }
  v.type = Type::Float;
  double d = 0;
  auto r = std::from_chars(mag.data(), mag.data() + mag.size(), d);
  // `from_chars` reports out of range for both overflow and underflow. `magnitude` is the power of
  // ten of the first non-zero digit, so "1e400" gives 400 + 1 = 401, which is an error. "1e-400"
  // gives -399, and "0.0001e-320" gives -320 - (5 - 1 - 1) = -323; both become zero. The `- 1`
  // skips the dot. The exponent is clamped at 1e9 so that `exp10` cannot overflow.
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by where the first non-zero digit stands.
    std::size_t e = mag.find_first_of("eE");
    std::string_view mant = mag.substr(0, e);
    long long exp10 = 0;
    if (e != std::string_view::npos) {
      std::string_view es = mag.substr(e + 1);
      bool eneg = !es.empty() && es[0] == '-';
      if (!es.empty() && (es[0] == '-' || es[0] == '+')) es.remove_prefix(1);
      for (char ch : es) exp10 = std::min<long long>(exp10 * 10 + (ch - '0'), 1'000'000'000LL);
      if (eneg) exp10 = -exp10;
    }
    auto first = mant.find_first_of("123456789");
    long long magnitude = exp10;
    if (first != std::string_view::npos) {
      if (first < int_digits) {
        magnitude += static_cast<long long>(int_digits - first);
      } else {
        magnitude -= static_cast<long long>(first - int_digits - 1);
      }
    }
    if (first != std::string_view::npos && magnitude > 0) return std::unexpected(error("number out of range"));
    d = 0;
  }
  // An underflow becomes zero and keeps its sign, so "-1e-400" is -0.0.
  v.float_value = negative ? -d : d;
  return v;
}

// `max_depth` is capped at `kDepthCap`, however large the caller's value is.
Result<Value> Reader::value(std::uint32_t max_depth) {
  Value v;
  auto r = fill(v, std::min(max_depth, kDepthCap));
  if (!r) return std::unexpected(std::move(r.error()));
  return v;
}

Status Reader::fill(Value& v, std::uint32_t max_depth) {
  int c = skip_ws();
  if (c == '[') return fill_array(v, max_depth);
  if (c == '{') return fill_object(v, max_depth);
  return fill_scalar(v, c);
}

// For literals and strings, `start` is the position of the first byte ('n', 't', 'f' or the
// opening quote). `end` is the position of the last byte consumed.
__attribute__((noinline)) Status Reader::fill_scalar(Value& v, int c) {
  switch (c) {
    case -1:
      return std::unexpected(peek_error("EOF while parsing a value"));
    case 'n':
    case 't':
    case 'f': {
      bump();
      v.start = pos_;
      auto r = ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
      if (!r) return r;
      v.type = c == 'n' ? Type::Null : Type::Bool;
      v.boolean = c == 't';
      v.end = pos_;
      return {};
    }
    case '"': {
      bump();
      v.start = pos_;
      auto s = string_rest();
      if (!s) return std::unexpected(std::move(s.error()));
      v.type = Type::String;
      v.text = std::move(*s);
      v.end = pos_;
      return {};
    }
    default: {
      if (c != '-' && !is_digit(c)) return std::unexpected(peek_error("expected value"));
      auto n = number();
      if (!n) return std::unexpected(std::move(n.error()));
      v = std::move(*n);
      return {};
    }
  }
}

// Returns false with the closing byte still unconsumed, which the caller then consumes, or true
// with the reader standing on the next entry. An entry after the first must be preceded by a
// comma: "[1,]" fails with "trailing comma" at the ']', and "[1 2" fails with "expected `,` or
// `]`" at the '2'.
__attribute__((noinline)) Result<bool> Reader::next_entry(char close, bool first) {
  const bool list = close == ']';
  int p = skip_ws();
  if (p == close) return false;
  if (!first) {
    if (p < 0) return std::unexpected(peek_error(list ? "EOF while parsing a list" : "EOF while parsing an object"));
    if (p != ',') return std::unexpected(peek_error(list ? "expected `,` or `]`" : "expected `,` or `}`"));
    bump();
    p = skip_ws();
    if (p == close) return std::unexpected(peek_error("trailing comma"));
    if (p < 0) return std::unexpected(peek_error("EOF while parsing a value"));
  } else if (p < 0) {
    return std::unexpected(peek_error(list ? "EOF while parsing a list" : "EOF while parsing an object"));
  }
  return true;
}

// `max_depth` is the number of nested containers still allowed; at 0 this one is refused before
// its '[' is consumed. `depth` ends as one more than the deepest item.
Status Reader::fill_array(Value& v, std::uint32_t max_depth) {
  if (max_depth == 0) return std::unexpected(peek_error("recursion limit exceeded"));
  bump();
  v.type = Type::Array;
  v.start = pos_;
  for (bool first = true;; first = false) {
    auto more = next_entry(']', first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    Value& item = v.items.emplace_back();
    auto r = fill(item, max_depth - 1);
    if (!r) return r;
    v.depth = std::max(v.depth, item.depth);
  }
  // Consumes the ']' that `next_entry` left in place.
  bump();
  v.depth += 1;
  v.end = pos_;
  return {};
}

Status Reader::fill_object(Value& v, std::uint32_t max_depth) {
  if (max_depth == 0) return std::unexpected(peek_error("recursion limit exceeded"));
  bump();
  v.type = Type::Object;
  v.start = pos_;
  for (bool first = true;; first = false) {
    auto more = next_entry('}', first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    if (peek() != '"') return std::unexpected(peek_error("key must be a string"));
    bump();
    Member& m = v.members.emplace_back();
    {
      auto key = string_rest();
      if (!key) return std::unexpected(std::move(key.error()));
      m.key = std::move(*key);
    }
    // Kept so that `duplicate_field` can point at a key repeated within this object.
    m.key_end = pos_;
    int colon = skip_ws();
    if (colon < 0) return std::unexpected(peek_error("EOF while parsing an object"));
    if (colon != ':') return std::unexpected(peek_error("expected `:`"));
    bump();
    auto r = fill(m.value, max_depth - 1);
    if (!r) return r;
    v.depth = std::max(v.depth, m.value.depth);
  }
  bump();
  v.depth += 1;
  v.end = pos_;
  return {};
}

// Checks syntax like `fill` but builds nothing. The containers are kept in `frames` as a byte
// string instead of on the call stack, so nesting depth is not limited. After each value, or just
// after an opening bracket, the inner loop closes any containers that end there. Inside a
// container, a comma is required before the next value, but not right after the opening bracket.
Status Reader::skip_value() {
  // The enclosing arrays and objects, innermost last; no recursion, no limit.
  std::string frames;
  for (;;) {
    int c = skip_ws();
    bool opened = false;
    switch (c) {
      case -1:
        return std::unexpected(peek_error("EOF while parsing a value"));
      case 'n':
      case 't':
      case 'f': {
        bump();
        auto r = ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
        if (!r) return r;
        break;
      }
      case '"': {
        bump();
        auto r = skip_string_rest();
        if (!r) return r;
        break;
      }
      case '[':
      case '{':
        bump();
        frames.push_back(static_cast<char>(c));
        opened = true;
        break;
      default: {
        if (c != '-' && !is_digit(c)) return std::unexpected(peek_error("expected value"));
        auto r = number();
        if (!r) return std::unexpected(r.error());
      }
    }
    // After a value (or just inside a new container): close what ends here, then
    // stand before the next value.
    bool accept_comma = !opened;
    for (;;) {
      if (frames.empty()) return {};
      char frame = frames.back();
      char close = frame == '[' ? ']' : '}';
      int p = skip_ws();
      if (p == close) {
        bump();
        frames.pop_back();
        accept_comma = true;
        continue;
      }
      if (p < 0) {
        return std::unexpected(peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      }
      if (accept_comma) {
        if (p != ',') return std::unexpected(peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
        bump();
      }
      break;
    }
    // `frames` is not empty here, because the loop above returns as soon as it empties. Inside an
    // object, the key and colon are read before the next value.
    if (frames.back() == '{') {
      int p = skip_ws();
      if (p < 0) return std::unexpected(peek_error("EOF while parsing an object"));
      if (p != '"') return std::unexpected(peek_error("key must be a string"));
      bump();
      auto k = skip_string_rest();
      if (!k) return k;
      p = skip_ws();
      if (p < 0) return std::unexpected(peek_error("EOF while parsing an object"));
      if (p != ':') return std::unexpected(peek_error("expected `:`"));
      bump();
    }
  }
}

// Returns an "invalid type" error for the value at the reader without keeping that value. A
// container is not read at all: it is reported as sequence or map at `pos_`, which is the column
// before its bracket, as `found_at` gives. A scalar is parsed with `value(0)`, which works because
// scalars ignore the depth limit, and it is reported at its end.
Error Reader::invalid_type_here(std::string_view expected) {
  int c = skip_ws();
  if (c == '[' || c == '{') {
    Value v;
    v.type = c == '[' ? Type::Array : Type::Object;
    return at(fmt::format("invalid type: {}, expected {}", describe(v), expected), pos_);
  }
  if (c == 'n' || c == 't' || c == 'f' || c == '"' || c == '-' || is_digit(c)) {
    auto v = value(0);
    if (!v) return v.error();
    return at(fmt::format("invalid type: {}, expected {}", describe(*v), expected), pos_);
  }
  if (c < 0) return peek_error("EOF while parsing a value");
  return peek_error("expected value");
}

// Trailing whitespace is accepted. A source failure is checked first because `skip_ws` also
// returns -1 after a failed read.
Status Reader::finish() {
  int c = skip_ws();
  if (read_failed_) return std::unexpected(read_error_);
  if (c >= 0) return std::unexpected(peek_error("trailing characters"));
  return {};
}

// ---------------------------------------------------------------------------
// Whole documents

namespace {
// The input must be exactly one value, optionally surrounded by whitespace. For example, "1 2"
// fails with "trailing characters" at the '2'.
Result<Value> parse_with(Reader& r, const ParseOptions& options) {
  auto v = r.value(options.max_depth);
  if (!v) return v;
  auto end = r.finish();
  if (!end) return std::unexpected(end.error());
  return v;
}
}  // namespace

Result<Value> parse(std::string_view text, const ParseOptions& options) {
  Reader r(text);
  return parse_with(r, options);
}

Result<Value> parse_stream(BlockSource source, const ParseOptions& options) {
  Reader r(std::move(source));
  return parse_with(r, options);
}

// The descriptor is closed whether parsing succeeded or not. A failure to open it returns
// `strerror`'s text with no position.
Result<Value> parse_file(const std::string& path, const ParseOptions& options) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  auto v = parse_stream(fd_source(fd), options);
  ::close(fd);
  return v;
}

// ---------------------------------------------------------------------------
// Messages

std::string describe(const Value& v) {
  switch (v.type) {
    case Type::Null: return "null";
    case Type::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
    case Type::Int: return fmt::format("integer `{}`", v.int_value);
    case Type::UInt: return fmt::format("integer `{}`", v.uint_value);
    case Type::Float: return fmt::format("floating point `{}`", float_for_message(v.float_value));
    case Type::String: return "string " + text::debug_quoted(v.text);
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "null";
}

// A container points one column before its opening bracket, never below column 0. A scalar points
// at its last byte.
Pos found_at(const Value& v) {
  if (v.type == Type::Array || v.type == Type::Object) {
    Pos p = v.start;
    if (p.column > 0) --p.column;
    return p;
  }
  return v.end;
}

Error error_at(std::string_view message, Pos pos) {
  return Error(fmt::format("{} at line {} column {}", message, pos.line, pos.column));
}

Error invalid_type(const Value& found, std::string_view expected) {
  return error_at(fmt::format("invalid type: {}, expected {}", describe(found), expected), found_at(found));
}

Error invalid_value(const Value& found, std::string_view expected) {
  return error_at(fmt::format("invalid value: {}, expected {}", describe(found), expected), found_at(found));
}

Error missing_field(std::string_view key, Pos pos) { return error_at(fmt::format("missing field `{}`", key), pos); }

Error duplicate_field(std::string_view key, Pos pos) {
  return error_at(fmt::format("duplicate field `{}`", key), pos);
}

Error invalid_length(std::size_t n, std::string_view expected, Pos pos) {
  return error_at(fmt::format("invalid length {}, expected {}", n, expected), pos);
}

// With no variants the message reads "unknown variant `x`, there are no variants". With three it
// reads "unknown variant `x`, expected one of `a`, `b`, `c`".
Error unknown_variant(std::string_view word, std::span<const std::string_view> allowed, Pos pos) {
  std::string expected;
  if (allowed.empty()) {
    expected = "there are no variants";
  } else if (allowed.size() == 1) {
    expected = fmt::format("`{}`", allowed[0]);
  } else if (allowed.size() == 2) {
    expected = fmt::format("`{}` or `{}`", allowed[0], allowed[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < allowed.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += fmt::format("`{}`", allowed[i]);
    }
  }
  if (allowed.empty()) return error_at(fmt::format("unknown variant `{}`, {}", word, expected), pos);
  return error_at(fmt::format("unknown variant `{}`, expected {}", word, expected), pos);
}

// ---------------------------------------------------------------------------
// Typed values

Result<std::string> as_string(const Value& v) {
  if (v.type != Type::String) return std::unexpected(invalid_type(v, "a string"));
  return v.text;
}

Result<bool> as_bool(const Value& v) {
  if (v.type != Type::Bool) return std::unexpected(invalid_type(v, "a boolean"));
  return v.boolean;
}

namespace {
// A UInt is checked only against the maximum of `T`, and an Int, which is never positive, only
// against the minimum. For an unsigned `T`, a negative Int is refused, but the Int 0 produced by
// "-0" is accepted. Any other type, including a whole float such as 1.0, fails as an invalid type.
template <class T>
Result<T> as_integer(const Value& v, std::string_view name) {
  if (v.type == Type::UInt) {
    if (v.uint_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(invalid_value(v, name));
    return static_cast<T>(v.uint_value);
  }
  if (v.type == Type::Int) {
    if constexpr (std::is_unsigned_v<T>) {
      if (v.int_value < 0) return std::unexpected(invalid_value(v, name));
      return static_cast<T>(v.int_value);
    } else {
      if (v.int_value < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
        return std::unexpected(invalid_value(v, name));
      return static_cast<T>(v.int_value);
    }
  }
  return std::unexpected(invalid_type(v, name));
}
}  // namespace

Result<std::uint8_t> as_u8(const Value& v) { return as_integer<std::uint8_t>(v, "u8"); }
Result<std::uint32_t> as_u32(const Value& v) { return as_integer<std::uint32_t>(v, "u32"); }
Result<std::uint64_t> as_u64(const Value& v) { return as_integer<std::uint64_t>(v, "u64"); }
Result<std::int32_t> as_i32(const Value& v) { return as_integer<std::int32_t>(v, "i32"); }
Result<std::int64_t> as_i64(const Value& v) { return as_integer<std::int64_t>(v, "i64"); }

// Integers are also accepted and converted, so 3 reads as 3.0; values above 2^53 may be rounded.
Result<double> as_f64(const Value& v) {
  switch (v.type) {
    case Type::Float: return v.float_value;
    case Type::UInt: return static_cast<double>(v.uint_value);
    case Type::Int: return static_cast<double>(v.int_value);
    default: return std::unexpected(invalid_type(v, "f64"));
  }
}

// Returns the index of the first word equal to the string. An unknown word fails at the string's
// end position.
Result<std::size_t> as_word(const Value& v, std::span<const std::string_view> words) {
  if (v.type != Type::String) return std::unexpected(invalid_type(v, "a string"));
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == v.text) return i;
  return std::unexpected(unknown_variant(v.text, words, v.end));
}

// ---------------------------------------------------------------------------
// Records

Result<std::vector<const Value*>> record_fields(const Value& v, std::span<const std::string_view> keys,
                                                const RecordForm& form) {
  // For an object, each member fills the slot of the key that matches it, and unknown keys are
  // skipped. A second occurrence of a key fails at that occurrence's `key_end`. For an array, when
  // `array_form` allows it, items fill the slots by position: too few items is an invalid length,
  // and more items than keys fails with "trailing characters" at the first extra item. Slots that
  // stay null mean the field is absent.
  std::vector<const Value*> slots(keys.size(), nullptr);
  if (v.type == Type::Object) {
    for (const Member& m : v.members) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != m.key) continue;
        if (slots[i] != nullptr) return std::unexpected(duplicate_field(keys[i], m.key_end));
        slots[i] = &m.value;
        break;
      }
    }
    return slots;
  }
  if (v.type == Type::Array && form.array_form) {
    if (v.items.size() < form.min_array_len)
      return std::unexpected(invalid_length(v.items.size(), form.array_expecting, v.end));
    if (v.items.size() > keys.size())
      return std::unexpected(error_at("trailing characters", v.items[keys.size()].start));
    for (std::size_t i = 0; i < v.items.size(); ++i) slots[i] = &v.items[i];
    return slots;
  }
  return std::unexpected(invalid_type(v, form.expecting));
}

Result<std::span<const Member>> map_members(const Value& v) {
  if (v.type != Type::Object) return std::unexpected(invalid_type(v, "a map"));
  return std::span<const Member>(v.members);
}

Result<std::span<const Value>> list_items(const Value& v) {
  if (v.type != Type::Array) return std::unexpected(invalid_type(v, "a sequence"));
  return std::span<const Value>(v.items);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

void write_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t n = text::utf8_sequence_length(s, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";  // not UTF-8: written as U+FFFD
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

// Two spaces per level.
void indent(std::string& out, std::size_t level) { out.append(level * 2, ' '); }

// The entries between `open` and `close`, each on its own line one level deeper; nothing
// between the two when there are none.
template <class Entries, class WriteEntry>
void write_block(std::string& out, char open, char close, const Entries& entries, std::size_t level,
                 WriteEntry write_entry) {
  // An empty container is written as "[]". [1, 2] at level 0 is written as "[\n  1,\n  2\n]".
  out += open;
  bool first = true;
  for (const auto& entry : entries) {
    out += first ? "\n" : ",\n";
    first = false;
    indent(out, level + 1);
    write_entry(entry);
  }
  if (!first) {
    out += '\n';
    indent(out, level);
  }
  out += close;
}

// A non-finite float is written as null. A binary value is written as an array of byte numbers.
// Object members keep the order of `ordered_json`.
void write_pretty(std::string& out, const nlohmann::ordered_json& j, std::size_t level) {
  using T = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case T::null:
    case T::discarded:
      out += "null";
      return;
    case T::boolean:
      out += j.get<bool>() ? "true" : "false";
      return;
    case T::number_integer:
      out += fmt::format("{}", j.get<std::int64_t>());
      return;
    case T::number_unsigned:
      out += fmt::format("{}", j.get<std::uint64_t>());
      return;
    case T::number_float: {
      double d = j.get<double>();
      out += std::isfinite(d) ? float_for_output(d) : "null";
      return;
    }
    case T::string:
      write_string(out, j.get_ref<const std::string&>());
      return;
    case T::binary:
      write_block(out, '[', ']', j.get_binary(), level, [&](std::uint8_t b) { out += fmt::format("{}", b); });
      return;
    case T::array:
      write_block(out, '[', ']', j, level, [&](const auto& item) { write_pretty(out, item, level + 1); });
      return;
    case T::object:
      write_block(out, '{', '}', j.items(), level, [&](const auto& member) {
        write_string(out, member.key());
        out += ": ";
        write_pretty(out, member.value(), level + 1);
      });
      return;
  }
}

}  // namespace

// The result has no trailing line feed.
std::string pretty(const nlohmann::ordered_json& doc) {
  std::string out;
  write_pretty(out, doc, 0);
  return out;
}

}  // namespace orvane::json
