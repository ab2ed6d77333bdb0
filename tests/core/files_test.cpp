/*
 * Exercises the file helpers: atomic replacement and its temporary names, renames with and without
 * replacement, capped whole-file reads, descriptor read and write loops, digests checked against
 * coreutils, and hex and base64 coding. Each fixture test gets its own mkdtemp directory, which
 * TearDown removes. entries() counts what is left in that directory, so a stray temporary file
 * shows up as an extra entry.
 */
#include "core/files.hpp"

#include <cstdio>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace orvane::files {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so afterwards the buffer holds the created directory's
    // name.
    std::string tmpl = (fs::temp_directory_path() / "orvane-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  std::size_t entries() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  // Output of a coreutils digest tool for a file: the hex before the first space.
  std::string tool_digest(const char* tool, const fs::path& p) {
    std::string cmd = std::string(tool) + " '" + p.string() + "'";
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return {};
    char buf[256] = {0};
    // Only the first output line is read. A missing tool leaves it empty, and the digest test
    // takes that as a reason to skip.
    std::string out = fgets(buf, sizeof buf, f) != nullptr ? buf : "";
    pclose(f);
    return out.substr(0, out.find(' '));
  }

  fs::path dir;
};

TEST_F(FilesTest, AtomicWriteReplacesTheFileAsAWhole) {
  fs::path target = dir / "launcher.json";
  put(target, "old content");
  // A reader that opened the old file keeps seeing it whole: the new file is a new inode
  // moved over the name, never the old one truncated and rewritten.
  int old_fd = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);

  ASSERT_TRUE(write_file_atomic(target, "{\n  \"schemaVersion\": 3\n}"));
  EXPECT_EQ(slurp(target), "{\n  \"schemaVersion\": 3\n}");
  char buf[64] = {0};
  ssize_t n = ::pread(old_fd, buf, sizeof buf, 0);
  ::close(old_fd);
  // pread answers -1 on failure; that becomes an empty string, so the check fails instead of
  // building a string of invalid length.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "old content");
  EXPECT_EQ(entries(), 1u) << "a temporary file was left behind";

  // New file, and the non-durable form.
  ASSERT_TRUE(write_file_atomic(dir / "fresh.json", "", false));
  EXPECT_TRUE(fs::exists(dir / "fresh.json"));
  EXPECT_EQ(entries(), 2u);
}

TEST_F(FilesTest, AtomicWriteFailureLeavesNothingBehind) {
  auto r = write_file_atomic(dir / "missing" / "x.json", "data");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("No such file or directory"), std::string::npos) << r.error().message;
  // A folder standing at the target: the rename fails and the temp file is removed.
  fs::create_directory(dir / "taken");
  fs::create_directory(dir / "taken" / "inner");
  // The target is a non-empty directory. Afterwards only that directory is left, so no temporary
  // file stayed behind.
  ASSERT_FALSE(write_file_atomic(dir / "taken", "data"));
  EXPECT_EQ(entries(), 1u);
}

