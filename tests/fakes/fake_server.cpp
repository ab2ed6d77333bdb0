#include "fakes/fake_server.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "orvane/build_config.hpp"

namespace orvane::fakes {
namespace {

namespace fs = std::filesystem;

// All setup failures throw, so a test sees an exception instead of a half-built server.
[[noreturn]] void die(const std::string& what) { throw std::runtime_error("fake server: " + what); }

// ---- throwaway PKI -------------------------------------------------------------------------

struct KeyPtr {
  // Owns the key and frees it when the holder goes out of scope, so a throw from die partway
  // through issuing does not leak it.
  EVP_PKEY* p = nullptr;
  ~KeyPtr() { EVP_PKEY_free(p); }
};
struct CertPtr {
  X509* p = nullptr;
  ~CertPtr() { X509_free(p); }
};

EVP_PKEY* new_key() {
  // Every key, for the CA and for servers alike, is a P-256 elliptic-curve key.
  EVP_PKEY* k = EVP_EC_gen("P-256");
  if (k == nullptr) die("cannot generate a key");
  return k;
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  // No config database is given, so each extension must be fully described by its value string.
  // Setting both issuer and subject lets "hash" and "keyid:always" compute identifiers from the
  // right certificates.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) die("bad certificate extension " + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* new_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, bool ca,
               const std::vector<std::string>& hosts) {
  X509* cert = X509_new();
  // The version value 2 means X.509 v3, which is required to carry extensions.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 16-byte serial a positive ASN.1 integer.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // The certificate is valid from one hour ago until one week ahead, so small clock differences do
  // not make a fresh certificate look not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("ORVANE test"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                             -1, 0);
  // With no issuer the certificate is self-signed: it names itself as issuer and is signed below
  // with its own key.
  X509* signer = issuer != nullptr ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (ca) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
    // This needs the issuer's subject key identifier, which the CA branch adds.
    add_ext(cert, signer, NID_authority_key_identifier, "keyid:always");
    // The loopback address is always a subject alternative name, and each host, wildcards
    // included, adds a DNS name.
    std::string san = "IP:127.0.0.1";
    for (const auto& h : hosts) san += ",DNS:" + h;
    add_ext(cert, signer, NID_subject_alt_name, san);
  }
  if (X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) die("cannot sign");
  return cert;
}

void write_pem_cert(const fs::path& p, X509* cert) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) die("cannot write " + p.string());
  PEM_write_X509(f, cert);
  std::fclose(f);
}

void write_pem_key(const fs::path& p, EVP_PKEY* key) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) die("cannot write " + p.string());
  // The key is written without a passphrase, so the server can load it directly.
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

// One CA per process, in a temp folder removed at exit.
struct Pki {
  // This temp folder holds ca.pem and every issued pair, and the destructor removes it.
  fs::path dir;
  KeyPtr ca_key;
  CertPtr ca_cert;
  std::mutex mu;
  // Keyed by the sorted, de-duplicated host list, so the same set of hosts in any order reuses one
  // certificate.
  std::map<std::vector<std::string>, std::pair<fs::path, fs::path>> issued;  // hosts -> cert, key
  // Numbers the issued files so that each pair gets unique names.
  int counter = 0;

  Pki() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl holds the created path afterwards.
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orvane-fake-pki-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) die("cannot create a temp folder");
    dir = tmpl;
    ca_key.p = new_key();
    ca_cert.p = new_cert(ca_key.p, "ORVANE throwaway test CA", nullptr, nullptr, true, {});
    write_pem_cert(dir / "ca.pem", ca_cert.p);
  }
  ~Pki() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::pair<fs::path, fs::path> issue(std::vector<std::string> hosts) {
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    // Normalising before the lock is fine because hosts is a local copy. The lock makes lookup,
    // generation and insertion a single step for concurrent callers.
    std::lock_guard lock(mu);
    if (auto it = issued.find(hosts); it != issued.end()) return it->second;
    KeyPtr key;
    key.p = new_key();
    CertPtr cert;
    cert.p = new_cert(key.p, "orvane fake server", ca_cert.p, ca_key.p, false, hosts);
    // For example, the first distinct host set yields server-0.pem and server-0.key.
    int n = counter++;
    fs::path cp = dir / ("server-" + std::to_string(n) + ".pem");
    fs::path kp = dir / ("server-" + std::to_string(n) + ".key");
    write_pem_cert(cp, cert.p);
    write_pem_key(kp, key.p);
    issued.emplace(hosts, std::make_pair(cp, kp));
    return {cp, kp};
  }
};

