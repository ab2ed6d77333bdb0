#include "core/http.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include "core/text.hpp"
#include "core/trust_store.hpp"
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

// ---- trusted certificates ------------------------------------------------------------------

// The process's shared store for every connection, and what kept it from being built.
struct TrustUse {
  trust::TrustSource source;
  std::string error;
};

CURLcode install_trust_store(CURL*, void* ssl_ctx, void* user) {
  auto* use = static_cast<TrustUse*>(user);
  auto store = trust::shared_store(use->source);
  if (!store) {
    use->error = std::move(store.error());
    return CURLE_SSL_CACERT_BADFILE;
  }
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), *store);
  return CURLE_OK;
}

// ---- origins and redirect targets ------------------------------------------------------------

struct Origin {
  std::string scheme;
  std::string host;  // lower case
  std::string port;  // the scheme's default when none is written
  bool operator==(const Origin&) const = default;
};

// The origin of an absolute address, as libcurl reads it.
std::optional<Origin> origin_of(const std::string& address) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<Origin> out;
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (curl_url_set(u, CURLUPART_URL, address.c_str(), flags) == CURLUE_OK) {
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

// The address libcurl would request after a redirect: `target` is its CURLINFO_REDIRECT_URL
// (absolute, or the Location as written when its stricter reading without following failed),
// resolved against `current` as libcurl resolves a Location it follows. Another scheme stays
// readable, so that its origin can be judged before its scheme.
std::expected<std::string, std::string> redirect_address(const char* current, const char* target, bool path_as_is) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::unexpected(std::string("out of memory"));
  const unsigned as_is = path_as_is ? CURLU_PATH_AS_IS : 0u;
  const unsigned flags = CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME | as_is;
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, current, CURLU_NON_SUPPORT_SCHEME | as_is);
  if (rc == CURLUE_OK) rc = curl_url_set(u, CURLUPART_URL, target, flags);
  char* out = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(u, CURLUPART_URL, &out, 0);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return std::unexpected(fmt::format("The redirect target URL could not be parsed: {}", curl_url_strerror(rc)));
  std::string address = out;
  curl_free(out);
  return address;
}

bool has_body(std::string_view method) { return method != "GET" && method != "HEAD"; }

bool is_redirect_status(long status) { return status >= 300 && status < 400; }

bool carries(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return text::iequals_ascii(h.name, name); });
}

// One request of a call: the caller's, or one sent after a redirect.
struct Hop {
  std::string url;
  std::string method;
  const std::string* body = nullptr;
  bool body_dropped = false;  // a redirect dropped the body: its Content-* headers stay behind too
  bool to_origin = true;      // false: the request's credentials stay behind

  // POST, PUT and PATCH send an empty body when they have none.
  bool sends_body() const { return body != nullptr || method == "POST" || method == "PUT" || method == "PATCH"; }
};

// The request after a redirect to `url`: 301 and 302 drop a body (CURLOPT_POSTREDIR unset, as
// libcurl does), a 303 makes every method but HEAD a GET without a body (RFC 9110 15.4.4), every
// other status keeps method and body. A request that loses its body becomes a GET, where libcurl
// would keep a custom method's name (a PUT with no body).
Hop next_hop(const Hop& hop, long status, std::string url, bool to_origin) {
  Hop next = hop;
  next.url = std::move(url);
  // Authorization and Cookie go to the caller's origin only, judged hop by hop as libcurl does.
  next.to_origin = to_origin;
  const bool to_get = status == 303 ? hop.method != "HEAD" : (status == 301 || status == 302) && hop.sends_body();
  if (to_get && hop.method != "GET") {
    next.method = "GET";
    next.body = nullptr;
    next.body_dropped = true;
  }
  return next;
}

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

// A 3xx answer's body that is held while libcurl's reading of its target is awaited; one that
// grows past this is no redirect page and is handed on as the answer.
constexpr std::size_t kMaxHeldBody = 1 << 20;

// What the callbacks see during one transfer: one request and its answer, or the whole chain
// when libcurl follows the redirects.
struct Transfer {
  CURL* easy = nullptr;
  bool follow = false;  // a 3xx answer may be a redirect that is followed
  bool hold = false;    // we follow: a 3xx answer's body waits until the transfer ends
  const StreamHandlers* handlers = nullptr;

  ResponseHead head;     // head being received or last complete one
  std::optional<std::string> location;  // the first non-empty Location value, as libcurl keeps it
  bool head_complete = false;
  bool in_head = false;   // a status line arrived and its head has not ended yet
  bool head_cut = false;  // a head of this transfer never ended (libcurl may follow its Location)
  bool head_delivered = false;
  bool stopped = false;
  std::string held;

