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

enum class ListenError { Bind, Port, Taken };

// One port on 127.0.0.1 and, where the machine has IPv6 loopback, the same port on [::1]: a
// browser may resolve "localhost" to either, and no other program may answer on the other one.
struct Listener {
  Socket socket;       // 127.0.0.1
  Socket socket6;      // [::1]; not valid without IPv6 loopback
  Socket poller;       // epoll set of both, readable while either has a connection waiting
  std::uint16_t port = 0;

  void close() noexcept;
};

// A port the system picks on 127.0.0.1; a port already taken on [::1] is given up for another.
std::expected<Listener, ListenError> listen_loopback(int backlog = 128);
// This port on both addresses; Taken when either already has it (nothing stays bound then).
std::expected<Listener, ListenError> listen_loopback_at(std::uint16_t port, int backlog = 128);

enum class IoError { TimedOut, Cancelled, Failed };

// A connection that is already waiting, on either address, is taken before the deadline is
// looked at.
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
