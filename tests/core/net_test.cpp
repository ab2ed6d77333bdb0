#include "core/net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace orvane::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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
  EXPECT_TRUE(::fcntl(l->socket.fd(), F_GETFD) & FD_CLOEXEC);
  tasks::CancelToken cancel;

  const auto start = Clock::now();
  auto none = accept(*l, start + 200ms, cancel);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), IoError::TimedOut);
  EXPECT_GE(Clock::now() - start, 190ms);

  Socket client(connect_to(l->port));
  auto conn = accept(*l, Clock::now() - 1s, cancel);  // waiting already: taken despite the deadline
  ASSERT_TRUE(conn);
  ASSERT_TRUE(write_all(client, "hello", Clock::now() + 1s, cancel));
  char buf[16];
  auto n = read_some(*conn, buf, sizeof buf, Clock::now() + 1s, cancel);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "hello");
  ASSERT_TRUE(shutdown_send(client));
  EXPECT_EQ(read_some(*conn, buf, sizeof buf, Clock::now() + 1s, cancel), 0u);
  auto silent = read_some(client, buf, sizeof buf, Clock::now() + 100ms, cancel);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), IoError::TimedOut);
}

TEST(CancelToken, WakesEveryWait) {
  auto l = listen_loopback();
  ASSERT_TRUE(l);
  tasks::CancelToken cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.cancel();
  });
  const auto start = Clock::now();
  auto r = accept(*l, Clock::now() + 30s, cancel);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), IoError::Cancelled);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(cancel.cancelled());
  EXPECT_TRUE(cancel.sleep_until(Clock::now() + 30s));
  tasks::CancelToken idle;
  EXPECT_FALSE(idle.sleep_until(Clock::now() + 10ms));
}

}  // namespace
}  // namespace orvane::net
