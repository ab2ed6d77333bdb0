/*
 * Reads ZIP archives opened from a file path or from bytes copied into memory, and streams entry
 * contents through a size cap and a running CRC-32. libzip handles the archive structure and
 * decodes stored, deflate and bzip2 entries itself. For LZMA, zstd and xz entries it hands over
 * the raw compressed bytes, which the local decoders turn into output. Every decoder reads chunks
 * through Reader and writes decoded bytes through Output. After decoding, read_to compares the
 * total byte count and the CRC with the central directory. read and read_prefix are sinks that
 * collect into a string.
 */
#include "core/zip.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <fmt/format.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

namespace orvane::zip {
namespace {

// Size of both the read buffer and the LZMA output buffer, and so the largest piece the sink ever
// receives.
constexpr std::size_t kChunk = 64 * 1024;
// Method numbers of the ZIP format (libzip 1.7 does not name zstd).
constexpr std::uint16_t kStored = 0, kDeflate = 8, kBzip2 = 12, kLzma = 14, kZstd = 93, kXz = 95;
// 1 GiB decoder memory ceiling, applied to xz through liblzma's own limit and to raw LZMA by a
// check before set-up.
constexpr std::uint64_t kLzmaMemLimit = 1ull << 30;

// Turns a libzip error code, such as the one zip_open reports, into its message by wrapping it in
// a temporary zip_error_t.
std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string out = zip_error_strerror(&e);
  zip_error_fini(&e);
  return out;
}

// Closes the entry handle on every return path of the function that opened it.
struct FileGuard {
  zip_file_t* f = nullptr;
  ~FileGuard() {
    if (f != nullptr) zip_fclose(f);
  }
};

// Pulls the raw or decoded bytes of one entry in chunks.
struct Reader {
  // Borrowed from a FileGuard that outlives this Reader.
  zip_file_t* file;
  // Refilled by each next() call, so data from an earlier call is overwritten.
  std::vector<unsigned char> buf = std::vector<unsigned char>(kChunk);

  // Bytes read into buf; 0 at the end; -1 on error.
  zip_int64_t next() { return zip_fread(file, buf.data(), buf.size()); }
};

// Falls back to a fixed text when libzip keeps no error for the handle.
std::string file_error(zip_file_t* f) {
  zip_error_t* e = zip_file_get_error(f);
  return e != nullptr ? zip_error_strerror(e) : "read error";
}

Status too_large(std::string_view name, std::uint64_t cap) {
  return fail(fmt::format("zip entry {} is larger than {} bytes", name, cap));
}

// Where decoded bytes go: counted against the cap, checksummed, then handed to the sink.
struct Output {
  // Held by reference, so the caller's function object must outlive this Output.
  const std::function<bool(std::string_view)>& sink;
  std::uint64_t cap;
  std::string_view name;
  std::uint64_t size = 0;
  // CRC-32 of zero bytes, which is the starting value for the running checksum.
  uLong crc = crc32_z(0L, Z_NULL, 0);
  bool stopped = false;  // the sink asked to stop
  bool over = false;     // more bytes than the cap

