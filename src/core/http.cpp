#include "core/http.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "core/text.hpp"
#include "orvane/build_config.hpp"

namespace orvane::http {
namespace {

constexpr const char* kLauncherAgentUpper = "ORVANE-CLIENT/0.1.7";
constexpr const char* kLauncherAgent = "ORVANE-Client/0.1.7";
constexpr const char* kLibraryAgent = "kestrun/0.1.2";

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// ---- process-wide test transport -----------------------------------------------------------

std::mutex g_transport_mu;
bool g_transport_loaded = false;
std::optional<TestTransport> g_transport;

std::optional<TestTransport> transport_from_env() {
  if constexpr (!build::kTestBuild) {
    return std::nullopt;
  } else {
    const char* connect = std::getenv("ORVANE_TEST_CONNECT_TO");
    const char* ca = std::getenv("ORVANE_TEST_CA_FILE");
    if ((connect == nullptr || *connect == '\0') && (ca == nullptr || *ca == '\0')) return std::nullopt;
    TestTransport t;
    if (connect != nullptr) {
      std::string_view rest = connect;
      while (!rest.empty()) {
        auto comma = rest.find(',');
        auto item = text::trim(rest.substr(0, comma));
        if (!item.empty()) t.connect_to.push_back(item);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    if (ca != nullptr) t.ca_file = ca;
    return t;
  }
}

// ---- trusted certificates, read once per process ---------------------------------------------

// libcurl reads the CA file again for every new connection of every handle; a store built once
// and shared (X509_STORE is reference-counted and safe to share) spares that.
struct TrustSource {
  std::string file;  // CA bundle; empty: none
  std::string dir;   // hashed certificate folder; empty: none
  auto operator<=>(const TrustSource&) const = default;
};

std::mutex g_trust_mu;
std::map<TrustSource, X509_STORE*> g_trust_stores;  // live for the whole process
std::atomic<std::size_t> g_trust_reads{0};

// A CA bundle kept as DER and indexed by subject: decoding a certificate (its public key above
// all) costs far more than reading it, and a connection needs only the few its chain names.
// Certificates of a subject are added to the store together, the first time verification asks
// for that subject, so the store then holds what loading the whole file would have put there
// for that name.
class LazyBundle {
 public:
  ~LazyBundle() {
    for (auto& e : entries_) X509_NAME_free(e.subject);
  }

  // Reads the PEM certificates of `file`; false when it holds anything else, or a
  // certificate whose subject cannot be read (the caller then loads the file as it is).
  bool read(const std::string& file) {
    BIO* bio = BIO_new_file(file.c_str(), "r");
    if (bio == nullptr) return false;
    bool ok = true;
    for (;;) {
      char* name = nullptr;
      char* header = nullptr;
      unsigned char* data = nullptr;
      long len = 0;
      if (PEM_read_bio(bio, &name, &header, &data, &len) != 1) {
        // The end of the file, or a block that does not parse.
        const unsigned long err = ERR_peek_last_error();
        ok = ok && ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE;
        ERR_clear_error();
        break;
      }
      ok = std::string_view(name) == PEM_STRING_X509 && header[0] == '\0' && add(data, len);
      OPENSSL_free(name);
      OPENSSL_free(header);
      OPENSSL_free(data);
      if (!ok) break;
    }
    BIO_free(bio);
    return ok && !entries_.empty();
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

 private:
  struct Entry {
    X509_NAME* subject = nullptr;
    std::string der;
    bool loaded = false;
  };

  // Certificate: SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber,
  // signature, issuer, validity, subject, ... }, ... }
  bool add(const unsigned char* der, long len) {
    const unsigned char* p = der;
    const unsigned char* end = der + len;
    auto header = [&](int want_tag, int want_class) -> long {
      long n = 0;
      int tag = 0;
      int cls = 0;
      const int r = ASN1_get_object(&p, &n, &tag, &cls, end - p);
      // 0x80: a parse error; 0x01 with 0x20: an indefinite length, which DER does not have.
      if ((r & 0x80) != 0 || r == 0x21 || tag != want_tag || cls != want_class) return -1;
      return n;
    };
    if (header(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL) < 0 || header(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL) < 0) return false;
    auto skip = [&](int tag, int cls) {
      const long n = header(tag, cls);
      if (n < 0 || n > end - p) return false;
      p += n;
      return true;
    };
    if (p < end && *p == 0xA0 && !skip(0, V_ASN1_CONTEXT_SPECIFIC)) return false;
    if (!skip(V_ASN1_INTEGER, V_ASN1_UNIVERSAL) || !skip(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL) ||
        !skip(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL) || !skip(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL)) {
      return false;
    }
    X509_NAME* subject = d2i_X509_NAME(nullptr, &p, end - p);
    if (subject == nullptr) return false;
    entries_.push_back(Entry{subject, std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len))});
    return true;
  }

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

// The certificates of `file` in `store`, decoded when a chain needs them; a file that is not a
// plain bundle of certificates is loaded whole.
bool load_trust_file(X509_STORE* store, const std::string& file) {
  auto bundle = std::make_unique<LazyBundle>();
  if (!bundle->read(file)) return X509_STORE_load_file(store, file.c_str()) == 1;
  if (lazy_bundle_index() < 0 || X509_STORE_set_ex_data(store, lazy_bundle_index(), bundle.get()) != 1) {
    return X509_STORE_load_file(store, file.c_str()) == 1;
  }
  bundle.release();  // lives as long as the store: for the whole process
  X509_STORE_set_get_issuer(store, &lazy_get_issuer);
  X509_STORE_set_lookup_certs(store, &lazy_lookup_certs);
  return true;
}

// The store of these sources, built on first use; nullptr when the file cannot be read.
X509_STORE* shared_trust_store(const TrustSource& source) {
  std::lock_guard lock(g_trust_mu);
  if (auto it = g_trust_stores.find(source); it != g_trust_stores.end()) return it->second;
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  if (!source.file.empty()) {
    g_trust_reads.fetch_add(1);
    if (!load_trust_file(store, source.file)) {
      X509_STORE_free(store);
      return nullptr;
    }
  }
  if (!source.dir.empty() && X509_STORE_load_path(store, source.dir.c_str()) != 1) {
    X509_STORE_free(store);
    return nullptr;
  }
  // The flags libcurl sets on the store it builds itself, so verification stays the same.
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  g_trust_stores.emplace(source, store);
  return store;
}

TrustSource system_trust() {
  static const TrustSource system = [] {
    TrustSource t;
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    if (v != nullptr && v->age >= CURLVERSION_SEVENTH) {
      if (v->cainfo != nullptr) t.file = v->cainfo;
      if (v->capath != nullptr) t.dir = v->capath;
    }
    return t;
  }();
  return system;
}

CURLcode install_trust_store(CURL*, void* ssl_ctx, void* user) {
  X509_STORE* store = shared_trust_store(*static_cast<const TrustSource*>(user));
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

// ---- origins ----------------------------------------------------------------------------------

struct Origin {
  std::string scheme;
  std::string host;  // lower case
  std::string port;  // the scheme's default when none is written
  bool operator==(const Origin&) const = default;
};

// The origin of `target`, read relative to `base` when one is given (as libcurl reads a Location).
std::optional<Origin> origin_of(const char* base, const char* target) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<Origin> out;
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if ((base == nullptr || curl_url_set(u, CURLUPART_URL, base, 0) == CURLUE_OK) &&
      curl_url_set(u, CURLUPART_URL, target, flags) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      out = Origin{text::ascii_lower(scheme), text::ascii_lower(host), port};
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

bool has_body(std::string_view method) { return method != "GET" && method != "HEAD"; }

std::string reason_phrase(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

struct SList {
  curl_slist* list = nullptr;
  SList() = default;
  SList(const SList&) = delete;
  SList& operator=(const SList&) = delete;
  ~SList() { curl_slist_free_all(list); }
  void add(const std::string& s) {
    if (auto* n = curl_slist_append(list, s.c_str())) list = n;
  }
};

// What the callbacks see during one transfer.
struct Transfer {
  CURL* easy = nullptr;
  bool follow = false;
  const StreamHandlers* handlers = nullptr;
  std::optional<Origin> keep_origin;  // a request with a body: redirects stay on this origin
  bool redirect_refused = false;

  ResponseHead head;     // head being received or last complete one
  bool head_complete = false;
  bool head_delivered = false;
  bool stopped = false;

  milliseconds stall{0};                    // 0: no stall check
  std::optional<std::chrono::steady_clock::time_point> head_deadline;  // streams timed per read
  bool head_late = false;
  std::chrono::steady_clock::time_point last_progress;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  bool stalled = false;

  bool redirect_pending() const {
    return follow && head.status >= 300 && head.status < 400 && head.status != 304 &&
           head.header("Location").has_value();
  }

  // Checked once a redirect's head is complete, before libcurl sends anything to its target.
  bool redirect_allowed() const {
    if (!keep_origin || !redirect_pending()) return true;
    char* current = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr) return false;
    std::string location(*head.header("Location"));
    auto target = origin_of(current, location.c_str());
    return target && *target == *keep_origin;
  }

  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) head.final_url = url;
    if (handlers != nullptr && handlers->on_head && !handlers->on_head(head)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    t->head.headers.clear();
    t->head.status = 0;
    t->head_complete = false;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto code = line.substr(sp + 1, 3);
      long v = 0;
      for (char c : code) {
        if (c < '0' || c > '9') {
          v = 0;
          break;
        }
        v = v * 10 + (c - '0');
      }
      t->head.status = v;
    }
  } else if (line.empty()) {
    if (t->head.status >= 200) t->head_complete = true;
    if (t->head_complete && !t->redirect_allowed()) {
      t->redirect_refused = true;
      return 0;  // ends the transfer here
    }
  } else if ((line.front() == ' ' || line.front() == '\t') && !t->head.headers.empty()) {
    t->head.headers.back().value += ' ';
    t->head.headers.back().value += text::trim(line);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->head.headers.push_back(Header{std::string(line.substr(0, colon)), text::trim(line.substr(colon + 1))});
  }
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  if (!t->deliver_head()) return 0;
  if (t->handlers != nullptr && t->handlers->on_chunk && !t->handlers->on_chunk(std::string_view(data, len))) {
    t->stopped = true;
    return 0;
  }
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  auto now = std::chrono::steady_clock::now();
  if (t->head_deadline && (!t->head_complete || t->redirect_pending()) && now >= *t->head_deadline) {
    t->head_late = true;
    return 1;  // aborts the transfer
  }
  if (t->stall.count() <= 0) return 0;
  if (dlnow != t->last_down || ulnow != t->last_up) {
    t->last_down = dlnow;
    t->last_up = ulnow;
    t->last_progress = now;
    return 0;
  }
  if (now - t->last_progress >= t->stall) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

}  // namespace

void set_test_transport(std::optional<TestTransport> transport) {
  std::lock_guard lock(g_transport_mu);
  g_transport_loaded = true;
  g_transport = std::move(transport);
}

std::optional<TestTransport> test_transport() {
  std::lock_guard lock(g_transport_mu);
  if (!g_transport_loaded) {
    g_transport_loaded = true;
    g_transport = transport_from_env();
  }
  return g_transport;
}

// ---- recipes -------------------------------------------------------------------------------

namespace {
HttpClient recipe(const char* agent, int connect_s, int total_s, bool follow, bool https_only) {
  HttpClient c;
  c.user_agent = agent;
  c.connect_timeout = seconds(connect_s);
  c.request_timeout = seconds(total_s);
  c.follow_redirects = follow;
  c.max_redirects = 10;
  c.https_only = https_only;
  return c;
}
}  // namespace

HttpClient HttpClient::signin() { return recipe(kLauncherAgentUpper, 10, 30, false, true); }
HttpClient HttpClient::friends() {
  HttpClient c = recipe(kLauncherAgentUpper, 5, 15, true, true);
  c.path_as_is = true;
  return c;
}
HttpClient HttpClient::downloads() { return recipe(kLauncherAgent, 20, 300, false, false); }
HttpClient HttpClient::java_runtime() { return recipe(kLauncherAgent, 20, 180, true, true); }
HttpClient HttpClient::launchwrapper() { return recipe(kLauncherAgent, 20, 120, false, true); }
HttpClient HttpClient::kestrun() {
  HttpClient c = recipe(kLibraryAgent, 0, 30, true, true);
  c.stall_timeout = seconds(30);
  c.stream_reads_timed_alone = true;
  return c;
}
HttpClient HttpClient::kestrun_text() {
  HttpClient c = kestrun();
  c.user_agent.clear();
  return c;
}

// ---- requests ------------------------------------------------------------------------------

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request post_form(std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.push_back(Header{"Content-Type", "application/x-www-form-urlencoded"});
  r.body = form_encode(fields);
  return r;
}

Request post_json(std::string url, std::string json_text) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.push_back(Header{"Content-Type", "application/json"});
  r.body = std::move(json_text);
  return r;
}

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& h : headers)
    if (text::iequals_ascii(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
  auto v = header("Content-Length");
  if (!v || v->empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return std::nullopt;
    if (n > (UINT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

std::string Response::text() const {
  auto ct = header("Content-Type");
  return decode_text(body, ct ? *ct : std::string_view());
}

const char* kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::invalid_request: return "invalid request";
    case FailureKind::scheme_refused: return "scheme refused";
    case FailureKind::no_answer: return "no answer";
    case FailureKind::too_many_redirects: return "too many redirects";
    case FailureKind::redirect_refused: return "redirect refused";
    case FailureKind::broken_body: return "broken body";
    case FailureKind::stopped: return "stopped";
    case FailureKind::too_large: return "too large";
  }
  return "unknown";
}

std::string Failure::message() const {
  switch (kind) {
    case FailureKind::invalid_request: return fmt::format("builder error for url ({}): {}", url, detail);
    case FailureKind::scheme_refused: return fmt::format("builder error for url ({}): URL scheme is not allowed", url);
    case FailureKind::no_answer:
      return fmt::format("error sending request for url ({}): {}", url, timed_out ? "operation timed out" : detail);
    case FailureKind::too_many_redirects: return fmt::format("error following redirect for url ({}): too many redirects", url);
    case FailureKind::redirect_refused:
      return fmt::format("error following redirect for url ({}): a request with a body is not sent to another origin",
                         url);
    case FailureKind::broken_body:
      return fmt::format("error decoding response body for url ({}): {}", url, timed_out ? "operation timed out" : detail);
    case FailureKind::stopped: return fmt::format("request for url ({}) was stopped", url);
    case FailureKind::too_large: return fmt::format("response body for url ({}) is too large", url);
  }
  return detail;
}

bool error_status(long status) { return status >= 400 && status <= 599; }

std::size_t trust_store_reads() { return g_trust_reads.load(); }

Error status_error(const ResponseHead& head) {
  const char* cls = head.status >= 500 ? "server" : "client";
  std::string reason = reason_phrase(head.status);
  std::string code = reason.empty() ? std::to_string(head.status) : fmt::format("{} {}", head.status, reason);
  return Error(fmt::format("HTTP status {} error ({}) for url ({})", cls, code, head.final_url));
}

// ---- session -------------------------------------------------------------------------------

struct Session::Impl {
  HttpClient client;
  CURL* easy = nullptr;
  long connects = 0;

  ~Impl() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }

  HttpResult<ResponseHead> perform(const Request& req, const StreamHandlers& handlers, bool streaming) {
    auto failure = [&](FailureKind kind, std::string detail) {
      Failure f;
      f.kind = kind;
      f.url = req.url;
      f.detail = std::move(detail);
      return std::unexpected(std::move(f));
    };
    if (easy == nullptr) return failure(FailureKind::invalid_request, "cannot set up the HTTP client");
    curl_easy_reset(easy);

    std::optional<TestTransport> transport = client.transport ? client.transport : test_transport();
    Transfer t;
    t.easy = easy;
    t.follow = client.follow_redirects;
    t.handlers = &handlers;
    if (client.follow_redirects && has_body(req.method)) {
      t.keep_origin = origin_of(nullptr, req.url.c_str());
      if (!t.keep_origin) return failure(FailureKind::invalid_request, "invalid address");
    }

    SList headers;
    SList connect_to;
    for (const auto& h : req.headers) headers.add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    headers.add("Expect:");  // no 100-continue round trip

    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A proxy's "200 Connection established" is not the server's answer: keep it away from the
    // head so a failure behind the tunnel still counts as no answer.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str()) != CURLE_OK)
      return failure(FailureKind::invalid_request, "invalid address");
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, client.path_as_is ? 1L : 0L);
    const char* protocols = client.https_only ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, client.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(client.max_redirects));
    if (!client.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, client.user_agent.c_str());
    if (client.connect_timeout.count() > 0)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.connect_timeout.count()));
    milliseconds total = req.timeout ? *req.timeout : client.request_timeout;
    auto start = std::chrono::steady_clock::now();
    if (streaming && client.stream_reads_timed_alone) {
      if (total.count() > 0) t.head_deadline = start + total;
    } else if (total.count() > 0) {
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    }
    // curl's own low-speed check averages over seconds; this one fires on the first silent span.
    t.stall = client.stall_timeout;
    t.last_progress = start;
    if (t.stall.count() > 0 || t.head_deadline) {
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    TrustSource trust = system_trust();
    if (transport && !transport->ca_file.empty()) trust = TrustSource{transport->ca_file, {}};
    // libcurl loads nothing itself; every connection gets the process's store for these files.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &install_trust_store);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &trust);
    if (transport) {
      for (const auto& e : transport->connect_to) connect_to.add(e);
      curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.list);
      // Routed traffic must reach the loopback fakes, never a proxy.
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    }

