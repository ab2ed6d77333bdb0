#pragma once
// The front end built into the program: each file as a Brotli stream in an exact-match table,
// plus the SHA-256 hashes of its scripts for the content-security policy. The build generates
// the data (embedded_assets()); tests build their own sets with OwnedAssetSet.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

enum class CspHashKind { Script, Style };

struct CspHash {
  CspHashKind kind = CspHashKind::Script;
  std::string_view value;  // "'sha256-<base64>'"
  bool operator==(const CspHash&) const = default;
};

struct AssetEntry {
  std::string_view path;               // "/index.html"
  std::span<const std::uint8_t> stream;  // Brotli
};

struct PageHashEntry {
  std::string_view path;
  std::span<const CspHash> hashes;
};

// Exact-match map: one hash picks a slot, the slot names at most one entry, one comparison
// decides. Slot count is a power of two; -1 marks an empty slot.
template <class Entry>
struct ExactMap {
  std::span<const Entry> entries;
  std::span<const std::int32_t> slots;
  std::uint64_t seed = 0;
};

struct EmbeddedAssets {
  ExactMap<AssetEntry> assets;
  std::span<const CspHash> global_hashes;
  ExactMap<PageHashEntry> page_hashes;
};

// The hash of the exact-match tables (FNV-1a over the seed and the path bytes).
std::uint64_t asset_path_hash(std::uint64_t seed, std::string_view path);

struct SlotTable {
  std::uint64_t seed = 0;
  std::vector<std::int32_t> slots;
};
// A collision-free slot table for these distinct paths (entry i is paths[i]).
SlotTable build_slot_table(const std::vector<std::string>& paths);

// Index of the entry with exactly this path, or -1.
template <class Entry>
std::int32_t exact_find(const ExactMap<Entry>& map, std::string_view path) {
  if (map.slots.empty()) return -1;
  auto slot = asset_path_hash(map.seed, path) & (map.slots.size() - 1);
  auto index = map.slots[slot];
  if (index < 0 || static_cast<std::size_t>(index) >= map.entries.size()) return -1;
  return map.entries[index].path == path ? index : -1;
}

// The decompressed file at exactly this path; nothing for an unknown path or a damaged stream.
std::optional<std::vector<std::uint8_t>> find_asset(const EmbeddedAssets& set, std::string_view path);
// The global script hashes followed by the page's own entries.
std::vector<CspHash> asset_csp_hashes(const EmbeddedAssets& set, std::string_view html_path);
// Every entry in table order with its decompressed contents (nothing for a damaged stream).
void iter_assets(const EmbeddedAssets& set,
                 const std::function<void(std::string_view path, const std::optional<std::vector<std::uint8_t>>&)>& fn);

// Brotli decoding of one whole stream; nothing when it is malformed or ends early.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);
std::vector<std::uint8_t> brotli_encode(std::span<const std::uint8_t> data);

// "'sha256-" + base64(SHA-256(data)) + "'".
std::string csp_sha256(std::span<const std::uint8_t> data);

// The set generated from the front-end build.
const EmbeddedAssets& embedded_assets();

// An asset set that owns its bytes, for tests and tools.
class OwnedAssetSet {
 public:
  struct File {
    std::string path;
    std::vector<std::uint8_t> stream;  // Brotli (may be damaged on purpose)
  };
  struct Page {
    std::string path;
    std::vector<std::string> script_hashes;
  };
  OwnedAssetSet(std::vector<File> files, std::vector<std::string> global_script_hashes, std::vector<Page> pages);
  OwnedAssetSet(const OwnedAssetSet&) = delete;
  OwnedAssetSet& operator=(const OwnedAssetSet&) = delete;
  const EmbeddedAssets& view() const { return view_; }

 private:
  std::vector<File> files_;
  std::vector<std::string> global_text_;
  std::vector<Page> pages_;
  std::vector<AssetEntry> entries_;
  std::vector<CspHash> globals_;
  std::vector<std::vector<CspHash>> page_hash_lists_;
  std::vector<PageHashEntry> page_entries_;
  SlotTable asset_slots_;
  SlotTable page_slots_;
  EmbeddedAssets view_;
};

}  // namespace orvane::app
