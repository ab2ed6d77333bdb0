/*
 * Parses absolute URLs into Url records and writes them back out with href(). parse() trims the
 * input, then runs a State machine over it one byte at a time, gathering text in a buffer. Host
 * text goes to parse_host, which takes one of three routes: bracketed input is IPv6, hosts of
 * non-special schemes are opaque, and other hosts are percent-decoded, converted through IDNA and
 * read as IPv4 when they end in a number. Each part is percent-encoded through encode_byte, whose
 * Set argument picks the bytes that get escaped. parse_urlencoded separately splits form-style
 * name=value lists.
 */
#include "core/url.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>
#include <idn2.h>

#include "core/text.hpp"

namespace orvane::url {

namespace {

// Returned by the position readers for any index outside the input, including negative ones; it is
// negative, so it never equals a byte value from 0 to 255.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
using text::hex_digit_value;
bool is_hex(int c) { return hex_digit_value(c) >= 0; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ---- percent-encode sets (bytes; a byte >= 0x80 is always encoded) ----

enum class Set { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::C0Control:
      return false;
    case Set::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case Set::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '`' ||
             c == '{' || c == '}';
    case Set::Userinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '`' ||
             c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
             c == '\\' || c == ']' || c == '|';
  }
  // Unreachable while the switch covers every enumerator; an unlisted value would encode every
  // byte.
  return true;
}

// Appends either the byte itself or %XX in upper-case hex. For example, a space in the Path set
// becomes "%20", and byte 0xC3 becomes "%C3" in every set.
void encode_byte(std::string& out, unsigned char c, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  } else {
    out += static_cast<char>(c);
  }
}

// Decodes only a '%' followed by two hex digits. A stray "%" or "%zz" is copied unchanged, so
// "a%2Fb" gives "a/b" and "50%" stays "50%".
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_digit_value(in[i + 1]) * 16 + hex_digit_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// Bytes that may not appear in any host. Opaque hosts check against this list, except for '%'.
bool forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains also refuse all C0 controls, '%' and DEL; the '%' check runs after percent-decoding.
bool forbidden_domain_code_point(unsigned char c) {
  return forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----

struct Ipv4Number {
  // Set only when the whole part was read as a number in its radix.
  bool ok = false;
  std::uint64_t value = 0;  // saturates above 2^32
};

// A "0x"/"0X" prefix selects hex, and any other leading '0' in a part of two or more characters
// selects octal. So "0x7f" is 127, "010" is 8, and "09" fails because 9 is not an octal digit. A
// bare "0x" reads as 0.
Ipv4Number parse_ipv4_number(std::string_view s) {
  if (s.empty()) return {};
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return {true, 0};
  std::uint64_t v = 0;
  for (char ch : s) {
    int d;
    if (radix == 16 && is_hex(ch)) d = hex_digit_value(ch);
    else if (radix == 10 && is_digit(ch)) d = ch - '0';
    else if (radix == 8 && ch >= '0' && ch <= '7') d = ch - '0';
    else return {};
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // Clamping keeps v from overflowing 64 bits on long digit strings. 2^32 is above every
    // accepted value, so the range checks in parse_ipv4 still refuse it.
    if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // saturate: only "too big" matters from here
  }
  return {true, v};
}

// Always returns at least one part. Empty parts are kept: "a..b" gives "a", "", "b", and "a."
// gives "a", "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain must be parsed as IPv4. One trailing empty label, left by a final dot,
// is ignored. The last label counts when it is all decimal digits or a valid hex/octal number. For
// example, "example.com" gives false, while "foo.0x10" and "1.2.3.4." give true.
bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); })) return true;
  return parse_ipv4_number(last).ok;
}

Result<std::uint32_t> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // A trailing dot has already been dropped, so "1.2.3.4." still counts as four parts.
  if (parts.size() > 4) return fail("IPv4 address with too many parts");
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n.ok) return fail("invalid IPv4 number");
    numbers.push_back(n.value);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("IPv4 part out of range");
  std::uint64_t limit = 1;
  // limit is 256^(5 - count): 256^4 for a single number and 256 when there are four parts.
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return fail("IPv4 address out of range");
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    std::uint64_t w = 1;
    // Part i (not the last) goes into byte 3 - i. For example, "0x7f.1" becomes 127·256^3 + 1,
    // which is 127.0.0.1.
    for (std::size_t k = 0; k < 3 - i; ++k) w *= 256;
    ipv4 += numbers[i] * w;
  }
  return static_cast<std::uint32_t>(ipv4);
}

