/*
 * These tests cover the rules that guard managed mod downloads. They check which file names and
 * download addresses pass, the order in which a manifest record's fields are checked, how
 * temporary download names are built, how files are hashed and compared to a record, and how a
 * download replaces its target. The tables compare exact error texts, so a change in the
 * validators' wording must be copied here. The Download fixture runs the real download client
 * against a fake CDN server in a temporary folder. After each failure it checks that the old
 * target and its folder are left as they were.
 */
#include "mods/verified_download.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "lib/profile_paths.hpp"
#include "mods_fixture.hpp"

namespace orvane::mods {
namespace {

using fakes::Answer;
using fakes::Fault;
using fakes::ModrinthFake;
using namespace testing;

// These messages are compared byte for byte against the validators' errors.
constexpr const char* kBadName = "Nieprawidłowa nazwa pliku moda";
constexpr const char* kBadUrl = "Nieprawidłowy adres pobierania moda";
// kRefused is for addresses that parse but whose scheme, host, user info or host form is not
// allowed. kBadUrl is for addresses that do not parse at all.
constexpr const char* kRefused = "Launcher pobiera zarządzane mody wyłącznie z bezpiecznego CDN Modrinth";

// An accepted Status maps to "", so a table can expect "" where it means success.
std::string message(const Status& s) { return s ? "" : s.error().message; }

// Names of up to 240 bytes pass and 241 fail. A colon counts as a drive only after a single
// leading letter. Separators, NUL, C0 and C1 controls, DEL and bytes that are not UTF-8 are
// refused, all with the one kBadName message.
TEST(ModFileNameRule, Table) {
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"sodium-fabric-0.6.0.jar", true},
      {std::string(240, 'a'), true},
      {"ab:c.jar", true},         // a colon after the second character is no drive
      {"1:c.jar", true},          // nor is a digit before it
      {"zażółć.jar", true},
      {std::string(241, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"C:evil.jar", false},
      {"z:evil.jar", false},
      {"mods/evil.jar", false},
      {"mods\\evil.jar", false},
      {std::string("a\0b.jar", 7), false},
      {"a\nshaderPack=evil.zip", false},  // would add a line to optionsshaders.txt
      {"a\tb.jar", false},
      {"a\rb.jar", false},
      {"a\x7f.jar", false},
      {"a\xc2\x85.jar", false},  // U+0085, a C1 control
      {"a\xc2\x9f.jar", false},
      {"a\xc2\xa0.jar", true},   // U+00A0 is no control character
      {"\xff.jar", false},       // not UTF-8
  };
  for (const auto& c : cases) {
    auto s = validate_mod_file_name(c.name);
    // debug_quoted keeps control bytes such as NUL or newline readable in a failure report.
    EXPECT_EQ(s.has_value(), c.ok) << text::debug_quoted(c.name);
    if (!c.ok) {
      EXPECT_EQ(message(s), kBadName);
    }
  }
}

// href is the address after normalising. Scheme and host are lower-cased, the path keeps its case
// ("X.jar"), and an explicit port, query and fragment stay.
TEST(ModDownloadAddressRule, Table) {
  struct Case {
    const char* url;
    const char* error;  // nullptr: accepted
    const char* href;   // what is fetched
  };
  const Case cases[] = {
      {"https://cdn.modrinth.com/data/a/versions/b/x.jar", nullptr, "https://cdn.modrinth.com/data/a/versions/b/x.jar"},
      {"https://cdn.modrinth.com:8443/x.jar", nullptr, "https://cdn.modrinth.com:8443/x.jar"},
      {"HTTPS://CDN.Modrinth.COM/X.jar", nullptr, "https://cdn.modrinth.com/X.jar"},
      {"https://merivold.pl/downloads/mods/a.jar", nullptr, "https://merivold.pl/downloads/mods/a.jar"},
      // For the URL parser the backslash ends the host; libcurl would read other.example as the host.
      {"https://cdn.modrinth.com\\@other.example/x", nullptr, "https://cdn.modrinth.com/@other.example/x"},
      {"https://cdn.modrinth.com/x?a=1#f", nullptr, "https://cdn.modrinth.com/x?a=1#f"},
      {"http://cdn.modrinth.com/x.jar", kRefused, nullptr},
      {"https://other.example/x.jar", kRefused, nullptr},
      {"https://modrinth.com/x.jar", kRefused, nullptr},
      {"https://user@cdn.modrinth.com/x.jar", kRefused, nullptr},
      {"https://:secret@cdn.modrinth.com/x.jar", kRefused, nullptr},
      {"https://cdn.modrinth.com./x.jar", kRefused, nullptr},
      {"https://104.16.0.1/x.jar", kRefused, nullptr},
      {"https://[::1]/x.jar", kRefused, nullptr},
      {"ftp://cdn.modrinth.com/x.jar", kRefused, nullptr},
      {"cdn.modrinth.com/x.jar", kBadUrl, nullptr},
      {"https://cdn.modrinth.com:99999/x", kBadUrl, nullptr},
      {"", kBadUrl, nullptr},
  };
  for (const auto& c : cases) {
    auto r = check_managed_download_url(c.url);
    if (c.error == nullptr) {
      // The streamed r.error() runs only when the assertion fails, that is, only when r holds an
      // error.
      ASSERT_TRUE(r.has_value()) << c.url << ": " << r.error().message;
      EXPECT_EQ(*r, c.href) << c.url;
    } else {
      ASSERT_FALSE(r.has_value()) << c.url;
      EXPECT_EQ(r.error().message, c.error) << c.url;
    }
  }
}

// This record passes every check. The 40 upper-case hex digits show that digest case does not
// matter, and a size of 1 is the smallest size accepted.
ManagedModRecord good_record() {
  ManagedModRecord r;
  r.name = "Lithium";
  r.file_name = "lithium.jar";
  r.download_url = "https://cdn.modrinth.com/lithium.jar";
  r.sha1 = std::string(40, 'A');
  r.sha512 = std::string(128, 'f');
  r.size = 1;
  return r;
}

// Several cases break more than one field at once, so the expected message shows which check runs
// first. "name before address" breaks the name, the address and the size, yet reports kBadName.
// The order is file name, then address, then digests and size. A size of 1073741824 (2^30) passes
// and one byte more fails.
TEST(ManagedRecordCheck, RulesInOrder) {
  const char* bad = "Manifest zarządzanego moda Lithium jest nieprawidłowy";
  struct Case {
    const char* what;
    void (*edit)(ManagedModRecord&);
    const char* error;
  };
  const Case cases[] = {
      {"upper-case digests", [](ManagedModRecord&) {}, nullptr},
      {"no sha512", [](ManagedModRecord& r) { r.sha512.reset(); }, nullptr},
      {"1 GiB", [](ManagedModRecord& r) { r.size = 1073741824; }, nullptr},
      {"name before address", [](ManagedModRecord& r) { r.file_name = ".."; r.download_url = "x"; r.size = 0; }, kBadName},
      {"address before digests", [](ManagedModRecord& r) { r.download_url = "http://cdn.modrinth.com/a"; r.sha1 = "x"; }, kRefused},
      {"unparsable address", [](ManagedModRecord& r) { r.download_url = "::"; r.size = 0; }, kBadUrl},
      {"sha1 of 39", [](ManagedModRecord& r) { r.sha1.pop_back(); }, bad},
      {"sha1 not hex", [](ManagedModRecord& r) { r.sha1[3] = 'g'; }, bad},
      {"sha512 of 127", [](ManagedModRecord& r) { r.sha512->pop_back(); }, bad},
      {"size 0", [](ManagedModRecord& r) { r.size = 0; }, bad},
      {"size past 1 GiB", [](ManagedModRecord& r) { r.size = 1073741825; }, bad},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh good record, so earlier edits never carry over.
    ManagedModRecord r = good_record();
    c.edit(r);
    auto s = validate_managed_mod_record(r);
    EXPECT_EQ(message(s), c.error ? c.error : "") << c.what;
  }
}

// A temporary name is a hidden sibling: ".", the file name, ".", a 36-character id and ".part".
// For "a.jar" that is 1+5+1+36+5 = 48 bytes. Two calls give different names, so separate downloads
// of the same target do not clash.
TEST(TempDownloadPath, SiblingNamesFitOneFileName) {
  fs::path dir = "/x/mods";
  auto plain = temp_download_path(dir / "a.jar").filename().string();
  EXPECT_TRUE(plain.starts_with(".a.jar.")) << plain;
  EXPECT_TRUE(plain.ends_with(".part"));
  EXPECT_EQ(plain.size(), 1 + 5 + 1 + 36 + 5u);
  EXPECT_NE(plain, temp_download_path(dir / "a.jar").filename().string());

  // A name that is not valid UTF-8 is not copied into the temporary name; the prefix ".download."
  // is used instead.
  EXPECT_TRUE(temp_download_path(dir / "\xff.jar").filename().string().starts_with(".download."));
  EXPECT_EQ(temp_download_path(dir / "a.jar").parent_path(), dir);

  // A 240-byte name of two-byte characters is cut at a character boundary.
  std::string polish;
  while (polish.size() < 240) polish += "ż";
  // Each name is 240 bytes, and "ż" is two bytes, so the Polish one is 120 characters. Adding the
  // 43 bytes of prefix, id and suffix gives 283, over the 255 limit, so the name must be
  // shortened. The shortened name must still be valid UTF-8, so it cannot split a two-byte
  // character.
  for (const std::string& name : {std::string(240, 'a'), polish}) {
    std::string t = temp_download_path(dir / name).filename().string();
    EXPECT_LE(t.size(), 255u);
    EXPECT_TRUE(text::is_valid_utf8(t));
  }
}

TEST(FileHashing, DigestsSizeAndComparison) {
  TempDir tmp;
  write_bytes(tmp / "f.jar", "abc");
  auto d = hash_file_sha1_sha512(tmp / "f.jar");
  ASSERT_TRUE(d.has_value());
  // These are the standard SHA-1 and SHA-512 digests of "abc".
  EXPECT_EQ(d->sha1, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(d->sha512.substr(0, 16), "ddaf35a193617aba");
  EXPECT_EQ(d->size, 3u);
  EXPECT_FALSE(hash_file_sha1_sha512(tmp / "missing").has_value());
  // sha1_hex writes each byte as two lower-case hex digits and keeps the leading zero of 0x00.
  EXPECT_EQ(sha1_hex(std::string("\x00\xff", 2)), "00ff");

  ManagedModRecord r = good_record();
  r.file_name = "f.jar";
  r.size = 3;
  // The record's SHA-1 is upper case while the computed one is lower case, and they still match.
  r.sha1 = "A9993E364706816ABA3E25717850C26C9CD0D89D";
  r.sha512 = text::ascii_lower(d->sha512);
  EXPECT_TRUE(verify_file_digests(*d, r).has_value());
  // verify_managed_file answers yes or no. It is false here for a size mismatch, a missing file
  // and a directory, rather than giving an error text.
  EXPECT_EQ(verify_managed_file(tmp / "f.jar", r), true);
  r.size = 4;
  EXPECT_EQ(message(verify_file_digests(*d, r)), "Nieprawidłowy rozmiar f.jar: oczekiwano 4, otrzymano 3");
  EXPECT_EQ(verify_managed_file(tmp / "f.jar", r), false);
  r.size = 3;
  r.sha1[0] = 'b';
  EXPECT_EQ(message(verify_file_digests(*d, r)), "SHA-1 pliku f.jar nie zgadza się");
  r.sha1[0] = 'a';
  (*r.sha512)[0] = '0';
  EXPECT_EQ(message(verify_file_digests(*d, r)), "SHA-512 pliku f.jar nie zgadza się");
  // Without a SHA-512 in the record, only the size and SHA-1 are compared.
  r.sha512.reset();
  EXPECT_TRUE(verify_file_digests(*d, r).has_value());

  EXPECT_EQ(verify_managed_file(tmp / "missing", r), false);
  std::filesystem::create_directories(tmp / "dir.jar");
  EXPECT_EQ(verify_managed_file(tmp / "dir.jar", r), false);
}

// Each test gets its own fake server, temporary folder and download client, so requests and files
// never mix between tests.
class Download : public ::testing::Test {
 protected:
  ModrinthFake fake;
  TempDir tmp;
  fs::path target = tmp / "mods" / "mod.jar";
  http::Session client = *build_download_client();

  Status fetch(const ManagedModRecord& r) { return download_managed_mod(client, r, target); }
  // The old target is kept byte for byte and no temporary file is left.
  void expect_untouched() {
    EXPECT_TRUE(read_bytes(target) == "old");
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"mod.jar"});
  }
};

