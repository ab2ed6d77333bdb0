/*
 * Checks how Maven coordinates split into group, artifact, version, optional classifier and
 * extension, and how they map to a repository path. Dots in the group become directories. The file
 * name is artifact-version, then -classifier when one is given, then the extension, which defaults
 * to jar.
 */
#include <gtest/gtest.h>

#include "kestrun/maven.hpp"

namespace kestrun {
namespace {

TEST(Maven, CoordinatesAndTheirRepositoryPaths) {
  struct Case {
    std::string input;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"net.fabricmc:fabric-loader:0.16.9", "net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"},
      {"org.lwjgl:lwjgl:3.3.3:natives-windows", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-windows.jar"},
      {"a.b:c:1.0@zip", "a/b/c/1.0/c-1.0.zip"},
      {"a:b:c@x@y", "a/b/c/b-c.x@y"},  // everything after the first at sign
      {"com.mojang:text2speech:1.10.3:natives-linux@jar",
       "com/mojang/text2speech/1.10.3/text2speech-1.10.3-natives-linux.jar"},
      {"single:art:v", "single/art/v/art-v.jar"},
  };
  for (const auto& c : cases) {
    auto m = parse_maven_coordinate(c.input);
    ASSERT_TRUE(m) << c.input << ": " << m.error().text();
    EXPECT_EQ(maven_repository_url_path(*m), c.path) << c.input;
    // For every case the filesystem path equals the URL path and is relative.
    EXPECT_EQ(maven_repository_path(*m), std::filesystem::path(c.path)) << c.input;
    EXPECT_FALSE(maven_repository_path(*m).is_absolute());
  }
}

TEST(Maven, Fields) {
  auto m = parse_maven_coordinate("org.lwjgl:lwjgl:3.3.3:natives-windows@zip");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group, "org.lwjgl");
  EXPECT_EQ(m->artifact, "lwjgl");
  EXPECT_EQ(m->version, "3.3.3");
  EXPECT_EQ(m->classifier, "natives-windows");
  EXPECT_EQ(m->extension, "zip");
  auto plain = parse_maven_coordinate("a:b:c");
  ASSERT_TRUE(plain);
  // Without a fourth part there is no classifier, and without an at sign the extension is jar.
  EXPECT_FALSE(plain->classifier);
  EXPECT_EQ(plain->extension, "jar");
}

// Three or four non-empty colon-separated parts are needed, and an at sign must be followed by an
// extension. The error text repeats the input whole.
TEST(Maven, RefusedCoordinatesRepeatTheWholeInput) {
  for (const std::string input : {"a:b", "a:b:c:d:e", "a::c", ":b:c", "a:b:", "a:b:c:", "a:b:c@", "", "abc",
                                  "a:b@zip", "a:b:c:d:e@zip"}) {
    auto m = parse_maven_coordinate(input);
    ASSERT_FALSE(m) << input;
    EXPECT_EQ(m.error().kind(), ErrorKind::InvalidMavenCoordinate);
    EXPECT_EQ(m.error().text(), "invalid maven coordinate: " + input);
  }
}

TEST(Maven, APartThatLooksAbsoluteStaysRelative) {
  // An artifact starting with a slash still yields a relative path.
  auto m = parse_maven_coordinate("g:/etc:1");
  ASSERT_TRUE(m);
  EXPECT_FALSE(maven_repository_path(*m).is_absolute());
}

}  // namespace
}  // namespace kestrun
