#include "fakes/raw_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "core/text.hpp"

namespace orvane::fakes {

std::string Seen::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (text::iequals_ascii(k, name)) return v;
  return {};
}

bool Seen::has_header(std::string_view name) const {
  for (const auto& h : headers)
    if (text::iequals_ascii(h.first, name)) return true;
  return false;
}

RawServer::RawServer(bool tls, Answerer answer, std::vector<std::string> hosts) : answer_(std::move(answer)) {
  ::signal(SIGPIPE, SIG_IGN);  // a client may hang up before the whole answer is written
  if (tls) {
    auto cert = issue_certificate(std::move(hosts));
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx_, cert.cert_file.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, cert.key_file.c_str(), SSL_FILETYPE_PEM);
  }
  listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listen_, 64);
  // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname reads that port
  // back into port_.
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// shutdown makes the blocked accept fail, so accept_loop returns and acceptor_ can be joined; only
// after that does workers_ stop growing.
RawServer::~RawServer() {
  ::shutdown(listen_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_);
  std::lock_guard lock(mu_);
  for (auto& t : workers_) t.join();
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

std::vector<Seen> RawServer::requests() const {
  std::lock_guard lock(mu_);
  return seen_;
}

void RawServer::clear() {
  std::lock_guard lock(mu_);
  seen_.clear();
  connections_ = 0;
}

orvane::http::TestTransport RawServer::transport() const {
  return orvane::http::TestTransport{{"::127.0.0.1:" + std::to_string(port_)}, FakeServer::ca_file()};
}

void RawServer::accept_loop() {
  for (;;) {
    int c = ::accept(listen_, nullptr, nullptr);
    if (c < 0) return;
    // The connection is counted as soon as it is accepted, before any handshake or read, so
    // connections() includes failed handshakes.
    ++connections_;
    timeval tv{5, 0};  // a client that sends nothing does not hold the test
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, c] { serve(c); });
  }
}

void RawServer::serve(int fd) {
  SSL* ssl = nullptr;
  if (ctx_ != nullptr) {
    ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ERR_clear_error();
      ::close(fd);
      return;
    }
  }
  auto read_some = [&](char* buf, int n) -> int {
    return ssl != nullptr ? SSL_read(ssl, buf, n) : static_cast<int>(::read(fd, buf, static_cast<std::size_t>(n)));
  };
  std::string in;
  char buf[4096];
  std::size_t end = std::string::npos;
  // Reads until the blank line that ends the head. A closed, failed or timed-out read ends the
  // loop with end still npos, and then nothing is recorded or answered.
  while ((end = in.find("\r\n\r\n")) == std::string::npos) {
    int n = read_some(buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  if (end != std::string::npos) {
    Seen s;
    std::string_view head(in.data(), end);
    auto line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    auto sp = request_line.find(' ');
    s.method = std::string(request_line.substr(0, sp));
    // The target is the text between the first and the last space; for example, "GET /a b
    // HTTP/1.1" gives "/a b".
    s.target = std::string(request_line.substr(sp + 1, request_line.rfind(' ') - sp - 1));
    std::size_t length = 0;
    while (line_end != std::string_view::npos) {
      head.remove_prefix(line_end + 2);
      line_end = head.find("\r\n");
      std::string_view line = head.substr(0, line_end);
      auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      s.headers.emplace_back(std::string(line.substr(0, colon)), text::trim(line.substr(colon + 1)));
      // Content-Length sets how many body bytes to wait for. Without it, only the bytes already
      // read past the head are kept.
      if (text::iequals_ascii(s.headers.back().first, "Content-Length")) length = std::stoul(s.headers.back().second);
    }
    s.body = in.substr(end + 4);
    while (s.body.size() < length) {
      int n = read_some(buf, sizeof buf);
      if (n <= 0) break;
      s.body.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mu_);
      seen_.push_back(s);
    }
    // The request is recorded before the Answerer runs, so requests() shows it even while the
    // answer is still being produced.
    const std::string out = answer_(s);
    if (ssl != nullptr) {
      SSL_write(ssl, out.data(), static_cast<int>(out.size()));
      SSL_shutdown(ssl);
    } else {
      (void)!::write(fd, out.data(), out.size());
    }
  }
  if (ssl != nullptr) SSL_free(ssl);
  ERR_clear_error();
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace orvane::fakes
