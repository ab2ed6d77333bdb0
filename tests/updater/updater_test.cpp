// Self-update: versions, the feed, minisign signatures and the replacement of the executable,
// against the loopback fake of the community host with keys made by Debian's minisign.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "updater/updater.hpp"
#include "core/files.hpp"
#include "orvane/build_config.hpp"
#include "fakes/update_feed.hpp"
#include "lib/temp_dir.hpp"

namespace orvane::updater {
namespace {

namespace fs = std::filesystem;
using fakes::Minisign;
using fakes::UpdateFeed;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// The version the target claims to run. A feed offering 0.1.8 is newer than it, while one offering
// 0.1.7 yields no offer.
const SemVer kRunning{0, 1, 7, {}, {}};

TEST(TrustedComment, BindsVersionAndPlatform) {
  struct Case {
    const char* comment;
    bool bound;
  } cases[] = {
      {"version:0.1.8\tplatform:linux-x86_64", true},
      {"timestamp:1700000000\tfile:orvane-next\tversion:0.1.8\tplatform:linux-x86_64\thashed", true},
      {"version:0.1.8", false},
      {"platform:linux-x86_64", false},
      {"version:0.1.6\tplatform:linux-x86_64", false},
      {"version:0.1.8+1\tplatform:linux-x86_64", false},
      {"version:0.1.8\tplatform:windows-x86_64", false},
      {"version:0.1.8\tversion:0.1.6\tplatform:linux-x86_64", false},
      {"version:0.1.8 platform:linux-x86_64", false},
  };
  // A comment binds only with both a version field and a platform field, tab-separated, with the
  // exact version. Extra fields such as timestamp or file are allowed. A build suffix like "+1",
  // another platform, a second conflicting version field, or a space as separator each fail.
  for (const auto& c : cases) EXPECT_EQ(binds_version(c.comment, "0.1.8", kUpdatePlatform), c.bound) << c.comment;
}

// ---- feed, signatures and install against the fake ----

// orvane-next with another version written into its slot.
std::string next_program(std::string_view version) {
  // ORVANE_NEXT_BIN is the built helper program. Its bytes hold the tag followed by a 44-byte slot
  // that the version is written into.
  std::string bytes = read_bytes(ORVANE_NEXT_BIN);
  const std::string tag = "ORVANE-NEXT-VERSION:";
  auto at = bytes.find(tag);
  EXPECT_NE(at, std::string::npos);
  // The version is laid over 44 NUL bytes, so "0.1.6" fills 5 bytes and leaves 39 NULs. Every
  // version used here is shorter than 44 bytes, so the file length does not change. Values such as
  // "hang" and "fails:0.1.8" give the misbehaving programs named by later cases.
  std::string slot(44, '\0');
  slot.replace(0, version.size(), version);
  bytes.replace(at + tag.size(), slot.size(), slot);
  return bytes;
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Signing needs the minisign program, so without it every test of this fixture is skipped.
    if (!Minisign::available()) GTEST_SKIP() << "minisign is not installed (scripts/setup)";
    keys.emplace(tmp / "keys");
    fs::create_directories(tmp / "bin");
    // Known bytes and an unusual mode (0751) let later checks see whether the target was replaced
    // and whether its mode survived.
    write_bytes(target(), "the running launcher");
    fs::permissions(target(), fs::perms(0751));
  }

  fs::path target() const { return tmp / "bin" / "orvane-client"; }

  // The fake's transport routes the feed and package URLs to the loopback server, so nothing
  // leaves the machine.
  UpdateConfig config() const {
    UpdateConfig c;
    c.endpoint = UpdateFeed::feed_url();
    c.public_key = keys->public_key();
    c.current = kRunning;
    c.target = target();
    c.transport = feed.transport();
    return c;
  }

