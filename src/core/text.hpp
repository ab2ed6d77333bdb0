#pragma once
// UTF-8, Unicode trimming, UUIDs and time stamps.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::text {

// ---- UTF-8 ---------------------------------------------------------------------------------

// Well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Valid UTF-8 with every ill-formed sequence replaced by U+FFFD (maximal subparts, one
// replacement each, as the WHATWG decoder does).
std::string decode_utf8_lossy(std::string_view bytes);

// Latin-1 / windows-1252 bytes to UTF-8.
std::string latin1_to_utf8(std::string_view bytes);
std::string windows1252_to_utf8(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 (ill-formed bytes count one each).
std::size_t count_scalars(std::string_view utf8);
// Whether valid UTF-8 holds a control character: C0, DEL or C1 (U+0080..U+009F).
bool has_control_character(std::string_view utf8);

// Appends the UTF-8 form of one scalar value (invalid values become U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// An unsigned 32-bit decimal: one optional leading "+", then
// digits only (no white space, no "-"), no overflow.
std::optional<std::uint32_t> parse_u32(std::string_view s);

// 0..15 for a hexadecimal digit of either case, -1 for anything else.
int hex_digit_value(int c);

// The scalar value at bytes[i] and its length in bytes; for an ill-formed sequence `ok` is
// false and `len` covers its maximal subpart (at least 1).
struct Scalar {
  char32_t cp = 0;
  std::size_t len = 0;
  bool ok = false;
};
Scalar decode_scalar(std::string_view bytes, std::size_t i);

// Length of the well-formed sequence that starts at bytes[i], or 0 when an ill-formed one does.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

// A string in double quotes as Rust's Debug lists it: \" \\ \n \r \t \0 escaped, other
// control characters (C0, DEL, C1) as \u{hex}; everything else, ill-formed bytes included, as is.
std::string debug_quoted(std::string_view s);

// Removes characters with the Unicode White_Space property from both ends.
std::string trim(std::string_view utf8);
std::string_view trim_view(std::string_view utf8);
bool is_white_space(char32_t cp);

// ASCII lower case; other bytes unchanged.
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// The parts between separators, empty ones kept: "a..b" gives {"a", "", "b"}, "" gives {""}.
std::vector<std::string_view> split(std::string_view s, char sep);

// ---- UUIDs ---------------------------------------------------------------------------------

// A random version 4 UUID, canonical 36-character lower-case form.
std::string new_uuid_v4();

// Fills `buf` from the kernel's random source; false when that fails (the rest unfilled).
bool fill_random(unsigned char* buf, std::size_t n);

// Accepts 32 hex digits, the hyphenated 36-character form, the hyphenated form in braces and
// "urn:uuid:" followed by the hyphenated form, in any case; answers the canonical lower-case
// hyphenated form.
std::optional<std::string> parse_guid(std::string_view text);

// 32 lower-case hex digits (the canonical form without hyphens).
std::string uuid_simple(std::string_view canonical);

// ---- time ----------------------------------------------------------------------------------

using Clock = std::chrono::system_clock;

// RFC 3339 in UTC with the offset written "+00:00" and the shortest exact fraction of 0, 3, 6
// or 9 digits, e.g. "2026-12-14T14:30:45.123456+00:00" or "2026-12-14T14:30:45+00:00".
std::string rfc3339_utc(Clock::time_point t);
std::string rfc3339_utc_now();

// Parses RFC 3339 date-times ("Z" or "+hh:mm"/"-hh:mm", optional fraction, "T"/"t"/" ").
// Instants outside the UTC years 1678 to 2261, which the clock cannot hold, are refused (the
// offset applied first), so every accepted instant's own UTC form reads back.
std::optional<Clock::time_point> parse_rfc3339(std::string_view text);

enum class Zone { local, utc };

// strftime-style stamp; besides strftime's own conversions "%3f" gives milliseconds
// (3 digits), e.g. "%Y%m%d-%H%M%S" or "%Y%m%d-%H%M%S-%3f". Record and folder stamps are UTC;
// local time only where an outside format asks for it.
std::string format_time(Clock::time_point t, std::string_view pattern, Zone zone = Zone::utc);

inline constexpr std::string_view kStampPattern = "%Y%m%d-%H%M%S";
inline constexpr std::string_view kStampMillisPattern = "%Y%m%d-%H%M%S-%3f";

// UTC stamps of the two patterns above for "now".
std::string stamp_now();
std::string stamp_millis_now();

}  // namespace orvane::text
