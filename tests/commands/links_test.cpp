// Trusted links and the folder commands, with the opener replaced by a recorder.

#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "commands/links_commands.hpp"
#include "fixture.hpp"
#include "lib/escaped.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::DataDir;
using testing::RecordingOpener;

// Every refused row of the table expects exactly one of these three sentences.
constexpr const char* kNotHttps = "Launcher otwiera wyłącznie bezpieczne adresy HTTPS";
constexpr const char* kUntrusted = "Ten adres nie znajduje się na liście zaufanych stron";
constexpr const char* kInvalid = "Nieprawidłowy adres";

// In each row exactly one of opened and error is set; the test branches on whether error is null.
struct LinkCase {
  const char* url;
  const char* opened;  // what the browser receives, or nullptr
  const char* error;   // the refusal, or nullptr
};

// Names each case by its address, so the test names stay the same from run to run.
void PrintTo(const LinkCase& c, std::ostream* os) { testing::print_escaped(c.url, os); }

class OpenExternal : public ::testing::TestWithParam<LinkCase> {};

// On a refusal the opener must never be called. On success it gets the normalised address exactly
// once and the command's value is null.
TEST_P(OpenExternal, OpensOnlyTrustedHttpsAddressesInTheirNormalisedForm) {
  const auto& c = GetParam();
  RecordingOpener rec;
  auto r = open_external(c.url, rec.opener());
  if (c.error != nullptr) {
    ASSERT_FALSE(r.has_value()) << c.url;
    EXPECT_EQ(error_text(r.error()), c.error) << c.url;
    EXPECT_TRUE(rec.opened->empty()) << c.url << " was handed to the opener";
  } else {
    ASSERT_TRUE(r.has_value()) << c.url << ": " << r.error().message;
    EXPECT_TRUE(r->is_null());
    ASSERT_EQ(rec.opened->size(), 1u);
    EXPECT_EQ(rec.opened->front(), c.opened);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenExternal,
    ::testing::Values(
        // the four trusted domains and their sub-domains
        LinkCase{"https://minecraft.net", "https://minecraft.net/", nullptr},
        LinkCase{"https://www.minecraft.net/pl-pl/download", "https://www.minecraft.net/pl-pl/download", nullptr},
        LinkCase{"https://help.minecraft.net/hc/en-us", "https://help.minecraft.net/hc/en-us", nullptr},
        LinkCase{"https://support.xbox.com/xbox-live-status", "https://support.xbox.com/xbox-live-status", nullptr},
        LinkCase{"https://merivold.com/", "https://merivold.com/", nullptr},
        // normalisation: capitals, port, path, query and fragment play no part in the decision
        LinkCase{"HTTPS://WWW.MINECRAFT.NET/A?B#C", "https://www.minecraft.net/A?B#C", nullptr},
        LinkCase{"https://minecraft.net:8443/a b?q=1#top", "https://minecraft.net:8443/a%20b?q=1#top", nullptr},
        LinkCase{"https://minecraft.net:443/", "https://minecraft.net/", nullptr},
        LinkCase{"https://%6Dinecraft.net/", "https://minecraft.net/", nullptr},
        LinkCase{"https://minecraft.net\\@evil.com", "https://minecraft.net/@evil.com", nullptr},
        LinkCase{"https://@minecraft.net/", "https://minecraft.net/", nullptr},
        LinkCase{"https:\\\\minecraft.net", "https://minecraft.net/", nullptr},
        LinkCase{"https://\xEF\xBD\x8D\xEF\xBD\x89necraft.net/", "https://minecraft.net/", nullptr},
        // look-alikes and tricks
        LinkCase{"https://evilminecraft.net/", nullptr, kUntrusted},
        LinkCase{"https://minecraft.net.evil.com/", nullptr, kUntrusted},
        LinkCase{"https://minecraft.net./", nullptr, kUntrusted},
        LinkCase{"https://minecraft.net.%2F", nullptr, kInvalid},
        LinkCase{"https://xbox.com/", nullptr, kUntrusted},
        LinkCase{"https://evil.com\\@minecraft.net/", nullptr, kUntrusted},
        LinkCase{"https://evil.com#@minecraft.net", nullptr, kUntrusted},
        LinkCase{"https://evil.com%2F.minecraft.net/", nullptr, kInvalid},
        LinkCase{"https://minecraft.net.1/", nullptr, kInvalid},
        // a decoded NUL, a broken A-label and a full stop that maps to "." are never cut away
        LinkCase{"https://minecraft.net%00\xC3\xA9.evil.com/", nullptr, kInvalid},
        LinkCase{"https://xn--a.minecraft.net/", nullptr, kInvalid},
        LinkCase{"https://minecraft.net\xE3\x80\x82/", nullptr, kUntrusted},
        LinkCase{"https://min\xC2\xAD" "ecraft.net/", "https://minecraft.net/", nullptr},
        // IP addresses in any spelling
        LinkCase{"https://127.0.0.1/", nullptr, kUntrusted},
        LinkCase{"https://0x7f.1/", nullptr, kUntrusted},
        LinkCase{"https://2130706433/", nullptr, kUntrusted},
        LinkCase{"https://[::1]/", nullptr, kUntrusted},
        LinkCase{"https://[::ffff:127.0.0.1]/", nullptr, kUntrusted},
        // not HTTPS, or carrying user information
        LinkCase{"http://minecraft.net/", nullptr, kNotHttps},
        LinkCase{"file:///etc/passwd", nullptr, kNotHttps},
        LinkCase{"javascript:alert(1)", nullptr, kNotHttps},
        LinkCase{"wss://minecraft.net/", nullptr, kNotHttps},
        LinkCase{"https://user@minecraft.net/", nullptr, kNotHttps},
        LinkCase{"https://:secret@minecraft.net/", nullptr, kNotHttps},
        LinkCase{"https://minecraft.net@evil.com/", nullptr, kNotHttps},
        // not an address
        LinkCase{"minecraft.net", nullptr, kInvalid},
        LinkCase{"", nullptr, kInvalid},
        LinkCase{"https://", nullptr, kInvalid},
        LinkCase{"https://minecraft.net:70000/", nullptr, kInvalid}));

// The opener's own text "handler refused" does not reach the caller; the fixed browser sentence
// replaces it.
TEST(OpenExternalFailure, AHandlerThatFailsGivesTheBrowserSentence) {
  RecordingOpener rec;
  *rec.failing = true;
  auto r = open_external("https://minecraft.net/", rec.opener());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(error_text(r.error()), "Nie udało się otworzyć przeglądarki");
}

// The extra profile "second" gets no instance folder, which is what the mods and shaders test
// relies on.
class FolderCommands : public DataDir {
 protected:
  void SetUp() override {
    auto c = default_launcher_config();
    c.profiles.push_back(testing::sample_profile("second"));
    make_state(std::move(c));
  }
  RecordingOpener rec;
};

// The data folder is handed over as its plain path string, and an opener failure is replaced by
// the data-folder sentence.
TEST_F(FolderCommands, DataFolderOpensAsIs) {
  ASSERT_TRUE(open_data_folder(*state_, rec.opener()).has_value());
  ASSERT_EQ(rec.opened->size(), 1u);
  EXPECT_EQ(rec.opened->front(), paths_.data_dir.string());
  *rec.failing = true;
  auto r = open_data_folder(*state_, rec.opener());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(error_text(r.error()), "Nie udało się otworzyć katalogu danych");
}

// Removing the logs folder first shows the command creates it again before opening it.
TEST_F(FolderCommands, LogsFolderIsRecreatedBeforeOpening) {
  fs::remove_all(paths_.logs_dir);
  ASSERT_TRUE(open_logs_folder(*state_, rec.opener()).has_value());
  EXPECT_TRUE(fs::is_directory(paths_.logs_dir));
  EXPECT_EQ(rec.opened->back(), paths_.logs_dir.string());

  *rec.failing = true;
  auto r = open_logs_folder(*state_, rec.opener());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(error_text(r.error()), "Nie udało się otworzyć katalogu logów");
}

// A plain file at the logs path makes creating the folder fail. The error then carries the
// system's text rather than a Polish sentence, which the test checks by the absence of "Nie", and
// the opener is never reached.
TEST_F(FolderCommands, LogsFolderThatCannotBeCreatedGivesTheSystemText) {
  fs::remove_all(paths_.logs_dir);
  { std::FILE* f = std::fopen(paths_.logs_dir.c_str(), "w"); std::fclose(f); }
  auto r = open_logs_folder(*state_, rec.opener());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message.find("Nie"), std::string::npos) << r.error().message;
  EXPECT_FALSE(r.error().message.empty());
  EXPECT_TRUE(rec.opened->empty());
}