  // Publishes `bytes` as the package, signed with `comment` (by default bound to `version`).
  std::string publish(std::string_view version, const std::string& bytes, std::string comment = {},
                      bool legacy = false, const Minisign* signer = nullptr) {
    // The package is signed from a file on disk, then its bytes and a feed entry carrying the
    // signature are handed to the fake. The signature is returned so cases can reuse or edit it.
    // An empty comment means the comment bound to `version`. A given `signer` signs with another
    // key pair.
    fs::path file = tmp / "pkg" / "orvane-next";
    write_bytes(file, bytes);
    if (comment.empty()) comment = Minisign::bound_comment(version);
    std::string sig = (signer ? *signer : *keys).sign(file, comment, legacy);
    feed.set_package("orvane-next", bytes);
    feed.set_feed(UpdateFeed::entry(version, UpdateFeed::package_url("orvane-next"), sig));
    return sig;
  }

  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    // Directory order is unspecified; the comparisons below only check a single name or the number
    // of entries.
    for (const auto& e : fs::directory_iterator(tmp / "bin")) names.push_back(e.path().filename().string());
    return names;
  }

  void expect_untouched() {
    EXPECT_EQ(read_bytes(target()), "the running launcher");
    // Besides unchanged bytes, no temporary sibling may be left in the folder.
    EXPECT_EQ(folder(), std::vector<std::string>{"orvane-client"});
  }

  // Members are destroyed in reverse order, so the feed and keys go before the temp folder the
  // keys live in.
  TempDir tmp;
  std::optional<Minisign> keys;
  UpdateFeed feed;
};

TEST_F(UpdaterTest, FeedAnswers) {
  auto sig = publish("0.1.8", next_program("0.1.8"));
  const std::string url = UpdateFeed::package_url("orvane-next");
  // A valid feed padded with spaces to `size` bytes.
  auto padded = [&](std::size_t size) {
    std::string body = nlohmann::json{{"version", "0.1.8"}, {"url", url}, {"signature", sig}}.dump();
    body.resize(size, ' ');
    return body;
  };
  struct Case {
    const char* name;
    fakes::Answer answer;
    const char* error;  // nullptr: succeeds
    bool offered;
  } cases[] = {
      {"no content", fakes::Answer(204, ""), nullptr, false},
      {"top-level form",
       fakes::Answer(200, nlohmann::json{{"version", "0.1.8"}, {"url", url}, {"signature", sig}}.dump()), nullptr, true},
      {"same version",
       fakes::Answer(200, nlohmann::json{{"version", "0.1.7"}, {"url", url}, {"signature", sig}}.dump()), nullptr, false},
      {"other platform only",
       fakes::Answer(200, nlohmann::json{{"version", "0.1.8"},
                                         {"platforms", {{"windows-x86_64", {{"url", url}, {"signature", sig}}}}}}
                              .dump()),
       "Nieprawidłowy opis aktualizacji", false},
      {"no signature",
       fakes::Answer(200, nlohmann::json{{"version", "0.1.8"}, {"platforms", {{"linux-x86_64", {{"url", url}}}}}}.dump()),
       "Nieprawidłowy opis aktualizacji", false},
      {"http url",
       fakes::Answer(200, nlohmann::json{{"version", "0.1.8"},
                                         {"url", "http://merivold.pl/downloads/orvane-next"},
                                         {"signature", sig}}
                              .dump()),
       "Nieprawidłowy opis aktualizacji", false},
      {"bad pub_date",
       fakes::Answer(200, nlohmann::json{{"version", "0.1.8"}, {"pub_date", "1 grudnia"}, {"url", url}, {"signature", sig}}
                              .dump()),
       "Nieprawidłowy opis aktualizacji", false},
      {"server error", fakes::Answer(500, "oops"), "Serwer aktualizacji odrzucił żądanie (HTTP 500)", false},
      {"broken JSON", fakes::Answer(200, "{\"version\": \"0.1.8\","), "Nieprawidłowy opis aktualizacji", false},
      {"no version", fakes::Answer(200, nlohmann::json{{"url", url}, {"signature", sig}}.dump()),
       "Nieprawidłowy opis aktualizacji", false},
      {"1 MiB", fakes::Answer(200, padded(1024 * 1024)), nullptr, true},
      {"a byte over 1 MiB", fakes::Answer(200, padded(1024 * 1024 + 1)), "Nieprawidłowy opis aktualizacji", false},
  };
  for (const auto& c : cases) {
    feed.set_feed_answer(c.answer);
    // r holds either an error or an optional offer; has_value() on the offer tells whether an
    // update was offered.
    auto r = check_for_update(config());
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(error_text(r.error()), c.error) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().chain_text();
      EXPECT_EQ(r->has_value(), c.offered) << c.name;
    }
  }
  // Not strict version strings: a leading "v", a leading zero, a missing patch number, and an
  // empty pre-release part.
  for (const char* bad : {"v0.1.8", "01.1.8", "0.1", "0.1.8-"}) {
    feed.set_feed(UpdateFeed::entry(bad, url, sig));
    auto r = check_for_update(config());
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(error_text(r.error()), "Nieprawidłowy opis aktualizacji") << bad;
  }
  // Checking only reads the feed, so across all these cases the package itself is never fetched.
  EXPECT_EQ(feed.package_requests("orvane-next"), 0u);
}