// For names of 1 to 255 bytes, the temporary name stays within 255 bytes, belongs to its target
// and differs per call. The write removes the target's two stale temporaries but keeps another
// target's and two look-alikes, one with its last byte changed and one with its last 16 bytes
// replaced, which leaves 4 entries.
TEST_F(FilesTest, TemporaryNamesFitAndStaleOnesAreRemoved) {
  for (std::size_t length : {std::size_t{1}, std::size_t{238}, std::size_t{239}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    const std::string temp = temp_name(name);
    EXPECT_LE(temp.size(), 255u);
    EXPECT_TRUE(is_temp_name_of(temp, name));
    EXPECT_NE(temp, temp_name(name));
    // An interrupted earlier write left two; a file of another target and one that only
    // looks alike stay.
    put(dir / temp_name(name), "torn");
    put(dir / temp_name(name), "torn");
    put(dir / temp_name("other"), "other's");
    put(dir / (temp.substr(0, temp.size() - 1) + "x"), "kept");
    put(dir / (temp.substr(0, temp.size() - 16) + std::string(12, 'z') + ".tmp"), "kept");
    ASSERT_TRUE(write_file_atomic(dir / name, "whole", false));
    EXPECT_EQ(slurp(dir / name), "whole");
    EXPECT_EQ(entries(), 4u);
    // The directory is emptied between lengths so each count starts from nothing.
    fs::remove_all(dir);
    fs::create_directory(dir);
  }
  // A long name is cut at a character boundary, never inside a UTF-8 sequence.
  std::string polish;
  while (polish.size() < 250) polish += "\xC5\xBC";  // ż
  const std::string cut = temp_name(polish);
  EXPECT_LE(cut.size(), 255u);
  // Each character is two bytes, so an even offset for the '~' means the cut kept only whole
  // characters.
  EXPECT_EQ(cut.find('~') % 2, 0u) << cut;
  // A temporary name of a longer target is not taken for one of polish.
  EXPECT_FALSE(is_temp_name_of(temp_name(polish + "a"), polish));
}

TEST_F(FilesTest, RenameNoReplaceNeverOverwrites) {
  put(dir / "a", "A");
  put(dir / "b", "B");
  auto r = rename_noreplace(dir / "a", dir / "b");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("File exists"), std::string::npos);
  EXPECT_EQ(slurp(dir / "a"), "A");
  EXPECT_EQ(slurp(dir / "b"), "B");
  ASSERT_TRUE(rename_noreplace(dir / "a", dir / "c"));
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_EQ(slurp(dir / "c"), "A");
  ASSERT_TRUE(rename_replace(dir / "c", dir / "b"));
  EXPECT_EQ(slurp(dir / "b"), "A");
}

// The cap is inclusive: a 1000-byte file reads with cap 1000 and fails with 999. A missing path or
// a directory also fails, and an empty file reads as an empty string, not an error.
TEST_F(FilesTest, ReadFileHonoursTheCap) {
  put(dir / "f", std::string(1000, 'x'));
  EXPECT_EQ(read_file(dir / "f", 1000).value_or("").size(), 1000u);
  EXPECT_FALSE(read_file(dir / "f", 999));
  EXPECT_FALSE(read_file(dir / "absent"));
  EXPECT_FALSE(read_file(dir));
  put(dir / "empty", "");
  EXPECT_EQ(read_file(dir / "empty").value_or("?"), "");
}

TEST_F(FilesTest, ReadFileStopsAtTheCapOnAnEndlessDevice) {
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  // /dev/zero never ends, so the cap itself must stop the read.
  auto r = read_file("/dev/zero", 100000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "file /dev/zero is larger than 100000 bytes");
}

