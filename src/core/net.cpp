#include "core/net.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::net {

// Self-assignment is skipped, since it would close the descriptor it is about to keep. The current
// descriptor is closed first, and o is left at -1 so its destructor closes nothing.
Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.release();
  }
  return *this;
}

// Gives up ownership: the descriptor is returned and the destructor will no longer close it.
int Socket::release() noexcept {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Listener::close() noexcept {
  poller.close();
  socket6.close();
  socket.close();
}

namespace {

// Upper bound on fresh system-picked ports that listen_loopback tries while [::1] keeps answering
// Taken.
constexpr int kPortAttempts = 64;

enum class BindOutcome { Bound, Taken, Unavailable, Failed };

// EACCES counts as Taken together with EADDRINUSE, so listen_loopback moves on to another port for
// it. EADDRNOTAVAIL (no such local address) becomes Unavailable, and any other bind or listen
// error becomes Failed.
BindOutcome bind_listen(const Socket& s, const sockaddr* addr, socklen_t len, int backlog) {
  if (::bind(s.fd(), addr, len) != 0) {
    if (errno == EADDRINUSE || errno == EACCES) return BindOutcome::Taken;
    if (errno == EADDRNOTAVAIL) return BindOutcome::Unavailable;
    return BindOutcome::Failed;
  }
  return ::listen(s.fd(), backlog) == 0 ? BindOutcome::Bound : BindOutcome::Failed;
}

// [::1] on the port; Unavailable when the machine has no IPv6 loopback.
BindOutcome listen_ipv6(Socket& out, std::uint16_t port, int backlog) {
  Socket s(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // EAFNOSUPPORT means the kernel has no IPv6 at all, which is handled like a missing IPv6
  // loopback.
  if (!s.valid()) return errno == EAFNOSUPPORT ? BindOutcome::Unavailable : BindOutcome::Failed;
  int one = 1;
  ::setsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  addr.sin6_port = htons(port);
  auto r = bind_listen(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr, backlog);
  // out changes only on success; on any other outcome s closes its descriptor when the function
  // returns.
  if (r == BindOutcome::Bound) out = std::move(s);
  return r;
}

// Each early return destroys l, which closes every socket opened so far, so a failure leaves
// nothing bound.
std::expected<Listener, ListenError> listen_both(std::uint16_t port, int backlog) {
  Listener l;
  l.socket = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!l.socket.valid()) return std::unexpected(ListenError::Bind);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  switch (bind_listen(l.socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr, backlog)) {
    case BindOutcome::Bound: break;
    case BindOutcome::Taken: return std::unexpected(ListenError::Taken);
    default: return std::unexpected(ListenError::Bind);
  }
  socklen_t len = sizeof addr;
  // With port 0 the system picks the port, and this reads it back. A zero port here means no port
  // was learned, which is the Port error.
  if (::getsockname(l.socket.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_port == 0)
    return std::unexpected(ListenError::Port);
  l.port = ntohs(addr.sin_port);
  // [::1] must get the same port. Taken here closes the IPv4 socket on return, which lets
  // listen_loopback try another port.
  switch (listen_ipv6(l.socket6, l.port, backlog)) {
    case BindOutcome::Bound: break;
    case BindOutcome::Unavailable: break;  // no IPv6 loopback: nothing can answer there
    case BindOutcome::Taken: return std::unexpected(ListenError::Taken);
    case BindOutcome::Failed: return std::unexpected(ListenError::Bind);
  }
  // One epoll descriptor lets accept wait once for a connection on either address.
  l.poller = Socket(::epoll_create1(EPOLL_CLOEXEC));
  if (!l.poller.valid()) return std::unexpected(ListenError::Bind);
  // socket6 stays invalid when IPv6 was Unavailable and is skipped.
  for (const Socket* s : {&l.socket, &l.socket6}) {
    if (!s->valid()) continue;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = s->fd();
    if (::epoll_ctl(l.poller.fd(), EPOLL_CTL_ADD, s->fd(), &ev) != 0) return std::unexpected(ListenError::Bind);
  }
  return l;
}

}  // namespace

std::expected<Listener, ListenError> listen_loopback_at(std::uint16_t port, int backlog) {
  return listen_both(port, backlog);
}

// Only Taken leads to another try, each with port 0. Success and any other error return at once,
// and 64 Taken results in a row end as Bind.
std::expected<Listener, ListenError> listen_loopback(int backlog) {
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    auto l = listen_both(0, backlog);
    if (l || l.error() != ListenError::Taken) return l;
  }
  return std::unexpected(ListenError::Bind);
}

namespace {

// Any outcome that is neither Cancelled nor TimedOut maps to Failed.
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
    bool again = false;
    for (const Socket* s : {&listener.socket, &listener.socket6}) {
      if (!s->valid()) continue;
      // Both sockets are tried before any wait, so a connection already queued is returned even
      // when the deadline has passed.
      int fd = ::accept4(s->fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) return Socket(fd);
      // A signal or a connection reset before it was taken is not fatal. The other socket is still
      // tried, and then the pass repeats without waiting.
      if (errno == EINTR || errno == ECONNABORTED) {
        again = true;
        continue;
      }
      if (!would_block(errno)) return std::unexpected(IoError::Failed);
    }
    if (again) continue;
    // Without a poller, only the IPv4 socket is waited on.
    int wait_on = listener.poller.valid() ? listener.poller.fd() : listener.socket.fd();
    auto w = cancel.wait_fd(wait_on, POLLIN, deadline);
    if (w != tasks::CancelToken::Wait::Ready) return std::unexpected(wait_error(w));
  }
}

std::expected<std::size_t, IoError> read_some(const Socket& socket, char* buffer, std::size_t size, Deadline deadline,
                                              const tasks::CancelToken& cancel) {
  for (;;) {
    if (cancel.cancelled()) return std::unexpected(IoError::Cancelled);
    ssize_t n = ::recv(socket.fd(), buffer, size, 0);
    // 0 means the peer closed its side and is returned as a count, not as an error.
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
    // MSG_NOSIGNAL turns a broken connection into an EPIPE error, and so into Failed, instead of a
    // SIGPIPE to the process.
    ssize_t n = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // A send that takes no byte of a non-empty buffer would otherwise repeat forever.
    if (n == 0) return std::unexpected(IoError::Failed);
    if (errno == EINTR) continue;
    if (!would_block(errno)) return std::unexpected(IoError::Failed);
    auto w = cancel.wait_fd(socket.fd(), POLLOUT, deadline);
    if (w != tasks::CancelToken::Wait::Ready) return std::unexpected(wait_error(w));
  }
  return {};
}

std::expected<void, IoError> shutdown_send(const Socket& socket) {
  // ENOTCONN (the socket is not connected) counts as success.
  if (::shutdown(socket.fd(), SHUT_WR) != 0 && errno != ENOTCONN) return std::unexpected(IoError::Failed);
  return {};
}

}  // namespace orvane::net