TEST_F(UpdaterTest, UnreachableServer) {
  auto c = config();
  // With the fake stopped before the check, the connection fails and gets the connection error
  // text.
  feed.server().stop();
  auto r = check_for_update(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "Nie można połączyć się z serwerem aktualizacji");
}

TEST_F(UpdaterTest, SignatureChecksBeforeAnyDownload) {
  Minisign other(tmp / "other-keys");
  const std::string pkg = next_program("0.1.8");
  struct Case {
    const char* name;
    std::function<void()> publish;
  } cases[] = {
      {"another key", [&] { publish("0.1.8", pkg, {}, false, &other); }},
      {"no platform field", [&] { publish("0.1.8", pkg, "version:0.1.8"); }},
      {"signed for 0.1.6, offered as 0.1.8", [&] { publish("0.1.8", pkg, Minisign::bound_comment("0.1.6")); }},
      {"edited trusted comment",
       [&] {
         // Signed for 0.1.6, then the decoded signature text has "version:0.1.6" (13 characters)
         // overwritten with the same-length "version:0.1.8". Minisign signs the trusted comment as
         // well, so the edit must still be refused.
         auto sig = publish("0.1.8", pkg, Minisign::bound_comment("0.1.6"));
         std::string text = *files::base64_decode(sig);
         auto at = text.find("version:0.1.6");
         text.replace(at, 13, "version:0.1.8");
         feed.set_feed(UpdateFeed::entry("0.1.8", UpdateFeed::package_url("orvane-next"), files::base64_encode(text)));
       }},
      {"not base64", [&] { feed.set_feed(UpdateFeed::entry("0.1.8", UpdateFeed::package_url("orvane-next"), "RWQ=!")); }},
  };
  // Each case republishes before checking, and every refusal comes from the check, before any
  // download.
  for (const auto& c : cases) {
    c.publish();
    auto r = check_for_update(config());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(error_text(r.error()), "Podpis aktualizacji jest nieprawidłowy") << c.name << ": " << r.error().chain_text();
  }
  EXPECT_EQ(feed.package_requests("orvane-next"), 0u);

  auto broken_key = config();
  broken_key.public_key = "not a key";
  publish("0.1.8", pkg);
  auto r = check_for_update(broken_key);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "Podpis aktualizacji jest nieprawidłowy");
  // Five feed requests, one per case above. The check with the unparsable key added none, so the
  // key is rejected before the feed is asked.
  EXPECT_EQ(feed.feed_requests(), 5u);  // the broken key sends nothing
}

