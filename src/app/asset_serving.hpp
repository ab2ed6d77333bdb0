#pragma once
// How the shell answers the web view's requests under the application origin: which file,
// which content type and, for pages, which content-security-policy header.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/embedded_assets.hpp"

namespace orvane::app {

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
  bool operator==(const CspDirective&) const = default;
};
using CspPolicy = std::vector<CspDirective>;

// "name src src; name src" in directive order.
std::string render_csp(const CspPolicy& policy);

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond Content-Type
  std::vector<std::uint8_t> body;
  std::string served_key;  // the asset that answered ("" for 500)

  // The value of a header by exact name, or "" when absent.
  std::string header(std::string_view name) const;
};

// `request_uri` is the whole address ("orvane://localhost/assets/x.js?v=1"); `policy` null
// means no policy is configured.
AssetResponse answer_asset_request(const EmbeddedAssets& set, const CspPolicy* policy, std::string_view request_uri);

// The request path turned into the asset key ("/" + components), after percent-decoding.
std::string asset_key_for_request(std::string_view request_uri);

// Content type by signature of the body, else by the extension of the request path.
std::string asset_content_type(std::string_view request_path, std::span<const std::uint8_t> body);

// The policy with 'self' and the hashes added for a page.
CspPolicy policy_for_page(const CspPolicy& configured, std::span<const CspHash> hashes);

}  // namespace orvane::app
