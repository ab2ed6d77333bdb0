#include "server.hpp"

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <system_error>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace bench {
namespace {

// Id of the connection the current server thread is serving (0: none).
thread_local std::uint64_t tl_connection = 0;

// Every accepted connection becomes one task of the server's queue, so counting tasks
// counts connections; the id lets handlers tell which connection a request came on. Each
// connection gets a thread of its own, as long as it stays open: a fixed pool would make a
// peer that opens thousands of connections at once wait for the server, which a real one
// would not do.
// A connection's set-up is held back by the connect delay before the server reads its first
// bytes (the TLS handshake), as a round trip to a distant server would.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  ConnectionThreads(std::atomic<std::uint64_t>& counter, std::atomic<std::int64_t>& connect_delay_ms)
      : counter_(counter), connect_delay_ms_(connect_delay_ms), state_(std::make_shared<State>()) {}

  void enqueue(std::function<void()> fn) override {
    const std::uint64_t id = counter_.fetch_add(1) + 1;
    auto state = state_;
    {
      std::lock_guard lock(state->mutex);
      state->active++;
    }
    const auto delay = std::chrono::milliseconds(connect_delay_ms_.load());
    auto task = [state, fn = std::move(fn), id, delay] {
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      tl_connection = id;
      fn();
      tl_connection = 0;
      std::lock_guard lock(state->mutex);
      if (--state->active == 0) state->idle.notify_all();
    };
    try {
      std::thread(task).detach();
    } catch (const std::system_error&) {
      task();  // no thread to be had: serve it on the accepting thread
    }
  }

  void shutdown() override {
    // Connections end within their keep-alive time once the listener is closed.
    std::unique_lock lock(state_->mutex);
    state_->idle.wait_for(lock, std::chrono::seconds(30), [this] { return state_->active == 0; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::uint64_t active = 0;
  };
  std::atomic<std::uint64_t>& counter_;
  std::atomic<std::int64_t>& connect_delay_ms_;
  std::shared_ptr<State> state_;  // shared with the threads, which may outlive a timed-out wait
};

std::string host_of(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
    host.resize(colon);
  }
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

// The listening socket is reachable from a subclass only.
class ListeningServer : public httplib::SSLServer {
 public:
  using httplib::SSLServer::SSLServer;
  int listening_socket() const { return svr_sock_; }
};

}  // namespace

std::string flip_one_byte(const std::string& bytes) {
  std::string out = bytes;
  if (!out.empty()) out[out.size() / 2] = static_cast<char>(~static_cast<unsigned char>(out[out.size() / 2]));
  return out;
}

struct BenchServer::Impl {
  const Tree& tree;
  ServerConfig config;
  std::unique_ptr<ListeningServer> server;
  std::thread thread;
  int port = 0;

  std::atomic<std::int64_t> delay_ms{0};
  std::atomic<std::int64_t> connect_delay_ms{0};
  std::atomic<std::uint64_t> connection_counter{0};

  std::mutex mutex;  // guards everything below
  std::set<int> corrupt;
  std::uint64_t connections_at_reset = 0;
  ServerStats stats;
  std::vector<std::uint32_t> payload_counts;
  std::unordered_map<std::uint64_t, std::uint64_t> per_connection;

  Impl(const Tree& t, ServerConfig c) : tree(t), config(std::move(c)), payload_counts(t.payload.size(), 0) {}

  void handle(const httplib::Request& req, httplib::Response& res) {
    const auto delay = delay_ms.load();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));

    const std::string host = host_of(req);
    const Resource* resource = tree.find(host, req.path);
    const bool head = req.method == "HEAD";
    bool corrupt_this = false;
    {
      std::lock_guard lock(mutex);
      stats.requests++;
      per_connection[tl_connection]++;
      if (head) stats.head_requests++;
      if (req.has_header("Range")) stats.range_requests++;
      if (!resource) {
        stats.not_found++;
      } else if (resource->payload_index >= 0) {
        if (!head) {
          stats.payload_requests++;
          payload_counts[static_cast<std::size_t>(resource->payload_index)]++;
        }
        corrupt_this = corrupt.contains(resource->payload_index);
      }
    }
    if (!resource) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (corrupt_this) {
      res.set_content(flip_one_byte(*resource->bytes), resource->content_type.c_str());
    } else {
      res.set_content(*resource->bytes, resource->content_type.c_str());
    }
  }
};

