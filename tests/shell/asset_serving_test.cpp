/*
 * Exercises how embedded brotli-compressed assets are served: exact-path lookup, decoding that
 * rejects damaged streams, per-page CSP script hashes, content-type choice, and how
 * answer_asset_request maps a request URI to a served key, status, type and headers. A Fixture
 * builds an OwnedAssetSet from small literal pages, scripts, a style sheet, a PNG-signed body and
 * one stream that does not decode. It also supplies global hashes of the two scripts and an empty
 * page-specific list for /index.html. The last two tests run against the front end compiled into
 * the binary and skip when that front end is absent.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/asset_serving.hpp"
#include "app/embedded_assets.hpp"
#include "shell/bridge.hpp"

namespace orvane::app {
namespace {

// Both helpers copy byte for byte, with no encoding check, so arbitrary bytes round-trip.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The page starts with whitespace before its doctype, so content sniffing must skip leading
// blanks; the script mentions "<html>" only mid-text and must still be typed as JavaScript.
const std::string kPage = "\n  <!doctype html>\n<html lang=\"pl\"><head><script type=\"module\" src=\"/assets/index-A1.js\"></script></head></html>";
const std::string kScript = "import('./core-B2.js');console.log(\"<html>\")";
const std::string kCore = "export const invoke = () => 1;";
const std::string kStyle = "body{color:red}";
// The length 16 is passed explicitly because the literal contains NUL bytes that would end a plain
// C string; 40 filler bytes follow.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + std::string(40, '\x7f');
const std::string kDocsPage = "<HTML>docs</HTML>";

// This policy has only three directives, in this order, which the rendered header in the
// page-policy test reproduces.
const CspPolicy kPolicy = {
    {"default-src", {"'self'"}},
    {"style-src", {"'self'", "'unsafe-inline'"}},
    {"script-src", {"'self'"}},
};

struct Fixture {
  // The hashes are taken over the decoded script text, which is what a page's script-src gains
  // when it is served.
  std::vector<std::string> hashes = {csp_sha256(bytes(kScript)), csp_sha256(bytes(kCore))};
  OwnedAssetSet set{{
                        {"/index.html", brotli_encode(bytes(kPage))},
                        {"/assets/index-A1.js", brotli_encode(bytes(kScript))},
                        {"/assets/core-B2.js", brotli_encode(bytes(kCore))},
                        {"/assets/index-C3.css", brotli_encode(bytes(kStyle))},
                        {"/textures/stone-background.png", brotli_encode(bytes(kPng))},
                        {"/docs/index.html", brotli_encode(bytes(kDocsPage))},
                        {"/notes.txt", brotli_encode(bytes("plain words"))},
                        {"/assets/broken.js", {0x1b, 0x20, 0x00}},
                    },
                    hashes,
                    {{"/index.html", {}}}};
};

// Lookup matches the stored key exactly, with no prefix match, trailing slash, missing leading
// slash or case folding, and it returns nothing when the stored stream fails to decode.
TEST(AssetSet, FindsOnlyExactPathsAndMissesDamagedStreams) {
  Fixture f;
  EXPECT_EQ(text(*find_asset(f.set.view(), "/assets/index-A1.js")), kScript);
  EXPECT_FALSE(find_asset(f.set.view(), "/assets/index-A1.j"));
  EXPECT_FALSE(find_asset(f.set.view(), "/assets/index-A1.js/"));
  EXPECT_FALSE(find_asset(f.set.view(), "assets/index-A1.js"));
  EXPECT_FALSE(find_asset(f.set.view(), "/ASSETS/index-A1.js"));
  EXPECT_FALSE(find_asset(f.set.view(), "/assets/broken.js"));
  std::vector<std::string> seen;
  // Iteration still visits the undecodable entry, passing an empty optional, so all eight keys are
  // seen.
  iter_assets(f.set.view(), [&](std::string_view path, const auto& contents) {
    seen.emplace_back(path);
    EXPECT_EQ(contents.has_value(), path != "/assets/broken.js") << path;
  });
  EXPECT_EQ(seen.size(), 8u);
}

// A stream one byte short and a stream with one byte appended both fail, so decoding requires the
// stream to end exactly where the data ends.
TEST(AssetSet, BrotliRefusesTruncatedAndTrailingBytes) {
  auto stream = brotli_encode(bytes(kPage));
  auto cut = stream;
  cut.pop_back();
  EXPECT_FALSE(brotli_decode(cut));
  auto longer = stream;
  longer.push_back(0);
  EXPECT_FALSE(brotli_decode(longer));
  EXPECT_EQ(text(*brotli_decode(stream)), kPage);
}

TEST(AssetSet, CspHashesAreGlobalsThenThePagesOwn) {
  Fixture f;
  // /index.html has an empty list of its own, so it gets just the two globals in fixture order; a
  // path with no entry of its own gets the same two.
  auto page = asset_csp_hashes(f.set.view(), "/index.html");
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].value, f.hashes[0]);
  EXPECT_EQ(page[1].value, f.hashes[1]);
  EXPECT_EQ(asset_csp_hashes(f.set.view(), "/other.html").size(), 2u);
  // 'sha256-' + 44 base64 characters + quotes.
  EXPECT_EQ(page[0].value.size(), 53u);
}

// One row per request: the expected status, the key whose decoded body answers, the type, and
// whether a CSP header is present.
struct RequestCase {
  const char* uri;
  int status;
  const char* served;        // key that answered
  const char* content_type;
  bool csp;
};

TEST(AssetServing, RequestTable) {
  Fixture f;
  // The table covers these cases. The root and the empty URI serve /index.html, queries and
  // fragments are dropped, and extensionless "/index" and directory paths resolve to an
  // index.html. Percent escapes are decoded, and doubled slashes and "." segments collapse.
  // Anything else, such as a missing file, a directory with no index, an undecodable asset, ".."
  // or undecodable percent bytes, falls back to the root page with 200.
  const RequestCase cases[] = {
      {"orvane://localhost/", 200, "/index.html", "text/html", true},
      {"orvane://localhost", 200, "/index.html", "text/html", true},
      {"", 200, "/index.html", "text/html", true},
      {"orvane://localhost/index.html?x=1#frag", 200, "/index.html", "text/html", true},
      {"orvane://localhost/index#frag", 200, "/index.html", "text/html", true},
      {"orvane://localhost/assets/index-A1.js", 200, "/assets/index-A1.js", "text/javascript", false},
      {"orvane://localhost/assets/index-A1.js?v=2", 200, "/assets/index-A1.js", "text/javascript", false},
      {"orvane://localhost/assets/index-C3.css", 200, "/assets/index-C3.css", "text/css", false},
      {"orvane://localhost/textures/stone%2Dbackground.png", 200, "/textures/stone-background.png", "image/png", false},
      {"orvane://localhost//textures/./stone-background.png", 200, "/textures/stone-background.png", "image/png", false},
      {"orvane://localhost/docs/", 200, "/docs/index.html", "text/html", true},
      {"orvane://localhost/docs", 200, "/docs/index.html", "text/html", true},
      {"orvane://localhost/notes.txt", 200, "/notes.txt", "text/plain", false},
      {"orvane://localhost/assets", 200, "/index.html", "text/html", true},
      {"orvane://localhost/assets/", 200, "/index.html", "text/html", true},
      {"orvane://localhost/no/such/nested/file.js", 200, "/index.html", "text/html", true},
      {"orvane://localhost/assets/broken.js", 200, "/index.html", "text/html", true},
      {"orvane://localhost/../index.html", 200, "/index.html", "text/html", true},
      {"orvane://localhost/%FF%FE", 200, "/index.html", "text/html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto res = answer_asset_request(f.set.view(), &kPolicy, c.uri);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.served_key, c.served);
    EXPECT_EQ(res.content_type, c.content_type);
    // In this table only text/html answers carry the policy header; scripts, styles, images and
    // text do not.
    EXPECT_EQ(!res.header("Content-Security-Policy").empty(), c.csp);
    EXPECT_EQ(res.body, *find_asset(f.set.view(), c.served));
  }
}

TEST(AssetServing, PagePolicyAddsScriptHashesAfterSelfAndKeepsStyles) {
  Fixture f;
  // 'self' stays first in script-src and the global hashes follow in order; style-src keeps
  // 'unsafe-inline', and directives are joined with "; ".
  auto res = answer_asset_request(f.set.view(), &kPolicy, "orvane://localhost/");
  EXPECT_EQ(res.header("Content-Security-Policy"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' " + f.hashes[0] + " " + f.hashes[1]);
  // A policy without 'self' in script-src gets it first.
  CspPolicy bare = {{"script-src", {}}};
  res = answer_asset_request(f.set.view(), &bare, "orvane://localhost/index.html");
  EXPECT_EQ(res.header("Content-Security-Policy"), "script-src 'self' " + f.hashes[0] + " " + f.hashes[1]);
  // Without a configured policy no header goes out.
  res = answer_asset_request(f.set.view(), nullptr, "orvane://localhost/");
  EXPECT_TRUE(res.headers.empty());
}

TEST(AssetServing, DamagedPageAnswers500) {
  // /index.html does not decode, so the fallback has nothing to serve and the answer is 500 with a
  // plain message.
  OwnedAssetSet set{{{"/index.html", {1, 2, 3}}, {"/app.js", brotli_encode(bytes(kScript))}}, {}, {}};
  // The text names the request's path as decoded, without its leading "/".
  const std::pair<const char*, const char*> table[] = {
      {"orvane://localhost/", "asset not found: index.html"},
      {"orvane://localhost", "asset not found: index.html"},
      {"orvane://localhost/missing", "asset not found: missing"},
      {"orvane://localhost/index.html?x=1", "asset not found: index.html"},
      {"orvane://localhost/no/such%2Dfile.js/", "asset not found: no/such-file.js"},
  };
  for (const auto& [uri, message] : table) {
    SCOPED_TRACE(uri);
    auto res = answer_asset_request(set.view(), &kPolicy, uri);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(text(res.body), message);
    EXPECT_TRUE(res.header("Content-Security-Policy").empty());
  }
  // A damaged page does not stop other decodable assets from being served.
  EXPECT_EQ(answer_asset_request(set.view(), &kPolicy, "orvane://localhost/app.js").status, 200);
}

TEST(AssetServing, ContentTypeByExtensionWhenNoSignatureMatches) {
  // The body "x = 1" matches no signature, so the extension decides. An unknown extension such as
  // ".weird" gives text/html, while ".bin" and no extension at all give application/octet-stream.
  const std::pair<const char*, const char*> table[] = {
      {"/a.css", "text/css"},         {"/a.less", "text/css"},      {"/a.sass", "text/css"},
      {"/a.styl", "text/css"},        {"/a.csv", "text/csv"},       {"/a.html", "text/html"},
      {"/a.ico", "image/vnd.microsoft.icon"}, {"/a.js", "text/javascript"}, {"/a.mjs", "text/javascript"},
      {"/a.json", "application/json"}, {"/a.jsonld", "application/ld+json"}, {"/a.mp4", "video/mp4"},
      {"/a.rtf", "application/rtf"},  {"/a.svg", "image/svg+xml"}, {"/a.txt", "text/plain"},
      {"/a.bin", "application/octet-stream"}, {"/noext", "application/octet-stream"}, {"/a.weird", "text/html"},
  };
  const auto body = bytes("x = 1");
  for (const auto& [path, type] : table) EXPECT_EQ(asset_content_type(path, body), type) << path;
}

TEST(AssetServing, SignatureWinsExceptForSvg) {
  // A PNG signature overrides ".txt"; an html start after blanks, upper or lower case, overrides
  // ".js"; "<htmlx>" is not an html tag, so the extension applies; ".svg" keeps its own type even
  // for an html body.
  EXPECT_EQ(asset_content_type("/logo.txt", bytes(kPng)), "image/png");
  EXPECT_EQ(asset_content_type("/page.js", bytes("  \n<!DOCTYPE html><html>")), "text/html");
  EXPECT_EQ(asset_content_type("/page.js", bytes("<html>")), "text/html");
  EXPECT_EQ(asset_content_type("/page.js", bytes("<htmlx>")), "text/javascript");
  EXPECT_EQ(asset_content_type("/pic.svg", bytes("<html>")), "image/svg+xml");
}

// The front end built into this binary: every script's hash is in the page's policy.
TEST(EmbeddedFrontEnd, ScriptHashesMatchServedScripts) {
  const auto& set = embedded_assets();
  if (!find_asset(set, "/index.html")) GTEST_SKIP() << "this build embeds no front end (ui/node_modules missing)";
  auto ctx = build_app_context(set);
  // The real context policy is used, so this checks the hashes the shipped page actually sends.
  auto page = answer_asset_request(set, &ctx.csp, "orvane://localhost/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  const std::string policy = page.header("Content-Security-Policy");
  std::size_t scripts = 0;
  iter_assets(set, [&](std::string_view path, const auto& contents) {
    // An ASSERT inside the lambda returns only from that call, so a damaged asset is reported and
    // iteration continues.
    ASSERT_TRUE(contents) << path;
    if (path.size() < 3 || path.substr(path.size() - 3) != ".js") return;
    ++scripts;
    auto served = answer_asset_request(set, &ctx.csp, std::string("orvane://localhost") + std::string(path));
    EXPECT_EQ(served.content_type, "text/javascript") << path;
    EXPECT_TRUE(served.header("Content-Security-Policy").empty()) << path;
    // Each script's hash is computed over the body actually served and must appear in the page's
    // header.
    EXPECT_NE(policy.find(csp_sha256(served.body)), std::string::npos) << path;
  });
  EXPECT_GT(scripts, 0u);
  // Equal counts mean the page carries no hash for a script that is not embedded.
  EXPECT_EQ(asset_csp_hashes(set, "/index.html").size(), scripts);
}

}  // namespace
// The window paints the page's background before the page does (and while a new web process
// starts): the two colours must be one.
TEST(EmbeddedFrontEnd, WindowBackgroundIsThePagesBackground) {
  const auto& set = embedded_assets();
  if (!find_asset(set, "/index.html")) GTEST_SKIP() << "this build embeds no front end (ui/node_modules missing)";
  std::vector<std::string> found;
  iter_assets(set, [&](std::string_view path, const auto& contents) {
    if (!contents || !path.ends_with(".css")) return;
    const std::string css(contents->begin(), contents->end());
    std::smatch m;
    // Only the first --bg declaration in each stylesheet is taken, as a 3- to 8-digit hex colour
    // ended by ";" or "}", and exactly one stylesheet in the whole set may define it.
    if (std::regex_search(css, m, std::regex(R"(--bg:\s*(#[0-9A-Fa-f]{3,8})\s*[;}])"))) found.push_back(m[1]);
  });
  EXPECT_EQ(found, std::vector<std::string>{std::string(shell::kPageBackground)});
}

}  // namespace orvane::app
