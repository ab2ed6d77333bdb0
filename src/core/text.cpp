/*
 * Implements UTF-8 decoding and encoding, conversion from single-byte encodings, Unicode trimming,
 * GUID generation and parsing, and RFC 3339 and strftime-style time text. One decoder, decode_one,
 * drives validation, lossy decoding, scalar counting, debug quoting and trimming, so they all
 * agree on where a sequence ends and how far an ill-formed one reaches. The time functions turn
 * whole seconds into broken-down time through to_tm and add the fraction themselves. format_time
 * splits its pattern at each "%3f" and hands the other pieces to strftime. No mutable state is
 * shared between calls.
 */
#include "core/text.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>

#include <sys/random.h>

#include <fmt/format.h>

namespace orvane::text {
namespace {

// What decode_one answers: when `ok` is false, `cp` is 0 and `len` is how many bytes to skip
// before decoding again.
struct Decoded {
  char32_t cp = 0;
  std::size_t len = 0;  // bytes consumed
  bool ok = false;
};

// Decodes one scalar at `i`. On an ill-formed sequence `len` is the maximal subpart (>= 1).
Decoded decode_one(std::string_view s, std::size_t i) {
  // Reads s[i] unchecked, so callers must pass i < s.size(); every caller here loops only while
  // that holds.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1, true};
  std::size_t need = 0;
  char32_t cp = 0;
  // Bounds for the first continuation byte, narrowed below so that overlong forms, surrogates and
  // values above U+10FFFF fail at that byte.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 leads would only encode overlong two-byte forms, so they fall to the else branch
  // with lone continuation bytes and F5..FF, giving a subpart of 1.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    // A truncated sequence covers the lead plus the continuations read so far: "\xE2\x82" at the
    // end of the input fails at k=2 with len 2.
    if (i + k >= s.size()) return {0, k, false};
    unsigned char cc = b(i + k);
    // The out-of-range byte is not counted, so the next decode starts on it.
    if (cc < lo || cc > hi) return {0, k, false};
    // Only the first continuation byte has narrowed bounds; later ones take the full 80..BF range.
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // "\xE2\x82\xAC": cp goes 0x2, then 0x82, then 0x20AC, with len 3.
  return {cp, need + 1, true};
}

constexpr std::array<char32_t, 27> kCp1252High = {
    // 0x80..0x9F; 0 marks the five undefined bytes, which map to the C1 control of that value.
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161};
constexpr std::array<char32_t, 5> kCp1252Tail = {0x203A, 0x0153, 0, 0x017E, 0x0178};  // 0x9B..0x9F

char32_t cp1252(unsigned char c) {
  if (c < 0x80 || c > 0x9F) return c;
  // Bytes 0x80..0x9A index the first table by c - 0x80 and 0x9B..0x9F the tail by c - 0x9B, so
  // 0x9C reads kCp1252Tail[1]; a 0 entry falls back to the byte itself.
  char32_t v = c <= 0x9A ? kCp1252High[c - 0x80] : kCp1252Tail[c - 0x9B];
  return v == 0 ? c : v;
}

bool to_tm(Clock::time_point t, Zone zone, std::tm& out) {
  // The fraction is dropped here; callers that print one take it from t themselves.
  std::time_t secs = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  return zone == Zone::utc ? gmtime_r(&secs, &out) != nullptr : localtime_r(&secs, &out) != nullptr;
}

std::string strftime_piece(const std::string& fmt, const std::tm& tm) {
  if (fmt.empty()) return {};
  // Starts at 64 bytes plus 4 per pattern byte, quadruples on each failed try, and gives up with
  // an empty string after 8 tries.
  std::string buf(64 + fmt.size() * 4, '\0');
  for (int tries = 0; tries < 8; ++tries) {
    // A leading space tells an empty expansion apart from a too small buffer.
    std::string f = " " + fmt;
    std::size_t n = std::strftime(buf.data(), buf.size(), f.c_str(), &tm);
    // n counts the added space, which substr drops.
    if (n > 0) return buf.substr(1, n - 1);
    buf.resize(buf.size() * 4);
  }
  return {};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    Decoded d = decode_one(bytes, i);
    if (!d.ok) return false;
    i += d.len;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values above U+10FFFF are replaced before encoding, so every output is
  // well-formed UTF-8.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9: 0xC0 | (0xE9 >> 6) gives 0xC3, and 0x80 | 0x29 gives 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  // A lone "+" becomes empty and is refused next; leading zeros are accepted.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so v stays at most 0xFFFFFFFF * 10 + 9 and cannot wrap its 64
    // bits.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
  Decoded d = decode_one(bytes, i);
  return d.ok ? d.len : 0;
}

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    Decoded d = decode_one(s, i);
    std::size_t n = d.ok ? d.len : 1;
    char32_t cp = d.ok ? d.cp : c;
    // The switch looks at the raw byte; an ill-formed byte advances by 1 and keeps its byte value
    // as cp.
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (cp < 0x20 || cp == 0x7F || (d.ok && cp >= 0x80 && cp < 0xA0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Decoded d = decode_one(bytes, i);
    if (d.ok) out.append(bytes.substr(i, d.len));
    else out += "\xEF\xBF\xBD";
    // d.len is at least 1, so the loop always advances; "\xE2\x82A" gives one U+FFFD and then "A".
    i += d.len;
  }
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // A Latin-1 byte's value is its code point.
  for (unsigned char c : bytes) append_utf8(out, c);
  return out;
}

std::string windows1252_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) append_utf8(out, cp1252(c));
  return out;
}

