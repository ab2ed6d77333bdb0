/*
 * Checks the path-text guards: whether a text is one plain file name, whether a relative text
 * stays inside its base, how join_inside builds a path from it, and how bytes that are not valid
 * UTF-8 are replaced.
 */
#include <gtest/gtest.h>

#include "kestrun/paths.hpp"

namespace kestrun {
namespace {

// A plain name is a single component. Empty, . and .. are refused, as is any slash, backslash or
// colon, while ..x is accepted.
TEST(Paths, PlainFileNames) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"1.21.11", true},        {"fabric-loader-0.16.9-1.21.1", true}, {"1.14 Pre-Release 1", true},
      {"..x", true},            {"", false},                           {".", false},
      {"..", false},            {"../x", false},                       {"a/b", false},
      {"a\\b", false},          {"C:x", false},                        {"x:", false},
      {"\\", false},            {"/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_file_name(c.text), c.ok) << c.text;
}

// Slash and backslash both separate components. A text stays inside unless one of its components
// is .., it starts with a separator, or it starts with a single letter and a colon. Empty and .
// parts are allowed.
TEST(Paths, TextsThatStayInside) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"org/lwjgl/lwjgl.jar", true},
      {"lwjgl.dll", true},
      {"sub/", true},
      {"a/./b", true},
      {"a//b", true},
      {"..foo/bar..", true},
      {"", true},
      {"ab:c/d", true},  // only a leading single letter and colon is a drive
      {"x/c:/d", true},
      {"a:b/c", false},
      {"../evil.dll", false},
      {"sub/../x.dll", false},
      {"sub\\..\\x.dll", false},
      {"..", false},
      {"a/..", false},
      {"a\\..", false},
      {"/etc/passwd", false},
      {"\\windows\\x", false},
      {"\\\\server\\share\\x", false},
      {"C:\\evil.dll", false},
      {"c:evil.dll", false},
      {"Z:/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(stays_inside(c.text), c.ok) << c.text;
}

TEST(Paths, JoinInsideUsesPartsOnly) {
  // Backslashes count as separators, and empty and . parts are dropped.
  auto p = join_inside("/root/libraries", "org\\x/./y//z.jar");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, std::filesystem::path("/root/libraries/org/x/y/z.jar"));

  auto bad = join_inside("/root/libraries", "../../etc/x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::UnsafePath);
  EXPECT_EQ(bad.error().text(), "unsafe path ../../etc/x escapes base /root/libraries");
}

TEST(Paths, LossyUtf8) {
  // Each bad byte or cut-off sequence becomes U+FFFD, while valid multibyte text, including a
  // four-byte sequence, is kept.
  EXPECT_EQ(lossy_utf8("zażółć"), "zażółć");
  EXPECT_EQ(lossy_utf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");               // cut-off sequence: one replacement
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  EXPECT_EQ(lossy_utf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace kestrun