// Dotted decimal, from the most significant byte down.
std::string serialize_ipv4(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
         "." + std::to_string(a & 255);
}

// ---- IPv6 ----

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  // Pieces are filled left to right. compress records the piece index at which "::" appeared, and
  // the pieces read after it are moved to the right end at the close.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  // Gives kEof past the end, so the lookahead checks below need no separate bounds tests.
  auto c = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };
  auto bad = [] { return fail("invalid IPv6 address"); };
  // A leading colon must be part of "::". For example, "::1" leaves piece and compress at 1,
  // stores 1 in piece 1, and the final move shifts it to piece 7.
  if (c(p) == ':') {
    if (c(p + 1) != ':') return bad();
    p += 2;
    ++piece;
    compress = piece;
  }
  while (c(p) != kEof) {
    // A ninth piece would overflow the address.
    if (piece == 8) return bad();
    // A colon at the start of a piece means a second "::", and only one is allowed.
    if (c(p) == ':') {
      if (compress != -1) return bad();
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits. A fifth digit is neither ':', '.' nor the end, so it fails below.
    while (length < 4 && is_hex(c(p))) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(c(p)));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      if (length == 0) return bad();
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return bad();
      int numbers_seen = 0;
      while (c(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4) ++p;
          else return bad();
        }
        // Each dotted part needs at least one digit, and a leading zero followed by more digits is
        // refused.
        if (!is_digit(c(p))) return bad();
        while (is_digit(c(p))) {
          int number = c(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return bad();
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return bad();
          ++p;
        }
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad();
      break;
    } else if (c(p) == ':') {
      ++p;
      // A single trailing colon such as "1:" fails.
      if (c(p) == kEof) return bad();
    } else if (c(p) != kEof) {
      return bad();
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // The swaps pieces that follow the "::" are moved to the end; the zeros they leave behind form
  // the gap. Without "::", exactly eight pieces are required.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  return address;
}

// Writes lower-case hex without leading zeros. best starts at 1, so a single zero piece is never
// compressed, and the strict > keeps the first of equal runs. For example, {1,0,0,0,0,0,0,1}
// becomes "1::1", and all zeros become "::".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (a[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out;
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    auto v = a[static_cast<std::size_t>(i)];
    if (ignore0 && v == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // After an earlier piece the trailing ':' is already written, so only one more colon is
      // added there.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string h;
    do {
      h.insert(h.begin(), kHex[v & 15]);
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    out += h;
    if (i != 7) out += ':';
  }
  return out;
}

// ---- IDNA ----

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A label with an "xn--" prefix, in any case, sends an ASCII name through libidn2 so the label is
// checked rather than only lower-cased.
bool has_punycode_label(std::string_view ascii) {
  for (auto label : split_dots(ascii))
    if (label.size() >= 4 && text::iequals_ascii(label.substr(0, 4), "xn--")) return true;
  return false;
}

// UTS #46 ToASCII as the URL Standard calls it (non-transitional, joiners and bidi checked,
// no STD3 rules). The Standard's own shortcut: a plain ASCII name is only lower-cased.
Result<std::string> domain_to_ascii(std::string_view domain) {
  // An empty name is ASCII, so it is refused here.
  if (is_ascii(domain) && !has_punycode_label(domain)) {
    if (domain.empty()) return fail("empty host");
    return text::ascii_lower(domain);
  }
  if (!text::is_valid_utf8(domain)) return fail("invalid domain");
  // An ASCII code point that is forbidden in a domain stays itself through the mapping, so the
  // host parser's check of the result refuses it anyway; refusing it here already keeps a NUL
  // from ending the C string that libidn2 reads, which would cut the name short instead.
  for (unsigned char c : domain)
    if (forbidden_domain_code_point(c)) return fail("forbidden domain code point");
  // string_view is not NUL-terminated, so a copy gives libidn2 its C string.
  const std::string owned(domain);
  char* converted = nullptr;
  // On success libidn2 allocates converted; it is lower-cased into a std::string and then released
  // with idn2_free.
  int rc = idn2_to_ascii_8z(owned.c_str(), &converted, IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) return fail(fmt::format("invalid international domain ({})", idn2_strerror_name(rc)));
  std::string ascii = text::ascii_lower(converted);
  idn2_free(converted);
  if (ascii.empty()) return fail("empty host");
  return ascii;
}

// '%' is let through so that input which is already percent-encoded stays as it is. Only bytes
// outside 0x20–0x7E are encoded.
Result<std::string> parse_opaque_host(std::string_view in) {
  for (unsigned char c : in)
    if (c != '%' && forbidden_host_code_point(c)) return fail("forbidden host code point");
  std::string out;
  for (unsigned char c : in) encode_byte(out, c, Set::C0Control);
  return out;
}

// kind may be null. The tests run in this order: brackets mean IPv6, non-special schemes get an
// opaque (possibly empty) host, and otherwise the host is a domain. A domain is decoded, converted
// to ASCII, checked again for forbidden bytes, and then must be valid IPv4 if it ends in a number.
// So "example.123" fails, because "example" is not an IPv4 number.
Result<std::string> parse_host(std::string_view in, bool not_special, HostKind* kind) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']' || in.size() < 2) return fail("unclosed IPv6 address");
    auto a = parse_ipv6(in.substr(1, in.size() - 2));
    if (!a) return std::unexpected(a.error());
    if (kind) *kind = HostKind::IPv6;
    return "[" + serialize_ipv6(*a) + "]";
  }
  if (not_special) {
    if (kind) *kind = in.empty() ? HostKind::Empty : HostKind::Opaque;
    return parse_opaque_host(in);
  }
  std::string domain = percent_decode(in);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  for (unsigned char c : *ascii)
    if (forbidden_domain_code_point(c)) return fail("forbidden domain code point");
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::unexpected(v4.error());
    if (kind) *kind = HostKind::IPv4;
    return serialize_ipv4(*v4);
  }
  if (kind) *kind = HostKind::Domain;
  return ascii;
}