bool has_control_character(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1 characters are encoded as C2 followed by 80..9F, so a byte pair test is enough.
    if (c == 0xC2 && i + 1 < utf8.size()) {
      auto d = static_cast<unsigned char>(utf8[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

std::size_t count_scalars(std::string_view utf8) {
  std::size_t n = 0;
  // Each ill-formed subpart counts as one scalar: "\xE2\x82A" counts 2.
  for (std::size_t i = 0; i < utf8.size(); ++n) i += decode_one(utf8, i).len;
  return n;
}

Scalar decode_scalar(std::string_view bytes, std::size_t i) {
  Decoded d = decode_one(bytes, i);
  return {d.cp, d.len, d.ok};
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_view(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    Decoded d = decode_one(s, start);
    // Trimming stops at an ill-formed sequence from either end, so bytes that do not decode are
    // never removed.
    if (!d.ok || !is_white_space(d.cp)) break;
    start += d.len;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Find the start of the last scalar: step back over continuation bytes (at most 3).
    std::size_t b = end - 1;
    while (b > start && end - b < 4 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    Decoded d = decode_one(s, b);
    // For U+3000 (E3 80 80) at the end, b steps back 2 bytes to the lead, decodes len 3, reaches
    // end and is removed.
    if (!d.ok || b + d.len != end || !is_white_space(d.cp)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    // Passing npos as the length takes the rest of s.
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    // A trailing separator leaves start == s.size(), so a final empty part is pushed.
    start = at + 1;
  }
  return out;
}

std::string trim(std::string_view utf8) { return std::string(trim_view(utf8)); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// ---- UUIDs ---------------------------------------------------------------------------------

bool fill_random(unsigned char* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    // getrandom may fill fewer bytes than asked; the loop continues from `got`, and EINTR retries.
    ssize_t r = ::getrandom(buf + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::string new_uuid_v4() {
  std::array<unsigned char, 16> b{};
  if (!fill_random(b.data(), b.size())) throw std::runtime_error("getrandom failed");
  // Version nibble 4 in byte 6, and the variant bits 10 in the top of byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

std::optional<std::string> parse_guid(std::string_view t) {
  std::string_view core;
  bool hyphenated = true;
  // Only the 32-digit form skips the hyphen positions; all the other forms end up as a
  // 36-character core.
  if (t.size() == 32) {
    core = t;
    hyphenated = false;
  } else if (t.size() == 36) {
    core = t;
  } else if (t.size() == 38 && t.front() == '{' && t.back() == '}') {
    core = t.substr(1, 36);
  } else if (t.size() == 45 && iequals_ascii(t.substr(0, 9), "urn:uuid:")) {
    core = t.substr(9);
  } else {
    return std::nullopt;
  }
  std::string digits;
  digits.reserve(32);
  for (std::size_t i = 0; i < core.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (core[i] != '-') return std::nullopt;
      continue;
    }
    int v = hex_digit_value(core[i]);
    if (v < 0) return std::nullopt;
    // Re-indexing by digit value lower-cases upper-case hex.
    digits += "0123456789abcdef"[v];
  }
  // digits always holds 32 characters here, because each accepted core has 32 hex digits.
  std::string out = digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' + digits.substr(12, 4) + '-' +
                    digits.substr(16, 4) + '-' + digits.substr(20);
  return out;
}

std::string uuid_simple(std::string_view canonical) {
  std::string out;
  for (char c : canonical)
    if (c != '-') out += c;
  // Drops every hyphen and lower-cases; the input is not checked for being hex.
  return ascii_lower(out);
}

// ---- time ----------------------------------------------------------------------------------

std::string rfc3339_utc(Clock::time_point t) {
  using namespace std::chrono;
  auto secs = floor<seconds>(t);
  // t - secs is never negative because floor rounds down, so nanos stays in 0..999999999 even
  // before the epoch.
  auto nanos = duration_cast<nanoseconds>(t - secs).count();
  std::tm tm{};
  to_tm(t, Zone::utc, tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The shortest exact fraction of 0, 3, 6 or 9 digits.
  if (nanos % 1000000 == 0) {
    // Whole seconds get no fraction; 123456000 ns fails the first test and passes the second,
    // giving ".123456".
    if (nanos != 0) out += fmt::format(".{:03}", nanos / 1000000);
  } else if (nanos % 1000 == 0) {
    out += fmt::format(".{:06}", nanos / 1000);
  } else {
    out += fmt::format(".{:09}", nanos);
  }
  out += "+00:00";
  return out;
}

std::string rfc3339_utc_now() { return rfc3339_utc(Clock::now()); }

namespace {
// The whole years that the nanosecond clock range given below covers.
constexpr int kFirstYear = 1678, kLastYear = 2261;
}  // namespace

std::optional<Clock::time_point> parse_rfc3339(std::string_view s) {
  using namespace std::chrono;
  std::size_t i = 0;
  // Exactly `width` ASCII digits; a sign or a shorter field fails.
  auto num = [&](std::size_t width, int& out) {
    if (i + width > s.size()) return false;
    int v = 0;
    for (std::size_t k = 0; k < width; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    i += width;
    return true;
  };
  auto lit = [&](auto pred) {
    if (i >= s.size() || !pred(s[i])) return false;
    ++i;
    return true;
  };
  int Y, M, D, h, m, sec;
  if (!num(4, Y) || !lit([](char c) { return c == '-'; }) || !num(2, M) ||
      !lit([](char c) { return c == '-'; }) || !num(2, D) ||
      !lit([](char c) { return c == 'T' || c == 't' || c == ' '; }) || !num(2, h) ||
      !lit([](char c) { return c == ':'; }) || !num(2, m) || !lit([](char c) { return c == ':'; }) ||
      !num(2, sec))
    return std::nullopt;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits after the ninth are consumed but ignored, which truncates the fraction.
      if (digits < 9) nanos = nanos * 10 + (s[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0) return std::nullopt;
    // Pads to nanoseconds: ".5" becomes 500000000.
    for (std::size_t k = digits; k < 9; ++k) nanos *= 10;
  }
  int offset_min = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int sign = s[i] == '-' ? -1 : 1;
    ++i;
    int oh, om;
    // Offset hours are limited to 0..23 and minutes to 0..59.
    if (!num(2, oh) || !lit([](char c) { return c == ':'; }) || !num(2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset_min = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  year_month_day ymd{year(Y), month(static_cast<unsigned>(M)), day(static_cast<unsigned>(D))};
  // Second 60 is accepted and rolls into the next minute in the sum below.
  if (!ymd.ok() || h > 23 || m > 59 || sec > 60) return std::nullopt;
  // The clock counts nanoseconds in 64 bits (1677-09-21 to 2262-04-11). Written years in range
  // keep the sum below from overflowing; the instant itself must then lie in those whole years
  // too, so that its own UTC form reads back.
  if (Y < kFirstYear || Y > kLastYear) return std::nullopt;
  // Subtracting the offset gives UTC: 10:00+02:00 becomes 08:00.
  auto tp = sys_days(ymd) + hours(h) + minutes(m) + seconds(sec) + nanoseconds(nanos) - minutes(offset_min);
  int utc_year = static_cast<int>(year_month_day(floor<days>(tp)).year());
  // The year is checked again after the offset: 2261-12-31T23:30:00-01:00 lands in 2262 and is
  // refused.
  if (utc_year < kFirstYear || utc_year > kLastYear) return std::nullopt;
  return time_point_cast<Clock::duration>(tp);
}

std::string format_time(Clock::time_point t, std::string_view pattern, Zone zone) {
  using namespace std::chrono;
  std::tm tm{};
  if (!to_tm(t, zone, tm)) return {};
  auto millis = duration_cast<milliseconds>(t - floor<seconds>(t)).count();
  std::string out;
  std::string piece;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A lone '%' at the end of the pattern falls through and is kept as a plain character.
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      // With fewer than 3 characters left the comparison sees a shorter rest and fails, so a
      // trailing "%3" goes to strftime.
      if (pattern.compare(i, 3, "%3f") == 0) {
        // The pending piece is flushed first so the output keeps the pattern's order.
        out += strftime_piece(piece, tm);
        piece.clear();
        out += fmt::format("{:03}", millis);
        i += 2;
        continue;
      }
      // Other conversions are copied as pairs, so "%%3f" stays "%%" followed by a literal "3f".
      piece += pattern[i];
      piece += pattern[i + 1];
      ++i;
      continue;
    }
    piece += pattern[i];
  }
  out += strftime_piece(piece, tm);
  return out;
}

std::string stamp_now() { return format_time(Clock::now(), kStampPattern, Zone::utc); }
std::string stamp_millis_now() { return format_time(Clock::now(), kStampMillisPattern, Zone::utc); }

}  // namespace orvane::text