// The fake serves exactly the declared number of bytes. The old target is replaced, no temporary
// file is left, and exactly one request is sent.
TEST_F(Download, ExactSizePassesAndReplacesTheTarget) {
  write_bytes(target, "old");
  auto f = fake.cdn_file("P", "V", "mod.jar", fakes::small_jar("one"));
  ASSERT_TRUE(fetch(record_for(f)).has_value());
  EXPECT_EQ(read_bytes(target), f.bytes);
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"mod.jar"});
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("User-Agent"), "ORVANE-Client/0.1.7");
}

// The server always sends 10 bytes. Declaring 9 stops the download with the "larger than declared"
// error. Declaring 11 fails the size check after the download. The digest cases swap character 5
// between '0' and '1', so it always differs from the true value.
TEST_F(Download, FailuresLeaveTheOldTargetAndNoPartFile) {
  auto f = fake.cdn_file("P", "V", "mod.jar", "0123456789");
  struct Case {
    const char* what;
    void (*edit)(ManagedModRecord&);
    std::string error;
  };
  const Case cases[] = {
      {"one byte more", [](ManagedModRecord& r) { r.size = 9; },
       "Pobrany plik jest większy niż rozmiar zadeklarowany w manifeście"},
      {"shorter", [](ManagedModRecord& r) { r.size = 11; }, "Nieprawidłowy rozmiar mod.jar: oczekiwano 11, otrzymano 10"},
      {"sha1", [](ManagedModRecord& r) { r.sha1[5] = r.sha1[5] == '0' ? '1' : '0'; }, "SHA-1 pliku mod.jar nie zgadza się"},
      {"sha512", [](ManagedModRecord& r) { (*r.sha512)[5] = (*r.sha512)[5] == '0' ? '1' : '0'; },
       "SHA-512 pliku mod.jar nie zgadza się"},
  };
  for (const auto& c : cases) {
    // The old content is rewritten before each case, so expect_untouched judges that case alone.
    write_bytes(target, "old");
    ManagedModRecord r = record_for(f);
    c.edit(r);
    EXPECT_EQ(message(fetch(r)), c.error) << c.what;
    expect_untouched();
  }

  // A body cut mid-way.
  auto big = fake.cdn_file("P", "V", "big.jar", std::string(300000, 'x'));
  fake.server().fault("GET", "/data/P/versions/V/big.jar", Fault::closing_mid_body());
  ManagedModRecord r = record_for(big);
  // The name is set to mod.jar so the cut download aims at the same target that holds "old".
  r.file_name = "mod.jar";
  auto cut = fetch(r);
  EXPECT_FALSE(cut.has_value());

  expect_untouched();
}