bool is_special_scheme(std::string_view s) {
  return s == "ftp" || s == "file" || s == "http" || s == "https" || s == "ws" || s == "wss";
}

// Only a non-normalized check accepts '|', so "C|" matches here and is rewritten to "C:" when it
// becomes the first path segment.
bool is_windows_drive_letter(std::string_view s, bool normalized) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// Also matches percent-encoded dots in either case, so "%2E" and ".%2e" count as dot segments.
bool is_single_dot(std::string_view s) { return s == "." || text::iequals_ascii(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || text::iequals_ascii(s, ".%2e") || text::iequals_ascii(s, "%2e.") ||
         text::iequals_ascii(s, "%2e%2e");
}

// For file URLs a lone drive-letter segment is never removed, so ".." after "C:" stays at "C:".
void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true)) return;
  if (!url.path.empty()) url.path.pop_back();
}

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority,
  Authority, Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment
};

}  // namespace

// file and non-special schemes have no default port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "ftp") return 21;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

bool Url::special() const { return is_special_scheme(scheme); }

// Userinfo is written only when a username or password is set. The port appears only when it is
// set, and parse clears it when it equals the scheme's default.
std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (opaque_path) {
    out += opaque;
  } else {
    // A path whose first segment is empty would print as "//", which reads back as an authority.
    // The "/." keeps it a path: a path {"", "x"} with no host prints as "scheme:/.//x".
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const auto& seg : path) out += "/" + seg;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Parses a host with the rules for special schemes.
Result<std::string> parse_special_host(std::string_view input, HostKind* kind) {
  return parse_host(input, false, kind);
}

