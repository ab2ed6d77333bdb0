// orvane-bench-kestrun: installs the bench tree with our game launch library and prints one
// JSON report line. The production host names go to the bench server through the HTTP
// layer's test transport (the addresses themselves stay as they are).
//
//   orvane-bench-kestrun --root DIR --minecraft ID --loader fabric|none
//                        --port N --hosts a,b,c --ca-file PEM

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/http.hpp"
#include "kestrun/downloads.hpp"
#include "kestrun/loaders.hpp"

namespace {

struct Args {
  std::filesystem::path root;
  std::string minecraft = "1.21.1";
  std::string loader = "fabric";
  int port = 0;
  std::string hosts;
  std::string ca_file;
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "orvane-bench-kestrun: " << problem
            << "\nusage: orvane-bench-kestrun --root DIR [--minecraft ID] [--loader fabric|none] --port N "
               "--hosts a,b,c --ca-file PEM\n";
  std::exit(2);
}

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) usage(name + " needs a value");
    const std::string value = argv[++i];
    if (name == "--root") a.root = value;
    else if (name == "--minecraft") a.minecraft = value;
    else if (name == "--loader") a.loader = value;
    else if (name == "--port") a.port = std::atoi(value.c_str());
    else if (name == "--hosts") a.hosts = value;
    else if (name == "--ca-file") a.ca_file = value;
    else usage("unknown option " + name);
  }
  if (a.root.empty() || a.port <= 0 || a.port > 65535 || a.hosts.empty() || a.ca_file.empty()) {
    usage("--root, --port, --hosts and --ca-file are required");
  }
  if (a.loader != "fabric" && a.loader != "none") usage("--loader is fabric or none");
  return a;
}

// What the progress callback saw.
struct Events {
  std::uint64_t started = 0;
  std::uint64_t finished = 0;
  std::uint64_t skipped_verified = 0;
  std::uint64_t skipped_unverified = 0;
  std::set<std::string> verified_labels;
  // The whole sequence, in order, for comparing two builds of the library; paths relative to
  // the game folder, since each build installs into a folder of its own.
  orvane::files::Hasher sequence{orvane::files::Algo::sha1};
  std::filesystem::path root;

  void operator()(kestrun::InstallEvent event) {
    std::visit(
        [this](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, kestrun::InstallEvent::Started>) {
            started++;
            std::string_view path = e.path.native();
            if (path.starts_with(root.native()) && path.size() > root.native().size() &&
                path[root.native().size()] == '/') {
              path.remove_prefix(root.native().size() + 1);
            }
            sequence.update("started\t" + e.label + "\t" + std::string(path) + "\n");
          } else if constexpr (std::is_same_v<E, kestrun::InstallEvent::Finished>) {
            finished++;
            sequence.update("finished\t" + e.label + "\n");
          } else if constexpr (std::is_same_v<E, kestrun::InstallEvent::Skipped>) {
            sequence.update((e.unverified ? "kept\t" : "skipped\t") + e.label + "\n");
            if (e.unverified) {
              skipped_unverified++;
            } else {
              skipped_verified++;
              verified_labels.insert(std::move(e.label));
            }
          }
        },
        event.value);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const Args args = parse(argc, argv);

  orvane::http::TestTransport transport;
  std::string host;
  auto add_host = [&] {
    if (!host.empty()) transport.connect_to.push_back(host + ":443:127.0.0.1:" + std::to_string(args.port));
    host.clear();
  };
  for (char c : args.hosts) {
    if (c == ',') add_host();
    else host.push_back(c);
  }
  add_host();
  // Any other host and port goes to the bench server too: nothing leaves the machine.
  transport.connect_to.push_back("::127.0.0.1:" + std::to_string(args.port));
  transport.ca_file = args.ca_file;
  orvane::http::set_test_transport(transport);

  kestrun::InstallRequest request;
  request.minecraft_version = args.minecraft;
  if (args.loader == "fabric") {
    request.loader = kestrun::LoaderRequest{kestrun::LoaderKind::Fabric,
                                            kestrun::LoaderVersionSelector{kestrun::LoaderVersionSelector::Stable{}}};
  }

  Events events;
  events.root = args.root;
  const auto started = std::chrono::steady_clock::now();
  auto result = kestrun::install_with_loader(args.root, std::move(request), kestrun::progress_to(events));
  const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

  nlohmann::json report;
  report["ok"] = result.has_value();
  report["error"] = result ? nlohmann::json(nullptr) : nlohmann::json(result.error().text());
  report["versionId"] = result ? nlohmann::json(*result) : nlohmann::json(nullptr);
  report["wallMs"] = wall_ms;
  report["events"] = {{"started", events.started},
                      {"finished", events.finished},
                      {"skippedVerified", events.skipped_verified},
                      {"skippedUnverified", events.skipped_unverified}};
  report["verifiedLabels"] = events.verified_labels;
  report["eventSequence"] = events.sequence.finish_hex();
  std::cout << report.dump() << std::endl;
  return result ? 0 : 1;
}