  // The cap is checked before anything is counted or passed on, so the sink never receives a byte
  // past the cap. A piece that would cross the cap is dropped whole and sets `over`, which read_to
  // uses to choose its message. An empty piece does nothing.
  Status put(const void* data, std::size_t n) {
    if (n == 0) return {};
    if (size + n > cap) {
      over = true;
      return too_large(name, cap);
    }
    size += n;
    crc = crc32_z(crc, static_cast<const Bytef*>(data), n);
    if (!sink(std::string_view(static_cast<const char*>(data), n))) {
      stopped = true;
      return fail(fmt::format("writing zip entry {} was stopped", name));
    }
    return {};
  }
};

// Feeds each chunk to a streaming zstd decoder until the input ends. The context is freed by the
// guard on every path.
Status decode_zstd(Reader& in, Output& out) {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  if (dctx == nullptr) return fail("cannot set up the zstd decoder");
  struct Guard {
    ZSTD_DCtx* d;
    ~Guard() { ZSTD_freeDCtx(d); }
  } guard{dctx};
  std::vector<char> obuf(ZSTD_DStreamOutSize());
  // Starts non-zero so that an entry with no input at all, or with only part of a frame, ends as
  // truncated.
  std::size_t last = 1;  // non-zero: a frame is still open
  bool any_input = false;
  for (;;) {
    zip_int64_t n = in.next();
    if (n < 0) return fail(fmt::format("cannot read zip entry {}: {}", out.name, file_error(in.file)));
    if (n == 0) break;
    any_input = true;
    ZSTD_inBuffer ib{in.buf.data(), static_cast<std::size_t>(n), 0};
    bool full = false;
    // A full output buffer may leave decoded bytes inside the decoder: call again until it is not.
    while (ib.pos < ib.size || full) {
      ZSTD_outBuffer ob{obuf.data(), obuf.size(), 0};
      // A return of 0 means a frame has just ended. Any other non-error value means the decoder
      // still expects input or holds output, and that is what the check after the loop relies on.
      last = ZSTD_decompressStream(dctx, &ob, &ib);
      if (ZSTD_isError(last))
        return fail(fmt::format("corrupt zstd data in zip entry {}: {}", out.name, ZSTD_getErrorName(last)));
      if (auto put = out.put(obuf.data(), ob.pos); !put) return put;
      full = ob.pos == ob.size;
    }
  }
  // Reached once the reader reports the end. If the last call had not closed a frame, the data
  // stopped mid-frame.
  if (!any_input || last != 0) return fail(fmt::format("truncated zstd data in zip entry {}", out.name));
  return {};
}

// Drives a prepared lzma_stream until LZMA_STREAM_END. `first` holds bytes that were read before
// the decoder existed (the rest of the LZMA header chunk) and is consumed before any new read.
// Once the reader reports the end, the action changes to LZMA_FINISH, and a decoder that still
// cannot finish reports LZMA_BUF_ERROR, which is treated as truncation. lzma_end runs on every
// exit.
Status run_lzma(lzma_stream& strm, Reader& in, Output& out, std::vector<unsigned char> first) {
  struct Guard {
    lzma_stream* s;
    ~Guard() { lzma_end(s); }
  } guard{&strm};
  std::vector<unsigned char> obuf(kChunk);
  bool eof = false;
  if (!first.empty()) {
    strm.next_in = first.data();
    strm.avail_in = first.size();
  }
  for (;;) {
    // Reads more only when the decoder has used up its input. After the end it keeps calling with
    // no input so buffered output can still drain.
    if (strm.avail_in == 0 && !eof) {
      zip_int64_t n = in.next();
      if (n < 0) return fail(fmt::format("cannot read zip entry {}: {}", out.name, file_error(in.file)));
      if (n == 0) eof = true;
      strm.next_in = in.buf.data();
      strm.avail_in = static_cast<std::size_t>(n);
    }
    strm.next_out = obuf.data();
    strm.avail_out = obuf.size();
    lzma_ret r = lzma_code(&strm, eof ? LZMA_FINISH : LZMA_RUN);
    // Output is passed on before the return code is looked at, so bytes produced by the final call
    // are counted too.
    if (auto put = out.put(obuf.data(), obuf.size() - strm.avail_out); !put) return put;
    if (r == LZMA_STREAM_END) return {};
    if (r == LZMA_BUF_ERROR && eof) return fail(fmt::format("truncated compressed data in zip entry {}", out.name));
    if (r == LZMA_MEMLIMIT_ERROR)
      return fail(fmt::format("zip entry {} needs more than {} bytes of memory to decode", out.name, kLzmaMemLimit));
    if (r != LZMA_OK)
      return fail(
          fmt::format("corrupt compressed data in zip entry {} (liblzma error {})", out.name, static_cast<int>(r)));
  }
}

Status decode_xz(Reader& in, Output& out) {
  lzma_stream strm = LZMA_STREAM_INIT;
  // LZMA_CONCATENATED accepts several xz streams one after another. The memory limit makes liblzma
  // report LZMA_MEMLIMIT_ERROR instead of allocating past it.
  if (lzma_stream_decoder(&strm, kLzmaMemLimit, LZMA_CONCATENATED) != LZMA_OK)
    return fail("cannot set up the xz decoder");
  return run_lzma(strm, in, out, {});
}

// LZMA in ZIP: 2 bytes encoder version, 2 bytes (LE) properties size, the properties, then a
// raw LZMA1 stream that may or may not end with an end marker.
Status decode_lzma(Reader& in, Output& out, std::uint64_t size) {
  // Collects whole chunks, so it can hold more than the header. The surplus is the start of the
  // compressed stream.
  std::vector<unsigned char> head;
  // Reads chunks until at least `want` bytes are held. An end of input before that counts as a
  // truncated header.
  auto fill = [&](std::size_t want) -> Status {
    while (head.size() < want) {
      zip_int64_t n = in.next();
      if (n < 0) return fail(fmt::format("cannot read zip entry {}: {}", out.name, file_error(in.file)));
      if (n == 0) return fail(fmt::format("truncated LZMA header in zip entry {}", out.name));
      head.insert(head.end(), in.buf.begin(), in.buf.begin() + n);
    }
    return {};
  };
  if (auto got = fill(4); !got) return got;
  // Little-endian 16-bit value, for example bytes 05 00 give 5, the only accepted size (lc/lp/pb
  // plus a 4-byte dictionary size).
  std::size_t props_size = head[2] | (head[3] << 8);
  if (props_size != 5) return fail(fmt::format("unsupported LZMA properties in zip entry {}", out.name));
  if (auto got = fill(4 + props_size); !got) return got;
  lzma_filter filters[2];
  filters[0].id = LZMA_FILTER_LZMA1;
  filters[0].options = nullptr;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
  // Fills filters[0].options with a heap-allocated lzma_options_lzma, which the guard below frees.
  if (lzma_properties_decode(&filters[0], nullptr, head.data() + 4, props_size) != LZMA_OK)
    return fail(fmt::format("bad LZMA properties in zip entry {}", out.name));
  auto* opts = static_cast<lzma_options_lzma*>(filters[0].options);
  struct OptionsGuard {
    void* p;
    ~OptionsGuard() { free(p); }
  } options_guard{opts};
  // The raw decoder has no memory limit of its own and allocates the whole dictionary at
  // set-up: the same limit as for xz entries is checked first.
  std::uint64_t need = lzma_raw_decoder_memusage(filters);
  // UINT64_MAX signals that liblzma could not compute the usage, and that case is refused as well.
  if (need == UINT64_MAX || need > kLzmaMemLimit)
    return fail(fmt::format("zip entry {} asks an LZMA dictionary of {} bytes, more than {} bytes of memory",
                            out.name, opts->dict_size, kLzmaMemLimit));
  // The size is known from the directory; the end marker is optional.
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  opts->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  // The 64-bit size is split into two halves, for example 0x100000005 gives low 5 and high 1.
  opts->ext_size_low = static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
  opts->ext_size_high = static_cast<std::uint32_t>(size >> 32);
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK)
    return fail(fmt::format("cannot set up the LZMA decoder for zip entry {}", out.name));
  // Bytes of the first chunks beyond the 4-byte prefix and the 5 property bytes, which are already
  // stream data.
  std::vector<unsigned char> rest(head.begin() + 4 + static_cast<std::ptrdiff_t>(props_size), head.end());
  return run_lzma(strm, in, out, rest);
}

}  // namespace

