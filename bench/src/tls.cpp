#include "tls.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "fakes/fake_server.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

std::unique_ptr<X509, CertFree> read_cert(const fs::path& p) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(p.c_str(), "rb"));
  if (!f) return nullptr;
  return std::unique_ptr<X509, CertFree>(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
}

std::unique_ptr<EVP_PKEY, KeyFree> read_key(const fs::path& p) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(p.c_str(), "rb"));
  if (!f) return nullptr;
  return std::unique_ptr<EVP_PKEY, KeyFree>(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

}  // namespace

orvane::Result<TlsFiles> fake_tls_files(const std::vector<std::string>& hosts) {
  for (const auto& host : hosts) {
    bool covered = false;
    for (const auto& h : orvane::fakes::default_hosts()) covered = covered || h == host;
    if (!covered) return orvane::fail(fmt::format("the fakes' certificate does not cover {}", host));
  }
  // A fake issues its certificate for the default hosts from the shared CA; the kit keeps the
  // issued pair next to the CA file, where we pick the one that serves our hosts.
  // Kept for the life of the process: stopping a fake right after it started can wait forever
  // (its listener may not have started yet).
  static auto* issuer = new orvane::fakes::FakeServer();
  (void)issuer;
  TlsFiles files;
  files.ca_file = orvane::fakes::FakeServer::ca_file();
  const fs::path dir = fs::path(files.ca_file).parent_path();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".pem" || entry.path() == fs::path(files.ca_file)) continue;
    auto cert = read_cert(entry.path());
    if (!cert) continue;
    bool all = true;
    for (const auto& host : hosts) all = all && X509_check_host(cert.get(), host.data(), host.size(), 0, nullptr) == 1;
    if (!all) continue;
    for (const auto& other : fs::directory_iterator(dir, ec)) {
      if (other.path().extension() != ".key") continue;
      auto key = read_key(other.path());
      if (key && X509_check_private_key(cert.get(), key.get()) == 1) {
        files.cert_file = entry.path().string();
        files.key_file = other.path().string();
        return files;
      }
    }
  }
  return orvane::fail(fmt::format("no certificate for the bench hosts was found in {}", dir.string()));
}

}  // namespace bench
