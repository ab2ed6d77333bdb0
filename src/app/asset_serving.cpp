/*
 * Turns a web-view request address into an embedded asset response. request_path strips the query,
 * fragment, scheme and host, percent-decodes the rest and repairs its UTF-8; key_for_path then
 * normalises the result into a "/"-prefixed key. answer_asset_request tries a short list of keys
 * against find_asset. The content type comes from byte signatures via sniff, falling back to the
 * file extension, and HTML pages get a Content-Security-Policy header that merges the configured
 * policy with the page's hashes. No helper keeps state, so calls need no order.
 */
#include "app/asset_serving.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "core/text.hpp"

namespace orvane::app {
namespace {

using text::hex_digit_value;

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only "%" followed by two hex digits is decoded; a lone or truncated "%" is copied as is. So
    // "a%2Fb" becomes "a/b", whose "/" then splits components in key_for_path, while "100%" stays
    // unchanged.
    if (s[i] == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 && hex_digit_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Invalid UTF-8 sequences become U+FFFD.
std::string utf8_lossy(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    unsigned char c = byte(i);
    std::size_t len = 0;
    // lo and hi bound only the byte after the lead, ruling out overlong forms and surrogates for
    // the E0, ED, F0 and F4 leads. Later continuation bytes must be 0x80..0xBF, and any other lead
    // byte gets len 0 and one replacement.
    std::uint32_t lo = 0x80, hi = 0xBF;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, lo = (c == 0xE0 ? 0xA0 : 0x80), hi = (c == 0xED ? 0x9F : 0xBF);
    else if (c >= 0xF0 && c <= 0xF4) len = 4, lo = (c == 0xF0 ? 0x90 : 0x80), hi = (c == 0xF4 ? 0x8F : 0xBF);
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < len && i + k < s.size(); ++k) {
      unsigned char b = byte(i + k);
      std::uint32_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (b < l || b > h) break;
    }
    if (k == len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += kReplacement;  // the maximal valid prefix becomes one replacement character
      // For "\xE2\x82A", k stops at 2 on the "A", so the two bytes become one U+FFFD and decoding
      // resumes at "A". A sequence cut off by the end of input is replaced the same way.
      i += std::max<std::size_t>(k, 1);
    }
  }
  return out;
}

std::string_view path_of_uri(std::string_view uri) {
  auto cut = uri.find_first_of("?#");
  if (cut != std::string_view::npos) uri = uri.substr(0, cut);
  auto scheme = uri.find("://");
  if (scheme == std::string_view::npos) return uri;  // already a path
  auto slash = uri.find('/', scheme + 3);
  if (slash == std::string_view::npos) return {};
  return uri.substr(slash);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool iequals_prefix(std::span<const std::uint8_t> body, std::size_t at, std::string_view marker) {
  if (body.size() - at < marker.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i)
    if (std::toupper(body[at + i]) != static_cast<unsigned char>(marker[i])) return false;
  return true;
}

bool starts_with_bytes(std::span<const std::uint8_t> body, std::string_view magic, std::size_t offset = 0) {
  if (body.size() < offset + magic.size()) return false;
  return std::memcmp(body.data() + offset, magic.data(), magic.size()) == 0;
}

bool looks_like_html(std::span<const std::uint8_t> body) {
  std::size_t i = 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r' || body[i] == '\f'))
    ++i;
  static constexpr std::array<std::string_view, 17> kMarkers = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",     "<BODY",   "<BR", "<P",  "<!--"};
  // A marker counts only when the next byte is a space or ">", so "<B" rejects "<BODY>" and the
  // loop goes on to "<BODY". Input that ends right after a marker is not HTML.
  for (auto m : kMarkers) {
    if (!iequals_prefix(body, i, m)) continue;
    std::size_t after = i + m.size();
    if (after < body.size() && (body[after] == ' ' || body[after] == '>')) return true;
  }
  return false;
}

// Well-known file signatures; "" when none matches.
std::string sniff(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  // The first matching signature wins, and HTML and XML are tried only after every binary
  // signature.
  if (starts_with_bytes(b, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (starts_with_bytes(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a"sv) || starts_with_bytes(b, "GIF89a"sv)) return "image/gif";
  if (starts_with_bytes(b, "RIFF"sv) && starts_with_bytes(b, "WEBP"sv, 8)) return "image/webp";
  if (starts_with_bytes(b, "RIFF"sv) && starts_with_bytes(b, "WAVE"sv, 8)) return "audio/x-wav";
  if (starts_with_bytes(b, "BM"sv) && b.size() > 14) return "image/bmp";
  if (starts_with_bytes(b, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(b, "wOFF"sv)) return "application/font-woff";
  if (starts_with_bytes(b, "wOF2"sv)) return "application/font-woff";
  if (starts_with_bytes(b, "\x00\x01\x00\x00\x00"sv)) return "application/font-sfnt";
  if (starts_with_bytes(b, "OTTO"sv)) return "application/font-sfnt";
  if (starts_with_bytes(b, "ftyp"sv, 4)) return "video/mp4";
  if (starts_with_bytes(b, "ID3"sv)) return "audio/mpeg";
  if (starts_with_bytes(b, "OggS"sv)) return "audio/ogg";
  if (starts_with_bytes(b, "fLaC"sv)) return "audio/x-flac";
  if (starts_with_bytes(b, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
  if (starts_with_bytes(b, "%PDF"sv)) return "application/pdf";
  if (starts_with_bytes(b, "PK\x03\x04"sv)) return "application/zip";
  if (starts_with_bytes(b, "\x1F\x8B"sv)) return "application/gzip";
  if (starts_with_bytes(b, "7z\xBC\xAF\x27\x1C"sv)) return "application/x-7z-compressed";
  if (starts_with_bytes(b, "\xFD" "7zXZ\x00"sv)) return "application/x-xz";
  if (starts_with_bytes(b, "\x00" "asm"sv)) return "application/wasm";
  if (starts_with_bytes(b, "\x7F" "ELF"sv)) return "application/x-executable";
  if (starts_with_bytes(b, "MZ"sv)) return "application/vnd.microsoft.portable-executable";
  if (starts_with_bytes(b, "{\\rtf"sv)) return "text/rtf";
  if (looks_like_html(b)) return "text/html";
  if (starts_with_bytes(b, "<?xml"sv)) return "text/xml";
  return "";
}

std::string_view extension_type(std::string_view path) {
  // Only the text after the last dot counts, so "app.min.css" gives text/css. No dot gives
  // application/octet-stream, and any unlisted extension gives text/html.
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  auto ext = path.substr(dot + 1);
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "html") return "text/html";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "mp4") return "video/mp4";
  if (ext == "rtf") return "application/rtf";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  if (ext == "bin") return "application/octet-stream";
  return "text/html";
}

void add_source(std::vector<std::string>& sources, const std::string& s) {
  // Keeps the first occurrence in its position; later duplicates are dropped.
  if (std::find(sources.begin(), sources.end(), s) == sources.end()) sources.push_back(s);
}

}  // namespace

std::string AssetResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return "";
}

std::string render_csp(const CspPolicy& policy) {
  std::string out;
  for (const auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

namespace {

// The request's path without its one trailing and one leading "/", percent-decoded; "index.html"
// when nothing is left.
std::string request_path(std::string_view request_uri) {
  std::string_view path = path_of_uri(request_uri);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = utf8_lossy(percent_decode(path));
  if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

std::string key_for_path(const std::string& decoded) {
  // Components: empty parts and "." vanish; ".." stays a component of its own and never matches.
  std::string key;
  std::size_t start = 0;
  // Using <= makes the part after the last "/" count too, so "a//./b" becomes "/a/b" and "./"
  // becomes "/".
  while (start <= decoded.size()) {
    auto end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string_view part(decoded.data() + start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  if (key.empty()) return "/";
  return key;
}

}  // namespace

std::string asset_key_for_request(std::string_view request_uri) { return key_for_path(request_path(request_uri)); }

std::string asset_content_type(std::string_view request_path, std::span<const std::uint8_t> body) {
  // SVG skips sniffing because a body starting with an XML declaration would otherwise be labelled
  // text/xml.
  if (!ends_with(request_path, ".svg")) {
    auto sniffed = sniff(body);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return std::string(extension_type(request_path));
}

CspPolicy policy_for_page(const CspPolicy& configured, std::span<const CspHash> hashes) {
  CspPolicy out = configured;
  // Only directives already in the configured policy change. script-src always gains 'self' and
  // each script hash, while style-src changes only when some style hash exists; a policy lacking
  // either directive gets no hashes for it.
  for (auto& d : out) {
    if (d.name == "script-src") {
      add_source(d.sources, "'self'");
      for (const auto& h : hashes)
        if (h.kind == CspHashKind::Script) add_source(d.sources, std::string(h.value));
    } else if (d.name == "style-src") {
      bool any = std::any_of(hashes.begin(), hashes.end(), [](const CspHash& h) { return h.kind == CspHashKind::Style; });
      if (!any) continue;
      add_source(d.sources, "'self'");
      for (const auto& h : hashes)
        if (h.kind == CspHashKind::Style) add_source(d.sources, std::string(h.value));
    }
  }
  return out;
}

AssetResponse answer_asset_request(const EmbeddedAssets& set, const CspPolicy* policy, std::string_view request_uri) {
  const std::string path = request_path(request_uri);
  const std::string key = key_for_path(path);
  // Tried in order: the exact key, the key as an .html page, the key as a directory index, then
  // the root page. So "/settings" can be served by "/settings.html", and unknown paths fall back
  // to "/index.html". find_asset also misses on a damaged stream, which then falls through to the
  // next candidate.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  AssetResponse res;
  for (const auto& c : candidates) {
    if (auto body = find_asset(set, c)) {
      res.body = std::move(*body);
      res.served_key = c;
      break;
    }
  }
  if (res.served_key.empty()) {
    res.status = 500;
    res.content_type = "text/plain";
    std::string text = "asset not found: " + path;
    res.body.assign(text.begin(), text.end());
    return res;
  }
  // Hashes come from the served key, so a fallback to "/index.html" carries that page's hashes.
  // Without a configured policy, no header is sent.
  if (ends_with(res.served_key, ".html") && policy) {
    auto hashes = asset_csp_hashes(set, res.served_key);
    res.headers.emplace_back("Content-Security-Policy", render_csp(policy_for_page(*policy, hashes)));
  }
  // The type is judged on the request path, not the served key. "/settings" served by
  // "/settings.html" is text/html only if the body sniffs as HTML, since the extension check sees
  // no dot.
  res.content_type = asset_content_type(path, res.body);
  res.status = 200;
  return res;
}

}  // namespace orvane::app