TEST_F(UpdaterTest, InstallsBothSignatureFormsOverTheTarget) {
  // Runs once with the default signature form and once with the legacy one; the loop's tail
  // restores the folder between passes.
  for (bool legacy : {false, true}) {
    const std::string pkg = next_program("0.1.8");
    publish("0.1.8", pkg, {}, legacy);
    // A sibling left by an earlier, killed run goes; other files stay, even when named much like it:
    // only a regular file with the update prefix and 16 hex digits is the updater's own.
    const fs::path bin = tmp / "bin";
    write_bytes(bin / ".orvane-client.update-0123456789abcdef", "stale");
    // Kept because they miss the pattern: "g" is not a hex digit, and the other two names have 15
    // and 17 digits.
    const std::vector<std::string> kept = {"notes.txt", ".orvane-client.update-0123456789abcdeg",
                                           ".orvane-client.update-0123456789abcde",
                                           ".orvane-client.update-0123456789abcdef0"};
    for (const auto& name : kept) write_bytes(bin / name, "mine");
    // The names match the pattern, but a directory and a symlink are not regular files, so both
    // must stay.
    fs::create_directory(bin / ".orvane-client.update-00000000000000aa");
    fs::create_symlink("notes.txt", bin / ".orvane-client.update-00000000000000bb");
    // The running launcher's file is replaced by a new one, never written into.
    fs::create_hard_link(target(), tmp / "running");
    Updater updater(config());
    auto offer = updater.check();
    ASSERT_TRUE(offer) << offer.error().chain_text();
    // The offer carries the feed's version, the running version, and the notes and date from the
    // fake's entry.
    EXPECT_EQ(*offer, (nlohmann::json{{"version", "0.1.8"},
                                      {"currentVersion", "0.1.7"},
                                      {"notes", "Poprawki"},
                                      {"date", "2026-12-01T12:00:00Z"}}));
    auto s = updater.download_and_install();
    ASSERT_TRUE(s) << s.error().chain_text();
    EXPECT_TRUE(read_bytes(target()) == pkg) << "legacy " << legacy;
    EXPECT_TRUE(read_bytes(tmp / "running") == "the running launcher") << "legacy " << legacy;
    fs::remove(tmp / "running");
    // The new file gets the old target's 0751 mode.
    EXPECT_EQ(fs::status(target()).permissions(), fs::perms(0751));
    EXPECT_FALSE(fs::exists(bin / ".orvane-client.update-0123456789abcdef"));
    for (const auto& name : kept) EXPECT_EQ(read_bytes(bin / name), "mine") << name;
    EXPECT_TRUE(fs::is_directory(bin / ".orvane-client.update-00000000000000aa"));
    EXPECT_TRUE(fs::is_symlink(bin / ".orvane-client.update-00000000000000bb"));
    // The four kept files, plus the target, the directory and the symlink, make seven entries; the
    // stale sibling is gone.
    EXPECT_EQ(folder().size(), kept.size() + 3);
    // Clears this pass's files and restores the target, so the second pass starts from the same
    // folder.
    for (const auto& name : kept) fs::remove(bin / name);
    fs::remove(bin / ".orvane-client.update-00000000000000aa");
    fs::remove(bin / ".orvane-client.update-00000000000000bb");
    write_bytes(target(), "the running launcher");
  }
}