// The Archive handle's state. `bytes` must stay in place while `za` exists, because the buffer
// source reads from it directly (freep 0) and does not copy it.
struct Archive::Impl {
  zip_t* za = nullptr;
  std::string bytes;  // backing store of an in-memory archive
  ~Impl() {
    // Closes the archive without writing anything back.
    if (za != nullptr) zip_discard(za);
  }
};

Archive::Archive() = default;
Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

// Read-only open. On failure the libzip error code becomes part of the message.
Result<Archive> open(const std::filesystem::path& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (za == nullptr) return fail(fmt::format("cannot open zip archive {}: {}", path.string(), zip_error_text(err)));
  auto impl = std::make_unique<Archive::Impl>();
  impl->za = za;
  return Archive(std::move(impl));
}

// Opens a duplicate of the descriptor so that libzip can take the duplicate over and zip_discard
// can close it, leaving the caller's descriptor open. ZIP_CHECKCONS asks libzip to compare the
// central directory with the local headers while opening. The archive is then discarded straight
// away, because only the open's success matters.
Status check_archive(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(fmt::format("cannot read the archive: {}", std::strerror(errno)));
  // A zero-length file is refused here before libzip sees it.
  if (st.st_size == 0) return fail("an empty file is not a zip archive");
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return fail(fmt::format("cannot read the archive: {}", std::strerror(errno)));
  if (::lseek(own, 0, SEEK_SET) != 0) {
    ::close(own);
    return fail(fmt::format("cannot read the archive: {}", std::strerror(errno)));
  }
  int err = 0;
  zip_t* za = zip_fdopen(own, ZIP_RDONLY | ZIP_CHECKCONS, &err);  // owns `own` from here on
  if (za == nullptr) {
    ::close(own);
    return fail(fmt::format("not a readable zip archive ({})", zip_error_text(err)));
  }
  zip_discard(za);
  return {};
}

// Wraps the descriptor check, closes its own descriptor on both outcomes, and puts the path in
// front of the message.
Status check_archive(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
  auto checked = check_archive(fd);
  ::close(fd);
  if (!checked) return fail(fmt::format("{}: {}", path.string(), checked.error().message));
  return {};
}