Pki& pki() {
  // Created on first use, at most once even across threads, and destroyed at program exit, which
  // removes its folder.
  static Pki instance;
  return instance;
}

bool iequal(std::string_view a, std::string_view b) {
  // Compares byte by byte with ASCII case folding, as needed for case-insensitive header names.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string mime_for(const fs::path& p) {
  // Matching is case-sensitive on the extension, so ".JSON" falls through to octet-stream.
  auto ext = p.extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".xml" || ext == ".pom") return "application/xml";
  if (ext == ".jar" || ext == ".zip") return "application/java-archive";
  return "application/octet-stream";
}

}  // namespace

const std::vector<std::string>& default_hosts() {
  // Built once. The list feeds both the server certificate's names and transport()'s host
  // mappings.
  static const std::vector<std::string> hosts = [] {
    std::vector<std::string> h = {
        "localhost",
        "login.microsoftonline.com",
        "login.live.com",
        "user.auth.xboxlive.com",
        "xsts.auth.xboxlive.com",
        "api.minecraftservices.com",
        "sessionserver.mojang.com",
        "launchermeta.mojang.com",
        "piston-meta.mojang.com",
        "piston-data.mojang.com",
        "launcher.mojang.com",
        "libraries.minecraft.net",
        "resources.download.minecraft.net",
        "textures.minecraft.net",
        "meta.fabricmc.net",
        "maven.fabricmc.net",
        "meta.quiltmc.org",
        "maven.quiltmc.org",
        "maven.minecraftforge.net",
        "files.minecraftforge.net",
        "maven.neoforged.net",
        "api.modrinth.com",
        "cdn.modrinth.com",
        "example.com",
        "example.org",
    };
    std::string community = orvane::build::kCommunityHost;
    // An empty community host adds nothing; otherwise both the host and all its subdomains are
    // covered.
    if (!community.empty()) {
      h.push_back(community);
      h.push_back("*." + community);
    }
    // Wildcards only widen the certificate, because transport() skips them.
    for (const char* d : {"mojang.com", "minecraft.net", "xboxlive.com", "minecraftservices.com", "fabricmc.net",
                          "quiltmc.org", "minecraftforge.net", "neoforged.net", "modrinth.com", "microsoftonline.com",
                          "live.com"})
      h.push_back(std::string("*.") + d);
    return h;
  }();
  return hosts;
}

// Each factory sets one field and leaves the rest at their defaults. For example, answering(500,
// "x") replaces the routed answer with a plain-text 500 whose body is "x".
Fault Fault::answering(int status, std::string body) {
  Fault f;
  f.status = status;
  f.body = std::move(body);
  return f;
}
Fault Fault::delayed(std::chrono::milliseconds d) {
  Fault f;
  f.delay = d;
  return f;
}
Fault Fault::hanging() {
  Fault f;
  f.hang = true;
  return f;
}
Fault Fault::closing_mid_body() {
  Fault f;
  f.close_mid_body = true;
  return f;
}
Fault Fault::stalling(std::chrono::milliseconds d) {
  Fault f;
  f.stall_after_head = d;
  return f;
}
Fault Fault::trickling(std::chrono::milliseconds gap) {
  Fault f;
  f.trickle = gap;
  return f;
}
Fault Fault::chunked_body() {
  Fault f;
  f.chunked = true;
  return f;
}
Fault Fault::redirect(std::string location) {
  Fault f;
  f.redirect_to = std::move(location);
  return f;
}

// Returns the value of the first header whose name matches ignoring case, or an empty string. Use
// has_header to tell an absent header from an empty value.
std::string LoggedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequal(k, name)) return v;
  return {};
}

bool LoggedRequest::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& kv) { return iequal(kv.first, name); });
}

std::string LoggedRequest::param(std::string_view name) const {
  // Parameter names are matched exactly, unlike header names.
  auto it = params.find(std::string(name));
  return it == params.end() ? std::string() : it->second;
}

struct FakeServer::Impl {
  Options options;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  // Holds the default hosts plus options.extra_hosts, and is used both for the certificate and for
  // transport().
  std::vector<std::string> hosts;

  mutable std::mutex mu;
  std::condition_variable cv;  // wakes delayed and hanging handlers on stop
  bool stopping = false;
  // Keyed by method and exact path, so a later route for the same pair replaces the earlier one.
  std::map<std::pair<std::string, std::string>, Handler> routes;
  // Checked in insertion order, so the first folder that holds the file wins.
  std::vector<std::pair<std::string, fs::path>> dirs;
  Handler fallback;
  // A fault applies while its times is nonzero. A positive count is decremented on each use, and a
  // negative one never runs out.
  std::map<std::pair<std::string, std::string>, Fault> faults;
  // Holds every request, faulted or not, in arrival order.
  std::vector<LoggedRequest> log;

