// orvane-fake-services: one loopback HTTPS FakeServer answering routes from a JSON file, for
// end-to-end tests that drive the real binary (through ORVANE_TEST_CONNECT_TO and
// ORVANE_TEST_CA_FILE).
//
//   orvane-fake-services ROUTES.json LOG.jsonl
//
// ROUTES.json: {"routes": [ROUTE, ...]} (or the bare list). A ROUTE:
//   {"method": "GET", "path": "/v1/x",            // exact decoded path; method defaults to GET
//    "query": "a=1&b=2",                          // optional: the raw query, exact
//    "params": {"q": "ż"},                        // optional: decoded query parameters that must match
//    "status": 200, "headers": {"X-A": "b"},
//    "json": {...} | "body": "text" | "body_file": "rel/to/routes.json",
//    "content_type": "...",                       // defaults: json / text / octet-stream
//    "times": 1}                                  // optional: answers only this many requests
// The first matching route answers; none matching is a 404 "no route".
//
// Prints one JSON line on stdout once it listens:
//   {"port":N,"ca_file":"...","connect_to":"host:443:127.0.0.1:N,...,::127.0.0.1:N"}
// Every request is appended to LOG as one JSON line before it is answered. The routes file is
// read again whenever it changes, so a test can change the answers while the server runs.
// Runs until SIGTERM or SIGINT, or until its parent dies.

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orvane::fakes::Answer;
using orvane::fakes::LoggedRequest;

struct Route {
  std::string method;
  std::string path;
  std::optional<std::string> query;               // raw query, exact
  std::vector<std::pair<std::string, std::string>> params;  // decoded query parameters that must match
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type = "application/json";
  std::string body;
  std::optional<fs::path> body_file;
  int times = -1;  // answers this many requests, then lets later routes answer; -1 forever
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Route> parse_routes(const fs::path& file) {
  json doc = json::parse(read_file(file));
  const json& list = doc.is_array() ? doc : doc.at("routes");
  std::vector<Route> out;
  for (const auto& r : list) {
    Route route;
    route.method = r.value("method", "GET");
    route.path = r.at("path").get<std::string>();
    if (r.contains("query")) route.query = r.at("query").get<std::string>();
    if (r.contains("params"))
      for (const auto& [k, v] : r.at("params").items()) route.params.emplace_back(k, v.get<std::string>());
    route.status = r.value("status", 200);
    if (r.contains("headers"))
      for (const auto& [k, v] : r.at("headers").items()) route.headers.emplace_back(k, v.get<std::string>());
    if (r.contains("json")) {
      route.body = r.at("json").dump();
    } else if (r.contains("body")) {
      route.body = r.at("body").get<std::string>();
      route.content_type = "text/plain; charset=utf-8";
    }
    if (r.contains("body_file")) {
      fs::path p = r.at("body_file").get<std::string>();
      route.body_file = p.is_relative() ? file.parent_path() / p : p;
      route.content_type = "application/octet-stream";
    }
    route.content_type = r.value("content_type", route.content_type);
    route.times = r.value("times", -1);
    out.push_back(std::move(route));
  }
  return out;
}

class Services {
 public:
  Services(fs::path routes_file, fs::path log_file) : routes_file_(std::move(routes_file)), log_(log_file) {
    if (!log_) throw std::runtime_error("cannot write " + log_file.string());
    reload_if_changed();
  }

  Answer answer(const LoggedRequest& req) {
    std::lock_guard lock(mu_);
    int status = 404;
    Answer a(404, "no route", "text/plain");
    try {
      reload_if_changed();
      for (auto& r : routes_) {
        if (r.times == 0 || r.method != req.method || r.path != req.path) continue;
        if (r.query && *r.query != req.query) continue;
        bool ok = true;
        for (const auto& [k, v] : r.params) {
          auto [lo, hi] = req.params.equal_range(k);
          bool any = false;
          for (auto it = lo; it != hi; ++it) any = any || it->second == v;
          ok = ok && any;
        }
        if (!ok) continue;
        if (r.times > 0) --r.times;
        a = Answer(r.status, r.body_file ? read_file(*r.body_file) : r.body, r.content_type);
        a.headers = r.headers;
        break;
      }
    } catch (const std::exception& e) {
      a = Answer(500, std::string("fake services: ") + e.what(), "text/plain");
    }
    status = a.status;
    json headers = json::array();
    for (const auto& [k, v] : req.headers) headers.push_back({k, v});
    json line = {{"method", req.method}, {"target", req.target}, {"path", req.path}, {"query", req.query},
                 {"host", req.host},     {"headers", headers},   {"body", req.body}, {"status", status}};
    log_ << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
    return a;
  }

 private:
  void reload_if_changed() {
    auto stamp = fs::last_write_time(routes_file_);
    auto size = fs::file_size(routes_file_);
    if (loaded_ && stamp == stamp_ && size == size_) return;
    routes_ = parse_routes(routes_file_);
    stamp_ = stamp;
    size_ = size;
    loaded_ = true;
  }

  std::mutex mu_;
  fs::path routes_file_;
  std::ofstream log_;
  std::vector<Route> routes_;
  bool loaded_ = false;
  fs::file_time_type stamp_;
  std::uintmax_t size_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: orvane-fake-services ROUTES.json LOG.jsonl\n";
    return 2;
  }
  // Threads started below inherit the mask, so only sigwait sees these.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);

  try {
    Services services(fs::absolute(argv[1]), argv[2]);
    orvane::fakes::FakeServer server;
    server.otherwise([&](const LoggedRequest& req) { return services.answer(req); });

    std::string connect_to;
    for (const auto& entry : server.transport().connect_to) {
      if (!connect_to.empty()) connect_to += ',';
      connect_to += entry;
    }
    json ready = {{"port", server.port()}, {"ca_file", server.ca_file()}, {"connect_to", connect_to}};
    std::cout << ready.dump() << std::endl;

    int sig = 0;
    sigwait(&stop_signals, &sig);
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "orvane-fake-services: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