// Copies the input into Impl before the source is created, so the buffer the source points at
// lives as long as the archive.
Result<Archive> open_bytes(std::string_view bytes) {
  auto impl = std::make_unique<Archive::Impl>();
  impl->bytes.assign(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &error);
  if (src == nullptr) {
    std::string msg = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail("cannot open zip archive: " + msg);
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (za == nullptr) {
    std::string msg = zip_error_strerror(&error);
    zip_error_fini(&error);
    // When opening fails the source still belongs to the caller, so it is freed here. On success
    // `za` takes it over.
    zip_source_free(src);
    return fail("cannot open zip archive: " + msg);
  }
  zip_error_fini(&error);
  impl->za = za;
  return Archive(std::move(impl));
}

// An empty Archive, or a failed entry count, gives 0.
std::size_t count(const Archive& a) {
  if (a.impl() == nullptr) return 0;
  zip_int64_t n = zip_get_num_entries(a.impl()->za, 0);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

Result<std::string> name(const Archive& a, std::size_t index) {
  // The range check comes first, so libzip never sees an out-of-range index.
  if (a.impl() == nullptr || index >= count(a)) return fail(fmt::format("no zip entry {}", index));
  const char* n = zip_get_name(a.impl()->za, index, 0);
  if (n == nullptr) return fail(fmt::format("cannot read the name of zip entry {}", index));
  return std::string(n);
}

Result<EntryInfo> info(const Archive& a, std::size_t index) {
  if (a.impl() == nullptr || index >= count(a)) return fail(fmt::format("no zip entry {}", index));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(a.impl()->za, index, 0, &st) != 0)
    return fail(fmt::format("cannot read zip entry {}: {}", index, zip_strerror(a.impl()->za)));
  EntryInfo e;
  // A missing name becomes empty, which also makes is_dir false.
  e.name = st.name != nullptr ? st.name : "";
  e.size = st.size;
  e.compressed_size = st.comp_size;
  e.method = st.comp_method;
  e.crc = st.crc;
  e.is_dir = !e.name.empty() && e.name.back() == '/';
  return e;
}

bool is_dir(const Archive& a, std::size_t index) {
  auto n = name(a, index);
  return n && !n->empty() && n->back() == '/';
}

// A name with an embedded NUL is rejected, because c_str() would cut it short and could match a
// different entry. Flags 0 ask for an exact, case-sensitive match.
std::optional<std::size_t> find(const Archive& a, std::string_view entry_name) {
  if (a.impl() == nullptr) return std::nullopt;
  std::string n(entry_name);
  if (n.find('\0') != std::string::npos) return std::nullopt;
  zip_int64_t i = zip_name_locate(a.impl()->za, n.c_str(), 0);
  if (i < 0) return std::nullopt;
  return static_cast<std::size_t>(i);
}

namespace {

// The methods whose raw bytes are requested and decoded in this file.
bool own_decoder(std::uint16_t method) { return method == kLzma || method == kZstd || method == kXz; }

// The entry's facts once it is known to be readable: not encrypted, a method we decode.
Result<EntryInfo> readable_info(const Archive& a, std::size_t index) {
  // info performs the index and archive checks and its errors pass through unchanged. The second
  // stat is made only for the encryption fields.
  auto st = info(a, index);
  if (!st) return std::unexpected(st.error());
  zip_stat_t zst;
  zip_stat_init(&zst);
  zip_stat_index(a.impl()->za, index, 0, &zst);
  if ((zst.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && zst.encryption_method != ZIP_EM_NONE)
    return fail(fmt::format("zip entry {} is encrypted", st->name));
  bool libzip_decoder = st->method == kStored || st->method == kDeflate || st->method == kBzip2;
  if (!own_decoder(st->method) && !libzip_decoder)
    return fail(fmt::format("zip entry {} uses unsupported compression method {}", st->name, st->method));
  return st;
}

}  // namespace

// Opens the entry the same way read_to would and closes it again through the guard.
Status open_check(const Archive& a, std::size_t index) {
  auto st = readable_info(a, index);
  if (!st) return std::unexpected(st.error());
  FileGuard fg;
  // ZIP_FL_COMPRESSED makes libzip return the raw stored bytes for the methods decoded here.
  fg.f = zip_fopen_index(a.impl()->za, index, own_decoder(st->method) ? ZIP_FL_COMPRESSED : 0);
  if (fg.f == nullptr) return fail(fmt::format("cannot open zip entry {}: {}", st->name, zip_strerror(a.impl()->za)));
  return {};
}

// The order is: refuse unreadable entries, refuse a declared size above the cap, decode through
// Output, then check the size and the CRC. Size and CRC are checked only after the whole entry was
// decoded without error.
Status read_to(const Archive& a, std::size_t index, const std::function<bool(std::string_view)>& sink,
               std::uint64_t max_bytes) {
  auto st = readable_info(a, index);
  if (!st) return std::unexpected(st.error());
  const std::string& nm = st->name;
  if (st->size > max_bytes) return too_large(nm, max_bytes);

  FileGuard fg;
  fg.f = zip_fopen_index(a.impl()->za, index, own_decoder(st->method) ? ZIP_FL_COMPRESSED : 0);
  if (fg.f == nullptr) return fail(fmt::format("cannot open zip entry {}: {}", nm, zip_strerror(a.impl()->za)));

  // Never more than the directory promises: a lying size cannot grow past it.
  Output out{sink, std::min(max_bytes, st->size), nm};
  Reader in{fg.f};
  Status s;
  if (st->method == kZstd) {
    s = decode_zstd(in, out);
  } else if (st->method == kXz) {
    s = decode_xz(in, out);
  } else if (st->method == kLzma) {
    s = decode_lzma(in, out, st->size);
  } else {
    for (;;) {
      zip_int64_t n = in.next();
      if (n < 0) {
        s = fail(fmt::format("cannot read zip entry {}: {}", nm, file_error(fg.f)));
        break;
      }
      if (n == 0) break;
      if (s = out.put(in.buf.data(), static_cast<std::size_t>(n)); !s) break;
    }
  }
  if (!s) {
    // Output stopped at the header's size, which was below the caller's limit, so the entry holds
    // more bytes than it declares. When the header size equals max_bytes, the plain too-large
    // error stands.
    if (out.over && st->size < max_bytes)
      return fail(fmt::format("zip entry {} has more bytes than its header says ({})", nm, st->size));
    return s;
  }
  // Catches an entry that decodes to fewer bytes than the header declares.
  if (out.size != st->size)
    return fail(fmt::format("zip entry {} has {} bytes, its header says {}", nm, out.size, st->size));
  // zlib's uLong can be wider than 32 bits, so only the low 32 bits are compared.
  if (static_cast<std::uint32_t>(out.crc) != st->crc)
    return fail(fmt::format("CRC mismatch in zip entry {}: expected {:08x}, got {:08x}", nm, st->crc,
                            static_cast<std::uint32_t>(out.crc)));
  return {};
}

Result<std::string> read(const Archive& a, std::size_t index, std::uint64_t max_bytes) {
  std::string out;
  if (auto st = info(a, index); st) {
    // The reservation is at most 64 MiB, so a huge declared size does not allocate before any data
    // arrives. For example, a size of 1 GiB with the default cap reserves 64 MiB.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({st->size, max_bytes, 64ull * 1024 * 1024})));
  }
  auto done = read_to(
      a, index,
      [&](std::string_view bytes) {
        out.append(bytes);
        return true;
      },
      max_bytes);
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// An entry no larger than max_bytes is read and checked in full. A larger one is read with its own
// size as the cap, and the sink keeps only the first max_bytes bytes.
Result<std::string> read_prefix(const Archive& a, std::size_t index, std::uint64_t max_bytes) {
  auto st = info(a, index);
  if (!st) return std::unexpected(st.error());
  if (st->size <= max_bytes) return read(a, index, max_bytes);
  // Cut: the read stops once the prefix is complete, and a cut entry cannot be CRC-checked.
  std::string out;
  auto done = read_to(
      a, index,
      [&](std::string_view piece) {
        // Takes only what is still missing. For example, with max_bytes 10 and a first piece of 64
        // KiB, 10 bytes are kept.
        out.append(piece.substr(0, static_cast<std::size_t>(max_bytes - out.size())));
        // Answering false once the prefix is full makes read_to fail with its stop error, which
        // the check below overrides.
        return out.size() < max_bytes;
      },
      st->size);
  // A complete prefix is a success even though read_to failed. An error is reported only when the
  // prefix never filled up.
  if (out.size() >= max_bytes) return out;
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// Looks up the name first, then reads it as an index read would.
Result<std::string> read(const Archive& a, std::string_view entry_name, std::uint64_t max_bytes) {
  auto i = find(a, entry_name);
  if (!i) return fail(fmt::format("no zip entry named {}", entry_name));
  return read(a, *i, max_bytes);
}

}  // namespace orvane::zip
