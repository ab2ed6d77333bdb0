#pragma once
// Absolute URL parsing as browsers do it (WHATWG URL Standard, no base URL), so that the
// address we check is the address the browser opens: we hand on our own serialisation, never
// the raw text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace orvane::url {

enum class HostKind { Domain, IPv4, IPv6, Opaque, Empty };

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  std::optional<std::string> host;  // serialised: lower-case ASCII domain, "1.2.3.4", "[::1]"
  HostKind host_kind = HostKind::Empty;
  std::optional<std::uint16_t> port;  // null when absent or the scheme's default
  bool opaque_path = false;
  std::string opaque;                 // the path when opaque_path ("mailto:x" → "x")
  std::vector<std::string> path;      // segments otherwise
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  // The serialisation ("href").
  std::string href() const;
};

// Parses an absolute URL. Any failure is one error with a short English reason.
Result<Url> parse(std::string_view input);

// The host parser on its own (for a special scheme): percent-decoding, IDNA to ASCII,
// forbidden code points, IPv4 numbers in every form, IPv6. Answers the serialised host.
Result<std::string> parse_special_host(std::string_view input, HostKind* kind = nullptr);

std::optional<std::uint16_t> default_port(std::string_view scheme);

// application/x-www-form-urlencoded parsing: pairs split at "&" (empty ones skipped), name and
// value at the first "=", "+" is a space, %XX decoded (a broken escape stays as written), then
// UTF-8 with bad bytes replaced.
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view input);

}  // namespace orvane::url
