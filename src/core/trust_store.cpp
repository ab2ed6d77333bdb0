#include "core/trust_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace orvane::trust {
namespace {

std::mutex g_mu;
std::map<TrustSource, X509_STORE*> g_stores;  // live for the whole process
std::map<TrustSource, std::string> g_skipped;  // why OpenSSL's default file was left out of a store
std::atomic<std::size_t> g_reads{0};

// ---- a certificate's structure without its public key ------------------------------------------
//
// The certificate as d2i_X509 reads it, with the key left as its algorithm and bit string:
// d2i_X509 also decodes the key, which costs most of a decode and never refuses a
// certificate (a key it cannot decode is kept for later). So a certificate reads here exactly
// when d2i_X509 takes it, for a small part of the cost.

struct RawKey {
  X509_ALGOR* algorithm;
  ASN1_BIT_STRING* key;
};

struct RawTbs {
  ASN1_INTEGER* version;
  ASN1_INTEGER* serial;
  X509_ALGOR* signature;
  X509_NAME* issuer;
  X509_VAL* validity;
  X509_NAME* subject;
  RawKey* key;
  ASN1_BIT_STRING* issuer_uid;
  ASN1_BIT_STRING* subject_uid;
  STACK_OF(X509_EXTENSION)* extensions;
};

struct RawCert {
  RawTbs* tbs;
  X509_ALGOR* signature_algorithm;
  ASN1_BIT_STRING* signature;
};

ASN1_SEQUENCE(RawKey) = {
    ASN1_SIMPLE(RawKey, algorithm, X509_ALGOR),
    ASN1_SIMPLE(RawKey, key, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(RawKey)

ASN1_SEQUENCE(RawTbs) = {
    ASN1_EXP_OPT(RawTbs, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(RawTbs, serial, ASN1_INTEGER),
    ASN1_SIMPLE(RawTbs, signature, X509_ALGOR),
    ASN1_SIMPLE(RawTbs, issuer, X509_NAME),
    ASN1_SIMPLE(RawTbs, validity, X509_VAL),
    ASN1_SIMPLE(RawTbs, subject, X509_NAME),
    ASN1_SIMPLE(RawTbs, key, RawKey),
    ASN1_IMP_OPT(RawTbs, issuer_uid, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(RawTbs, subject_uid, ASN1_BIT_STRING, 2),
    ASN1_EXP_SEQUENCE_OF_OPT(RawTbs, extensions, X509_EXTENSION, 3),
} ASN1_SEQUENCE_END(RawTbs)

ASN1_SEQUENCE(RawCert) = {
    ASN1_SIMPLE(RawCert, tbs, RawTbs),
    ASN1_SIMPLE(RawCert, signature_algorithm, X509_ALGOR),
    ASN1_SIMPLE(RawCert, signature, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(RawCert)

// The subject of a certificate in DER, when the whole certificate reads.
X509_NAME* subject_of(const unsigned char* der, long len) {
  const unsigned char* p = der;
  auto* cert = reinterpret_cast<RawCert*>(ASN1_item_d2i(nullptr, &p, len, ASN1_ITEM_rptr(RawCert)));
  if (cert == nullptr) return nullptr;
  X509_NAME* subject = cert->tbs->subject;
  cert->tbs->subject = nullptr;
  ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(cert), ASN1_ITEM_rptr(RawCert));
  return subject;
}

// ---- a bundle decoded subject by subject --------------------------------------------------------

// A CA bundle kept as DER and indexed by subject: decoding a certificate (its public key above
// all) costs far more than reading it, and a connection needs only the few its chain names.
// Certificates of a subject are added to the store together, the first time verification asks
// for that subject, so the store then holds what loading the whole file would have put there
// for that name. Each certificate is still read through when the bundle is read (all but its
// key), so one that does not decode refuses the bundle, as OpenSSL's loader refuses it.
// The bundle is read through a file BIO, as OpenSSL's whole-file load reads it: its line reader
// sees a line that starts with a NUL byte as empty, which ends the file between blocks and
// breaks a block inside one, so exactly the certificates OpenSSL would load are read.
class LazyBundle {
 public:
  enum class Outcome { ok, not_plain, broken_block, empty };

  ~LazyBundle() {
    for (auto& e : entries_) X509_NAME_free(e.subject);
  }

  // Reads the PEM certificates of the open file `f`. not_plain: it holds blocks of another
  // kind, or with headers (the caller loads it with OpenSSL's loader); broken_block: block
  // `broken` (from 1) does not read as a certificate.
  Outcome read(FILE* f) {
    BIO* bio = BIO_new_fp(f, BIO_NOCLOSE);
    if (bio == nullptr) return Outcome::not_plain;
    Outcome out = Outcome::ok;
    for (;;) {
      char* name = nullptr;
      char* header = nullptr;
      unsigned char* data = nullptr;
      long len = 0;
      if (PEM_read_bio(bio, &name, &header, &data, &len) != 1) {
        // The end of the file, or a block that does not parse.
        const unsigned long err = ERR_peek_last_error();
        if (ERR_GET_LIB(err) != ERR_LIB_PEM || ERR_GET_REASON(err) != PEM_R_NO_START_LINE) {
          broken = entries_.size() + 1;
          out = Outcome::broken_block;
        }
        ERR_clear_error();
        break;
      }
      if (std::string_view(name) != PEM_STRING_X509 || header[0] != '\0') {
        out = Outcome::not_plain;
      } else if (X509_NAME* subject = subject_of(data, len)) {
        entries_.push_back(Entry{subject, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len))});
      } else {
        ERR_clear_error();
        broken = entries_.size() + 1;
        out = Outcome::broken_block;
      }
      OPENSSL_free(name);
      OPENSSL_free(header);
      OPENSSL_free(data);
      if (out != Outcome::ok) break;
    }
    BIO_free(bio);
    return out == Outcome::ok && entries_.empty() ? Outcome::empty : out;
  }

  // Adds to `store` the certificates of the bundle whose subject is `name`, once.
  void load(X509_STORE* store, const X509_NAME* name) {
    std::lock_guard lock(mu_);
    for (auto& e : entries_) {
      if (e.loaded || X509_NAME_cmp(e.subject, name) != 0) continue;
      e.loaded = true;
      const auto* p = reinterpret_cast<const unsigned char*>(e.der.data());
      if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(e.der.size()))) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
      }
      ERR_clear_error();
    }
  }

  std::size_t broken = 0;  // after broken_block: the block that does not read, from 1

 private:
  struct Entry {
    X509_NAME* subject = nullptr;
    std::string der;
    bool loaded = false;
  };

  std::mutex mu_;
  std::vector<Entry> entries_;
};

int lazy_bundle_index() {
  static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void load_subject(X509_STORE_CTX* ctx, const X509_NAME* name) {
  X509_STORE* store = X509_STORE_CTX_get0_store(ctx);
  if (auto* bundle = static_cast<LazyBundle*>(X509_STORE_get_ex_data(store, lazy_bundle_index())))
    bundle->load(store, name);
}

// The store's lookups with the bundle's certificates of that subject added first.
int lazy_get_issuer(X509** issuer, X509_STORE_CTX* ctx, X509* cert) {
  load_subject(ctx, X509_get_issuer_name(cert));
  return X509_STORE_CTX_get1_issuer(issuer, ctx, cert);
}

STACK_OF(X509)* lazy_lookup_certs(X509_STORE_CTX* ctx, const X509_NAME* name) {
  load_subject(ctx, name);
  return X509_STORE_CTX_get1_certs(ctx, name);
}

// ---- loading ----------------------------------------------------------------------------------

std::string openssl_reason() {
  const unsigned long err = ERR_peek_last_error();
  const char* reason = err != 0 ? ERR_reason_error_string(err) : nullptr;
  ERR_clear_error();
  return reason != nullptr ? reason : "unknown error";
}

std::string unreadable(const std::string& file, int err) {
  return fmt::format("cannot read the trusted certificates file {}: {}", file,
                     std::error_code(err, std::generic_category()).message());
}

// An open file read through stdio that keeps the error of its failed read: by the time the
// certificate reader gives up, errno may hold anything.
struct ReadFile {
  int fd = -1;
  int error = 0;  // of the read that failed
  std::FILE* f = nullptr;

  ~ReadFile() {
    if (f != nullptr) std::fclose(f);
    if (fd >= 0) ::close(fd);
  }

  static ssize_t read(void* cookie, char* buf, std::size_t size) {
    auto* in = static_cast<ReadFile*>(cookie);
    for (;;) {
      const ssize_t n = ::read(in->fd, buf, size);
      if (n >= 0) return n;
      if (errno != EINTR) {
        in->error = errno;
        return -1;
      }
    }
  }
};

// Puts the certificates of `source.file` into `store`; the error names the file.
std::expected<void, std::string> load_file(X509_STORE* store, const TrustSource& source) {
  const std::string& file = source.file;
  ReadFile in;
  in.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) {
    if (errno == ENOENT && source.file_may_be_missing) return {};
    return std::unexpected(unreadable(file, errno));
  }
  struct stat st{};
  if (::fstat(in.fd, &st) == 0 && S_ISDIR(st.st_mode)) return std::unexpected(unreadable(file, EISDIR));
  in.f = ::fopencookie(&in, "r", cookie_io_functions_t{&ReadFile::read, nullptr, nullptr, nullptr});
  if (in.f == nullptr) return std::unexpected(unreadable(file, errno));
  auto bundle = std::make_unique<LazyBundle>();
  const LazyBundle::Outcome outcome = bundle->read(in.f);
  if (std::ferror(in.f) != 0) return std::unexpected(unreadable(file, in.error != 0 ? in.error : EIO));
  switch (outcome) {
    case LazyBundle::Outcome::ok: break;
    case LazyBundle::Outcome::empty:
      return std::unexpected(fmt::format("the trusted certificates file {} holds no certificate", file));
    case LazyBundle::Outcome::broken_block:
      return std::unexpected(
          fmt::format("the trusted certificates file {} is refused: certificate {} does not decode", file, bundle->broken));
    case LazyBundle::Outcome::not_plain:
      if (X509_STORE_load_file(store, file.c_str()) != 1)
        return std::unexpected(fmt::format("the trusted certificates file {} is refused: {}", file, openssl_reason()));
      return {};
  }
  if (lazy_bundle_index() < 0 || X509_STORE_set_ex_data(store, lazy_bundle_index(), bundle.get()) != 1) {
    if (X509_STORE_load_file(store, file.c_str()) != 1)
      return std::unexpected(fmt::format("the trusted certificates file {} is refused: {}", file, openssl_reason()));
    return {};
  }
  bundle.release();  // lives as long as the store: for the whole process
  X509_STORE_set_get_issuer(store, &lazy_get_issuer);
  X509_STORE_set_lookup_certs(store, &lazy_lookup_certs);
  return {};
}

}  // namespace