TEST_F(FolderCommands, ModsAndShaderFoldersOfANeverInstalledProfileAreCreated) {
  struct Case {
    CommandResult (*open)(AppState&, const std::string&, const platform::Opener&);
    const char* sub;
  };
  // For each command the expected folder is instances/second/game/<sub>, and it must exist after a
  // successful open.
  for (auto c : {Case{open_mods_folder, "mods"}, Case{open_shaderpacks_folder, "shaderpacks"}}) {
    const fs::path expected = paths_.instances_dir / "second" / "game" / c.sub;
    ASSERT_TRUE(c.open(*state_, "second", rec.opener()).has_value()) << c.sub;
    EXPECT_TRUE(fs::is_directory(expected)) << c.sub;
    EXPECT_EQ(rec.opened->back(), expected.string());

    *rec.failing = true;
    auto r = c.open(*state_, "second", rec.opener());
    *rec.failing = false;
    ASSERT_FALSE(r.has_value());
    // The failure sentence carries the full folder path, not just the profile id.
    EXPECT_EQ(error_text(r.error()), "Nie można otworzyć " + expected.string());
  }
}

// Ids containing path parts or empty are refused as malformed, while unknown ids and ids that
// differ only by case are refused as not found.
TEST_F(FolderCommands, ProfileFoldersRefuseBadAndUnknownIdsWithoutCreatingAnything) {
  struct Case {
    const char* id;
    const char* error;
  };
  for (auto open : {open_mods_folder, open_shaderpacks_folder}) {
    for (auto c : {Case{"../x", "Nieprawidłowy identyfikator profilu"}, Case{"..", "Nieprawidłowy identyfikator profilu"},
                   Case{"a/b", "Nieprawidłowy identyfikator profilu"}, Case{"", "Nieprawidłowy identyfikator profilu"},
                   Case{"missing", "Nie znaleziono wybranego profilu"},
                   Case{"SECOND", "Nie znaleziono wybranego profilu"}}) {
      auto r = open(*state_, c.id, rec.opener());
      ASSERT_FALSE(r.has_value()) << c.id;
      EXPECT_EQ(error_text(r.error()), c.error) << c.id;
    }
  }
  // An empty instances folder proves no rejected id created anything, not even a partial path.
  EXPECT_TRUE(fs::is_empty(paths_.instances_dir));
  EXPECT_TRUE(rec.opened->empty());
}

}  // namespace
}  // namespace orvane
