/*
 * Writes ZIP archives entirely in memory. Each entry is first compressed by its method with zlib,
 * libbzip2, liblzma or libzstd. Its local header and data are appended to the output while a
 * matching central-directory record is built in a second buffer. After the last entry, the central
 * directory and the end record follow. Both headers of an entry carry the same CRC-32 of the
 * uncompressed data, the same sizes and flags, and a fixed DOS time stamp. `write_zip` only puts
 * `make_zip`'s bytes into a file.
 */
#include "fakes/zip_builder.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

// A small independent writer, so the reader is tested against bytes it did not produce itself.

namespace orvane::fakes {
namespace {

// Little-endian, low byte first: put16(out, 0x0800) appends 0x00 then 0x08. Bits above 16 are
// dropped.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Two 16-bit halves, low half first, which gives the four bytes in little-endian order.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string deflate_raw(const std::string& in) {
  z_stream zs{};
  // A negative windowBits (-15) gives a raw deflate stream without the zlib header and trailer,
  // which is what ZIP method 8 holds. The level is 6 and memLevel is 8.
  if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // deflateBound plus a margin lets a single Z_FINISH call finish the stream. Anything short of
  // Z_STREAM_END below throws instead of looping.
  std::string out(deflateBound(&zs, in.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (r != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  return out;
}

std::string bzip2(const std::string& in) {
  // `len` is the buffer's capacity going in and the compressed size coming out. The bound is the
  // input plus 1% plus 600 bytes.
  unsigned int len = static_cast<unsigned int>(in.size() + in.size() / 100 + 600);
  std::string out(len, '\0');
  // Block size 9 (900 kB), no verbosity, and work factor 0 (the library default).
  if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(in.data()), static_cast<unsigned int>(in.size()), 9,
                               0, 0) != BZ_OK)
    throw std::runtime_error("bzip2");
  out.resize(len);
  return out;
}

std::string zstd(const std::string& in) {
  // ZSTD_compressBound makes the buffer large enough for any input, so a single call at level 3
  // suffices.
  std::string out(ZSTD_compressBound(in.size()), '\0');
  std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

std::string xz(const std::string& in) {
  std::string out(lzma_stream_buffer_bound(in.size()), '\0');
  std::size_t pos = 0;
  // Preset 6 with a CRC-64 check gives a complete .xz stream. `pos` advances to the number of
  // bytes written, which the resize keeps.
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                              reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
    throw std::runtime_error("xz");
  out.resize(pos);
  return out;
}

// Method 14: version (2 bytes), properties size (2 bytes), properties, raw LZMA1 with end marker.
std::string lzma_zip(const std::string& in) {
  lzma_options_lzma opt;
  // lzma_lzma_preset returns true on failure, hence the test without a comparison.
  if (lzma_lzma_preset(&opt, 6)) throw std::runtime_error("lzma preset");
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t props[5];
  // For LZMA1 the filter's properties are encoded into five bytes, which the method-14 header
  // carries ahead of the data.
  if (lzma_properties_encode(filters, props) != LZMA_OK) throw std::runtime_error("lzma props");
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
  // The output buffer is one and a half times the input plus 4096 bytes. If the stream does not
  // fit, lzma_code does not return LZMA_STREAM_END, and the check below throws.
  std::string body(in.size() + in.size() / 2 + 4096, '\0');
  strm.next_in = reinterpret_cast<const uint8_t*>(in.data());
  strm.avail_in = in.size();
  strm.next_out = reinterpret_cast<uint8_t*>(body.data());
  strm.avail_out = body.size();
  lzma_ret r = lzma_code(&strm, LZMA_FINISH);
  std::size_t n = body.size() - strm.avail_out;
  lzma_end(&strm);
  if (r != LZMA_STREAM_END) throw std::runtime_error("lzma encode");
  body.resize(n);
  std::string out;
  // Two version bytes, then the properties size 5 as a little-endian 16-bit value, then the five
  // property bytes.
  out += static_cast<char>(9);
  out += static_cast<char>(20);
  put16(out, 5);
  out.append(reinterpret_cast<const char*>(props), 5);
  out += body;
  return out;
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string central;
  const std::uint32_t dos_time = (12u << 11) | (30u << 5);               // 12:30:00
  const std::uint32_t dos_date = ((2024u - 1980u) << 9) | (5u << 5) | 17u;  // 2024-05-17
  for (const auto& e : entries) {
    // A name ending in '/' is a folder. An empty name counts as a file.
    bool dir = !e.name.empty() && e.name.back() == '/';
    // Folders are always stored whatever method the entry asks for, and they keep their `data` as
    // given.
    ZipMethod method = dir ? ZipMethod::stored : e.method;
    std::string data;
    switch (method) {
      case ZipMethod::stored: data = e.data; break;
      case ZipMethod::deflate: data = deflate_raw(e.data); break;
      case ZipMethod::bzip2: data = bzip2(e.data); break;
      case ZipMethod::lzma: data = lzma_zip(e.data); break;
      case ZipMethod::zstd: data = zstd(e.data); break;
      case ZipMethod::xz: data = xz(e.data); break;
    }
    // The CRC covers the uncompressed `e.data`, not the compressed bytes. crc32_z(0, Z_NULL, 0)
    // supplies the starting value.
    std::uint32_t crc = static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(e.data.data()), e.data.size()));
    // XOR with a nonzero constant always changes the CRC. Both headers get the same wrong value
    // while the sizes stay correct, so only the checksum check can catch it.
    if (e.corrupt_crc) crc ^= 0xA5A5A5A5u;
    std::uint16_t flags = 0x0800;  // names are UTF-8
    if (method == ZipMethod::lzma) flags |= 0x0002;  // end marker present
    // Version needed to extract: 20 (2.0) for stored and deflate entries, 63 (6.3) for every other
    // method.
    std::uint16_t needed = method == ZipMethod::stored || method == ZipMethod::deflate ? 20 : 63;
    // The local header's start, which the central record points back to. Like all sizes here it is
    // written as 32 bits, with no ZIP64 records.
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());

    put32(out, 0x04034b50);
    put16(out, needed);
    put16(out, flags);
    put16(out, static_cast<std::uint16_t>(method));
    put16(out, dos_time);
    put16(out, dos_date);
    put32(out, crc);
    // Compressed size, then uncompressed size; the two are equal for stored entries.
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    // No extra field, so the name is followed directly by the data.
    put16(out, 0);
    out += e.name;
    out += data;

    put32(central, 0x02014b50);
    put16(central, 0x031E);  // made by Unix, ZIP format 3.0
    put16(central, needed);
    put16(central, flags);
    put16(central, static_cast<std::uint16_t>(method));
    put16(central, dos_time);
    put16(central, dos_date);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(data.size()));
    put32(central, static_cast<std::uint32_t>(e.data.size()));
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // External attributes carry the Unix mode in the high 16 bits: 040755 for folders, plus the
    // MS-DOS directory bit 0x10, and 0100644 for files.
    put32(central, dir ? (040755u << 16) | 0x10 : (0100644u << 16));
    put32(central, offset);
    central += e.name;
  }
  // The central directory starts right after the last entry's data; the end record stores this
  // offset.
  std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  // End-of-central-directory record: both disk numbers are 0, and the entry count is written twice
  // as 16 bits (per disk and in total). Then come the directory's size and offset, and a
  // zero-length archive comment.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  // A bare file name has no parent path, so nothing is created for it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  std::string bytes = make_zip(entries);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked only after the write, which catches a failed open as well as a
  // failed write.
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace orvane::fakes
