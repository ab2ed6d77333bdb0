#include "core/net.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::net {

Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.release();
  }
  return *this;
}

int Socket::release() noexcept {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<Listener, ListenError> listen_loopback(int backlog) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return std::unexpected(ListenError::Bind);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::unexpected(ListenError::Bind);
  if (::listen(s.fd(), backlog) != 0) return std::unexpected(ListenError::Bind);
  socklen_t len = sizeof addr;
  if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_port == 0)
    return std::unexpected(ListenError::Port);
  return Listener{std::move(s), ntohs(addr.sin_port)};
}

namespace {

IoError wait_error(tasks::CancelToken::Wait w) {
  return w == tasks::CancelToken::Wait::Cancelled  ? IoError::Cancelled
         : w == tasks::CancelToken::Wait::TimedOut ? IoError::TimedOut
                                                    : IoError::Failed;
}

bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

}  // namespace

std::expected<Socket, IoError> accept(const Listener& listener, Deadline deadline, const tasks::CancelToken& cancel) {
  for (;;) {
    if (cancel.cancelled()) return std::unexpected(IoError::Cancelled);
    int fd = ::accept4(listener.socket.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return Socket(fd);
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (!would_block(errno)) return std::unexpected(IoError::Failed);
    auto w = cancel.wait_fd(listener.socket.fd(), POLLIN, deadline);
    if (w != tasks::CancelToken::Wait::Ready) return std::unexpected(wait_error(w));
  }
}

std::expected<std::size_t, IoError> read_some(const Socket& socket, char* buffer, std::size_t size, Deadline deadline,
                                              const tasks::CancelToken& cancel) {
  for (;;) {
    if (cancel.cancelled()) return std::unexpected(IoError::Cancelled);
    ssize_t n = ::recv(socket.fd(), buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (!would_block(errno)) return std::unexpected(IoError::Failed);
    auto w = cancel.wait_fd(socket.fd(), POLLIN, deadline);
    if (w != tasks::CancelToken::Wait::Ready) return std::unexpected(wait_error(w));
  }
}

std::expected<void, IoError> write_all(const Socket& socket, std::string_view bytes, Deadline deadline,
                                       const tasks::CancelToken& cancel) {
  while (!bytes.empty()) {
    if (cancel.cancelled()) return std::unexpected(IoError::Cancelled);
    ssize_t n = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return std::unexpected(IoError::Failed);
    if (errno == EINTR) continue;
    if (!would_block(errno)) return std::unexpected(IoError::Failed);
    auto w = cancel.wait_fd(socket.fd(), POLLOUT, deadline);
    if (w != tasks::CancelToken::Wait::Ready) return std::unexpected(wait_error(w));
  }
  return {};
}

std::expected<void, IoError> shutdown_send(const Socket& socket) {
  if (::shutdown(socket.fd(), SHUT_WR) != 0 && errno != ENOTCONN) return std::unexpected(IoError::Failed);
  return {};
}

}  // namespace orvane::net