  milliseconds stall{0};                    // 0: no stall check
  std::optional<std::chrono::steady_clock::time_point> head_deadline;  // streams timed per read
  bool head_late = false;
  std::chrono::steady_clock::time_point last_progress;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  bool stalled = false;

  // Whether the answer's head is in. A complete 3xx head of a following client counts only
  // once its body goes to the caller: libcurl passes on no body of a redirect it follows, and
  // ours are held until libcurl has read their target.
  bool answer_arrived() const {
    return head_delivered || (head_complete && !(follow && is_redirect_status(head.status)));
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

  bool deliver(std::string_view chunk) {
    if (!deliver_head()) return false;
    if (chunk.empty()) return true;
    if (handlers != nullptr && handlers->on_chunk && !handlers->on_chunk(chunk)) {
      stopped = true;
      return false;
    }
    return true;
  }

  bool deliver_held() {
    std::string chunk = std::move(held);
    held.clear();
    return deliver(chunk);
  }
};

long response_code(CURL* easy) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {  // the status line of another answer
    if (t->in_head) t->head_cut = true;
    t->in_head = true;
    t->head.headers.clear();
    t->head.status = 0;
    t->head_complete = false;
    t->location.reset();
  } else if (len == 0 || data[0] == '\r' || data[0] == '\n') {
    // libcurl ends the head at a line that starts with CR, whatever follows on it.
    t->in_head = false;
    // The status as libcurl read it, never a reading of our own.
    t->head.status = response_code(t->easy);
    t->head_complete = t->head.status >= 200;
  } else if ((line.front() == ' ' || line.front() == '\t') && !t->head.headers.empty()) {
    t->head.headers.back().value += ' ';
    t->head.headers.back().value += text::trim(line);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->head.headers.push_back(Header{std::string(line.substr(0, colon)), text::trim(line.substr(colon + 1))});
    if (!t->location && colon == 8 && text::iequals_ascii(line.substr(0, 8), "Location")) {
      // libcurl's copy of the value: white space around it dropped, an empty one skipped.
      std::string_view v = line.substr(9);
      v = v.substr(0, v.find('\r'));
      const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
      while (!v.empty() && space(v.front())) v.remove_prefix(1);
      while (!v.empty() && space(v.back())) v.remove_suffix(1);
      if (!v.empty()) t->location = std::string(v);
    }
  }
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  if (t->hold && !t->head_delivered && is_redirect_status(t->head.status)) {
    if (t->held.size() + len <= kMaxHeldBody) {
      t->held.append(data, len);
      return len;
    }
    if (!t->deliver_held()) return 0;
  }
  return t->deliver(std::string_view(data, len)) ? len : 0;
}

int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  auto now = std::chrono::steady_clock::now();
  if (t->head_deadline && !t->answer_arrived() && now >= *t->head_deadline) {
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

std::size_t trust_store_reads() { return trust::file_reads(); }

Error status_error(const ResponseHead& head) {
  const char* cls = head.status >= 500 ? "server" : "client";
  std::string reason = reason_phrase(head.status);
  std::string code = reason.empty() ? std::to_string(head.status) : fmt::format("{} {}", head.status, reason);
  return Error(fmt::format("HTTP status {} error ({}) for url ({})", cls, code, head.final_url));
}

// ---- session -------------------------------------------------------------------------------

namespace {

// What a session's requests share: connections, TLS sessions and DNS answers. Each request and
// each redirect hop runs on an easy handle of its own (libcurl 7.88 reads a freed header of the
// handle's previous transfer when the next answer starts with a folded line), so reuse lives
// here. It has no lock functions: libcurl needs them only when handles that use one share run
// in several threads at once, and a session runs one transfer at a time, on the one thread
// that uses it (the threaded resolver's thread only calls getaddrinfo).
class Share {
 public:
  Share() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    for (curl_lock_data d : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
      curl_share_setopt(share_, CURLSHOPT_SHARE, d);
  }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  ~Share() {
    if (share_ != nullptr) curl_share_cleanup(share_);  // every handle that used it is gone
  }

  // A fresh easy handle that uses the share; null when none can be made.
  CURL* easy() {
    if (share_ == nullptr) return nullptr;
    CURL* e = curl_easy_init();
    if (e != nullptr && curl_easy_setopt(e, CURLOPT_SHARE, share_) != CURLE_OK) {
      curl_easy_cleanup(e);
      return nullptr;
    }
    return e;
  }

 private:
  CURLSH* share_;
};

// Drives a session's transfers, one at a time. curl_easy_perform would make (and tear down) a
// multi handle, with its wake-up socket pair, for every fresh easy handle.
class Driver {
 public:
  Driver() : multi_(curl_multi_init()) {}
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  ~Driver() {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }

  // curl_easy_perform's loop on this multi handle.
  CURLcode perform(CURL* easy) {
    if (multi_ == nullptr) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_FAILED_INIT;  // unless the transfer reports its end
    CURLMcode mc = CURLM_OK;
    for (bool done = false; !done && mc == CURLM_OK;) {
      int running = 0;
      mc = curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
      if (mc == CURLM_OK) mc = curl_multi_perform(multi_, &running);
      if (mc == CURLM_OK && running == 0) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
          if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
        }
        done = true;
      }
    }
    if (mc != CURLM_OK) result = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
    curl_multi_remove_handle(multi_, easy);
    return result;
  }

 private:
  CURLM* multi_;
};