// An empty body fails the size check as "got 0". No target is created and no partial file is left.
TEST_F(Download, EmptyBodyRefusalAndNoAnswer) {
  fake.server().serve_bytes("/data/P/versions/V/empty.jar", "");
  ManagedModRecord r = record_for({"empty.jar", "12345", "https://cdn.modrinth.com/data/P/versions/V/empty.jar"});
  r.file_name = "mod.jar";
  EXPECT_EQ(message(fetch(r)), "Nieprawidłowy rozmiar mod.jar: oczekiwano 5, otrzymano 0");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{});

  r.download_url = "https://cdn.modrinth.com/data/P/versions/V/missing.jar";
  // A missing file and a 503 both give the same refusal, which names the record's name, not the
  // address.
  EXPECT_EQ(message(fetch(r)), "Serwer odrzucił pobieranie Test Mod");
  fake.server().fault("GET", "/data/P/versions/V/missing.jar", Fault::answering(503));
  EXPECT_EQ(message(fetch(r)), "Serwer odrzucił pobieranie Test Mod");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{});

  client = *build_download_client();  // lets the stop skip waiting on the kept-alive connection
  fake.server().stop();
  // When no server answers, the message names the address instead of the mod.
  EXPECT_EQ(message(fetch(r)), "Nie można pobrać https://cdn.modrinth.com/data/P/versions/V/missing.jar");
}