    if (req.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      if (req.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
      } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      }
      if (req.body || req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
        static const char kEmpty[] = "";
        const char* data = req.body ? req.body->data() : kEmpty;
        std::size_t size = req.body ? req.body->size() : 0;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      }
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode rc = curl_easy_perform(easy);
    long n = 0;
    if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &n) == CURLE_OK) connects += n;
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    // Nothing may keep pointers into this call's lists past it.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, nullptr);

    if (rc == CURLE_OK) {
      if (!t.deliver_head()) return failure(FailureKind::stopped, "stopped by the caller");
      if (t.head.status == 0) {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        t.head.status = code;
      }
      return std::move(t.head);
    }

    std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (t.stalled) detail = fmt::format("no data received for {} ms", t.stall.count());
    if (t.head_late) detail = "operation timed out before the answer arrived";
    bool got_head = t.head_complete && !t.redirect_pending();
    Failure f;
    f.url = req.url;
    f.detail = detail;
    f.status = t.head.status;
    if (t.redirect_refused) {
      f.kind = FailureKind::redirect_refused;
      return std::unexpected(std::move(f));
    }
    switch (rc) {
      case CURLE_UNSUPPORTED_PROTOCOL: f.kind = FailureKind::scheme_refused; break;
      case CURLE_URL_MALFORMAT: f.kind = FailureKind::invalid_request; break;
      case CURLE_TOO_MANY_REDIRECTS: f.kind = FailureKind::too_many_redirects; break;
      case CURLE_WRITE_ERROR:
        f.kind = t.stopped ? FailureKind::stopped : FailureKind::broken_body;
        break;
      case CURLE_ABORTED_BY_CALLBACK:
      case CURLE_OPERATION_TIMEDOUT:
        f.timed_out = true;
        f.kind = got_head ? FailureKind::broken_body : FailureKind::no_answer;
        break;
      default: f.kind = got_head ? FailureKind::broken_body : FailureKind::no_answer; break;
    }
    return std::unexpected(std::move(f));
  }
};