struct EasyHandle {
  CURL* easy;
  explicit EasyHandle(CURL* e) : easy(e) {}
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
  ~EasyHandle() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

}  // namespace

struct Session::Impl {
  HttpClient client;
  Share share;    // outlives the driver and every easy handle
  Driver driver;
  long connects = 0;

  // Requests that carry a body or credentials never let libcurl follow a redirect: the next
  // request is ours, sent to the target libcurl read from the answer (CURLINFO_REDIRECT_URL),
  // so the origin is judged on the very reading libcurl would have followed.
  HttpResult<ResponseHead> perform(const Request& req, const StreamHandlers& handlers, bool streaming) {
    auto failure = [&](FailureKind kind, std::string detail, long status = 0) {
      Failure f;
      f.kind = kind;
      f.url = req.url;
      f.detail = std::move(detail);
      f.status = status;
      return std::unexpected(std::move(f));
    };
    const std::optional<TestTransport> transport = client.transport ? client.transport : test_transport();
    TrustUse trust{trust::system_source(), {}};
    if (transport && !transport->ca_file.empty()) trust.source = trust::TrustSource{transport->ca_file, {}, false};

    const bool body = has_body(req.method);
    const bool by_hand = client.follow_redirects && (body || carries(req.headers, "Authorization"));
    std::optional<Origin> origin;
    if (by_hand) {
      origin = origin_of(req.url);
      if (!origin) return failure(FailureKind::invalid_request, "invalid address");
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const milliseconds total = req.timeout ? *req.timeout : client.request_timeout;
    std::optional<Clock::time_point> deadline;       // the whole call
    std::optional<Clock::time_point> head_deadline;  // streams timed per read: the answer's head
    if (total.count() > 0) (streaming && client.stream_reads_timed_alone ? head_deadline : deadline) = start + total;

    Hop hop{req.url, req.method, req.body ? &*req.body : nullptr};
    long last_status = 0;
    for (int followed = 0;; ++followed) {
      std::optional<milliseconds> timeout;
      if (deadline) {
        timeout = std::chrono::ceil<milliseconds>(*deadline - Clock::now());
        if (timeout->count() <= 0) {
          auto late = failure(FailureKind::no_answer, "operation timed out", last_status);
          late.error().timed_out = true;
          return late;
        }
      }
      EasyHandle handle(share.easy());  // never one that ran a transfer before
      if (handle.easy == nullptr) return failure(FailureKind::invalid_request, "cannot set up the HTTP client");
      CURL* easy = handle.easy;
      Transfer t;
      t.easy = easy;
      t.follow = client.follow_redirects;
      t.hold = by_hand;
      t.handlers = &handlers;
      t.stall = client.stall_timeout;
      t.head_deadline = head_deadline;
      t.last_progress = Clock::now();
      char errbuf[CURL_ERROR_SIZE] = {0};
      const CURLcode rc = run(easy, req, hop, t, client.follow_redirects && !by_hand, transport, trust, timeout, errbuf);
      if (rc != CURLE_OK) return std::unexpected(failure_of(rc, t, errbuf, trust, req.url));
      // libcurl ends a transfer whose connection closes inside the head as a complete one. A
      // head that never reached its blank line is no answer (RFC 9112, section 8), and neither
      // is an interim head with nothing after it.
      if (t.head_cut || !t.head_complete)
        return failure(FailureKind::no_answer, "the connection closed before the answer's head ended");
      last_status = t.head.status;

      char* target = nullptr;
      if (by_hand && !t.head_delivered && is_redirect_status(t.head.status) &&
          curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr) {
        char* current_url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current_url);
        const char* current = current_url != nullptr ? current_url : hop.url.c_str();
        auto next = redirect_address(current, target, false);
        if (!next) return failure(FailureKind::invalid_request, next.error(), t.head.status);
        // libcurl's target has lost the Location's dot segments; a client that sends paths as
        // they are resolves the Location itself as libcurl does when it follows, once the two
        // readings agree on everything else.
        if (client.path_as_is && t.location) {
          auto normal = redirect_address(current, t.location->c_str(), false);
          auto as_is = redirect_address(current, t.location->c_str(), true);
          if (normal && as_is && *normal == *next) next = std::move(*as_is);
        }
        const std::optional<Origin> to = origin_of(*next);  // none for an address without a host
        const bool same_origin = to && *to == *origin;
        // Judged on the request about to be sent: one that no longer carries a body may leave
        // the origin (without credentials); a body never does.
        Hop after = next_hop(hop, t.head.status, std::move(*next), same_origin);
        if (has_body(after.method) && !same_origin) return failure(FailureKind::redirect_refused, {}, t.head.status);
        if (client.max_redirects >= 0 && followed >= client.max_redirects)
          return failure(FailureKind::too_many_redirects, fmt::format("Maximum ({}) redirects followed", client.max_redirects),
                         t.head.status);
        const std::string_view scheme = std::string_view(after.url).substr(0, after.url.find(':'));  // lower case
        if (scheme != "https" && (client.https_only || scheme != "http"))
          return failure(FailureKind::scheme_refused, "Protocol not supported or disabled", t.head.status);
        if (!to) return failure(FailureKind::invalid_request, "invalid redirect address", t.head.status);
        hop = std::move(after);
        continue;
      }

      if (!t.deliver_held()) return failure(FailureKind::stopped, "stopped by the caller");
      return std::move(t.head);
    }
  }