TEST_F(Download, LongNamesAndTheCheckedAddressAreWhatIsFetched) {
  // 236 + 4 = 240 bytes, the longest name allowed. Its temporary name must be shortened, yet the
  // download still has to succeed.
  std::string name = std::string(236, 'n') + ".jar";
  auto f = fake.cdn_file("P", "V", name, "long");
  target = tmp / "mods" / name;
  ASSERT_TRUE(fetch(record_for(f)).has_value()) << "a 240-byte name";
  EXPECT_EQ(read_bytes(target), "long");

  fake.server().serve_bytes("/@other.example/x", "cdn");
  ManagedModRecord r = record_for({"mod.jar", "cdn", "https://cdn.modrinth.com\\@other.example/x"});
  target = tmp / "mods" / "mod.jar";
  ASSERT_TRUE(fetch(r).has_value());
  // The fake server saw host cdn.modrinth.com and path "/@other.example/x". So the normalised
  // address from check_managed_download_url is what gets fetched, not the raw text.
  EXPECT_EQ(fake.requests().back().host, "cdn.modrinth.com");
  EXPECT_EQ(fake.requests().back().path, "/@other.example/x");

  r.download_url = "http://cdn.modrinth.com/x";
  std::size_t before = fake.requests().size();
  EXPECT_EQ(message(fetch(r)), kRefused);
  // A refused address sends no request at all.
  EXPECT_EQ(fake.requests().size(), before);
}

