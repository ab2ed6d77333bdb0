// Absolute URL parsing as browsers do it: the host that is checked is the host that opens.

#include <gtest/gtest.h>

#include "core/url.hpp"

namespace orvane {
namespace {

struct HrefCase {
  const char* input;
  const char* href;  // nullptr: the parse fails
};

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
