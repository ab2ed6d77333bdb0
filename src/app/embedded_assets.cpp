/*
 * Implements lookup in the embedded asset tables. asset_path_hash and build_slot_table produce
 * seeded, collision-free slot tables, and find_asset and asset_csp_hashes reach a single entry
 * through exact_find; iter_assets instead walks entries in table order. File streams are
 * Brotli-decoded on every access, and brotli_encode and csp_sha256 produce data in the stream and
 * hash formats the tables hold. OwnedAssetSet builds the same EmbeddedAssets view over vectors it
 * owns.
 */
#include "app/embedded_assets.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace orvane::app {

std::uint64_t asset_path_hash(std::uint64_t seed, std::string_view path) {
  // The seed is folded into the starting value, so each seed gives a different slot layout. The
  // final shifts and multiply spread high-bit changes into the low bits that the slot mask keeps.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : path) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // Final mix so that nearby seeds give unrelated slot choices.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

SlotTable build_slot_table(const std::vector<std::string>& paths) {
  // The table starts at the smallest power of two at least twice the path count: 3 paths give 8
  // slots, and none gives 1. When none of the 4096 seeds puts every path in its own slot, the size
  // doubles.
  std::size_t size = 1;
  while (size < paths.size() * 2) size <<= 1;
  for (;; size <<= 1) {
    for (std::uint64_t seed = 0; seed < 4096; ++seed) {
      std::vector<std::int32_t> slots(size, -1);
      bool ok = true;
      for (std::size_t i = 0; i < paths.size() && ok; ++i) {
        auto s = asset_path_hash(seed, paths[i]) & (size - 1);
        if (slots[s] >= 0) ok = false;
        else slots[s] = static_cast<std::int32_t>(i);
      }
      if (ok) return SlotTable{seed, std::move(slots)};
    }
  }
}

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) throw std::bad_alloc();
  std::vector<std::uint8_t> out;
  std::size_t avail_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::uint8_t buf[65536];
  BrotliDecoderResult r;
  // Each pass drains up to 64 KiB of output. The whole stream is supplied at once, so
  // NEEDS_MORE_INPUT means it ended early, and the loop stops with a failing result.
  do {
    std::size_t avail_out = sizeof buf;
    std::uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buf, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // A stream must end exactly: early end, malformed data or bytes after the end are all a miss.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> brotli_encode(std::span<const std::uint8_t> data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  // A zero bound is replaced by a rough estimate. The compressor sets size to the bytes written,
  // and out shrinks to that size.
  if (size == 0) size = data.size() + 1024;
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(), data.data(),
                             &size, out.data()))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string csp_sha256(std::span<const std::uint8_t> data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  // Base64 needs 4 characters per 3 bytes, plus the NUL that EVP_EncodeBlock writes. A 32-byte
  // SHA-256 digest gives 44 characters, 53 with the prefix and quotes.
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::optional<std::vector<std::uint8_t>> find_asset(const EmbeddedAssets& set, std::string_view path) {
  auto i = exact_find(set.assets, path);
  if (i < 0) return std::nullopt;
  return brotli_decode(set.assets.entries[i].stream);
}

std::vector<CspHash> asset_csp_hashes(const EmbeddedAssets& set, std::string_view html_path) {
  // Globals come first and the page's list follows without dropping duplicates, which
  // policy_for_page later discards. A path with no page entry yields only the globals.
  std::vector<CspHash> out(set.global_hashes.begin(), set.global_hashes.end());
  auto i = exact_find(set.page_hashes, html_path);
  if (i >= 0) {
    auto own = set.page_hashes.entries[i].hashes;
    out.insert(out.end(), own.begin(), own.end());
  }
  return out;
}

void iter_assets(const EmbeddedAssets& set,
                 const std::function<void(std::string_view, const std::optional<std::vector<std::uint8_t>>&)>& fn) {
  for (const auto& e : set.assets.entries) fn(e.path, brotli_decode(e.stream));
}

OwnedAssetSet::OwnedAssetSet(std::vector<File> files, std::vector<std::string> global_script_hashes,
                             std::vector<Page> pages)
    : files_(std::move(files)), global_text_(std::move(global_script_hashes)), pages_(std::move(pages)) {
  // Every string_view and span built here points into members of this object, which is why copying
  // is deleted. entries_[i] and paths[i] share index i, the entry number the slot table stores.
  std::vector<std::string> paths;
  for (const auto& f : files_) {
    entries_.push_back(AssetEntry{f.path, f.stream});
    paths.push_back(f.path);
  }
  for (const auto& h : global_text_) globals_.push_back(CspHash{CspHashKind::Script, h});
  std::vector<std::string> page_paths;
  page_hash_lists_.reserve(pages_.size());
  for (const auto& p : pages_) {
    auto& list = page_hash_lists_.emplace_back();
    for (const auto& h : p.script_hashes) list.push_back(CspHash{CspHashKind::Script, h});
    page_paths.push_back(p.path);
  }
  // page_entries_ is filled only once every hash list is complete, so each span covers its final
  // contents. All page hashes are recorded as Script.
  for (std::size_t i = 0; i < pages_.size(); ++i) page_entries_.push_back(PageHashEntry{pages_[i].path, page_hash_lists_[i]});
  asset_slots_ = build_slot_table(paths);
  page_slots_ = build_slot_table(page_paths);
  view_ = EmbeddedAssets{ExactMap<AssetEntry>{entries_, asset_slots_.slots, asset_slots_.seed}, globals_,
                         ExactMap<PageHashEntry>{page_entries_, page_slots_.slots, page_slots_.seed}};
}

}  // namespace orvane::app
