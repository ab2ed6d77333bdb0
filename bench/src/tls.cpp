#include "tls.hpp"

#include "fakes/fake_server.hpp"

namespace bench {

orvane::Result<TlsFiles> fake_tls_files(const std::vector<std::string>& hosts) {
  if (hosts.empty()) return orvane::fail("no host names for the bench certificate");
  auto issued = orvane::fakes::issue_certificate(hosts);
  TlsFiles files;
  files.ca_file = orvane::fakes::FakeServer::ca_file();
  files.cert_file = std::move(issued.cert_file);
  files.key_file = std::move(issued.key_file);
  return files;
}

}  // namespace bench
