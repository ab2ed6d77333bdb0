/*
 * Prepares TLS files for the bench server. fake_tls_files has the test fakes issue a certificate
 * for the given host names and pairs it with the fakes' CA file. system_bundle_with copies the CA
 * bundle that libcurl uses by default, appends the bench CA's PEM and writes the result to `out`.
 */
#include "tls.hpp"

#include <curl/curl.h>

#include "core/files.hpp"
#include "fakes/fake_server.hpp"

namespace bench {

orvane::Result<TlsFiles> fake_tls_files(const std::vector<std::string>& hosts) {
  // Fails before anything is issued, so a certificate never covers zero names.
  if (hosts.empty()) return orvane::fail("no host names for the bench certificate");
  auto issued = orvane::fakes::issue_certificate(hosts);
  TlsFiles files;
  files.ca_file = orvane::fakes::FakeServer::ca_file();
  files.cert_file = std::move(issued.cert_file);
  files.key_file = std::move(issued.key_file);
  return files;
}

}  // namespace bench

namespace bench {

orvane::Result<CaBundle> system_bundle_with(const std::string& bench_ca_file, const std::string& out) {
  CaBundle bundle;
  if (CURL* easy = curl_easy_init()) {
    char* path = nullptr;
    // If libcurl reports no default bundle, system_file stays empty and the check below fails the
    // call.
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) bundle.system_file = path;
    curl_easy_cleanup(easy);
  }
  if (bundle.system_file.empty()) return orvane::fail("libcurl names no default CA bundle");
  auto system = orvane::files::read_file(bundle.system_file);
  if (!system) return orvane::fail("cannot read the system CA bundle: " + system.error().message);
  auto bench = orvane::files::read_file(bench_ca_file);
  if (!bench) return std::unexpected(bench.error());
  // Counts one certificate per BEGIN marker; searching again from at + 1 keeps the same marker
  // from being counted twice.
  for (std::size_t at = system->find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = system->find("-----BEGIN CERTIFICATE-----", at + 1)) {
    bundle.system_certificates++;
  }
  std::string text = *system;
  // Without this newline, the bench CA's BEGIN line would run on from the system bundle's last END
  // line.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += *bench;
  if (auto written = orvane::files::write_file_atomic(out, text, false); !written) return std::unexpected(written.error());
  return bundle;
}

}  // namespace bench
