#pragma once
// HTTP over libcurl.
//
// `HttpClient` is a recipe (user agent, time-outs, redirects, schemes); a `Session` reuses
// connections, TLS sessions and DNS answers across its requests through a libcurl share object,
// while every request and every redirect hop runs on a fresh easy handle. The free functions
// `send` and `stream` make a throwaway session.
//
// Tests route production host names to loopback fakes through a `TestTransport`
// (CURLOPT_CONNECT_TO + a CA file). A client carries one, or the process-wide default
// applies. Production addresses never change.
//
// Every client keeps these rules: a request with a body (any method but GET and HEAD) never
// follows a redirect to another origin, since a 307/308 would send the body (a token) there; an
// Authorization header goes only to the request's own origin. The rule is judged on the request
// about to be sent: after a 301/302 that drops the body, or a 303 (which makes every method but
// HEAD a GET), the next request may leave the origin without credentials. Such requests are not
// followed by libcurl: each next request is sent here, to the target libcurl itself read from the
// answer (with the Location's dot segments kept for a client that sends paths as they are).
// The trusted certificates (the system store, or a test CA file) are read once per process and
// shared by every connection (core/trust_store.hpp).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace orvane::http {

using std::chrono::milliseconds;
using std::chrono::seconds;

// ---- test routing --------------------------------------------------------------------------

struct TestTransport {
  std::vector<std::string> connect_to;  // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"
  std::string ca_file;                  // PEM bundle that replaces the system store
};

// Default for clients that carry no transport of their own. In test builds the first call of
// `test_transport()` may also read ORVANE_TEST_CONNECT_TO (comma-separated) and
// ORVANE_TEST_CA_FILE; release builds ignore the environment.
void set_test_transport(std::optional<TestTransport> transport);
std::optional<TestTransport> test_transport();

// ---- client recipe -------------------------------------------------------------------------

struct HttpClient {
  std::string user_agent;           // empty: no User-Agent header
  milliseconds connect_timeout{0};  // 0: none of its own (the request time-out still holds)
  milliseconds request_timeout{0};  // whole request; 0: none
  milliseconds stall_timeout{0};    // no progress for this long fails; 0: none
  // For `stream`: the request time-out covers only the wait for the answer's head; the body
  // may take as long as it needs while the stall time-out guards every read.
  bool stream_reads_timed_alone = false;
  bool follow_redirects = false;    // off: a 3xx answer is handed back as it is; on: within the
                                    // origin for a request with a body (else redirect_refused)
  int max_redirects = 10;
  bool https_only = false;          // refuses http, redirects to http included
  bool path_as_is = false;          // sends "." and ".." path segments as written (libcurl drops them)
  std::optional<TestTransport> transport;

  // The launcher's clients.
  static HttpClient signin();        // "ORVANE-CLIENT/0.1.7", 10 s / 30 s, no redirects, HTTPS only
  static HttpClient friends();       // "ORVANE-CLIENT/0.1.7", 5 s / 15 s, up to 10, HTTPS only, path as is
  static HttpClient downloads();     // "ORVANE-Client/0.1.7", 20 s / 300 s, no redirects
  static HttpClient java_runtime();  // "ORVANE-Client/0.1.7", 20 s / 180 s, up to 10, HTTPS only
  static HttpClient launchwrapper(); // "ORVANE-Client/0.1.7", 20 s / 120 s, no redirects, HTTPS only
  // The game launch library's client and its cached text fetch: none / 30 s, up to 10, HTTPS
  // only. A streamed body is not bound by the 30 s; each read waits at most 30 s instead.
  static HttpClient kestrun();       // "kestrun/0.1.2"
  static HttpClient kestrun_text();  // no user agent
};

// ---- requests and answers ------------------------------------------------------------------

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;         // sent as is; set Content-Type yourself
  std::optional<milliseconds> timeout;     // overrides the client's request time-out
};

Request get(std::string url);
Request post_form(std::string url, const std::vector<std::pair<std::string, std::string>>& fields);
Request post_json(std::string url, std::string json_text);