  // Waits up to `d` (forever when nullopt); false when the server is stopping.
  bool sleep(std::optional<std::chrono::milliseconds> d) {
    std::unique_lock lock(mu);
    // wait_for returns the predicate's value, so this yields true only when the time ran out
    // without a stop.
    if (d) return !cv.wait_for(lock, *d, [&] { return stopping; });
    cv.wait(lock, [&] { return stopping; });
    return false;
  }

  Answer routed(const LoggedRequest& req) {
    Handler h;
    Handler fallback_copy;
    std::vector<std::pair<std::string, fs::path>> dir_copy;
    {
      std::lock_guard lock(mu);
      auto it = routes.find({req.method, req.path});
      // A HEAD request with no route of its own uses the GET route for the same path.
      if (it == routes.end() && req.method == "HEAD") it = routes.find({"GET", req.path});
      if (it != routes.end()) h = it->second;
      dir_copy = dirs;
      fallback_copy = fallback;
    }
    if (h) return h(req);
    if (req.method == "GET" || req.method == "HEAD") {
      for (const auto& [prefix, dir] : dir_copy) {
        std::string pre = prefix;
        // For example, prefix "/maven" with path "/maven/a/b.jar" gives pre "/maven/", rel
        // "a/b.jar" and the file dir/a/b.jar. A path starting "/mavenx/" does not match.
        if (pre.empty() || pre.back() != '/') pre += '/';
        if (req.path.rfind(pre, 0) != 0) continue;
        std::string rel = req.path.substr(pre.size());
        // An empty relative part, or one containing "..", skips this folder, as does a path that
        // is not a regular file.
        if (rel.empty() || rel.find("..") != std::string::npos) continue;
        fs::path file = dir / rel;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return Answer(200, std::move(bytes), mime_for(file));
      }
    }
    if (fallback_copy) return fallback_copy(req);
    // The order of precedence is explicit route, served folder, fallback, then 404.
    return Answer(404, "not found", "text/plain");
  }

  void handle(const httplib::Request& hreq, httplib::Response& res) {
    LoggedRequest req;
    req.method = hreq.method;
    req.target = hreq.target;
    req.path = hreq.path;
    // query is the raw text after the first '?', while params holds httplib's decoded pairs.
    if (auto q = hreq.target.find('?'); q != std::string::npos) req.query = hreq.target.substr(q + 1);
    for (const auto& [k, v] : hreq.params) req.params.emplace(k, v);
    for (const auto& [k, v] : hreq.headers) {
      // httplib adds these itself; they were not sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      req.headers.emplace_back(k, v);
    }
    req.body = hreq.body;
    // Empty when the client sent no Host header.
    req.host = hreq.get_header_value("Host");
    req.remote_port = hreq.remote_port;

    std::optional<Fault> fault;
    {
      std::lock_guard lock(mu);
      // Requests are logged before any fault runs, so count() also sees requests that later hang,
      // fail or redirect.
      log.push_back(req);
      auto it = faults.find({req.method, req.path});
      if (it != faults.end() && it->second.times != 0) {
        fault = it->second;
        // The count is spent under the lock when the fault is taken, before any delay, so two
        // parallel requests cannot both use the last one.
        if (it->second.times > 0) --it->second.times;
      }
    }

    if (fault) {
      // A delay runs first, and then the request carries on to any other faulting or to the normal
      // answer. A stop during the wait answers 503 instead.
      if (fault->delay.count() > 0 && !sleep(fault->delay)) return fail_closed(res);
      if (fault->hang) {
        // Blocks this pool thread until stop().
        sleep(std::nullopt);
        return fail_closed(res);
      }
      // A redirect skips routing entirely and sends a 302 with an empty body.
      if (fault->redirect_to) {
        res.status = 302;
        res.set_header("Location", *fault->redirect_to);
        res.set_content("", "text/plain");
        return;
      }
    }

    // A fault with a status replaces the routed answer, but the body-shaping faults below still
    // apply to it.
    Answer a = (fault && fault->status) ? Answer(*fault->status, fault->body, "text/plain") : routed(req);
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);

