#pragma once
// Loopback HTTPS server for a synthetic tree. Counts requests and accepted connections,
// can hold every answer and every connection set-up back for a fixed delay and can flip one
// byte of chosen files on every request.

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "core/result.hpp"
#include "tree.hpp"

namespace bench {

struct ServerStats {
  std::uint64_t requests = 0;          // every request, HEAD and 404s included
  std::uint64_t connections = 0;       // accepted TCP connections
  std::uint64_t payload_requests = 0;  // GETs of payload files
  std::uint64_t payload_files = 0;     // distinct payload files asked for
  std::uint64_t payload_repeats = 0;   // payload files asked for more than once
  std::uint64_t head_requests = 0;
  std::uint64_t range_requests = 0;
  std::uint64_t not_found = 0;
  std::uint64_t bytes_sent = 0;        // bodies only, before TLS
  std::uint64_t busiest_connection = 0;  // most requests carried by one connection
};

struct ServerConfig {
  std::string cert_file;
  std::string key_file;
  int keep_alive_seconds = 5;
};

class BenchServer {
 public:
  BenchServer(const Tree& tree, ServerConfig config);
  ~BenchServer();
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  // Binds 127.0.0.1 on a free port and serves on a thread of its own.
  orvane::Status start();
  void stop();
  int port() const;

  // Held back before every answer.
  void set_delay(std::chrono::milliseconds delay);
  // Held back once per accepted connection, before its TLS handshake.
  void set_connect_delay(std::chrono::milliseconds delay);
  void set_corrupt(std::set<int> payload_indices);
  // Counters since the last call; resets them.
  ServerStats take_stats();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Copy of `bytes` with one byte (in the middle) inverted.
std::string flip_one_byte(const std::string& bytes);

}  // namespace bench