TrustSource source_for(const char* curl_file, const char* curl_dir) {
  TrustSource t;
  if (curl_file != nullptr) t.file = curl_file;
  if (curl_dir != nullptr) t.dir = curl_dir;
  if (!t.file.empty() || !t.dir.empty()) return t;
  // libcurl then leaves verification to OpenSSL's defaults; an environment variable that is
  // set replaces its default even when empty (OpenSSL ignores both in a setuid process).
  const char* file = secure_getenv(X509_get_default_cert_file_env());
  const char* dir = secure_getenv(X509_get_default_cert_dir_env());
  t.file = file != nullptr ? file : X509_get_default_cert_file();
  t.dir = dir != nullptr ? dir : X509_get_default_cert_dir();
  t.file_may_be_missing = true;
  return t;
}

const TrustSource& system_source() {
  static const TrustSource system = [] {
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    if (v == nullptr || v->age < CURLVERSION_SEVENTH) return source_for(nullptr, nullptr);
    return source_for(v->cainfo, v->capath);
  }();
  return system;
}

std::expected<X509_STORE*, std::string> shared_store(const TrustSource& source) {
  std::lock_guard lock(g_mu);
  if (auto it = g_stores.find(source); it != g_stores.end()) return it->second;
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return std::unexpected(std::string("cannot set up the trusted certificates"));
  if (!source.file.empty()) {
    g_reads.fetch_add(1);
    if (auto loaded = load_file(store, source); !loaded) {
      if (!source.file_may_be_missing) {
        X509_STORE_free(store);
        return std::unexpected(loaded.error());
      }
      // OpenSSL's default file, which libcurl leaves to OpenSSL when it names no bundle: OpenSSL
      // skips a file it cannot load and verifies from the default folder alone, and so do we.
      // A certificate that then fails to verify says why the file was left out.
      g_skipped[source] = loaded.error();
    }
  }
  if (!source.dir.empty() && X509_STORE_load_path(store, source.dir.c_str()) != 1) {
    X509_STORE_free(store);
    return std::unexpected(fmt::format("cannot use the trusted certificates folder {}: {}", source.dir, openssl_reason()));
  }
  // The flags libcurl sets on the store it builds itself, so verification stays the same.
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  g_stores.emplace(source, store);
  return store;
}

std::string skipped_file(const TrustSource& source) {
  std::lock_guard lock(g_mu);
  auto it = g_skipped.find(source);
  return it != g_skipped.end() ? it->second : std::string();
}

std::size_t file_reads() { return g_reads.load(); }

}  // namespace orvane::trust
