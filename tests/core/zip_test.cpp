/*
 * Exercises the archive reader in core/zip.hpp against archives built in memory by the fakes zip
 * builder, covering all six compression methods in kMethods. Tests open bytes or files, then read
 * entries by index or name, whole, in sink-driven pieces, with a size cap or as a prefix. They
 * also check that the reader refuses corrupt data, wrong checksums, oversized headers, unsupported
 * methods, encryption and non-archives. Corruption is made by patching fixed byte offsets of the
 * single-entry archives the builder emits, so those offsets assume its header layout.
 */
#include "core/zip.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <unistd.h>
#include <random>

#include <gtest/gtest.h>

#include "fakes/zip_builder.hpp"

namespace orvane::zip {
namespace {

using fakes::ZipEntry;
using fakes::ZipMethod;

// Compressible but not trivial, and larger than one 64 KiB read.
std::string sample(std::size_t n, unsigned seed) {
  // The fixed seed makes each call with the same arguments yield the same text, so a test can
  // rebuild its expected data.
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n);
  // The multi-byte word means the final resize can cut a character in half, so entry data must be
  // handled as raw bytes.
  const char* words[] = {"fabric", "mod", "json", " ", "\n", "ąęł", "natives", "{", "}"};
  while (s.size() < n) s += words[rng() % 9];
  s.resize(n);
  return s;
}

// Pairs a printable label, used in entry names and test traces, with the method the builder
// compresses with.
struct MethodCase {
  const char* label;
  ZipMethod method;
};

const MethodCase kMethods[] = {
    {"stored", ZipMethod::stored}, {"deflate", ZipMethod::deflate}, {"bzip2", ZipMethod::bzip2},
    {"lzma", ZipMethod::lzma},     {"zstd", ZipMethod::zstd},       {"xz", ZipMethod::xz},
};

TEST(Zip, ReadsOneEntryOfEveryMethod) {
  std::vector<ZipEntry> entries;
  entries.push_back({"META-INF/", "", ZipMethod::stored});
  unsigned seed = 1;
  for (const auto& m : kMethods) {
    // Sizes differ per method, from 200017 for seed 1 up to 200102 for seed 6, so entries that get
    // mixed up show a size mismatch. The empty twin of each method checks zero-length streams.
    entries.push_back({std::string("data/") + m.label + ".txt", sample(200000 + seed * 17, seed), m.method});
    entries.push_back({std::string("empty/") + m.label, "", m.method});
    ++seed;
  }
  auto archive = open_bytes(fakes::make_zip(entries));
  ASSERT_TRUE(archive) << archive.error().message;
  // One directory plus two entries per method gives 13 entries.
  ASSERT_EQ(count(*archive), entries.size());
  EXPECT_TRUE(is_dir(*archive, 0));
  EXPECT_EQ(name(*archive, 0).value_or(""), "META-INF/");

  for (std::size_t i = 1; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_FALSE(is_dir(*archive, i));
    auto inf = info(*archive, i);
    ASSERT_TRUE(inf);
    // The enum's underlying value must equal the raw method number that info reports.
    EXPECT_EQ(inf->method, static_cast<std::uint16_t>(entries[i].method));
    EXPECT_EQ(inf->size, entries[i].data.size());
    auto by_index = read(*archive, i);
    ASSERT_TRUE(by_index) << by_index.error().message;
    EXPECT_EQ(*by_index, entries[i].data);
    auto by_name = read(*archive, entries[i].name);
    ASSERT_TRUE(by_name) << by_name.error().message;
    EXPECT_EQ(*by_name, entries[i].data);
  }
  EXPECT_FALSE(find(*archive, "data/missing.txt"));
  EXPECT_FALSE(read(*archive, "DATA/stored.txt")) << "names match exactly";
  // Index 13 is one past the last entry, so the by-index read must fail.
  EXPECT_FALSE(read(*archive, entries.size()));
}

TEST(Zip, RefusesCrcMismatchInEveryMethod) {
  for (const auto& m : kMethods) {
    SCOPED_TRACE(m.label);
    // Setting the fourth field to true makes the builder write this entry so that it fails its
    // check. The archive itself still opens, and only reading must refuse the entry.
    ZipEntry bad{"bad.bin", sample(70000, 9), m.method, true};
    auto archive = open_bytes(fakes::make_zip({bad}));
    ASSERT_TRUE(archive) << archive.error().message;
    auto r = read(*archive, "bad.bin");
    EXPECT_FALSE(r) << "a corrupt entry was accepted";
  }
}

TEST(Zip, RefusesCorruptDataAndHonoursTheSizeCap) {
  for (const auto& m : kMethods) {
    if (m.method == ZipMethod::stored) continue;
    SCOPED_TRACE(m.label);
    std::string data = sample(100000, 3);
    std::string bytes = fakes::make_zip({{"x.bin", data, m.method}});
    // Flip bytes in the middle of the compressed data (after the 30+5 byte local header).
    std::size_t start = 30 + 5 + 40;
    // Thirty-two bytes seven apart are flipped, from offset 75 to offset 292. The archive must
    // still open, so the failure has to come from reading the entry.
    for (std::size_t k = 0; k < 32; ++k) bytes[start + k * 7] = static_cast<char>(bytes[start + k * 7] ^ 0x5A);
    auto archive = open_bytes(bytes);
    ASSERT_TRUE(archive) << archive.error().message;
    EXPECT_FALSE(read(*archive, "x.bin"));
  }

  for (const auto& m : kMethods) {
    SCOPED_TRACE(m.label);
    auto archive = open_bytes(fakes::make_zip({{"big.bin", sample(100000, 4), m.method}}));
    ASSERT_TRUE(archive);
    // The cap is inclusive: a limit of exactly the entry's 100000 bytes succeeds, and one byte
    // less fails.
    EXPECT_FALSE(read(*archive, "big.bin", 99999));
    EXPECT_TRUE(read(*archive, "big.bin", 100000));
  }
}

TEST(Zip, ReadsInPiecesAndStopsWhenTheSinkSaysSo) {
  const std::string data = sample(1'000'000, 7);
  for (const auto& m : kMethods) {
    SCOPED_TRACE(m.label);
    auto archive = open_bytes(fakes::make_zip({{"big.bin", data, m.method}}));
    ASSERT_TRUE(archive);
    std::string joined;
    std::size_t pieces = 0, largest = 0;
    // The sink returns true to ask for more. The assertions below require more than one piece for
    // a one-million-byte entry and no piece larger than 128 KiB.
    auto done = read_to(*archive, 0, [&](std::string_view piece) {
      joined.append(piece);
      ++pieces;
      largest = std::max(largest, piece.size());
      return true;
    });
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(joined, data);
    EXPECT_GT(pieces, 1u);
    EXPECT_LE(largest, 128u * 1024);

    std::size_t calls = 0;
    // The sink returns true on its first call and false on its second, so read_to must stop there,
    // report failure and make no third call.
    EXPECT_FALSE(read_to(*archive, 0, [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2u);
  }
}

TEST(Zip, LzmaEntryAskingAHugeDictionaryIsRefusedAtOnce) {
  std::string bytes = fakes::make_zip({{"x", "lzma", ZipMethod::lzma}});
  // Local header (30 bytes) and the 1-byte name, then version (2), properties size (2), and
  // the properties: lc/lp/pb, then the dictionary size.
  const std::size_t dict = 30 + 1 + 4 + 1;
  ASSERT_EQ(bytes.substr(30, 1), "x");
  for (std::size_t k = 0; k < 4; ++k) bytes[dict + k] = '\xFF';
  // Keeping the archive under 160 bytes shows that the refusal comes from the header's 0xFFFFFFFF
  // dictionary size rather than from any data. The 200 ms bound checks that the refusal happens
  // before any work scaled to that size.
  EXPECT_LT(bytes.size(), 160u);
  auto archive = open_bytes(bytes);
  ASSERT_TRUE(archive);
  auto start = std::chrono::steady_clock::now();
  auto r = read(*archive, "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("dictionary of 4294967295 bytes"), std::string::npos) << r.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST(Zip, ChecksWhetherAFileIsAnArchive) {
  // The process id keeps this folder apart from other test runs going on at the same time.
  auto dir = std::filesystem::temp_directory_path() / ("orvane-zipcheck-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string jar = fakes::make_zip({{"a.class", "class", ZipMethod::deflate}});
  struct Case {
    const char* name;
    std::string bytes;
    bool archive;
  };
  const std::vector<Case> cases = {
      {"jar", jar, true},
      {"empty", "", false},
      {"html", "<html><body>Sign in</body></html>", false},
      {"cut", jar.substr(0, jar.size() / 2), false},
      {"directory and entry disagree", [&] {
         // Offset 30 is the first name byte after the 30-byte local header, so the central
         // directory still names the entry differently and check_archive must reject the file.
         std::string b = jar;
         b[30] = 'b';  // the local header's name
         return b;
       }(), false},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
    // check_archive takes a path, so each case is written to disk first.
    EXPECT_EQ(check_archive(dir / c.name).has_value(), c.archive) << c.name;
  }
  std::filesystem::remove_all(dir);
}

TEST(Zip, BoundedReadKeepsTheFirstBytes) {
  std::string data = sample(300000, 5);
  for (const auto& m : kMethods) {
    SCOPED_TRACE(m.label);
    auto archive = open_bytes(fakes::make_zip({{"big.bin", data, m.method}, {"bad.bin", data, m.method, true}}));
    ASSERT_TRUE(archive);
    // The caps are one byte, one byte past a 64 KiB read, and one byte short of the whole
    // 300000-byte entry.
    for (std::uint64_t cap : {1ull, 65537ull, 299999ull}) {
      auto cut = read_prefix(*archive, 0, cap);
      ASSERT_TRUE(cut) << cut.error().message;
      EXPECT_TRUE(*cut == data.substr(0, cap)) << cap;
    }
    auto whole = read_prefix(*archive, 0, 300000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), data.size());
    // Entry 1 is the flagged bad copy. Asked for its whole length it fails, while a 1000-byte
    // prefix still succeeds.
    EXPECT_FALSE(read_prefix(*archive, 1, 300000)) << "a whole entry is still CRC-checked";
    EXPECT_TRUE(read_prefix(*archive, 1, 1000));
  }
}

TEST(Zip, OpensFilesAndRefusesNonArchives) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-zip-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  fakes::write_zip(dir / "mod.jar", {{"fabric.mod.json", R"({"id":"sodium"})", ZipMethod::deflate}});
  auto archive = open(dir / "mod.jar");
  ASSERT_TRUE(archive) << archive.error().message;
  EXPECT_EQ(read(*archive, "fabric.mod.json").value_or(""), R"({"id":"sodium"})");

  std::ofstream(dir / "not.jar") << "this is not a zip archive";
  EXPECT_FALSE(open(dir / "not.jar"));
  EXPECT_FALSE(open(dir / "absent.jar"));
  // This is only a local header signature followed by junk, so open_bytes itself must fail.
  EXPECT_FALSE(open_bytes("PK\x03\x04 broken"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::zip

namespace orvane::zip {
namespace {

// Sets a 16-bit field in the local and the central header of the archive's one entry.
std::string patch_headers(std::string bytes, std::size_t local_offset, std::size_t central_offset, std::uint16_t value) {
  // Only the first signature of each kind is used, so this works only on a single-entry archive.
  // Values are written little-endian, low byte first.
  const std::size_t local = bytes.find("PK\x03\x04");
  const std::size_t central = bytes.find("PK\x01\x02");
  for (std::size_t at : {local + local_offset, central + central_offset}) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
  }
  return bytes;
}

TEST(Zip, OpenCheckTellsReadableEntriesWithoutReadingThem) {
  for (const auto& m : kMethods) {
    auto a = open_bytes(fakes::make_zip({{"a.txt", sample(100000, 3), m.method}}));
    ASSERT_TRUE(a);
    // open_check must accept every supported method.
    EXPECT_TRUE(open_check(*a, 0)) << m.label;
  }
  const std::string plain = fakes::make_zip({{"optifine/x", "data", ZipMethod::stored}});
  // In ZIP headers, offset 8 of the local header and offset 10 of the central header hold the
  // compression method. Here both are set to 98, which must be reported as unsupported.
  auto unknown = open_bytes(patch_headers(plain, 8, 10, 98));
  ASSERT_TRUE(unknown) << unknown.error().message;
  auto r = open_check(*unknown, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "zip entry optifine/x uses unsupported compression method 98");
  // Offsets 6 and 8 hold the general-purpose flags, and setting bit 0 marks the entry as
  // encrypted.
  auto encrypted = open_bytes(patch_headers(plain, 6, 8, 1));
  ASSERT_TRUE(encrypted);
  r = open_check(*encrypted, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "zip entry optifine/x is encrypted");
  auto any = open_bytes(plain);
  // Index 1 is past the only entry.
  EXPECT_FALSE(open_check(*any, 1));
}

// The size in both headers says more than the entry holds, and its CRC-32 is that of what it
// holds: the read fails for the size alone.
TEST(Zip, AnEntryShorterThanItsHeadersSayIsRefused) {
  auto put_u32 = [](std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  for (const auto& m : kMethods) {
    SCOPED_TRACE(m.label);
    std::string bytes = fakes::make_zip({{"a.txt", "hello", m.method}});
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    put_u32(bytes, 22, 10);  // the local header's uncompressed size
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    put_u32(bytes, central + 24, 10);  // the directory's
    auto archive = open_bytes(bytes);
    ASSERT_TRUE(archive) << archive.error().message;
    auto r = read(*archive, "a.txt");
    EXPECT_FALSE(r) << *r;
  }
}

}  // namespace
}  // namespace orvane::zip