Session::Session(HttpClient client) : impl_(std::make_unique<Impl>()) {
  global_init();
  impl_->client = std::move(client);
  impl_->easy = curl_easy_init();
}

Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

const HttpClient& Session::client() const { return impl_->client; }

HttpResult<Response> Session::send(const Request& request, std::uint64_t max_body) {
  Response out;
  bool too_large = false;
  StreamHandlers h;
  h.on_chunk = [&](std::string_view chunk) {
    if (out.body.size() + chunk.size() > max_body) {
      too_large = true;
      return false;
    }
    out.body.append(chunk);
    return true;
  };
  auto head = impl_->perform(request, h, false);
  if (!head) {
    if (too_large) {
      Failure f = head.error();
      f.kind = FailureKind::too_large;
      return std::unexpected(std::move(f));
    }
    return std::unexpected(head.error());
  }
  static_cast<ResponseHead&>(out) = std::move(*head);
  return out;
}

HttpResult<ResponseHead> Session::stream(const Request& request, const StreamHandlers& handlers) {
  return impl_->perform(request, handlers, true);
}

long Session::connections_opened() const { return impl_->connects; }

HttpResult<Response> send(const HttpClient& client, const Request& request) { return Session(client).send(request); }

HttpResult<ResponseHead> stream(const HttpClient& client, const Request& request, const StreamHandlers& handlers) {
  return Session(client).stream(request, handlers);
}