BenchServer::BenchServer(const Tree& tree, ServerConfig config)
    : impl_(std::make_unique<Impl>(tree, std::move(config))) {}

BenchServer::~BenchServer() { stop(); }

orvane::Status BenchServer::start() {
  auto& d = *impl_;
  d.server = std::make_unique<ListeningServer>(d.config.cert_file.c_str(), d.config.key_file.c_str());
  if (!d.server->is_valid()) return orvane::fail("cannot set up the TLS server (certificate or key)");
  d.server->new_task_queue = [&d] { return new ConnectionThreads(d.connection_counter, d.connect_delay_ms); };
  // Answers go out in more than one write; without this, Nagle and delayed ACKs add ~40 ms
  // to requests on a reused connection.
  d.server->set_tcp_nodelay(true);
  d.server->set_keep_alive_max_count(1000000);
  d.server->set_keep_alive_timeout(d.config.keep_alive_seconds);
  d.server->set_read_timeout(30, 0);
  d.server->set_write_timeout(30, 0);
  d.server->Get(".*", [&d](const httplib::Request& req, httplib::Response& res) { d.handle(req, res); });
  d.server->set_logger([&d](const httplib::Request& req, const httplib::Response& res) {
    if (req.method == "HEAD") return;
    std::lock_guard lock(d.mutex);
    d.stats.bytes_sent += res.body.size();
  });
  d.port = d.server->bind_to_any_port("127.0.0.1");
  if (d.port <= 0) return orvane::fail("cannot bind a loopback port");
  // The library listens with a backlog of 5; a peer that opens thousands of connections at
  // once would see dropped SYNs and one-second retransmits. Listening again raises it.
  if (::listen(d.server->listening_socket(), 4096) != 0) return orvane::fail("cannot raise the listen backlog");
  d.thread = std::thread([&d] { d.server->listen_after_bind(); });
  // stop() is only heard once the listener runs; wait for it (bounded).
  for (int i = 0; i < 500 && !d.server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!d.server->is_running()) return orvane::fail("the server did not start listening");
  return {};
}

void BenchServer::stop() {
  auto& d = *impl_;
  if (d.server) d.server->stop();
  if (d.thread.joinable()) d.thread.join();
  d.server.reset();
}

int BenchServer::port() const { return impl_->port; }

void BenchServer::set_delay(std::chrono::milliseconds delay) { impl_->delay_ms = delay.count(); }

void BenchServer::set_connect_delay(std::chrono::milliseconds delay) { impl_->connect_delay_ms = delay.count(); }

void BenchServer::set_corrupt(std::set<int> payload_indices) {
  std::lock_guard lock(impl_->mutex);
  impl_->corrupt = std::move(payload_indices);
}

ServerStats BenchServer::take_stats() {
  auto& d = *impl_;
  std::lock_guard lock(d.mutex);
  ServerStats out = d.stats;
  const std::uint64_t accepted = d.connection_counter.load();
  out.connections = accepted - d.connections_at_reset;
  d.connections_at_reset = accepted;
  for (auto& count : d.payload_counts) {
    if (count > 0) out.payload_files++;
    if (count > 1) out.payload_repeats++;
    count = 0;
  }
  for (const auto& [id, count] : d.per_connection) out.busiest_connection = std::max(out.busiest_connection, count);
  d.per_connection.clear();
  d.stats = {};
  return out;
}

}  // namespace bench