    if (fault && fault->chunked) {
      auto body = std::make_shared<std::string>(a.body);
      // The first call writes the whole body from offset 0. The next call arrives with offset
      // equal to the size and ends the stream, while an empty body ends at once.
      res.set_chunked_content_provider(a.content_type, [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) sink.write(body->data() + offset, body->size() - offset);
        else sink.done();
        return true;
      });
      return;
    }
    if (fault && fault->trickle.count() > 0) {
      // Bodies under 8 bytes are replaced by 4096 'x' bytes so there is something to split. piece
      // is a ceiling division: 4096 bytes give eight 512-byte pieces, and 10 bytes give five
      // 2-byte pieces.
      auto body = std::make_shared<std::string>(a.body.size() >= 8 ? a.body : std::string(4096, 'x'));
      auto gap = fault->trickle;
      std::size_t piece = (body->size() + 7) / 8;
      res.set_content_provider(body->size(), a.content_type,
                               [this, body, gap, piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The gap comes before each piece except the first. A stop
                                 // returns false, which aborts the response.
                                 if (offset > 0 && !sleep(gap)) return false;
                                 sink.write(body->data() + offset, std::min(piece, body->size() - offset));
                                 return true;
                               });
      return;
    }
    if (fault && (fault->close_mid_body || fault->stall_after_head.count() > 0)) {
      // Bodies under 2 bytes are replaced by 4096 'x' bytes, so the first half sent is nonempty,
      // for example 2048 bytes before the break. The declared length is always the full size.
      auto body = std::make_shared<std::string>(a.body.size() >= 2 ? a.body : std::string(4096, 'x'));
      bool close = fault->close_mid_body;
      auto stall = fault->stall_after_head;
      std::size_t first = body->size() / 2;
      res.set_content_provider(
          body->size(), a.content_type,
          [this, body, close, stall, first](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Offset 0 comes only on the first call, and the next call comes at offset first.
            if (offset == 0) {
              sink.write(body->data(), first);
              return true;
            }
            if (close) return false;  // drops the connection mid-body
            // Without close, this waits stall_after_head and then sends the rest; a stop aborts
            // instead.
            if (!sleep(stall)) return false;
            sink.write(body->data() + offset, body->size() - offset);
            return true;
          });
      return;
    }
    // Without a body-shaping fault, the whole body is sent with a single set_content call.
    res.set_content(a.body, a.content_type);
  }

  // Used when stop() interrupts a delayed or hanging request.
  static void fail_closed(httplib::Response& res) {
    res.status = 503;
    res.set_content("fake stopping", "text/plain");
  }
};

FakeServer::FakeServer() : FakeServer(Options{}) {}

