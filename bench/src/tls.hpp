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

}  // namespace bench
