#include "core/trust_store.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include "core/http.hpp"
#include "fakes/fake_server.hpp"

namespace orvane::trust {
namespace {

namespace fs = std::filesystem;
using fakes::FakeServer;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of its own per test: the store of a file is built once per process.
class TrustFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           fmt::format("orvane-trust-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

// Sets (or, with nullopt, unsets) an environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Whether the store verifies a server certificate the fakes' CA issued.
bool verifies_a_fake_server(X509_STORE* store) {
  static const std::string leaf_file = fakes::issue_certificate({"api.modrinth.com"}).cert_file;
  FILE* f = std::fopen(leaf_file.c_str(), "rb");
  X509* leaf = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) std::fclose(f);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  const bool ok = leaf != nullptr && ctx != nullptr && X509_STORE_CTX_init(ctx, store, leaf, nullptr) == 1 &&
                  X509_verify_cert(ctx) == 1;
  X509_STORE_CTX_free(ctx);
  X509_free(leaf);
  ERR_clear_error();
  return ok;
}

// The PEM of `der` as a certificate block.
std::string pem_block(const std::string& der) {
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio(out, PEM_STRING_X509, "", reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
  char* data = nullptr;
  long len = BIO_get_mem_data(out, &data);
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(out);
  return pem;
}

// The fake CA's certificate as DER.
std::string ca_der() {
  FILE* f = std::fopen(FakeServer::ca_file().c_str(), "rb");
  X509* ca = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) std::fclose(f);
  unsigned char* der = nullptr;
  int len = ca != nullptr ? i2d_X509(ca, &der) : 0;
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len > 0 ? len : 0));
  OPENSSL_free(der);
  X509_free(ca);
  return out;
}

// Where the signature (the last element) of a certificate in DER begins.
std::size_t signature_offset(const std::string& der) {
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = start + der.size();
  const unsigned char* p = start;
  long len = 0;
  int tag = 0;
  int cls = 0;
  ASN1_get_object(&p, &len, &tag, &cls, end - p);  // into the Certificate SEQUENCE
  for (int skip = 0; skip < 2; ++skip) {           // tbsCertificate, signatureAlgorithm
    const unsigned char* q = p;
    ASN1_get_object(&q, &len, &tag, &cls, end - q);
    p = q + len;
  }
  return static_cast<std::size_t>(p - start);
}