FakeServer::FakeServer(Options options) : impl_(std::make_unique<Impl>()) {
  // A client that drops a connection mid-answer must not kill the test process.
  static std::once_flag sigpipe_once;
  std::call_once(sigpipe_once, [] { std::signal(SIGPIPE, SIG_IGN); });
  impl_->options = std::move(options);
  impl_->hosts = default_hosts();
  for (const auto& h : impl_->options.extra_hosts) impl_->hosts.push_back(h);

  if (impl_->options.tls) {
    // A TLS server gets a leaf certificate covering all its hosts, shared with any other server
    // that has the same host set.
    auto [cert, key] = pki().issue(impl_->hosts);
    impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& svr = *impl_->server;
  if (!svr.is_valid()) die("cannot set up the server");
  // Each request runs on one of 24 pool threads, so a hanging or delayed fault holds a thread
  // until it returns.
  svr.new_task_queue = [] { return new httplib::ThreadPool(24); };
  // Without it every answer waits for the client's delayed ACK (~40 ms a request).
  svr.set_tcp_nodelay(true);
  // A connection can carry up to 1000 requests with a 2 s idle timeout. Reads and writes give up
  // after 10 s, and bodies up to 512 MiB are accepted.
  svr.set_keep_alive_max_count(1000);
  svr.set_keep_alive_timeout(2);
  svr.set_read_timeout(10);
  svr.set_write_timeout(10);
  svr.set_payload_max_length(512ull * 1024 * 1024);
  // The handlers capture the raw Impl pointer, and stop() joins the server thread before impl_ can
  // be destroyed.
  Impl* impl = impl_.get();
  auto h = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  // Every method is sent to handle. HEAD reaches it through the Get registration, and routed
  // treats HEAD as GET when it has no route of its own.
  svr.Get(".*", h);
  svr.Post(".*", h);
  svr.Put(".*", h);
  svr.Patch(".*", h);
  svr.Delete(".*", h);
  svr.Options(".*", h);
  // The system picks the port, and tests read it with port().
  impl_->port = svr.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) die("cannot bind 127.0.0.1");
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // stop() is a no-op until the server runs, so do not hand out a server that could miss it.
  while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() { stop(); }

void FakeServer::stop() {
  // A thread that cannot be joined means stop already ran, so a second call, including the one
  // from the destructor, does nothing.
  if (!impl_->thread.joinable()) return;
  {
    std::lock_guard lock(impl_->mu);
    // Setting the flag under the lock means a waiting handler cannot miss it between checking its
    // predicate and starting to wait.
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  // Waking parked handlers first lets their pool threads finish, so stopping the server and
  // joining its thread do not wait on them.
  impl_->server->stop();
  impl_->thread.join();
}

void FakeServer::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeServer::answer(std::string method, std::string path, Answer answer) {
  // The Answer is copied out on every request, so one registration serves any number of identical
  // answers.
  route(std::move(method), std::move(path), [a = std::move(answer)](const LoggedRequest&) { return a; });
}

void FakeServer::serve_bytes(std::string path, std::string bytes, std::string content_type) {
  // A HEAD request for this path also uses this route, through routed's GET fallback.
  answer("GET", std::move(path), Answer(200, std::move(bytes), std::move(content_type)));
}

void FakeServer::serve_dir(std::string url_prefix, std::filesystem::path dir) {
  std::lock_guard lock(impl_->mu);
  // Adds rather than replaces, so earlier folders take precedence.
  impl_->dirs.emplace_back(std::move(url_prefix), std::move(dir));
}

void FakeServer::otherwise(Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->fallback = std::move(handler);
}

void FakeServer::fault(std::string method, std::string path, Fault fault) {
  std::lock_guard lock(impl_->mu);
  // Replaces any fault on the same method and path, including its remaining count.
  impl_->faults[{std::move(method), std::move(path)}] = std::move(fault);
}

void FakeServer::clear_faults() {
  std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
}

std::vector<LoggedRequest> FakeServer::requests() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy, so the caller can inspect it while requests keep arriving.
  return impl_->log;
}

std::size_t FakeServer::count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(), [&](const LoggedRequest& r) {
    // The path excludes the query string, so "/a?x=1" counts under "/a".
    return r.method == method && r.path == path;
  }));
}

void FakeServer::clear_log() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

int FakeServer::port() const { return impl_->port; }
bool FakeServer::tls() const { return impl_->options.tls; }

orvane::http::TestTransport FakeServer::transport() const {
  orvane::http::TestTransport t;
  std::string target = "127.0.0.1:" + std::to_string(impl_->port);
  // The real-service port depends on the scheme, and both map to the bound port.
  const char* port = impl_->options.tls ? "443" : "80";
  for (const auto& h : impl_->hosts) {
    if (h.rfind("*.", 0) == 0) continue;
    t.connect_to.push_back(h + ":" + port + ":" + target);
  }
  // This entry with empty host and port is appended last, and merge treats it as a catch-all.
  t.connect_to.push_back("::" + target);
  if (impl_->options.tls) t.ca_file = ca_file();
  return t;
}

std::string FakeServer::base_url() const {
  return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

IssuedCertificate issue_certificate(std::vector<std::string> hosts) {
  // Shares the process-wide cache, so asking for a host set a server already uses returns the same
  // files.
  auto [cert, key] = pki().issue(std::move(hosts));
  return {cert.string(), key.string()};
}

// Static, and creates the authority on first call if no server has done so yet.
std::string FakeServer::ca_file() { return (pki().dir / "ca.pem").string(); }

// Saves the current transport before installing t, and the destructor puts it back, so nested
// scopes restore in reverse order.
ScopedTransport::ScopedTransport(orvane::http::TestTransport t) : previous_(orvane::http::test_transport()) {
  orvane::http::set_test_transport(std::move(t));
}

ScopedTransport::~ScopedTransport() { orvane::http::set_test_transport(std::move(previous_)); }

orvane::http::TestTransport merge(const std::vector<orvane::http::TestTransport>& transports) {
  orvane::http::TestTransport out;
  std::vector<std::string> catch_alls;
  for (const auto& t : transports) {
    // Entries starting with "::" are held back and appended after every specific mapping from all
    // transports.
    for (const auto& e : t.connect_to) (e.rfind("::", 0) == 0 ? catch_alls : out.connect_to).push_back(e);
    // The first non-empty ca_file wins.
    if (out.ca_file.empty()) out.ca_file = t.ca_file;
  }
  for (auto& c : catch_alls) out.connect_to.push_back(std::move(c));
  return out;
}

}  // namespace orvane::fakes