TEST_F(UpdaterTest, RefusedPackagesLeaveTheTargetAsItWas) {
  auto short_probe = config();
  // The probe of the downloaded program gets 700 ms, so the case that never answers fails quickly.
  short_probe.probe_timeout = std::chrono::milliseconds(700);
  struct Case {
    const char* name;
    std::function<void()> publish;
    const char* error;
  } cases[] = {
      {"tampered after signing",
       [&] {
         std::string pkg = next_program("0.1.8");
         publish("0.1.8", pkg);
         // Flipping the low bit of the middle byte after signing leaves the feed valid, so the
         // check passes and only the download is refused.
         pkg[pkg.size() / 2] ^= 1;
         feed.set_package("orvane-next", pkg);
       },
       "Podpis aktualizacji jest nieprawidłowy"},
      {"not an ELF program", [&] { publish("0.1.8", "#!/bin/sh\necho 0.1.8\n"); }, "Pakiet aktualizacji nie działa na tym komputerze"},
      {"reports 0.1.6", [&] { publish("0.1.8", next_program("0.1.6")); }, "Pakiet aktualizacji nie działa na tym komputerze"},
      {"reports without the build part",
       [&] { publish("0.1.7+1", next_program("0.1.7")); }, "Pakiet aktualizacji nie działa na tym komputerze"},
      {"never answers", [&] { publish("0.1.8", next_program("hang")); }, "Pakiet aktualizacji nie działa na tym komputerze"},
      {"prints 0.1.8, then fails",
       [&] { publish("0.1.8", next_program("fails:0.1.8")); }, "Pakiet aktualizacji nie działa na tym komputerze"},
      {"package missing", [&] {
         publish("0.1.8", next_program("0.1.8"));
         feed.server().answer("GET", "/downloads/orvane-next", fakes::Answer(404, "gone"));
       }, "Serwer aktualizacji odrzucił żądanie (HTTP 404)"},
  };
  for (const auto& c : cases) {
    c.publish();
    Updater updater(short_probe);
    // Every case publishes a valid feed and signature, so the check succeeds and the refusal comes
    // from download or install.
    ASSERT_TRUE(updater.check()) << c.name;
    auto s = updater.download_and_install();
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(error_text(s.error()), c.error) << c.name << ": " << s.error().chain_text();
    expect_untouched();
  }
}

TEST_F(UpdaterTest, PackageSizeCap) {
  auto c = config();
  // The helper program is larger than the 1000-byte cap, so the download must stop in both passes.
  c.max_package = 1000;
  publish("0.1.8", next_program("0.1.8"));
  // With its length in the head, and chunked without one: only the bytes can tell.
  for (bool chunked : {false, true}) {
    // Set before the second pass only. Without a length in the head, the cap can only be enforced
    // by counting the received bytes.
    if (chunked) feed.server().fault("GET", "/downloads/orvane-next", fakes::Fault::chunked_body());
    Updater updater(c);
    ASSERT_TRUE(updater.check());
    auto s = updater.download();
    ASSERT_FALSE(s) << "chunked " << chunked;
    EXPECT_EQ(error_text(s.error()), "Nie można zainstalować aktualizacji") << "chunked " << chunked;
    expect_untouched();
  }
}

TEST_F(UpdaterTest, NeverFollowsARedirectToPlainHttp) {
  // The same host over plain HTTP serves a feed and a package that would install.
  fakes::FakeServer plain(fakes::Options{.extra_hosts = {}, .tls = false});
  const std::string pkg = next_program("0.1.8");
  auto sig = publish("0.1.8", pkg);
  plain.answer("GET", "/downloads/latest.json",
               fakes::Answer(200, UpdateFeed::entry("0.1.8", UpdateFeed::package_url("orvane-next"), sig).dump()));
  plain.serve_bytes("/downloads/orvane-next", pkg);
  auto c = config();
  // Both servers are reachable through the merged transport, so a followed redirect would really
  // reach the plain one.
  c.transport = fakes::merge({plain.transport(), feed.transport()});
  const std::string http_feed = "http" + UpdateFeed::feed_url().substr(5);
  const std::string http_package = "http" + UpdateFeed::package_url("orvane-next").substr(5);

  feed.server().fault("GET", "/downloads/latest.json", fakes::Fault::redirect(http_feed));
  auto checked = check_for_update(c);
  ASSERT_FALSE(checked);
  EXPECT_EQ(error_text(checked.error()), "Nie można połączyć się z serwerem aktualizacji");

  feed.server().clear_faults();
  // The feed answers normally this time; the redirect comes only for the package download.
  feed.server().fault("GET", "/downloads/orvane-next", fakes::Fault::redirect(http_package));
  Updater updater(c);
  ASSERT_TRUE(updater.check());
  auto s = updater.download_and_install();
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), "Nie można połączyć się z serwerem aktualizacji");
  // Neither redirect was followed: the plain server received no request.
  EXPECT_TRUE(plain.requests().empty());
  expect_untouched();
}