TEST(TrustSources, LibcurlsFilesElseOpenSslsDefaultsAndTheirOverrides) {
  const std::string default_file = X509_get_default_cert_file();
  const std::string default_dir = X509_get_default_cert_dir();
  struct Case {
    const char* name;
    const char* curl_file;
    const char* curl_dir;
    std::optional<std::string> env_file;
    std::optional<std::string> env_dir;
    TrustSource expected;
  } cases[] = {
      {"libcurl's file and folder", "/etc/ca.pem", "/etc/certs", "/env.pem", "/env", {"/etc/ca.pem", "/etc/certs", false}},
      {"libcurl's file alone", "/etc/ca.pem", nullptr, "/env.pem", {}, {"/etc/ca.pem", "", false}},
      {"libcurl's folder alone", nullptr, "/etc/certs", {}, "/env", {"", "/etc/certs", false}},
      {"neither: OpenSSL's defaults", nullptr, nullptr, {}, {}, {default_file, default_dir, true}},
      {"neither, both empty", "", "", {}, {}, {default_file, default_dir, true}},
      {"neither: the environment's", nullptr, nullptr, "/env.pem", "/a:/b", {"/env.pem", "/a:/b", true}},
      {"neither: an empty variable names nothing", nullptr, nullptr, "", {}, {"", default_dir, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv file(X509_get_default_cert_file_env(), c.env_file);
    ScopedEnv dir(X509_get_default_cert_dir_env(), c.env_dir);
    EXPECT_EQ(source_for(c.curl_file, c.curl_dir), c.expected);
  }
}

TEST_F(TrustFiles, OpenSslsDefaultPathsVerifyWhenLibcurlNamesNothing) {
  // A hashed folder as c_rehash makes it, holding the fake CA.
  const fs::path hashed = dir_ / "hashed";
  fs::create_directories(hashed);
  {
    FILE* f = std::fopen(FakeServer::ca_file().c_str(), "rb");
    X509* ca = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(ca, nullptr);
    fs::copy_file(FakeServer::ca_file(), hashed / fmt::format("{:08x}.0", X509_subject_name_hash(ca)));
    X509_free(ca);
  }
  const std::string bundle = write("bundle.pem", slurp(FakeServer::ca_file()));
  const std::string broken = write("broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  const std::string broken_too = write("broken-too.pem", slurp(FakeServer::ca_file()) + "-----BEGIN CERTIFICATE-----\n");
  const std::string empty_dir = (dir_ / "empty").string();
  fs::create_directories(empty_dir);
  struct Case {
    const char* name;
    std::string file;
    std::string dir;
    bool trusted;
    bool skipped = false;  // the file is left out, as OpenSSL leaves it out
  } cases[] = {
      {"the file", bundle, empty_dir, true},
      {"the folder, the file missing (as OpenSSL skips it)", (dir_ / "missing.pem").string(), hashed.string(), true},
      {"the folder among others", bundle + ".missing", empty_dir + ":" + hashed.string(), true},
      {"neither holds the issuer", (dir_ / "missing.pem").string(), empty_dir, false},
      // OpenSSL skips a default file it cannot load, the issuer in it included.
      {"the folder, the file broken", broken, hashed.string(), true, true},
      {"a broken file that holds the issuer", broken_too, empty_dir, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv file(X509_get_default_cert_file_env(), c.file);
    ScopedEnv dir(X509_get_default_cert_dir_env(), c.dir);
    const TrustSource source = source_for(nullptr, nullptr);
    auto store = shared_store(source);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(verifies_a_fake_server(*store), c.trusted);
    EXPECT_EQ(!skipped_file(source).empty(), c.skipped) << skipped_file(source);
    // OpenSSL's own default paths with the same files.
    X509_STORE* openssl = X509_STORE_new();
    X509_STORE_set_default_paths(openssl);
    EXPECT_EQ(verifies_a_fake_server(openssl), c.trusted);
    X509_STORE_free(openssl);
  }
}

TEST_F(TrustFiles, ABundleIsTakenWholeOrRefusedNamingItsFile) {
  const std::string real = slurp(FakeServer::ca_file());
  const std::string others = slurp("/etc/ssl/certs/ca-certificates.crt");
  const std::string der = ca_der();
  ASSERT_GT(der.size(), 64u);
  // Damaged after the subject, where a reading up to the subject does not look: the signature
  // (the certificate's last element) tagged as an OCTET STRING instead of a BIT STRING.
  std::string bad_signature = der;
  bad_signature[signature_offset(der)] = V_ASN1_OCTET_STRING;
  std::size_t before = 0;  // certificates in `others`
  for (std::size_t at = others.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = others.find("-----BEGIN CERTIFICATE-----", at + 1))
    ++before;
  std::string truncated = der.substr(0, der.size() - 10);
  std::string trusted_form = [&] {  // "TRUSTED CERTIFICATE": OpenSSL's loader reads it
    std::string pem = pem_block(der);
    std::string from = "CERTIFICATE-----";
    for (std::size_t at = pem.find(from); at != std::string::npos; at = pem.find(from, at + 24))
      pem.replace(at, from.size(), "TRUSTED CERTIFICATE-----");
    return pem;
  }();

  const std::string nul_line = std::string("\0 a line that starts with NUL\n", 30);
  const std::size_t inside = real.find('\n', real.find('\n') + 1) + 1;  // after the first base64 line
  const std::string broken_block = "-----BEGIN CERTIFICATE-----\n*not base64*\n-----END CERTIFICATE-----\n";
  struct Case {
    const char* name;
    std::string bundle;
    std::string error;  // empty: taken; else the error, with {} for the file
    bool trusted = true;  // when taken: whether the fake CA is among what was read
  } cases[] = {
      {"the authority among others", others + real, ""},
      {"a certificate damaged after its subject", others + pem_block(bad_signature) + real,
       fmt::format("the trusted certificates file {{}} is refused: certificate {} does not decode", before + 1)},
      {"a truncated certificate first", pem_block(truncated) + real,
       "the trusted certificates file {} is refused: certificate 1 does not decode"},
      {"a block that is not base64", real + "-----BEGIN CERTIFICATE-----\n*not base64*\n-----END CERTIFICATE-----\n",
       "the trusted certificates file {} is refused: certificate 2 does not decode"},
      {"no certificate at all", "just text\n", "the trusted certificates file {} holds no certificate"},
      {"a block of another kind, read by OpenSSL's loader", trusted_form + others, ""},
      // OpenSSL's file reader sees a line that starts with NUL as empty: between blocks it ends
      // the file, inside a block it breaks the block.
      {"others, a NUL line, the authority", others + nul_line + real, "", false},
      {"the authority, a NUL line, a broken block", real + nul_line + broken_block, ""},
      {"a NUL line inside the authority's block", real.substr(0, inside) + nul_line + real.substr(inside),
       "the trusted certificates file {} is refused: certificate 1 does not decode"},
      {"a NUL byte inside a line, then the authority", others + std::string("x\0y\n", 4) + real, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(fmt::format("bundle-{}.pem", n++), c.bundle);
    auto store = shared_store(TrustSource{path, {}, false});
    // OpenSSL's whole-file load of the same file takes it or refuses it alike, and trusts the same.
    X509_STORE* openssl = X509_STORE_new();
    const bool openssl_takes = X509_STORE_load_file(openssl, path.c_str()) == 1;
    ERR_clear_error();
    EXPECT_EQ(openssl_takes, c.error.empty());
    if (openssl_takes) {
      EXPECT_EQ(verifies_a_fake_server(openssl), c.trusted);
    }
    X509_STORE_free(openssl);
    if (c.error.empty()) {
      ASSERT_TRUE(store) << store.error();
      EXPECT_EQ(verifies_a_fake_server(*store), c.trusted);
    } else {
      ASSERT_FALSE(store);
      EXPECT_EQ(store.error(), fmt::format(fmt::runtime(c.error), path));
    }
  }
}

TEST_F(TrustFiles, AFileThatCannotBeReadNamesItselfInTheRequestsError) {
  FakeServer fake;
  fake.answer("GET", "/a", fakes::Answer(200, "a"));
  const std::string broken = write("broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  struct Case {
    const char* name;
    std::string file;
    std::string detail;
  } cases[] = {
      {"missing", (dir_ / "missing.pem").string(),
       fmt::format("cannot read the trusted certificates file {}: No such file or directory", (dir_ / "missing.pem").string())},
      {"a folder", dir_.string(), fmt::format("cannot read the trusted certificates file {}: Is a directory", dir_.string())},
      {"a certificate that does not decode", broken,
       fmt::format("the trusted certificates file {} is refused: certificate 1 does not decode", broken)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::HttpClient client = http::HttpClient::downloads();
    client.transport = fake.transport();
    client.transport->ca_file = c.file;
    auto r = http::send(client, http::get("https://cdn.modrinth.com/a"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::FailureKind::no_answer);
    EXPECT_EQ(r.error().message(), fmt::format("error sending request for url (https://cdn.modrinth.com/a): {}", c.detail));
  }
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace orvane::trust
