#pragma once
// A raw TCP client on 127.0.0.1 for the redirect listener (a test-transport HTTP client would
// be rerouted by the fakes' catch-all entry).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

inline sockaddr_storage loopback(std::uint16_t port, bool ipv6) {
  sockaddr_storage out{};
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&out);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(port);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&out);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(port);
  }
  return out;
}

// The errno with which another process fails to bind and listen on this loopback port (0: it
// could). It asks with SO_REUSEADDR, as a server that wants the port would.
inline int bind_error_elsewhere(std::uint16_t port, bool ipv6) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ipv6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_storage a = loopback(port, ipv6);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    if (rc == 0) rc = ::listen(fd, 1);
    ::_exit(rc == 0 ? 0 : errno);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether this machine has IPv6 loopback at all.
inline bool has_ipv6_loopback() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_storage a = loopback(0, true);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(sockaddr_in6)) == 0;
  ::close(fd);
  return ok;
}

class RawClient {
 public:
  explicit RawClient(std::uint16_t port, bool ipv6 = false) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a = loopback(port, ipv6);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)) == 0;
    timeval tv{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }
  // Everything until the server closes.
  std::string receive() {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// One request, whole answer.
inline std::string roundtrip(std::uint16_t port, const std::string& request, bool ipv6 = false) {
  RawClient c(port, ipv6);
  if (!c.connected()) return "<refused>";
  c.send(request);
  return c.receive();
}

inline std::string get_request(const std::string& target, const std::string& host) {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: test\r\n\r\n";
}

inline bool port_open(std::uint16_t port) { return RawClient(port).connected(); }

}  // namespace orvane::testing
