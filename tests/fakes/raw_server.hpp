#pragma once
// A loopback server that writes each answer exactly as given (HTTPS or plain HTTP), for answers
// that a well-behaved server cannot be made to write: odd heads, heads cut short.
//
//   orvane::fakes::RawServer server(true, [](const orvane::fakes::Seen&) {
//     return std::string("HTTP/1.1 200 OK\r\n");  // the head never ends
//   });
//   client.transport = orvane::http::TestTransport{{"::127.0.0.1:" + std::to_string(server.port())},
//                                                  orvane::fakes::FakeServer::ca_file()};

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/types.h>

#include "fakes/fake_server.hpp"

namespace orvane::fakes {

// One request as it arrived.
struct Seen {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First header of that name (ASCII case-insensitive); empty when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

// Listens on 127.0.0.1; writes the answer of each request, then closes the connection, and
// records every connection it accepts (a TLS handshake that fails counts too). With TLS it
// presents a certificate for `hosts`, issued by FakeServer::ca_file()'s CA.
class RawServer {
 public:
  using Answerer = std::function<std::string(const Seen&)>;

  RawServer(bool tls, Answerer answer, std::vector<std::string> hosts = default_hosts());
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  ~RawServer();

  int port() const { return port_; }
  int connections() const { return connections_.load(); }
  std::vector<Seen> requests() const;
  void clear();
  // Routes every host to this server.
  orvane::http::TestTransport transport() const;

 private:
  void accept_loop();
  void serve(int fd);

  Answerer answer_;
  SSL_CTX* ctx_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<Seen> seen_;
  std::atomic<int> connections_{0};
};

}  // namespace orvane::fakes
