/*
 * Checks the display and debug texts of every KestrunError kind, the numbering of ErrorKind, and
 * which kinds wrap an orvane::Error cause and keep it through to_error. The file also covers the
 * default LaunchOptions, the format of random_uuid_v4, the account accessors and the Windows and
 * Linux platform records. Each test builds values directly and compares strings, flags or object
 * addresses, with no fake server or files.
 */
#include <gtest/gtest.h>

#include <set>

#include "kestrun/errors.hpp"
#include "kestrun/launch_options.hpp"
#include "kestrun/platform.hpp"

namespace kestrun {
namespace {

TEST(KestrunError, DisplayTextsOfEveryKind) {
  struct Case {
    KestrunError error;
    std::string text;
  };
  // Wrapping kinds put a category prefix before the inner message, InstallerFailed shows its
  // optional status as Some(n) or None, and Other shows its message alone.
  const std::vector<Case> cases = {
      {KestrunError::Network{orvane::Error("timed out")}, "network error: timed out"},
      {KestrunError::Io{orvane::Error("denied")}, "io error: denied"},
      {KestrunError::Json{orvane::Error("missing field `id` at line 1 column 2")},
       "json error: missing field `id` at line 1 column 2"},
      {KestrunError::Zip{orvane::Error("bad archive")}, "zip error: bad archive"},
      {KestrunError::InvalidVersionId{"../x"}, "invalid version id: ../x"},
      {KestrunError::UnsupportedPlatform{"haiku", "riscv"}, "unsupported platform: haiku/riscv"},
      {KestrunError::ChecksumMismatch{"/r/a.jar", "aa", "bb"}, "checksum mismatch for /r/a.jar: expected aa, got bb"},
      // The offending path comes first although the base is the first field.
      {KestrunError::UnsafePath{"/r/libraries", "../evil"}, "unsafe path ../evil escapes base /r/libraries"},
      {KestrunError::InvalidMavenCoordinate{"a:b"}, "invalid maven coordinate: a:b"},
      {KestrunError::LoaderVersionNotFound{LoaderKind::Quilt, "9.9"}, "Quilt loader version not found: 9.9"},
      {KestrunError::InstallerFailed{LoaderKind::Forge, 1}, "Forge installer failed with status Some(1)"},
      {KestrunError::InstallerFailed{LoaderKind::NeoForge, std::nullopt}, "NeoForge installer failed with status None"},
      {KestrunError::InstallerFailed{LoaderKind::Forge, -5}, "Forge installer failed with status Some(-5)"},
      {KestrunError::MissingField{"version json", "id"}, "missing field id in version json"},
      {KestrunError::Other{"anything at all"}, "anything at all"},
  };
  // The whole text is compared, so any change of wording, punctuation or field order fails the
  // case.
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(KestrunError, KindsFollowTheDeclaredOrder) {
  EXPECT_EQ(KestrunError(KestrunError::Network{}).kind(), ErrorKind::Network);
  EXPECT_EQ(KestrunError(KestrunError::UnsafePath{}).kind(), ErrorKind::UnsafePath);
  EXPECT_EQ(KestrunError(KestrunError::Other{}).kind(), ErrorKind::Other);
  // This pins the numeric value of Other, so inserting or reordering kinds ahead of it is caught.
  EXPECT_EQ(static_cast<int>(ErrorKind::Other), 12);
  // These are the names that appear in texts such as "Quilt loader version not found".
  EXPECT_EQ(loader_kind_name(LoaderKind::Fabric), "Fabric");
  EXPECT_EQ(loader_kind_name(LoaderKind::NeoForge), "NeoForge");
}

TEST(KestrunError, OnlyWrappingKindsHaveACause) {
  const orvane::Error inner("disk full");
  // Only these four kinds wrap an inner error; to_error must carry it over as the cause of the
  // plain error.
  for (const KestrunError& e : {KestrunError(KestrunError::Io{inner}), KestrunError(KestrunError::Json{inner}),
                                KestrunError(KestrunError::Network{inner}), KestrunError(KestrunError::Zip{inner})}) {
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->message, "disk full");
    const orvane::Error plain = e.to_error();
    // The plain message is the full display text with its prefix, for example "io error: disk
    // full", not just the inner message.
    EXPECT_EQ(plain.message, e.text());
    ASSERT_NE(plain.cause, nullptr);
    EXPECT_EQ(plain.cause->message, "disk full");
  }
  // Kinds that hold only strings or values have no cause, even when default-constructed, as
  // ChecksumMismatch{} is here.
  for (const KestrunError& e :
       {KestrunError(KestrunError::InvalidVersionId{"x"}), KestrunError(KestrunError::MissingField{"a", "b"}),
        KestrunError(KestrunError::Other{"m"}), KestrunError(KestrunError::ChecksumMismatch{})}) {
    EXPECT_EQ(e.cause(), nullptr);
    EXPECT_EQ(e.to_error().cause, nullptr);
  }
}

TEST(KestrunError, PathsAreShownReadablyAndInvalidBytesReplaced) {
  // Valid UTF-8 in a path passes through unchanged.
  KestrunError e = KestrunError::ChecksumMismatch{"/gry/łódź/гра.jar", "a", "b"};
  EXPECT_EQ(e.text(), "checksum mismatch for /gry/łódź/гра.jar: expected a, got b");
  // The byte 0xFF is not valid UTF-8, so text() replaces it with the three-byte replacement
  // sequence, and "x\xffy" shows as x, replacement, y.
  KestrunError bad = KestrunError::UnsafePath{"/base", std::string("x\xff") + "y"};
  EXPECT_EQ(bad.text(), "unsafe path x\xEF\xBF\xBDy escapes base /base");
}

TEST(KestrunError, DebugFormListsFieldsInOrder) {
  // debug() gives the kind name and then each field in declaration order; strings are quoted with
  // quotes and newlines escaped, while the loader name and the optional status are unquoted.
  EXPECT_EQ(KestrunError(KestrunError::UnsafePath{"/b", "../p"}).debug(), R"(UnsafePath { base: "/b", path: "../p" })");
  EXPECT_EQ(KestrunError(KestrunError::InstallerFailed{LoaderKind::NeoForge, std::nullopt}).debug(),
            "InstallerFailed { loader: NeoForge, status: None }");
  EXPECT_EQ(KestrunError(KestrunError::MissingField{"version json", "id"}).debug(),
            R"(MissingField { context: "version json", field: "id" })");
  EXPECT_EQ(KestrunError(KestrunError::Other{"say \"hi\"\n"}).debug(), R"(Other { message: "say \"hi\"\n" })");
}

TEST(KestrunError, IoFromSystemErrorCarriesTheSystemText) {
  // io_error builds an Io error from a std::error_code; the text is the system message followed by
  // the numeric code, 2 here.
  KestrunError e = io_error(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(e.kind(), ErrorKind::Io);
  EXPECT_EQ(e.text(), "io error: No such file or directory (os error 2)");
}

// Each call returns a fresh offline account named Steve with an empty token and a new uuid, so two
// calls differ; every optional field is unset and every flag is false.
TEST(LaunchDefaults, FreshOfflineSteveWithRandomUuid) {
  LaunchOptions a = default_launch_options();
  LaunchOptions b = default_launch_options();
  EXPECT_EQ(a.launcher_name, "kestrun");
  EXPECT_EQ(a.launcher_version, "0.1.2");
  ASSERT_TRUE(std::holds_alternative<LaunchAccount::Offline>(a.account.value));
  EXPECT_EQ(a.account.username(), "Steve");
  EXPECT_EQ(a.account.access_token(), "");
  EXPECT_NE(a.account.uuid(), b.account.uuid());
  EXPECT_FALSE(a.java_path || a.game_directory || a.natives_directory || a.server || a.resolution);
  EXPECT_FALSE(a.demo || a.disable_multiplayer || a.disable_chat);
}

TEST(LaunchDefaults, UuidIsVersion4InCanonicalForm) {
  std::set<std::string> seen;
  // 200 draws: each must be 36 characters long, with hyphens at 8, 13, 18 and 23 and lowercase hex
  // everywhere else.
  for (int i = 0; i < 200; ++i) {
    std::string u = random_uuid_v4();
    ASSERT_EQ(u.size(), 36u) << u;
    for (std::size_t k = 0; k < u.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        ASSERT_EQ(u[k], '-') << u;
      } else {
        ASSERT_TRUE((u[k] >= '0' && u[k] <= '9') || (u[k] >= 'a' && u[k] <= 'f')) << u;
      }
    }
    // Position 14 holds the version digit 4, and position 19 holds the variant digit, one of 8, 9,
    // a or b.
    EXPECT_EQ(u[14], '4') << u;
    EXPECT_TRUE(u[19] == '8' || u[19] == '9' || u[19] == 'a' || u[19] == 'b') << u;
    seen.insert(u);
  }
  // All 200 values must be distinct; a repeat would mean the random part is not varying.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(LaunchAccount, AuthenticatedGivesItsToken) {
  // An authenticated account returns its name, uuid and token exactly as given.
  LaunchAccount a{LaunchAccount::Authenticated{"Alex", "u-1", "tok"}};
  EXPECT_EQ(a.username(), "Alex");
  EXPECT_EQ(a.uuid(), "u-1");
  EXPECT_EQ(a.access_token(), "tok");
}

TEST(Platform, RecordsOfBothSystems) {
  // Each record fixes the classpath separator, the OS name, the natives key and the Java runtime
  // platform name for its system.
  EXPECT_EQ(java_runtime_platform(windows_platform()), "windows-x64");
  EXPECT_EQ(windows_platform().classpath_separator, ";");
  EXPECT_EQ(windows_platform().os_name, "windows");
  EXPECT_EQ(windows_platform().natives_key, "windows");
  EXPECT_EQ(java_runtime_platform(linux_platform()), "linux");
  EXPECT_EQ(linux_platform().classpath_separator, ":");
  EXPECT_EQ(linux_platform().os_name, "linux");
  EXPECT_EQ(linux_platform().natives_key, "linux");
#ifndef _WIN32
  EXPECT_EQ(&host_platform(), &linux_platform());
  EXPECT_EQ(java_runtime_platform(), "linux");
#endif
}

}  // namespace
}  // namespace kestrun