// Only this target's temporary files that are two hours old are deleted. A younger one, and an old
// one belonging to another target, are kept.
TEST_F(Download, StaleTemporaryFilesOfAKilledRunAreRemoved) {
  fs::path dir = target.parent_path();
  fs::path stale = dir / ".mod.jar.00000000-0000-4000-8000-000000000000.part";
  fs::path fresh = dir / ".mod.jar.11111111-1111-4111-8111-111111111111.part";
  fs::path other = dir / ".other.jar.00000000-0000-4000-8000-000000000000.part";
  for (const auto& p : {stale, fresh, other}) write_bytes(p, "partial");
  for (const auto& p : {stale, other}) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
  auto f = fake.cdn_file("P", "V", "mod.jar", "fresh bytes");
  ASSERT_TRUE(fetch(record_for(f)).has_value());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh)) << "a younger one may still be written";
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(Download, VerifiedTempIsCheckedBeforePublishing) {
  write_bytes(target, "old");
  auto f = fake.cdn_file("P", "V", "mod.jar", "fresh");
  // The verified bytes stay in a temporary file while the target still holds "old". discard()
  // removes that file, leaving nothing behind.
  auto temp = download_verified_temp(client, record_for(f), target);
  ASSERT_TRUE(temp.has_value());
  EXPECT_EQ(read_bytes(temp->path()), "fresh");
  EXPECT_EQ(read_bytes(target), "old");
  fs::path kept = temp->path();
  temp->discard();
  EXPECT_FALSE(fs::exists(kept));
  expect_untouched();
}

// With equal old and new names nothing is removed, since that file is the one being rewritten.
// With different names the old name is removed from both mods and mods-disabled. An invalid old
// name fails with kBadName.
TEST(RemovePreviousManagedFile, EqualNamesKeepBothDifferentNamesGoFromBothFolders) {
  TempDir tmp;
  fs::path mods = tmp / "mods", off = tmp / "mods-disabled";
  write_bytes(mods / "a.jar", "1");
  write_bytes(off / "a.jar", "2");
  ASSERT_TRUE(remove_previous_managed_file(mods, off, "a.jar", "a.jar").has_value());
  EXPECT_TRUE(fs::exists(mods / "a.jar") && fs::exists(off / "a.jar"));
  ASSERT_TRUE(remove_previous_managed_file(mods, off, "a.jar", "b.jar").has_value());
  EXPECT_FALSE(fs::exists(mods / "a.jar") || fs::exists(off / "a.jar"));
  EXPECT_EQ(message(remove_previous_managed_file(mods, off, "../x", "b.jar")), kBadName);
}

}  // namespace
}  // namespace orvane::mods