// Only absolute URLs are accepted. With no base URL, any input that does not start with a scheme
// ends in NoScheme and fails.
Result<Url> parse(std::string_view raw) {
  if (!text::is_valid_utf8(raw)) return fail("not UTF-8");
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  // Bytes ≤ 0x20 were trimmed from both ends above; tab, LF and CR are now removed from the middle
  // as well.
  std::string input;
  for (std::size_t i = b; i < e; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') input += raw[i];

  Url url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(input.size());
  // Positions below zero also read as kEof, so states can step p back past the start.
  auto at = [&](std::ptrdiff_t i) -> int {
    return (i >= 0 && i < n) ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : kEof;
  };
  auto remaining_starts = [&](std::ptrdiff_t p, char ch) { return at(p + 1) == ch; };

  // A state that sets --p hands the same character to its next state once ++p runs. The loop
  // handles kEof once, then stops at the check at the bottom.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer += lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;
      case State::Scheme:
        if (c != kEof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer += lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme = buffer;
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts(p, '/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // With p at -1, ++p restarts at position 0 in NoScheme, which fails because there is no
          // base URL.
          p = -1;
        }
        break;
      case State::NoScheme:
        return fail("relative URL without a base");
      case State::SpecialAuthoritySlashes:
        // Missing slashes are tolerated: "http:example.com" still reaches Authority.
        if (c == '/' && remaining_starts(p, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (unsigned char ch : buffer) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_byte(password_token_seen ? url.password : url.username, ch, Set::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("missing host");
          // Steps back to just before the buffered text so that Host reads it again. For example,
          // with "host" buffered at '/', p moves back 5, and ++p lands on 'h'.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::Host:
        // Colons inside brackets belong to an IPv6 address, not to a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("missing host");
          auto h = parse_host(buffer, !url.special(), &url.host_kind);
          if (!h) return std::unexpected(h.error());
          url.host = std::move(*h);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return fail("missing host");
          auto h = parse_host(buffer, !url.special(), &url.host_kind);
          if (!h) return std::unexpected(h.error());
          url.host = std::move(*h);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint64_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint64_t>(d - '0');
              // Checked after each digit, so a long run of digits cannot overflow.
              if (port > 65535) return fail("port out of range");
            }
            auto def = default_port(url.scheme);
            if (def && *def == port) url.port.reset();
            else url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return fail("invalid port");
        }
        break;
      case State::File:
        // A file URL always has a host, which is empty unless FileHost sets it.
        url.host = "";
        url.host_kind = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer, false)) {
            state = State::Path;  // the buffer stays and becomes the first segment
          } else if (buffer.empty()) {
            url.host = "";
            url.host_kind = HostKind::Empty;
            state = State::PathStart;
          } else {
            auto h = parse_host(buffer, false, &url.host_kind);
            if (!h) return std::unexpected(h.error());
            // "localhost" is stored as the empty host.
            url.host = *h == "localhost" ? std::string() : std::move(*h);
            if (url.host->empty()) url.host_kind = HostKind::Empty;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::PathStart:
        if (url.special()) {
          state = State::Path;
          // Special URLs always have a path. A leading slash or backslash is consumed; any other
          // character is read again as path text.
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path: {
        // A backslash separates segments only for special schemes.
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          // ".." removes the last segment. At the end, or before ? or #, it also leaves an empty
          // segment: "/a/b/.." gives {"a", ""} and prints as "/a/".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // Only a drive letter in the first segment of a file URL is normalized, so "C|"
            // becomes "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer, false)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          encode_byte(buffer, static_cast<unsigned char>(c), Set::Path);
        }
        break;
      }
      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c == ' ') {
          // A space just before ? or # is encoded. Elsewhere it stays literal in the opaque path.
          int next = at(p + 1);
          if (next == '?' || next == '#') url.opaque += "%20";
          else url.opaque += ' ';
        } else if (c != kEof) {
          encode_byte(url.opaque, static_cast<unsigned char>(c), Set::C0Control);
        }
        break;
      case State::Query:
        // The query is collected raw and encoded all at once, using the set that matches the
        // scheme's specialness; special schemes also encode '\''.
        if (c == '#' || c == kEof) {
          for (unsigned char ch : buffer) encode_byte(*url.query, ch, url.special() ? Set::SpecialQuery : Set::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::Fragment:
        if (c != kEof) encode_byte(*url.fragment, static_cast<unsigned char>(c), Set::Fragment);
        break;
    }
    // A state that steps back at kEof leaves p below n, so the loop runs again and that state sees
    // kEof once more before the loop ends.
    if (c == kEof && p >= n) break;
  }
  return url;
}

// Splits on '&' and skips empty pieces, then splits each piece at its first '='. '+' becomes a
// space before percent-decoding, so "%2B" still yields '+'. For example, "a=1&b+c=%41&&d" gives
// (a,1), (b c,A) and (d,"").
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> out;
  auto decode = [](std::string_view part) {
    std::string plus(part);
    for (char& c : plus)
      if (c == '+') c = ' ';
    return text::decode_utf8_lossy(percent_decode(plus));
  };
  while (!input.empty()) {
    std::size_t amp = input.find('&');
    std::string_view seq = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    if (seq.empty()) continue;
    std::size_t eq = seq.find('=');
    std::string_view name = seq.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : seq.substr(eq + 1);
    out.emplace_back(decode(name), decode(value));
  }
  return out;
}

}  // namespace orvane::url
