#pragma once
// Loopback TCP for the few servers the launcher runs itself (the sign-in redirect listener).
// Every wait ends at a deadline or when its CancelToken is cancelled; descriptors are
// close-on-exec and non-blocking.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/tasks.hpp"

namespace orvane::net {

using Deadline = std::chrono::steady_clock::time_point;

// An owned descriptor, closed when released.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(o.release()) {}
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() noexcept;
  void close() noexcept;

 private:
  int fd_ = -1;
};

enum class ListenError { Bind, Port };

struct Listener {
  Socket socket;
  std::uint16_t port = 0;
};

// 127.0.0.1 on a port the system picks.
std::expected<Listener, ListenError> listen_loopback(int backlog = 128);

enum class IoError { TimedOut, Cancelled, Failed };

// A connection that is already waiting is taken before the deadline is looked at.
std::expected<Socket, IoError> accept(const Listener& listener, Deadline deadline, const tasks::CancelToken& cancel);
// Up to `size` bytes; 0 when the peer closed its side.
std::expected<std::size_t, IoError> read_some(const Socket& socket, char* buffer, std::size_t size, Deadline deadline,
                                              const tasks::CancelToken& cancel);
// Every byte, or an error (a write that takes no byte is one).
std::expected<void, IoError> write_all(const Socket& socket, std::string_view bytes, Deadline deadline,
                                       const tasks::CancelToken& cancel);
// Shuts down the sending side; "not connected" is not an error.
std::expected<void, IoError> shutdown_send(const Socket& socket);

}  // namespace orvane::net
