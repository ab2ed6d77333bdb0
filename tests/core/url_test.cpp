// Absolute URL parsing as browsers do it: the host that is checked is the host that opens.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/url.hpp"
#include "lib/escaped.hpp"

namespace orvane {
namespace {

struct HrefCase {
  const char* input;
  const char* href;  // nullptr: the parse fails
};

// Cases are named by their input, so the test names stay the same from build to build.
void PrintTo(const HrefCase& c, std::ostream* os) { testing::print_escaped(c.input, os); }

class UrlParse : public ::testing::TestWithParam<HrefCase> {};

TEST_P(UrlParse, SerialisesAsBrowsersDo) {
  const auto& c = GetParam();
  auto u = url::parse(c.input);
  if (c.href == nullptr) {
    EXPECT_FALSE(u.has_value()) << c.input << " parsed as " << u->href();
  } else {
    ASSERT_TRUE(u.has_value()) << c.input << ": " << u.error().message;
    EXPECT_EQ(u->href(), c.href) << c.input;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlParse,
    ::testing::Values(
        // scheme and authority forms
        HrefCase{"https://minecraft.net", "https://minecraft.net/"},
        HrefCase{"HTTPS://MineCraft.NET/Path?Q=1#F", "https://minecraft.net/Path?Q=1#F"},
        HrefCase{"https:minecraft.net", "https://minecraft.net/"},
        HrefCase{"https:///minecraft.net/a", "https://minecraft.net/a"},
        HrefCase{"https:\\\\minecraft.net\\a\\b", "https://minecraft.net/a/b"},
        HrefCase{"  https://minecraft.net/ \t", "https://minecraft.net/"},
        HrefCase{"https://mine\ncraft.n\tet/", "https://minecraft.net/"},
        HrefCase{"https://minecraft.net:443/x", "https://minecraft.net/x"},
        HrefCase{"https://minecraft.net:0443/x", "https://minecraft.net/x"},
        HrefCase{"https://minecraft.net:8443/x", "https://minecraft.net:8443/x"},
        HrefCase{"http://minecraft.net:80/", "http://minecraft.net/"},
        HrefCase{"https://minecraft.net:/", "https://minecraft.net/"},
        HrefCase{"https://minecraft.net:65536/", nullptr},
        HrefCase{"https://minecraft.net:8a/", nullptr},
        HrefCase{"https://", nullptr},
        HrefCase{"https://@/", nullptr},
        HrefCase{"minecraft.net", nullptr},
        HrefCase{"", nullptr},
        HrefCase{"//minecraft.net", nullptr},
        // userinfo
        HrefCase{"https://user:pa ss@minecraft.net/", "https://user:pa%20ss@minecraft.net/"},
        HrefCase{"https://a@b@minecraft.net/", "https://a%40b@minecraft.net/"},
        HrefCase{"https://@minecraft.net/", "https://minecraft.net/"},
        HrefCase{"https://evil.com\\@minecraft.net/", "https://evil.com/@minecraft.net/"},
        HrefCase{"https://evil.com#@minecraft.net/", "https://evil.com/#@minecraft.net/"},
        HrefCase{"https://evil.com?@minecraft.net/", "https://evil.com/?@minecraft.net/"},
        // hosts
        HrefCase{"https://%6D%69necraft.net/", "https://minecraft.net/"},
        HrefCase{"https://minecraft%2Enet/", "https://minecraft.net/"},
        HrefCase{"https://evil.com%2F.minecraft.net/", nullptr},
        HrefCase{"https://evil.com%40minecraft.net/", nullptr},
        HrefCase{"https://mine craft.net/", nullptr},
        HrefCase{"https://mine%00craft.net/", nullptr},
        HrefCase{"https://xn--.minecraft.net/", nullptr},
        HrefCase{"https://xn--mnchen-3ya.minecraft.net/", "https://xn--mnchen-3ya.minecraft.net/"},
        HrefCase{"https://m\xC3\xBCnchen.minecraft.net/", "https://xn--mnchen-3ya.minecraft.net/"},
        HrefCase{"https://\xEF\xBD\x8D\xEF\xBD\x89necraft.net/", "https://minecraft.net/"},  // full-width "mi"
        HrefCase{"https://minecraft\xE3\x80\x82net/", "https://minecraft.net/"},              // ideographic full stop
        HrefCase{"https://mine\xE2\x80\x8B" "craft.net/", "https://minecraft.net/"},              // zero-width space
        HrefCase{"https://\xC3\xBC.evil.com%2F.minecraft.net/", nullptr},
        HrefCase{"https://%C3%BC.minecraft.net/", "https://xn--tda.minecraft.net/"},
        HrefCase{"https://%FF.minecraft.net/", nullptr},
        // IPv4 in every form
        HrefCase{"https://127.0.0.1/", "https://127.0.0.1/"},
        HrefCase{"https://0x7f.0.0.1/", "https://127.0.0.1/"},
        HrefCase{"https://0X7F.1/", "https://127.0.0.1/"},
        HrefCase{"https://0177.0.0.1/", "https://127.0.0.1/"},
        HrefCase{"https://2130706433/", "https://127.0.0.1/"},
        HrefCase{"https://127.1./", "https://127.0.0.1/"},
        HrefCase{"https://0x/", "https://0.0.0.0/"},
        HrefCase{"https://%30x7f.1/", "https://127.0.0.1/"},
        HrefCase{"https://4294967295/", "https://255.255.255.255/"},
        HrefCase{"https://4294967296/", nullptr},
        HrefCase{"https://256.0.0.1/", nullptr},
        HrefCase{"https://1.2.3.4.5/", nullptr},
        HrefCase{"https://09.1/", nullptr},
        HrefCase{"https://minecraft.net.1/", nullptr},
        HrefCase{"https://minecraft.net.0x1/", nullptr},
        HrefCase{"https://1.minecraft.net/", "https://1.minecraft.net/"},
        // IPv6
        HrefCase{"https://[::1]/", "https://[::1]/"},
        HrefCase{"https://[0:0:0:0:0:0:0:1]:8080/", "https://[::1]:8080/"},
        HrefCase{"https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/"},
        HrefCase{"https://[1:0:0:2:0:0:3:4]/", "https://[1::2:0:0:3:4]/"},
        HrefCase{"https://[::ffff:127.0.0.1]/", "https://[::ffff:7f00:1]/"},
        HrefCase{"https://[ABCD::]/", "https://[abcd::]/"},
        HrefCase{"https://[::1/", nullptr},
        HrefCase{"https://[1:2:3:4:5:6:7:8:9]/", nullptr},
        HrefCase{"https://[::1::]/", nullptr},
        HrefCase{"https://[::256.0.0.1]/", nullptr},
        // paths, queries, fragments
        HrefCase{"https://minecraft.net/a/../b/./c", "https://minecraft.net/b/c"},
        HrefCase{"https://minecraft.net/a/%2e%2E/b/%2e", "https://minecraft.net/b/"},
        HrefCase{"https://minecraft.net/../../x", "https://minecraft.net/x"},
        HrefCase{"https://minecraft.net/a b/\xC5\x9B{}", "https://minecraft.net/a%20b/%C5%9B%7B%7D"},
        HrefCase{"https://minecraft.net/?q=a b'\"", "https://minecraft.net/?q=a%20b%27%22"},
        HrefCase{"https://minecraft.net/#a b`", "https://minecraft.net/#a%20b%60"},
        HrefCase{"https://minecraft.net?x#y", "https://minecraft.net/?x#y"},
        // other schemes parse, so they can be refused as not HTTPS
        HrefCase{"file:///etc/passwd", "file:///etc/passwd"},
        HrefCase{"file://localhost/etc", "file:///etc"},
        HrefCase{"file:c:\\x", "file:///c:/x"},
        HrefCase{"javascript:alert(1)", "javascript:alert(1)"},
        HrefCase{"mailto:a@b.c", "mailto:a@b.c"},
        HrefCase{"foo://Host:1/p?q#f", "foo://Host:1/p?q#f"},
        HrefCase{"foo://h<st/", nullptr},
        HrefCase{"ftp://minecraft.net:21/", "ftp://minecraft.net/"}));

// Hosts after the scheme "https://": what the URL Standard makes of them. `host` is the
// serialised host, nullptr when the address does not parse. Every row is the answer of node's
// WHATWG `URL` too (checked below when node is installed).
struct HostCase {
  const char* input;
  const char* host;
};

const HostCase kHostTable[] = {
    {"minecraft.net%00\xC3\xA9.evil.com", nullptr},  // a decoded NUL is refused, never a cut
    {"ü%00.com", nullptr},
    {"xn--a.minecraft.net", nullptr},                // punycode that does not decode
    {"xn--.com", nullptr},
    {"xn--ab.com", nullptr},
    {"xn--xn--abc.com", nullptr},
    {"ü.xn--a", nullptr},
    {"xn--mnecraft-xbb.net", nullptr},               // decodes, but not to a valid label
    {"minecraft.net\xE3\x80\x82", "minecraft.net."},  // ideographic full stop maps to "."
    {"minecraft.net.", "minecraft.net."},
    {"minecraft.net..", "minecraft.net.."},
    {"minecraft\xEF\xBC\x8Enet", "minecraft.net"},    // full-width full stop
    {"minecraft\xEF\xBD\xA1net", "minecraft.net"},    // half-width ideographic full stop
    {"MINECRAFT.NET", "minecraft.net"},
    {"\xEF\xBD\x8D\xEF\xBD\x89\xEF\xBD\x8E\xEF\xBD\x85" "craft.net", "minecraft.net"},
    {"\xE2\x93\x9C" "inecraft.net", "minecraft.net"},  // circled m
    {"min\xC2\xAD" "ecraft.net", "minecraft.net"},    // soft hyphen maps to nothing
    {"minecraft.net\xE2\x80\x8B", "minecraft.net"},   // zero-width space
    {"m\xC3\xAD" "necraft.net", "xn--mnecraft-c2a.net"},
    {"b\xC3\xBC" "cher.de", "xn--bcher-kva.de"},
    {"B\xC3\x9C" "CHER.DE", "xn--bcher-kva.de"},
    {"XN--BCHER-KVA.de", "xn--bcher-kva.de"},
    {"%C3%BC.com", "xn--tda.com"},
    {"fa\xC3\x9F.de", "xn--fa-hia.de"},                 // non-transitional: ß stays
    {"\xC3\x9F.minecraft.net", "xn--zca.minecraft.net"},
    {"\xCF\x82.gr", "xn--3xa.gr"},                      // final sigma stays
    {"\xC4\xB0.com", "xn--i-9bb.com"},
    {"\xE2\x85\xA8.com", "ix.com"},                     // roman numeral nine
    {"a\xCC\x81.com", "xn--1ca.com"},                   // composed first
    {"\xEF\xBD\xB6.com", "xn--lck.com"},
    {"\xE2\x84\x8C.com", "h.com"},
    {"ab_c.\xC3\xBC", "ab_c.xn--tda"},
    {"\xD7\x90" "1.com", "xn--1-zhc.com"},
    {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1", "127.0.0.1"},  // full-width digits
    {"a\xE2\x80\x8C" "b.com", nullptr},                 // a joiner out of context
    {"\xCC\x81" "a.com", nullptr},                      // a leading combining mark
    {"\xEF\xBF\xBD.com", nullptr},
    {"\xEF\xB7\x90.com", nullptr},                      // a noncharacter
    {"\xCD\xB8.com", nullptr},                          // unassigned
    {"a\xE2\x92\x88" "com", nullptr},                   // "⒈" is disallowed
    {"%C3.com", nullptr},                               // not UTF-8 once decoded
    {"x%ADy.com", nullptr},
    {"minecraft.net\xEF\xBC\x8F" "evil", nullptr},      // full-width solidus maps to "/"
    {"minecraft.net\xEF\xBC\x9A" "80", nullptr},        // full-width colon maps to ":"
    {"example.com%2F", nullptr},
    {"evil.com%3A443", nullptr},
    {"%zz.com", nullptr},
};

void PrintTo(const HostCase& c, std::ostream* os) { testing::print_escaped(c.input, os); }

class UrlHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(UrlHost, MapsAsTheUrlStandardDoes) {
  const auto& c = GetParam();
  auto u = url::parse(std::string("https://") + c.input + "/");
  if (c.host == nullptr) {
    EXPECT_FALSE(u.has_value()) << c.input << " parsed with host " << u->host.value_or("");
  } else {
    ASSERT_TRUE(u.has_value()) << c.input << ": " << u.error().message;
    EXPECT_EQ(u->host.value_or(""), c.host) << c.input;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UrlHost, ::testing::ValuesIn(kHostTable));

// Hosts that the URL Standard takes but libidn2 refuses, because it also applies IDNA2008's
// rules (symbols, hyphen positions, DNS lengths). Refusing them is safe for a trust decision;
// the rows keep the difference visible.
const HostCase kStricterThanTheStandard[] = {
    {"\xF0\x9F\x92\xA9.la", "xn--ls8h.la"},
    {"xn--ls8h.la", "xn--ls8h.la"},
    {"-\xC3\xBC.com", "xn----eha.com"},
    {"ab--\xC3\xBC.com", "xn--ab---3ra.com"},
    {"\xC3\xA4.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     "xn--4ca.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
};

TEST(UrlHost, RefusesWhatIdna2008Refuses) {
  for (const auto& c : kStricterThanTheStandard)
    EXPECT_FALSE(url::parse(std::string("https://") + c.input + "/").has_value()) << c.input;
}

// node's `URL` as the second opinion on both tables.
TEST(UrlHost, TableAgreesWithNodesUrl) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  nlohmann::json inputs = nlohmann::json::array();
  for (const auto& c : kHostTable) inputs.push_back(c.input);
  for (const auto& c : kStricterThanTheStandard) inputs.push_back(c.input);
  const auto dir = std::filesystem::temp_directory_path();
  const auto file = dir / ("orvane-hosts-" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << inputs.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
  const std::string script =
      "const hs = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));"
      "console.log(JSON.stringify(hs.map((h) => { try { return new URL('https://' + h + '/').host; }"
      " catch { return null; } })));";
  const std::string cmd = "node -e \"" + script + "\" '" + file.string() + "'";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ASSERT_EQ(::pclose(p), 0) << out;
  std::filesystem::remove(file);
  auto answers = nlohmann::json::parse(out);
  std::size_t i = 0;
  for (const auto* table : {+kHostTable, +kStricterThanTheStandard}) {
    const std::size_t n = table == kHostTable ? std::size(kHostTable) : std::size(kStricterThanTheStandard);
    for (std::size_t k = 0; k < n; ++k, ++i) {
      const auto& a = answers.at(i);
      const char* expected = table[k].host;
      if (expected == nullptr) EXPECT_TRUE(a.is_null()) << table[k].input << " → " << a.dump();
      else EXPECT_EQ(a, expected) << table[k].input;
    }
  }
}

TEST(UrlParse, ReportsTheKindOfHost) {
  struct Case {
    const char* input;
    url::HostKind kind;
  };
  for (auto c : {Case{"https://minecraft.net/", url::HostKind::Domain}, Case{"https://0x7f.1/", url::HostKind::IPv4},
                 Case{"https://[::1]/", url::HostKind::IPv6}, Case{"foo://bar/", url::HostKind::Opaque}}) {
    auto u = url::parse(c.input);
    ASSERT_TRUE(u.has_value()) << c.input;
    EXPECT_EQ(u->host_kind, c.kind) << c.input;
  }
}

}  // namespace
}  // namespace orvane
