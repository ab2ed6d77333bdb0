#pragma once
// Trusted certificates, read from disk once per process and shared by every TLS connection.
//
// libcurl reads its CA file again for every new connection of every handle; a store built once
// and shared (X509_STORE is reference-counted and safe to share) spares that. A bundle is kept
// as DER indexed by subject and a certificate is decoded only when a chain names its subject,
// yet the bundle is judged whole when it is read, as OpenSSL's loader judges it: one
// certificate that does not decode refuses the file.

#include <cstddef>
#include <expected>
#include <string>

#include <openssl/types.h>

namespace orvane::trust {

struct TrustSource {
  std::string file;  // PEM bundle; empty: none
  std::string dir;   // hashed certificate folders (":"-separated, as OpenSSL reads them); empty: none
  // OpenSSL's default file: skipped when it does not exist or cannot be loaded, as OpenSSL
  // itself does (the folder then verifies alone; see skipped_file).
  bool file_may_be_missing = false;
  auto operator<=>(const TrustSource&) const = default;
};

// The CA file and folder libcurl was built with (either may be null), which libcurl hands to
// OpenSSL as they are; when it names neither, libcurl asks OpenSSL for its default paths, so
// these are OpenSSL's default file and folder (SSL_CERT_FILE and SSL_CERT_DIR replace them, as
// in OpenSSL).
TrustSource source_for(const char* curl_file, const char* curl_dir);
// source_for() of the libcurl this process runs with; computed once.
const TrustSource& system_source();

// The store of these sources, built on first use and kept for the whole process. A source that
// cannot be used is not kept (the next call tries again); the error names the file or folder.
std::expected<X509_STORE*, std::string> shared_store(const TrustSource& source);

// Why OpenSSL's default file (a source with file_may_be_missing) was left out of its store;
// empty when it was loaded, missing, or the store was not built yet.
std::string skipped_file(const TrustSource& source);

// Times a certificate file was read from disk in this process.
std::size_t file_reads();

}  // namespace orvane::trust
