// orvane-serve-assets: serves the program's embedded front end on 127.0.0.1 over plain HTTP,
// answered by the shell's own asset handler with the launcher's content-security policy, so
// browser tests load exactly the page, scripts, policy and content types of the real window.
//   orvane-serve-assets [port]   prints "port <n>" once it listens; stops on SIGTERM or stdin EOF.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <httplib.h>

#include "app/app_context.hpp"
#include "app/asset_serving.hpp"
#include "app/embedded_assets.hpp"

namespace {
httplib::Server* g_server = nullptr;
void stop(int) {
  if (g_server) g_server->stop();
}
}  // namespace

int main(int argc, char** argv) {
  using namespace orvane::app;
  int port = argc > 1 ? std::atoi(argv[1]) : 0;
  const EmbeddedAssets& assets = embedded_assets();
  const AppContext context = build_app_context(assets);

  httplib::Server server;
  g_server = &server;
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    // The handler takes the whole address under the application origin.
    std::string uri = std::string(kAppOrigin) + req.target;
    AssetResponse answer = answer_asset_request(assets, &context.csp, uri);
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::string(answer.body.begin(), answer.body.end()), answer.content_type);
  });
  int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::cerr << "orvane-serve-assets: cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::signal(SIGTERM, stop);
  std::signal(SIGINT, stop);
  std::cout << "port " << bound << std::endl;
  // The parent closing our standard input also ends the server.
  std::thread([] {
    char buffer[64];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    stop(0);
  }).detach();
  server.listen_after_bind();
  return 0;
}
