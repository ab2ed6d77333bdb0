#pragma once
// Loopback HTTPS fake of outside services.
//
// A FakeServer listens on 127.0.0.1 (a port the system picks) and presents a certificate for
// the production host names, issued by a throwaway CA made at first use (one per process, so
// several fakes share one CA file). `transport()` routes those host names to the fake; pass it
// to a client or to `orvane::http::set_test_transport` (or use ScopedTransport).
//
//   orvane::fakes::FakeServer fake;
//   fake.answer("GET", "/v2/search", {200, R"({"hits":[]})", "application/json"});
//   auto client = orvane::http::HttpClient::downloads();
//   client.transport = fake.transport();
//   auto r = orvane::http::send(client, orvane::http::get("https://api.modrinth.com/v2/search"));

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http.hpp"

namespace orvane::fakes {

// Host names every fake's certificate covers (the production hosts the launcher talks to).
const std::vector<std::string>& default_hosts();

// A server certificate and key (PEM files) for these host names, issued by the throwaway CA
// whose file is FakeServer::ca_file(); for servers of our own that are not FakeServers.
struct IssuedCertificate {
  std::string cert_file;
  std::string key_file;
};
IssuedCertificate issue_certificate(std::vector<std::string> hosts);

struct LoggedRequest {
  std::string method;
  std::string target; // the request target exactly as sent (not decoded, query included)
  std::string path;   // without the query
  std::string query;  // raw, without "?"
  std::multimap<std::string, std::string> params;  // decoded query (and form body) parameters
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
  std::string host;   // Host header
  int remote_port = 0;  // tells connections apart

  // First header of that name (ASCII case-insensitive); empty when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // First query parameter of that name; empty when absent.
  std::string param(std::string_view name) const;
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;

  Answer() = default;
  Answer(int s, std::string b = {}, std::string ct = "application/json")
      : status(s), body(std::move(b)), content_type(std::move(ct)) {}
};

using Handler = std::function<Answer(const LoggedRequest&)>;

// Ways a route misbehaves.
struct Fault {
  std::optional<int> status;                 // answer this status (with `body`) instead
  std::string body;
  std::chrono::milliseconds delay{0};        // wait before the head
  bool hang = false;                         // never answer (until the server stops)
  bool close_mid_body = false;               // send the head and part of the body, then close
  std::chrono::milliseconds stall_after_head{0};  // send the head and some bytes, then stall
  std::chrono::milliseconds trickle{0};      // send the body in 8 pieces, this long apart
  std::optional<std::string> redirect_to;    // 302 with this Location
  bool chunked = false;                      // send the body chunked, without a Content-Length
  int times = -1;                            // how many requests it hits; -1 all

  // Shorthands (g++ 12 warns on partial designated initialisers).
  static Fault answering(int status, std::string body = {});
  static Fault delayed(std::chrono::milliseconds d);
  static Fault hanging();
  static Fault closing_mid_body();
  static Fault stalling(std::chrono::milliseconds d);
  static Fault redirect(std::string location);
  static Fault trickling(std::chrono::milliseconds gap);
  static Fault chunked_body();
  Fault& only(int n) {
    times = n;
    return *this;
  }
};

struct Options {
  std::vector<std::string> extra_hosts;  // besides default_hosts()
  bool tls = true;                       // false: plain HTTP (hosts mapped on port 80)
};

class FakeServer {
 public:
  FakeServer();
  explicit FakeServer(Options options);
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  ~FakeServer();

  // Routes match the exact path (no query); a later route for the same method and path
  // replaces the earlier one. Unrouted requests get 404.
  void route(std::string method, std::string path, Handler handler);
  void answer(std::string method, std::string path, Answer answer);
  // GET of `path` answers these bytes.
  void serve_bytes(std::string path, std::string bytes,
                   std::string content_type = "application/octet-stream");
  // GET of `url_prefix` + "/" + relative path answers that file under `dir` (read at request time).
  void serve_dir(std::string url_prefix, std::filesystem::path dir);
  // Answers every request that no route and no served folder takes (instead of 404).
  void otherwise(Handler handler);

  void fault(std::string method, std::string path, Fault fault);
  void clear_faults();

  std::vector<LoggedRequest> requests() const;
  std::size_t count(std::string_view method, std::string_view path) const;
  void clear_log();

  int port() const;
  bool tls() const;
  // Every covered host (port 443, or 80 without TLS) goes to 127.0.0.1:port; a last catch-all
  // entry sends any other host and port here too, so nothing leaves the machine.
  orvane::http::TestTransport transport() const;
  // "https://127.0.0.1:<port>" (or http).
  std::string base_url() const;
  // The throwaway CA (PEM), shared by all fakes of the process.
  static std::string ca_file();

  // Stops listening; hanging handlers are released. Called by the destructor.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sets the process-wide test transport for its lifetime and restores the previous one.
class ScopedTransport {
 public:
  explicit ScopedTransport(orvane::http::TestTransport t);
  ~ScopedTransport();
  ScopedTransport(const ScopedTransport&) = delete;
  ScopedTransport& operator=(const ScopedTransport&) = delete;

 private:
  std::optional<orvane::http::TestTransport> previous_;
};

// Several fakes at once: specific entries first, catch-alls last.
orvane::http::TestTransport merge(const std::vector<orvane::http::TestTransport>& transports);

}  // namespace orvane::fakes