struct ResponseHead {
  long status = 0;
  std::vector<Header> headers;  // of the final answer, in order
  std::string final_url;        // after redirects

  // First header of that name (ASCII case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
  // Content-Length, when sent and valid.
  std::optional<std::uint64_t> content_length() const;
  bool ok() const { return status >= 200 && status < 300; }
};

struct Response : ResponseHead {
  std::string body;
  // Body as UTF-8 text, decoded with the charset the answer declares (see decode_text).
  std::string text() const;
};

enum class FailureKind {
  invalid_request,     // malformed address, bad option, client could not be set up
  scheme_refused,      // a scheme the client does not accept, a redirect to one included
  no_answer,           // DNS, connect, TLS, or time-out before an answer's head arrived, or a
                       // head that the connection cut short (no blank line ended it)
  too_many_redirects,  // the redirect limit was reached
  redirect_refused,    // a request with a body was sent to another origin (scheme, host or port)
  broken_body,         // the head arrived, then the transfer failed (closed, time-out, stall)
  stopped,             // a stream callback asked to stop
  too_large,           // a buffered body passed the caller's size cap
};

struct Failure {
  FailureKind kind = FailureKind::no_answer;
  bool timed_out = false;  // a time-out or stall caused it
  long status = 0;         // status of the head that arrived, 0 when none
  std::string url;         // address of the request
  std::string detail;      // libcurl's text

  std::string message() const;  // e.g. "error sending request for url (...): Connection refused"
  Error to_error() const { return Error(message()); }
};

template <class T>
using HttpResult = std::expected<T, Failure>;

const char* kind_name(FailureKind kind);

// The client's status error: "HTTP status client error (404 Not Found) for url (...)".
Error status_error(const ResponseHead& head);

// Whether an answer's status is an error (400 to 599); 1xx and 3xx are not.
bool error_status(long status);

// Times a file of trusted certificates was read from disk in this process (each file once).
std::size_t trust_store_reads();

// Stream callbacks. `on_head` runs once, before the first body chunk (or at the end for an
// empty body); `on_chunk` gets the body as it arrives. Returning false stops the transfer,
// which then fails with FailureKind::stopped.
struct StreamHandlers {
  std::function<bool(const ResponseHead&)> on_head;
  std::function<bool(std::string_view chunk)> on_chunk;
};

// Requests that share connections, TLS sessions and DNS answers; each runs on an easy handle
// of its own. Not thread-safe; use one per thread.
class Session {
 public:
  explicit Session(HttpClient client = {});
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  const HttpClient& client() const;

  // Buffers the whole body; `max_body` caps it (FailureKind::too_large).
  HttpResult<Response> send(const Request& request, std::uint64_t max_body = 512ull * 1024 * 1024);
  HttpResult<ResponseHead> stream(const Request& request, const StreamHandlers& handlers);

  // Connections opened by this session so far (CURLINFO_NUM_CONNECTS summed).
  long connections_opened() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

HttpResult<Response> send(const HttpClient& client, const Request& request);
HttpResult<ResponseHead> stream(const HttpClient& client, const Request& request,
                                const StreamHandlers& handlers);

// ---- text and addresses --------------------------------------------------------------------

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string content_type_charset(std::string_view content_type);

// Body bytes to UTF-8: utf-8 (and none declared), iso-8859-1/latin1, us-ascii and
// windows-1252 are decoded; other charsets are taken as UTF-8. Bad bytes become U+FFFD.
// A UTF-8 byte-order mark is dropped.
std::string decode_text(std::string_view body, std::string_view content_type);

// RFC 3986 unreserved characters stay, everything else is %XX (upper-case hex).
std::string percent_encode(std::string_view text);
// application/x-www-form-urlencoded as the URL Standard serialises it: ASCII letters, digits and
// "*-._" stay, a space is "+", every other byte is %XX ("~" included). The tree's one form encoder.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);
std::string form_encode_component(std::string_view text);

}  // namespace orvane::http