TEST_F(UpdaterTest, UnwritableFolderFailsBeforeTheDownload) {
  publish("0.1.8", next_program("0.1.8"));
  auto c = config();
  write_bytes(tmp / "not-a-folder", "x");
  // The target's parent is a regular file, so the folder cannot take a new file. The failure comes
  // before the package is requested.
  c.target = tmp / "not-a-folder" / "orvane-client";
  Updater updater(c);
  ASSERT_TRUE(updater.check());
  auto s = updater.download_and_install();
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), "Nie można zainstalować aktualizacji");
  EXPECT_EQ(feed.package_requests("orvane-next"), 0u);
}

TEST_F(UpdaterTest, StepsInOrder) {
  publish("0.1.8", next_program("0.1.8"));
  Updater updater(config());
  // Download and install before a check both fail with the install error text.
  for (auto step : {&Updater::download, &Updater::install}) {
    auto s = (updater.*step)();
    ASSERT_FALSE(s);
    EXPECT_EQ(error_text(s.error()), "Nie można zainstalować aktualizacji");
  }
  ASSERT_TRUE(updater.check());
  ASSERT_TRUE(updater.download());
  // The verified package waits as a second file beside the target until install.
  EXPECT_EQ(folder().size(), 2u);  // the verified package waits beside the target
  EXPECT_EQ(read_bytes(target()), "the running launcher");
  ASSERT_TRUE(updater.install());
  EXPECT_EQ(folder(), std::vector<std::string>{"orvane-client"});
  // With no package waiting, a second install fails.
  EXPECT_FALSE(updater.install());
}

TEST_F(UpdaterTest, EmptyKeyTurnsUpdatesOff) {
  publish("0.1.8", next_program("0.1.8"));
  auto c = config();
  // An empty key turns updates off rather than being an error: check returns null, and every later
  // step fails with the disabled text.
  c.public_key.clear();
  Updater updater(c);
  auto r = updater.check();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  for (auto step : {&Updater::download, &Updater::install, &Updater::download_and_install}) {
    auto s = (updater.*step)();
    ASSERT_FALSE(s);
    EXPECT_EQ(error_text(s.error()), "Aktualizacje są wyłączone w tej kompilacji");
  }
  // Not even the feed is requested when the key is empty.
  EXPECT_TRUE(feed.server().requests().empty());
  expect_untouched();
}

TEST(UpdaterSettings, TestKeyReplacesTheBuiltInOne) {
  // Only test builds read the test key variable, so other builds skip.
  if (!build::kTestBuild) GTEST_SKIP() << "only test builds read the test key";
  nlohmann::ordered_json settings = {{"endpoints", {"https://merivold.pl/downloads/latest.json"}},
                                     {"pubkey", "built-in"},
                                     {"windows", {{"installMode", "passive"}}}};
  ::unsetenv("ORVANE_TEST_MINISIGN_PUBLIC_KEY");
  // With the variable unset, the endpoint is the first of "endpoints" and the key is the built-in
  // "pubkey".
  auto c = update_config_from_settings(settings, kRunning, "/opt/orvane/orvane-client");
  EXPECT_EQ(c.endpoint, "https://merivold.pl/downloads/latest.json");
  EXPECT_EQ(c.public_key, "built-in");
  ::setenv("ORVANE_TEST_MINISIGN_PUBLIC_KEY", "", 1);
  // Set to an empty string, the variable still replaces the built-in key, which yields an empty
  // key and so turns updates off.
  EXPECT_EQ(update_config_from_settings(settings, kRunning, "x").public_key, "");
  ::unsetenv("ORVANE_TEST_MINISIGN_PUBLIC_KEY");
}

}  // namespace
}  // namespace orvane::updater
