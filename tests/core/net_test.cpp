#include "core/net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auth/loopback_client.hpp"

namespace orvane::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Connects while the socket is still blocking, so on loopback connect returns 0 once the handshake
// is done instead of EINPROGRESS; only afterwards is the descriptor made non-blocking. The caller
// owns the returned descriptor, here by wrapping it in Socket.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);  // the net functions expect non-blocking sockets
  return fd;
}

TEST(LoopbackListener, BindsCloseOnExecAndAcceptsWaitingConnectionsPastTheDeadline) {
  auto l = listen_loopback();
  ASSERT_TRUE(l);
  EXPECT_NE(l->port, 0);
  // Close-on-exec keeps the listening socket out of any child process this program later spawns.
  EXPECT_TRUE(::fcntl(l->socket.fd(), F_GETFD) & FD_CLOEXEC);
  // Bound to loopback only: no other machine can send a redirect to it.
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ASSERT_EQ(::getsockname(l->socket.fd(), reinterpret_cast<sockaddr*>(&bound), &len), 0);
  EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  // The IPv6 socket is checked only when it exists, so this test also passes on machines without
  // IPv6 loopback.
  if (l->socket6.valid()) {
    sockaddr_in6 bound6{};
    len = sizeof bound6;
    ASSERT_EQ(::getsockname(l->socket6.fd(), reinterpret_cast<sockaddr*>(&bound6), &len), 0);
    EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&bound6.sin6_addr));
  }
  tasks::CancelToken cancel;

  // With no client waiting, accept must wait out the full 200 ms and then report TimedOut; 190 ms
  // leaves room for clock granularity.
  const auto start = Clock::now();
  auto none = accept(*l, start + 200ms, cancel);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), IoError::TimedOut);
  EXPECT_GE(Clock::now() - start, 190ms);

  Socket client(connect_to(l->port));
  auto conn = accept(*l, Clock::now() - 1s, cancel);  // waiting already: taken despite the deadline
  ASSERT_TRUE(conn);
  ASSERT_TRUE(write_all(client, "hello", Clock::now() + 1s, cancel));
  // The 16-byte buffer exceeds the 5-byte message, so one read_some on loopback is expected to
  // return all of it.
  char buf[16];
  auto n = read_some(*conn, buf, sizeof buf, Clock::now() + 1s, cancel);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "hello");
  // Half-closing the client's sending side makes the server's next read return 0, which is end of
  // stream rather than an error.
  ASSERT_TRUE(shutdown_send(client));
  EXPECT_EQ(read_some(*conn, buf, sizeof buf, Clock::now() + 1s, cancel), 0u);
  // The server never wrote, so the client's read must end in TimedOut after 100 ms, not in 0: a
  // silent open peer differs from a closed one.
  auto silent = read_some(client, buf, sizeof buf, Clock::now() + 100ms, cancel);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), IoError::TimedOut);
}

TEST(LoopbackListener, HoldsItsPortOnBothLoopbackAddresses) {
  auto l = listen_loopback();
  ASSERT_TRUE(l);
  if (!testing::has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  ASSERT_TRUE(l->socket6.valid());
  EXPECT_TRUE(::fcntl(l->socket6.fd(), F_GETFD) & FD_CLOEXEC);
  // EADDRINUSE from a fresh bind on each family shows the port is held on both loopback addresses
  // at once.
  for (bool ipv6 : {false, true}) EXPECT_EQ(testing::bind_error_elsewhere(l->port, ipv6), EADDRINUSE) << ipv6;

  // A connection on either address is taken.
  tasks::CancelToken cancel;
  // One client per family, IPv6 first, and each is accepted within 2 s with its bytes intact, so
  // accept watches both sockets.
  for (bool ipv6 : {true, false}) {
    testing::RawClient client(l->port, ipv6);
    ASSERT_TRUE(client.connected()) << ipv6;
    auto conn = accept(*l, Clock::now() + 2s, cancel);
    ASSERT_TRUE(conn) << ipv6;
    client.send("hi");
    char buf[4];
    auto n = read_some(*conn, buf, sizeof buf, Clock::now() + 2s, cancel);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buf, *n), "hi");
  }
  // After close, connects to either address fail, so both sockets were released.
  l->close();
  for (bool ipv6 : {false, true}) EXPECT_FALSE(testing::RawClient(l->port, ipv6).connected()) << ipv6;
}

// The descriptors of this process but `except` that are sockets bound to `port`, as "fd N on
// [::1]" or "fd N on 127.0.0.1".
std::vector<std::string> own_sockets_on(std::uint16_t port, int except) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error_code overload, an unreadable /proc/self/fd yields an end iterator, so the loop
  // runs zero times and the result is empty.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    struct stat st{};
    // Skips the caller's `except` descriptor, descriptors that fstat cannot read, and anything
    // that is not a socket.
    if (fd == except || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) continue;
    // Ports are stored in network byte order, so each is converted with ntohs before the
    // comparison.
    if (a.ss_family == AF_INET && ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port) == port)
      out.push_back("fd " + std::to_string(fd) + " on 127.0.0.1");
    if (a.ss_family == AF_INET6 && ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port) == port)
      out.push_back("fd " + std::to_string(fd) + " on [::1]");
  }
  return out;
}

TEST(LoopbackListener, APortTakenOnOneAddressIsGivenUp) {
  if (!testing::has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  for (bool ipv6 : {true, false}) {
    SCOPED_TRACE(ipv6 ? "taken on [::1]" : "taken on 127.0.0.1");
    // Another program holds the port on one address only.
    Socket other(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    // IPV6_V6ONLY limits the IPv6 socket to [::1], so the port is taken on one address only and
    // the other stays free.
    if (ipv6) ::setsockopt(other.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back into `a`.
    sockaddr_storage a = testing::loopback(0, ipv6);
    socklen_t len = ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    ASSERT_EQ(::bind(other.fd(), reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(::listen(other.fd(), 1), 0);
    ASSERT_EQ(::getsockname(other.fd(), reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::uint16_t port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    // Asked for that exact port with one of its two addresses busy, listen_loopback_at must fail
    // with Taken instead of listening on the free address alone.
    auto l = listen_loopback_at(port);
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error(), ListenError::Taken);
    // Nothing of the attempt stays bound: this process holds no socket on the port but the other
    // program's. (Whether another process can bind the free address says nothing here: in a busy
    // suite any program may hold that port there by chance.)
    EXPECT_EQ(own_sockets_on(port, other.fd()), std::vector<std::string>{});
  }
}

TEST(CancelToken, WakesEveryWait) {
  auto l = listen_loopback();
  ASSERT_TRUE(l);
  tasks::CancelToken cancel;
  // Cancels after 100 ms while accept waits on a 30 s deadline.
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.cancel();
  });
  const auto start = Clock::now();
  auto r = accept(*l, Clock::now() + 30s, cancel);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), IoError::Cancelled);
  // Ending well under 5 s shows the cancel woke the wait long before its deadline.
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(cancel.cancelled());
  // sleep_until returns true when the token is cancelled, here at once despite the 30 s deadline;
  // an idle token returns false after its 10 ms.
  EXPECT_TRUE(cancel.sleep_until(Clock::now() + 30s));
  tasks::CancelToken idle;
  EXPECT_FALSE(idle.sleep_until(Clock::now() + 10ms));
}

}  // namespace
}  // namespace orvane::net