TEST_F(FilesTest, DescriptorStepsWriteAndReadWholeOrAnswerTheErrno) {
  // The data is 2*65536+7 bytes of varying values; it must come back byte for byte in at least
  // three blocks.
  std::string data(2 * 65536 + 7, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  int fd = ::open((dir / "f").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write_all(fd, data), 0);
  ::close(fd);

  fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string back;
  int blocks = 0;
  EXPECT_EQ(read_blocks(fd, [&](std::string_view b) {
              back.append(b);
              ++blocks;
              return true;
            }),
            0);
  EXPECT_EQ(back, data);
  EXPECT_GE(blocks, 3);

  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  blocks = 0;
  // The sink answers false after its first block, which stops the read with 0 rather than an
  // error.
  EXPECT_EQ(read_blocks(fd, [&](std::string_view) { return ++blocks < 1; }), 0);
  EXPECT_EQ(blocks, 1);  // a sink answering false ends the read
  // Failures come back as the errno value: EBADF here, and for descriptor -1 below.
  EXPECT_EQ(write_all(fd, "x"), EBADF);  // opened for reading only
  ::close(fd);

  EXPECT_EQ(read_blocks(-1, [](std::string_view) { return true; }), EBADF);
  EXPECT_EQ(write_all(-1, "x"), EBADF);
}

TEST_F(FilesTest, FileDigestsMatchCoreutilsOnAMultiBlockFile) {
  // The data is fixed-seed random bytes spanning several blocks. Each algorithm must match its
  // tool by file, by whole string, and by a Hasher fed two pieces split at byte 1000.
  std::string data(3 * 65536 + 12345, '\0');
  std::mt19937 rng(42);
  for (auto& c : data) c = static_cast<char>(rng());
  put(dir / "blob.bin", data);
  struct {
    Algo algo;
    const char* tool;
  } cases[] = {{Algo::sha1, "sha1sum"}, {Algo::sha256, "sha256sum"}, {Algo::sha512, "sha512sum"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    std::string expected = tool_digest(c.tool, dir / "blob.bin");
    // GTEST_SKIP ends the whole test, so later algorithms and the checks after the loop are
    // skipped as well.
    if (expected.empty()) GTEST_SKIP() << c.tool << " is not available";
    auto got = file_digest_hex(c.algo, dir / "blob.bin");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, expected);
    EXPECT_EQ(digest_hex(c.algo, data), expected);
    Hasher h(c.algo);
    h.update(std::string_view(data).substr(0, 1000));
    h.update(std::string_view(data).substr(1000));
    EXPECT_EQ(h.finish_hex(), expected);
  }
  put(dir / "empty", "");
  // These are the known digests of empty input (SHA-1) and of abc (SHA-256); a missing file
  // answers an error.
  EXPECT_EQ(sha1_file_hex(dir / "empty").value_or(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(sha1_file_hex(dir / "absent"));
}

TEST(Encoding, HexRoundTripAndRefusal) {
  // Encoding gives lower case; decoding takes either case but refuses an odd length and non-hex
  // characters.
  EXPECT_EQ(hex_lower(std::string("\x00\xff\x10\xab", 4)), "00ff10ab");
  EXPECT_EQ(hex_decode("00FF10ab").value_or(""), std::string("\x00\xff\x10\xab", 4));
  EXPECT_FALSE(hex_decode("abc"));
  EXPECT_FALSE(hex_decode("zz"));
}

TEST(Encoding, Base64EncodesTheRfcVectors) {
  std::pair<const char*, const char*> v[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                             {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                             {"foobar", "Zm9vYmFy"}};
  for (auto [plain, enc] : v) {
    EXPECT_EQ(base64_encode(plain), enc);
    EXPECT_EQ(base64_decode(enc).value_or("?"), plain);
  }
  // The URL-safe form uses - and _ and drops padding; its decoder takes the text with or without
  // padding.
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_decode("-_8").value_or(""), "\xfb\xff");
  EXPECT_EQ(base64url_decode("-_8=").value_or(""), "\xfb\xff");
}

TEST(Encoding, Base64DecodingIsStrict) {
  const char* refused[] = {
      "Zg",       // padding missing
      "Zg=",      // wrong length
      "Zh==",     // unused bits set
      "Zm9=",     // unused bits set
      "Zg==\n",   // whitespace
      "Z g=",     // whitespace inside
      "Zm9v=",    // padding after a full group
      "====",     // padding only
      "Zg=a",     // data after padding
      "Z===",     // three padding characters
      "-_8=",     // URL-safe alphabet in the standard decoder
  };
  for (const char* r : refused) EXPECT_FALSE(base64_decode(r)) << r;
  // The explicit length keeps the embedded NUL in the input, and the decoder refuses it.
  EXPECT_FALSE(base64_decode(std::string_view("Zm9v\0Zg==", 9)));
  // The URL-safe decoder refuses the standard alphabet, a lone leftover character and set unused
  // bits.
  EXPECT_FALSE(base64url_decode("+/8"));
  EXPECT_FALSE(base64url_decode("Z"));
  EXPECT_FALSE(base64url_decode("Zh"));
}

}  // namespace
}  // namespace orvane::files