// ---- text and addresses --------------------------------------------------------------------

std::string content_type_charset(std::string_view ct) {
  std::size_t pos = ct.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = ct.substr(pos + 1);
    std::size_t next = rest.find(';');
    std::string_view param = text::trim_view(rest.substr(0, next));
    auto eq = param.find('=');
    if (eq != std::string_view::npos && text::iequals_ascii(text::trim_view(param.substr(0, eq)), "charset")) {
      std::string_view v = text::trim_view(param.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return text::ascii_lower(text::trim_view(v));
    }
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  return {};
}

std::string decode_text(std::string_view body, std::string_view content_type) {
  std::string cs = content_type_charset(content_type);
  // Single-byte labels that browsers (and the WHATWG encoding standard) read as windows-1252.
  static constexpr std::string_view kCp1252Labels[] = {
      "windows-1252", "cp1252",   "x-cp1252", "iso-8859-1", "iso8859-1", "iso_8859-1", "iso-ir-100", "latin1",
      "l1",           "us-ascii", "ascii",    "ansi_x3.4-1968", "cp819", "ibm819", "csisolatin1", "iso88591"};
  bool single = std::find(std::begin(kCp1252Labels), std::end(kCp1252Labels), cs) != std::end(kCp1252Labels);
  if (single) return text::windows1252_to_utf8(body);
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  return text::decode_utf8_lossy(body);
}

namespace {
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
// The application/x-www-form-urlencoded byte set of the URL Standard: only ASCII letters,
// digits and "*-._" stay; "~" is encoded.
bool form_safe(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}
std::string encode(std::string_view s, bool plus_for_space) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (plus_for_space ? form_safe(c) : unreserved(c)) {
      out += static_cast<char>(c);
    } else if (plus_for_space && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
}  // namespace

std::string percent_encode(std::string_view text) { return encode(text, false); }
std::string form_encode_component(std::string_view text) { return encode(text, true); }

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += form_encode_component(k);
    out += '=';
    out += form_encode_component(v);
  }
  return out;
}

}  // namespace orvane::http
