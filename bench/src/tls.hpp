#pragma once
// TLS material for the bench server: the throwaway CA of the test fakes and a server
// certificate it issued for the production host names.

#include <string>
#include <vector>

#include "core/result.hpp"

namespace bench {

struct TlsFiles {
  std::string ca_file;    // PEM of the CA (what clients trust)
  std::string cert_file;  // server certificate (PEM)
  std::string key_file;   // its private key (PEM)
};

// The files live in the fakes' temporary folder, which is removed when the process ends.
orvane::Result<TlsFiles> fake_tls_files(const std::vector<std::string>& hosts);

struct CaBundle {
  std::string system_file;   // the CA bundle libcurl reads by default
  int system_certificates = 0;
};

// Writes `out`: the system CA bundle that libcurl uses in production, followed by the bench
// CA, so our client loads and searches the same store as in production.
orvane::Result<CaBundle> system_bundle_with(const std::string& bench_ca_file, const std::string& out);

}  // namespace bench