  // Sends `hop` and reads its answer into `t`; libcurl follows redirects itself when
  // `libcurl_follows`.
  CURLcode run(CURL* easy, const Request& req, const Hop& hop, Transfer& t, bool libcurl_follows,
               const std::optional<TestTransport>& transport, TrustUse& trust, std::optional<milliseconds> timeout,
               char* errbuf) {
    SList headers;
    SList connect_to;
    for (const auto& h : req.headers) {
      if (!hop.to_origin && (text::iequals_ascii(h.name, "Authorization") || text::iequals_ascii(h.name, "Cookie")))
        continue;
      if (hop.body_dropped && h.name.size() >= 8 && text::iequals_ascii(std::string_view(h.name).substr(0, 8), "Content-"))
        continue;
      headers.add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    headers.add("Expect:");  // no 100-continue round trip

    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A proxy's "200 Connection established" is not the server's answer: keep it away from the
    // head so a failure behind the tunnel still counts as no answer.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str()) != CURLE_OK) return CURLE_URL_MALFORMAT;
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, client.path_as_is ? 1L : 0L);
    const char* protocols = client.https_only ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, libcurl_follows ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(client.max_redirects));
    if (!client.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, client.user_agent.c_str());
    if (client.connect_timeout.count() > 0)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.connect_timeout.count()));
    if (timeout) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count()));
    // curl's own low-speed check averages over seconds; this one fires on the first silent span.
    if (t.stall.count() > 0 || t.head_deadline) {
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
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

    if (hop.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      if (hop.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
      } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
      }
      if (hop.sends_body()) {
        static const char kEmpty[] = "";
        const char* data = hop.body != nullptr ? hop.body->data() : kEmpty;
        std::size_t size = hop.body != nullptr ? hop.body->size() : 0;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      }
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);

    const CURLcode rc = driver.perform(easy);
    long n = 0;
    if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &n) == CURLE_OK) connects += n;
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    // Nothing may keep pointers into this call's lists past it.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, nullptr);
    return rc;
  }

  static Failure failure_of(CURLcode rc, const Transfer& t, const char* errbuf, const TrustUse& trust,
                            const std::string& url) {
    Failure f;
    f.url = url;
    f.detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (!trust.error.empty()) f.detail = trust.error;
    if (rc == CURLE_PEER_FAILED_VERIFICATION) {
      // OpenSSL's default file was left out, as OpenSSL leaves out one it cannot load: say so.
      if (std::string skipped = trust::skipped_file(trust.source); !skipped.empty())
        f.detail += fmt::format(" (verified without OpenSSL's default file: {})", skipped);
    }
    if (t.stalled) f.detail = fmt::format("no data received for {} ms", t.stall.count());
    if (t.head_late) f.detail = "operation timed out before the answer arrived";
    f.status = t.head.status;
    const bool got_head = t.answer_arrived();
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
    return f;
  }
};

Session::Session(HttpClient client) {
  global_init();
  impl_ = std::make_unique<Impl>();
  impl_->client = std::move(client);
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
