// orvane-bench: the install benchmark.
//
//   orvane-bench run       everything: cold and warm installs at each delay, the corruption run,
//                          the tables and the checks of our library
//   orvane-bench serve     only the server, for trying a driver by hand
//   orvane-bench generate  only the tree, written to a folder
//
// See bench/README.md.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "child.hpp"
#include "core/files.hpp"
#include "report.hpp"
#include "server.hpp"
#include "tls.hpp"
#include "tree.hpp"

#ifndef ORVANE_BENCH_SOURCE_DIR
// Fallback when the build does not define the source folder; the default --peers path is then
// relative to the folder the benchmark is started from.
#define ORVANE_BENCH_SOURCE_DIR "bench"
#endif

namespace fs = std::filesystem;

namespace bench {
namespace {

// Payload indices count from 0 within each kind, so this is the 25th library and the 1001st and
// 2001st assets.
constexpr const char* kDefaultCorrupt = "library:24,asset:1000,asset:2000";

// All command-line settings for the three commands; a command leaves the fields it does not use at
// their defaults.
struct Options {
  std::string command;
  TreeOptions tree;
  int reps = 3;
  std::vector<int> delays = {0, 25};
  // parse later moves "ours" to the front; the relative order of the others stays as given.
  std::vector<std::string> impls = {"ours", "mclc", "mclc-best", "xmcl", "xmcl-best"};
  std::string loader = "fabric";
  std::string corrupt = kDefaultCorrupt;
  bool corrupt_given = false;
  bool corruption_run = true;
  bool serial = false;   // one install at a time at every delay
  int timeout_seconds = 300;
  int delay_ms = 0;      // serve
  int connect_delay_ms = -1;  // per connection set-up; -1: the same as the request delay
  int serve_seconds = 600;
  fs::path work;
  fs::path out;          // generate
  bool keep = false;
  std::string node = "node";
  fs::path peers = fs::path(ORVANE_BENCH_SOURCE_DIR) / "peers";
  fs::path driver;       // our library's driver
  fs::path baseline;     // the same driver built from another commit ("base")
};

// Prints the problem, if there is one, and the full help, then exits with status 2; being noreturn
// lets callers such as number end without a return.
[[noreturn]] void usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "orvane-bench: " << problem << "\n\n";
  std::cerr << R"(usage: orvane-bench run|serve|generate [options]

run options:
  --reps N              cold runs per delay (3); each is followed by a warm run
  --delays LIST         delays in ms (0,25), each charged per request and per connection set-up
  --connect-delay-ms N  charge N ms per connection set-up instead of the request delay
  --impls LIST          ours,mclc,mclc-best,xmcl,xmcl-best (a peer with "-best": its best
                        documented settings; without: its defaults)
  --loader fabric|none  install the Fabric loader on top (fabric)
  --corrupt LIST        files flipped in the corruption run (library:24,asset:1000,asset:2000);
                        entries: client, asset-index, library:N, asset:N, loader-library:N
  --no-corruption       skip the corruption run
  --serial              one install at a time also at delays above 0 (slower)
  --timeout S           hard limit of one install (300)
  --work DIR            working folder (a new temporary folder); removed unless --keep
  --keep                keep the working folder
  --node PATH           Node.js (node)
  --peers DIR           folder of the peer drivers (bench/peers)
  --driver PATH         our library's driver (orvane-bench-kestrun next to this program)
  --baseline PATH       our library's driver built from another commit, run as the
                        implementation "base" (add it to --impls), paired with ours
serve options: --delay-ms N, --connect-delay-ms N, --corrupt LIST, --seconds N (600)
generate options: --out DIR
tree options (all commands):
  --version ID (1.21.1)  --loader-version V (0.16.9)  --client-kib N (8192)
  --libraries N (50)  --library-kib N (100)  --assets N (3000)  --asset-bytes N (2048)
  --loader-libraries N (8)  --loader-library-kib N (100)
)";
  std::exit(2);
}

// Splits on sep and drops empty pieces, so "0,,25," gives {"0", "25"} and empty text gives an
// empty vector, which callers reject where they need an entry.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string part;
  for (char c : text) {
    if (c == sep) {
      if (!part.empty()) out.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) out.push_back(part);
  return out;
}

// Accepts only a whole integer within [lo, hi]. Trailing characters such as "25ms", values out of
// range and stoll's exceptions all end in usage, which exits.
long long number(const std::string& text, long long lo, long long hi, const std::string& what) {
  try {
    std::size_t used = 0;
    long long v = std::stoll(text, &used);
    if (used == text.size() && v >= lo && v <= hi) return v;
  } catch (...) {
  }
  usage(fmt::format("{} must be a number from {} to {}", what, lo, hi));
}

// Our library: "ours", or "base", the same driver built from another commit.
bool is_our_library(const std::string& impl) { return impl == "ours" || impl == "base"; }

// "mclc" of "mclc" and "mclc-best": the driver script's name.
std::string peer_script(const std::string& impl) { return impl.substr(0, impl.find('-')); }
// The "-best" suffix selects the peer's best settings; peer_script strips it, so mclc and
// mclc-best both run mclc.js.
bool best_settings(const std::string& impl) { return impl.ends_with("-best"); }

// The default of -1 ties the per-connection delay to the request delay: delays 0,25 give 0 and 25
// ms, while --connect-delay-ms 5 gives 5 ms at both.
int connect_delay(const Options& o, int request_delay) {
  return o.connect_delay_ms >= 0 ? o.connect_delay_ms : request_delay;
}

// Reads the command, then options in any order. Each option with a value takes the next argument
// through value(), which exits if none is left. A repeated option overwrites the earlier one.
Options parse(int argc, char** argv) {
  Options o;
  // No arguments at all prints only the help.
  if (argc < 2) usage("");
  o.command = argv[1];
  if (o.command != "run" && o.command != "serve" && o.command != "generate") usage("unknown command " + o.command);
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--reps") o.reps = static_cast<int>(number(value(), 1, 50, a));
    else if (a == "--delays") {
      o.delays.clear();
      // Each delay is checked on its own, so "0,abc" exits at "abc".
      for (const auto& d : split(value(), ',')) o.delays.push_back(static_cast<int>(number(d, 0, 5000, a)));
      if (o.delays.empty()) usage("--delays is empty");
    } else if (a == "--impls") {
      o.impls = split(value(), ',');
      for (const auto& impl : o.impls) {
        // Accepts ours, base, and anything whose part before the first '-' is mclc or xmcl, so
        // mclc-best passes.
        if (!is_our_library(impl) && peer_script(impl) != "mclc" && peer_script(impl) != "xmcl")
          usage("unknown implementation " + impl);
      }
      // "--impls ," splits into nothing and is rejected here.
      if (o.impls.empty()) usage("--impls is empty");
    } else if (a == "--loader") {
      o.loader = value();
      if (o.loader != "fabric" && o.loader != "none") usage("--loader is fabric or none");
    } else if (a == "--corrupt") o.corrupt = value();
    else if (a == "--no-corruption") o.corruption_run = false;
    else if (a == "--serial") o.serial = true;
    else if (a == "--timeout") o.timeout_seconds = static_cast<int>(number(value(), 1, 3600, a));
    else if (a == "--work") o.work = value();
    else if (a == "--keep") o.keep = true;
    else if (a == "--node") o.node = value();
    else if (a == "--peers") o.peers = value();
    else if (a == "--driver") o.driver = fs::absolute(value());  // drivers run in the working folder
    else if (a == "--baseline") o.baseline = fs::absolute(value());
    else if (a == "--delay-ms") o.delay_ms = static_cast<int>(number(value(), 0, 60000, a));
    else if (a == "--connect-delay-ms") o.connect_delay_ms = static_cast<int>(number(value(), 0, 60000, a));
    else if (a == "--seconds") o.serve_seconds = static_cast<int>(number(value(), 1, 86400, a));
    else if (a == "--out") o.out = value();
    else if (a == "--version") o.tree.version_id = value();
    else if (a == "--loader-version") o.tree.loader_version = value();
    else if (a == "--client-kib") o.tree.client_bytes = 1024ull * number(value(), 1, 1 << 20, a);
    else if (a == "--libraries") o.tree.library_count = static_cast<int>(number(value(), 0, 10000, a));
    else if (a == "--library-kib") o.tree.library_bytes = 1024ull * number(value(), 1, 1 << 20, a);
    else if (a == "--assets") o.tree.asset_count = static_cast<int>(number(value(), 0, 200000, a));
    else if (a == "--asset-bytes") o.tree.asset_bytes = number(value(), 1, 1 << 30, a);
    else if (a == "--loader-libraries") o.tree.loader_library_count = static_cast<int>(number(value(), 1, 1000, a));
    else if (a == "--loader-library-kib") o.tree.loader_library_bytes = 1024ull * number(value(), 1, 1 << 20, a);
    else usage("unknown option " + a);
  }
  // generate has no default destination folder.
  if (o.command == "generate" && o.out.empty()) usage("generate needs --out");
  const bool wants_base = std::find(o.impls.begin(), o.impls.end(), "base") != o.impls.end();
  // Either both or neither: base needs a baseline driver to run, and a baseline without base would
  // never run.
  if (wants_base != !o.baseline.empty()) usage("--baseline and the implementation \"base\" go together");
  // Ours first: the ratio columns divide by the peers.
  std::stable_partition(o.impls.begin(), o.impls.end(), [](const std::string& s) { return s == "ours"; });
  return o;
}

// ---- selecting and checking files ------------------------------------------------------------

orvane::Result<std::set<int>> corrupt_selection(const Tree& tree, const std::string& spec) {
  // Turns "kind:n" items into payload indices. n counts from 0 among the files of that kind in
  // payload order, and a missing ":n" means the first one. Any item without a match fails the
  // whole selection, and duplicate items merge in the set. For example, with payload [client,
  // library, library], "library:1" picks index 2.
  std::set<int> chosen;
  for (const auto& item : split(spec, ',')) {
    const auto colon = item.find(':');
    const std::string kind = item.substr(0, colon);
    // An item without ':' uses the whole item as its kind.
    const int nth = colon == std::string::npos ? 0 : static_cast<int>(number(item.substr(colon + 1), 0, 1 << 30, item));
    int seen = 0;
    bool found = false;
    for (std::size_t i = 0; i < tree.payload.size() && !found; ++i) {
      if (kind_name(tree.payload[i].kind) != kind) continue;
      if (seen++ == nth) {
        chosen.insert(static_cast<int>(i));
        found = true;
      }
    }
    if (!found) return orvane::fail(fmt::format("the tree has no file {}", item));
  }
  return chosen;
}

// Lists the chosen files as "kind name", joined by ", " in index order, because the set iterates
// sorted; an empty selection gives an empty string.
std::string describe_selection(const Tree& tree, const std::set<int>& chosen) {
  std::string out;
  for (int i : chosen) {
    const auto& f = tree.payload[static_cast<std::size_t>(i)];
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {}", kind_name(f.kind), f.name);
  }
  return out;
}

// Where each implementation keeps a file: they agree except on the names of the client jar
// and of the asset index (minecraft-launcher-core names both after the launched version).
std::vector<std::string> target_paths(const Tree& tree, const PayloadFile& f, const std::string& impl,
                                      const std::string& loader) {
  const std::string peer = peer_script(impl);
  // When mclc installs with the loader "fabric", both the client jar and the asset index take
  // tree.fabric_id as their name. Without the loader, only the asset index is renamed, to the
  // version id. Every other case uses install_path.
  if (peer == "mclc" && loader == "fabric") {
    if (f.kind == FileKind::client) return {fmt::format("versions/{}/{}.jar", tree.fabric_id, tree.fabric_id)};
    if (f.kind == FileKind::asset_index) return {fmt::format("assets/indexes/{}.json", tree.fabric_id)};
  }
  if (peer == "mclc" && f.kind == FileKind::asset_index) {
    return {fmt::format("assets/indexes/{}.json", tree.options.version_id)};
  }
  return {f.install_path};
}

// Sorts each expected payload file by the SHA-1 at its target paths. A file with no regular file
// there is missing. A file with any path whose digest differs or cannot be read is corrupt, and
// that path is recorded. Otherwise the file is valid. Loader libraries are expected only with the
// loader "fabric".
DiskCheck check_disk(const Tree& tree, const fs::path& root, const std::string& impl, const std::string& loader) {
  DiskCheck out;
  for (const auto& f : tree.payload) {
    if (f.kind == FileKind::loader_library && loader != "fabric") continue;
    bool present = false;
    bool wrong = false;
    for (const auto& rel : target_paths(tree, f, impl, loader)) {
      const fs::path p = root / rel;
      std::error_code ec;
      // Folders, absent paths and paths that cannot be checked all count as not present.
      if (!fs::is_regular_file(p, ec)) continue;
      present = true;
      auto digest = orvane::files::sha1_file_hex(p);
      // A file that cannot be read has no digest and is treated like one with wrong content.
      if (!digest || *digest != f.sha1) {
        wrong = true;
        out.corrupt_paths.push_back(rel);
      }
    }
    if (!present) out.missing++;
    else if (wrong) out.corrupt++;
    else out.valid++;
  }
  return out;
}

// "path sha1" of every regular file below `root`, sorted: what an install left there.
std::vector<std::string> files_with_digests(const fs::path& root) {
  // The walk ends at the first iteration error; files that cannot be read are listed as
  // "unreadable". Sorting makes the lists of two installs comparable with ==, which our_checks
  // relies on.
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    auto digest = orvane::files::sha1_file_hex(it->path());
    out.push_back(fmt::format("{} {}", it->path().lexically_relative(root).string(), digest ? *digest : "unreadable"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ---- running installs ------------------------------------------------------------------------

struct Env {
  // Context shared by every install of a run; options and tree are references into command_run, so
  // an Env must not outlive that call.
  const Options& options;
  const Tree& tree;
  TlsFiles tls;
  fs::path work;
  fs::path driver;
  fs::path our_ca_file;  // the system CA bundle and the bench CA, as our client would see it in production
};

// Joins the host names with commas, the form that --hosts and ORVANE_BENCH_HOSTS take; our driver
// splits it back on ','.
std::string hosts_list() {
  std::string out;
  for (const auto& h : tree_hosts()) out += (out.empty() ? "" : ",") + h;
  return out;
}

InstallRecord run_install(Env& env, BenchServer& server, const std::string& impl, const fs::path& root,
                          int delay_ms, bool warm, const std::string& tag) {
  // Runs one driver install into root against server and turns its output and the server's
  // counters into a record. A record always comes back: a failed spawn, a time-out or a missing
  // report sets driver_failed and error instead.
  InstallRecord rec;
  rec.impl = impl;
  rec.delay_ms = delay_ms;
  rec.warm = warm;
  const std::string& mc = env.tree.options.version_id;
  const std::string& loader = env.options.loader;

  ChildSpec spec;
  if (is_our_library(impl)) {
    // Our driver, or the baseline build for "base", gets the bench port, the hosts to redirect and
    // the combined CA bundle on its command line.
    spec.argv = {(impl == "base" ? env.options.baseline : env.driver).string(), "--root",  root.string(),  "--minecraft", mc,
                 "--loader",          loader,    "--port",       std::to_string(server.port()),
                 "--hosts",           hosts_list(), "--ca-file", env.our_ca_file.string()};
  } else {
    // Peers run as node scripts named after the part of impl before '-', for example peers/xmcl.js
    // for xmcl-best, with --settings best or default.
    spec.argv = {env.options.node, (env.options.peers / (peer_script(impl) + ".js")).string(),
                 "--root",         root.string(),
                 "--minecraft",    mc,
                 "--loader",       loader,
                 "--settings",     best_settings(impl) ? "best" : "default"};
    // Peers get the bench CA, the port and the hosts through variables; NODE_OPTIONS is set to
    // empty, so a value in our environment is not passed on.
    spec.env = {"NODE_EXTRA_CA_CERTS=" + env.tls.ca_file, "ORVANE_BENCH_PORT=" + std::to_string(server.port()),
                "ORVANE_BENCH_HOSTS=" + hosts_list(), "NODE_OPTIONS="};
  }
  // No proxy may take a request off the machine.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
    // Empty values replace any inherited proxy settings, because spec.env entries override ours in
    // merged_environment.
    spec.env.push_back(std::string(name) + "=");
  }
  spec.env.push_back("no_proxy=*");
  spec.env.push_back("NO_PROXY=*");
  // The logs folder must exist before the run, because the child's output files are opened inside
  // it when the child is spawned.
  fs::create_directories(env.work / "logs");
  spec.cwd = env.work;
  // The tag names the log files and they are truncated on open, so each tag must be unique within
  // a run or one log replaces another.
  spec.stdout_file = env.work / "logs" / (tag + ".out");
  spec.stderr_file = env.work / "logs" / (tag + ".err");
  spec.timeout = std::chrono::seconds(env.options.timeout_seconds);
  // Only the stderr log goes into the record; stdout is parsed for the report.
  rec.log_file = spec.stderr_file.string();

  // Resets the counters right before the run so that the record covers only this install; the
  // returned values are discarded.
  server.take_stats();  // drop anything left from before
  auto run = run_child(spec);
  // Give the server a moment to finish answering what the driver sent last.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  rec.server = server.take_stats();
  // A failed spawn still keeps the server statistics taken above.
  if (!run) {
    rec.driver_failed = true;
    rec.error = run.error().message;
    return rec;
  }
  rec.cpu_seconds = run->cpu_seconds;
  // KiB to MiB: for example, 102400 KiB gives 100.0.
  rec.peak_rss_mib = static_cast<double>(run->peak_rss_kib) / 1024.0;
  // The child's wall time is a fallback; a report with wallMs replaces it with the driver's own
  // timing of the install call.
  rec.wall_seconds = run->wall_seconds;

  // The driver's report is its last line of output.
  std::string last;
  // The last line that starts with '{' wins, so log lines printed before the report are skipped.
  // With no such line, last stays empty and the parse below is discarded.
  for (const auto& line : split(run->out, '\n')) {
    if (!line.empty() && line.front() == '{') last = line;
  }
  // With exceptions turned off, bad JSON gives a discarded value instead of throwing.
  auto doc = nlohmann::json::parse(last, nullptr, false);
  // A time-out wins over any report printed before the kill.
  if (run->timed_out) {
    rec.driver_failed = true;
    rec.error = fmt::format("timed out after {} s", env.options.timeout_seconds);
  } else if (doc.is_discarded() || !doc.is_object()) {
    rec.driver_failed = true;
    rec.error = fmt::format("driver printed no report (exit {}, signal {})", run->exit_code, run->signal);
  } else {
    // A missing or wrongly typed field keeps the record's default instead of failing the run.
    rec.ok = doc.value("ok", false);
    if (doc.contains("error") && doc["error"].is_string()) rec.error = doc["error"].get<std::string>();
    if (doc.contains("wallMs") && doc["wallMs"].is_number()) rec.wall_seconds = doc["wallMs"].get<double>() / 1000.0;
    if (doc.contains("settings") && doc["settings"].is_string()) rec.settings = doc["settings"].get<std::string>();
    if (auto it = doc.find("events"); it != doc.end() && it->is_object()) {
      rec.started = it->value("started", 0ull);
      rec.finished = it->value("finished", 0ull);
      rec.skipped_verified = it->value("skippedVerified", 0ull);
      rec.skipped_unverified = it->value("skippedUnverified", 0ull);
    }
    if (doc.contains("eventSequence") && doc["eventSequence"].is_string()) {
      rec.event_sequence = doc["eventSequence"].get<std::string>();
    }
    if (auto it = doc.find("verifiedLabels"); it != doc.end() && it->is_array()) {
      for (const auto& l : *it) {
        if (l.is_string()) rec.verified_labels.push_back(l.get<std::string>());
      }
    }
  }
  // A driver failure always leaves ok false, even when a report said otherwise.
  if (rec.driver_failed) rec.ok = false;
  // Paths inside the working folder are shown relative to it.
  const std::string prefix = env.work.string();
  // Replaces each occurrence of the work path with "<work>". The search cannot match its own
  // replacement, because the absolute prefix starts with '/' and "<work>" has none.
  for (auto at = rec.error.find(prefix); at != std::string::npos; at = rec.error.find(prefix, at)) {
    rec.error.replace(at, prefix.size(), "<work>");
  }
  return rec;
}

// Errors longer than 90 characters are cut to 87 plus "...", so the shown text is at most 90
// characters.
std::string short_status(const InstallRecord& r) {
  if (r.ok) return "ok";
  std::string e = r.error;
  if (e.size() > 90) e = e.substr(0, 87) + "...";
  return "FAILED: " + e;
}

// ---- checks of our library -------------------------------------------------------------------

std::vector<std::string> our_checks(const Env& env, const std::vector<InstallRecord>& records,
                                    const std::optional<CorruptionRecord>& corruption, bool& all_passed) {
  // Builds the PASS and FAIL lines for our library's runs and for the comparisons with base.
  // all_passed is only ever cleared here, never set.
  std::vector<std::string> lines;
  const Tree& tree = env.tree;
  const bool fabric = env.options.loader == "fabric";
  // files counts the payload files an install should fetch, with loader libraries only for
  // "fabric"; sha1_labels holds the event labels expected for files that have a digest.
  std::uint64_t files = 0;
  std::set<std::string> sha1_labels;
  for (const auto& f : tree.payload) {
    if (f.kind == FileKind::loader_library && !fabric) continue;
    files++;
    switch (f.kind) {
      case FileKind::client: sha1_labels.insert("client " + f.name); break;
      case FileKind::library: sha1_labels.insert(f.name); break;
      case FileKind::asset_index: sha1_labels.insert("assets index " + f.name); break;
      case FileKind::asset: sha1_labels.insert("asset " + f.name); break;
      case FileKind::loader_library: break;  // kept when present: the profile names no digest the library reads
    }
  }
  // Hosts are grouped by download run: assets, loader libraries, and everything else.
  std::set<std::string> first_run_hosts, asset_hosts, loader_hosts;
  for (const auto& f : tree.payload) {
    if (f.kind == FileKind::asset) asset_hosts.insert(f.host);
    else if (f.kind == FileKind::loader_library) loader_hosts.insert(f.host);
    else first_run_hosts.insert(f.host);
  }
  // Allows one connection per host in each download run. For example, 2 first-run hosts, 1 asset
  // host and 1 loader host give 4 with the loader and 3 without.
  const std::uint64_t download_hosts =
      first_run_hosts.size() + asset_hosts.size() + (fabric ? loader_hosts.size() : 0);
  // Every verdict passes through here, which is how all_passed collects failures.
  auto verdict = [&](bool pass) {
    all_passed = all_passed && pass;
    return pass ? "PASS" : "FAIL";
  };
  // One line per check, delay and cold/warm, over all runs: it passes when every run passes
  // and shows the first failing run, else the first run.
  struct Check {
    std::string key;
    bool pass;
    std::string text;
  };
  std::vector<Check> checks;
  for (const auto& r : records) {
    if (r.impl != "ours") continue;
    // Requests that are not for payload files count as metadata, and connections beyond that count
    // are put down to file downloads. For example, 40 connections and 12 metadata requests leave
    // 28, with the result floored at 0.
    const std::uint64_t metadata = r.server.requests - r.server.payload_requests;
    const std::uint64_t download_connections =
        r.server.connections > metadata ? r.server.connections - metadata : 0;
    // A prefix such as "25 ms cold"; all reps with the same delay and warmth share a key and are
    // merged below.
    const std::string prefix = fmt::format("{} ms {}", r.delay_ms, r.warm ? "warm" : "cold");
    if (!r.warm) {
      // The cold install must ask for each expected file exactly once: as many payload requests
      // and distinct files as expected, and no repeats.
      const bool once = r.ok && r.server.payload_requests == files && r.server.payload_files == files &&
                        r.server.payload_repeats == 0;
      checks.push_back({prefix + "/once", once,
                        fmt::format("{} file requests for {} files, {} asked for more than once; {} metadata "
                                    "requests",
                                    grouped(r.server.payload_requests), grouped(files), r.server.payload_repeats,
                                    metadata)});
      // Each metadata request builds its own client. A download run keeps one connection per
      // host: the first run fetches the client jar, the libraries and the asset index, the
      // next the asset objects, the loader's run its libraries.
      const bool reuse = r.ok && download_connections <= download_hosts;
      checks.push_back({prefix + "/reuse", reuse,
                        fmt::format("{} connections = {} for metadata + {} for file downloads (at most one per "
                                    "download run and host: {}); busiest carried {} requests",
                                    r.server.connections, std::min(metadata, r.server.connections),
                                    download_connections, download_hosts, grouped(r.server.busiest_connection))});
    } else {
      // A warm install over a complete folder must download nothing.
      const bool none = r.ok && r.server.payload_requests == 0;
      std::set<std::string> seen(r.verified_labels.begin(), r.verified_labels.end());
      std::uint64_t covered = 0;
      // Counts the expected labels found among the verified Skipped labels; extra labels do not
      // matter, but every expected label must be found.
      for (const auto& l : sha1_labels) covered += seen.contains(l) ? 1 : 0;
      const bool rechecked = r.ok && covered == sha1_labels.size();
      checks.push_back({prefix + "/none", none,
                        fmt::format("{} file requests, {} metadata requests", r.server.payload_requests, metadata)});
      checks.push_back({prefix + "/sha1", rechecked,
                        fmt::format("SHA-1 verified for {} of {} files with a digest ({} Skipped events with "
                                    "unverified false in all, {} kept because present)",
                                    grouped(covered), grouped(sha1_labels.size()), grouped(r.skipped_verified),
                                    r.skipped_unverified)});
    }
  }
  // Against the same library from another commit: the same files and the same events.
  for (const auto& r : records) {
    if (r.impl != "base") continue;
    const std::string prefix = fmt::format("{} ms {}", r.delay_ms, r.warm ? "warm" : "cold");
    // Pairs each base record with the last ours record of the same delay and warmth, so with
    // several reps every base run is compared with the last ours run of that kind.
    const InstallRecord* mine = nullptr;
    for (const auto& o : records) {
      if (o.impl == "ours" && o.delay_ms == r.delay_ms && o.warm == r.warm) mine = &o;
    }
    // A base run with no ours run of the same kind gives no check.
    if (mine == nullptr) continue;
    const bool same_events = mine->started == r.started && mine->finished == r.finished &&
                             mine->skipped_verified == r.skipped_verified &&
                             mine->skipped_unverified == r.skipped_unverified &&
                             std::multiset<std::string>(mine->verified_labels.begin(), mine->verified_labels.end()) ==
                                 std::multiset<std::string>(r.verified_labels.begin(), r.verified_labels.end());
    // A driver from before the sequence was reported leaves it out; both must then agree on it.
    const bool same_sequence = r.event_sequence.empty() || mine->event_sequence == r.event_sequence;
    // Both listings are sorted, so equal vectors mean the same paths and contents.
    const bool same_files = mine->files == r.files;
    checks.push_back({prefix + "/base", r.ok && mine->ok && same_events && same_sequence && same_files,
                      fmt::format("ours and base: {} event counts (started {}, finished {}, skipped {} + {}), {}; {} "
                                  "files below the game folder, {}",
                                  same_events ? "the same" : "DIFFERENT", r.started, r.finished, r.skipped_verified,
                                  r.skipped_unverified,
                                  r.event_sequence.empty() ? "sequence not reported by base"
                                  : same_sequence         ? "the same sequence"
                                                          : "a DIFFERENT sequence",
                                  grouped(r.files.size()), same_files ? "the same paths and contents" : "DIFFERENT")});
  }
  // Keys keep their first-seen order, so the lines follow the order of the records.
  std::vector<std::string> keys;
  for (const auto& c : checks) {
    if (std::find(keys.begin(), keys.end(), c.key) == keys.end()) keys.push_back(c.key);
  }
  for (const auto& key : keys) {
    int runs = 0;
    const Check* shown = nullptr;
    for (const auto& c : checks) {
      if (c.key != key) continue;
      runs++;
      // Keeps the first failing run, or the first run when all pass, so the verdict of the shown
      // run is the verdict of the whole key.
      if (shown == nullptr || (shown->pass && !c.pass)) shown = &c;
    }
    // Prints the key only up to '/', for example "25 ms cold" of "25 ms cold/once"; the text tells
    // the checks apart.
    lines.push_back(fmt::format("{}  {} ({} run{}): {}", verdict(shown->pass), key.substr(0, key.find('/')), runs,
                                runs == 1 ? "" : "s", shown->text));
  }
  if (corruption) {
    const auto& c = *corruption;
    // Passes when the driver ran through to a report and that report says the install failed.
    lines.push_back(fmt::format("{}  corruption: failure reported ({})", verdict(!c.install.ok && !c.install.driver_failed),
                                c.install.error.empty() ? "no error" : c.install.error));
    // No file at any target path may be left with wrong content; missing files are allowed.
    lines.push_back(fmt::format("{}  corruption: {} files with wrong content at target paths ({} valid, {} missing)",
                                verdict(c.disk.corrupt == 0), c.disk.corrupt, grouped(c.disk.valid),
                                grouped(c.disk.missing)));
  }
  return lines;
}

// ---- commands --------------------------------------------------------------------------------

fs::path self_dir() {
  // The folder of this executable, or the current folder if /proc/self/exe cannot be read;
  // command_run looks for orvane-bench-kestrun here.
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : p.parent_path();
}

// A given --work is created and used as it is. Otherwise mkdtemp makes a fresh folder under
// TMPDIR, or under /tmp when TMPDIR is unset or empty, filling in the XXXXXX in place.
fs::path make_work_dir(const Options& o) {
  if (!o.work.empty()) {
    fs::create_directories(o.work);
    return fs::absolute(o.work);
  }
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orvane-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::cerr << "orvane-bench: cannot create a working folder\n";
    std::exit(1);
  }
  return tmpl;
}

int command_generate(const Options& o) {
  // Writes the generated tree to --out and prints the file and byte counts; a write error goes to
  // stderr with status 1.
  const Tree tree = generate_tree(o.tree);
  if (auto st = write_tree(tree, o.out); !st) {
    std::cerr << "orvane-bench: " << st.error().message << "\n";
    return 1;
  }
  std::cout << fmt::format("wrote {} files ({} bytes of payload) and files.tsv to {}\n", tree.resources.size(),
                           grouped(tree.payload_bytes()), o.out.string());
  return 0;
}

// Written only from the signal handlers below; volatile sig_atomic_t makes a write from a handler
// and the read in the serving loop well defined.
volatile std::sig_atomic_t g_stop = 0;

int command_serve(const Options& o) {
  const Tree tree = generate_tree(o.tree);
  // The TLS files are made for the tree's host names; the CA file printed below is the one a
  // client must trust.
  auto tls = fake_tls_files(tree_hosts());
  if (!tls) {
    std::cerr << "orvane-bench: " << tls.error().message << "\n";
    return 1;
  }
  BenchServer server(tree, ServerConfig{tls->cert_file, tls->key_file});
  if (auto st = server.start(); !st) {
    std::cerr << "orvane-bench: " << st.error().message << "\n";
    return 1;
  }
  server.set_delay(std::chrono::milliseconds(o.delay_ms));
  server.set_connect_delay(std::chrono::milliseconds(connect_delay(o, o.delay_ms)));
  if (o.corrupt_given) {
    auto chosen = corrupt_selection(tree, o.corrupt);
    if (!chosen) {
      std::cerr << "orvane-bench: " << chosen.error().message << "\n";
      return 1;
    }
    server.set_corrupt(*chosen);
    std::cout << "corrupting: " << describe_selection(tree, *chosen) << "\n";
  }
  std::cout << fmt::format("port {}\nca file {}\nhosts {}\ndelay {} ms per request, {} ms per connection set-up\n",
                           server.port(), tls->ca_file, hosts_list(), o.delay_ms, connect_delay(o, o.delay_ms));
  for (const auto& h : tree_hosts()) std::cout << fmt::format("connect-to {}:443:127.0.0.1:{}\n", h, server.port());
  std::cout << fmt::format("serving for at most {} s; Ctrl-C stops\n", o.serve_seconds) << std::flush;
  // Lambdas that capture nothing convert to plain function pointers, which signal requires.
  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  // Sleeps in 100 ms steps, so a stop is noticed within about 100 ms and the limit is
  // serve_seconds * 10 steps.
  for (int i = 0; i < o.serve_seconds * 10 && !g_stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto stats = server.take_stats();
  std::cout << fmt::format("requests {} (HEAD {}, with a range {}, not found {}), connections {}\n", stats.requests,
                           stats.head_requests, stats.range_requests, stats.not_found, stats.connections);
  server.stop();
  return 0;
}

int command_run(const Options& o) {
  // t0 covers the whole command, for the total time printed at the end.
  const auto t0 = std::chrono::steady_clock::now();
  const Tree tree = generate_tree(o.tree);
  std::set<int> chosen;
  // The selection is checked before any server or folder exists, so a bad --corrupt ends early
  // with status 2.
  if (o.corruption_run) {
    auto c = corrupt_selection(tree, o.corrupt);
    if (!c) {
      std::cerr << "orvane-bench: " << c.error().message << "\n";
      return 2;
    }
    chosen = *c;
  }
  auto tls = fake_tls_files(tree_hosts());
  if (!tls) {
    std::cerr << "orvane-bench: " << tls.error().message << "\n";
    return 1;
  }
  const fs::path work = make_work_dir(o);
  // Our driver trusts the system bundle plus the bench CA, written into the working folder; the
  // returned details appear in the settings lines of the report.
  auto our_ca = system_bundle_with(tls->ca_file, work / "ca-bundle.pem");
  if (!our_ca) {
    std::cerr << "orvane-bench: " << our_ca.error().message << "\n";
    return 1;
  }
  // Without --driver, the driver is orvane-bench-kestrun next to this executable.
  Env env{o, tree, *tls, work, o.driver.empty() ? self_dir() / "orvane-bench-kestrun" : o.driver, work / "ca-bundle.pem"};
  // Each implementation talks to its own instances of the server (same tree, same settings),
  // one per delay, so the counters stay its own when installs run side by side.
  std::map<std::string, std::unique_ptr<BenchServer>> servers;
  // Guards servers: series threads call server_for at the same time.
  std::mutex servers_mutex;
  // On first use of an impl@delay key, creates and starts one server under the mutex; later calls
  // get the same instance. A failed start returns nullptr and leaves the slot empty, so a later
  // call tries again.
  auto server_for = [&](const std::string& impl, int delay) -> BenchServer* {
    std::lock_guard lock(servers_mutex);
    auto& slot = servers[fmt::format("{}@{}", impl, delay)];
    if (!slot) {
      auto server = std::make_unique<BenchServer>(tree, ServerConfig{tls->cert_file, tls->key_file});
      if (auto st = server->start(); !st) {
        std::cerr << "orvane-bench: " << st.error().message << "\n";
        return nullptr;
      }
      server->set_delay(std::chrono::milliseconds(delay));
      server->set_connect_delay(std::chrono::milliseconds(connect_delay(o, delay)));
      slot = std::move(server);
    }
    return slot.get();
  };
  // Stopping waits for open keep-alive connections to time out, so all stop together at the end.
  auto stop_servers = [&] {
    // One thread per server, so the keep-alive waits of the servers overlap instead of adding up;
    // this must run only after every install has ended.
    std::vector<std::thread> stopping;
    for (auto& [key, server] : servers) stopping.emplace_back([&server] { server->stop(); });
    for (auto& t : stopping) t.join();
    servers.clear();
  };

  // Counted the same way as in our_checks: loader libraries only with "fabric".
  std::uint64_t files = 0, bytes = 0;
  for (const auto& f : tree.payload) {
    if (f.kind == FileKind::loader_library && o.loader != "fabric") continue;
    files++;
    bytes += f.size;
  }
  std::cerr << fmt::format("tree: {}{}, {} files, {:.1f} MiB; work in {}\n", tree.options.version_id,
                           o.loader == "fabric" ? " + Fabric " + tree.options.loader_version : "", grouped(files),
                           static_cast<double>(bytes) / (1024.0 * 1024.0), work.string());

  // Called under records_mutex in run_series, so lines from parallel series do not mix.
  auto log_line = [](const InstallRecord& rec, const std::string& tag) {
    std::cerr << fmt::format("  {:<22} {:7.2f} s  {:5} requests  {:4} connections  {}\n", tag, rec.wall_seconds,
                             rec.server.requests, rec.server.connections, short_status(rec));
  };
  // One folder per delay, impl and rep, for example runs/25ms-xmcl-2 for rep index 1; the warm run
  // reuses the cold run's folder.
  auto root_of = [&](int delay, const std::string& impl, int rep) {
    return work / "runs" / fmt::format("{}ms-{}-{}", delay, impl, rep + 1) / "minecraft";
  };
  // For example 25ms-xmcl-2-warm; the tag is unique per install, so log files do not collide.
  auto tag_of = [](int delay, const std::string& impl, int rep, bool warm) {
    return fmt::format("{}ms-{}-{}-{}", delay, impl, rep + 1, warm ? "warm" : "cold");
  };

  std::vector<InstallRecord> records;
  std::mutex records_mutex;
  // Set under records_mutex by series threads and read only after they are joined.
  bool server_failed = false;
  // All runs of one implementation at one delay: fresh folder, cold install, warm install.
  auto run_series = [&](const std::string& impl, int delay, int rep) {
    BenchServer* server = server_for(impl, delay);
    if (server == nullptr) {
      std::lock_guard lock(records_mutex);
      server_failed = true;
      return;
    }
    const fs::path root = root_of(delay, impl, rep);
    std::error_code ec;
    // Removed first, so a folder left from an earlier run with the same --work cannot turn the
    // cold run into a warm one.
    fs::remove_all(root, ec);
    fs::create_directories(root);
    // Cold, then warm in the same folder: the warm run is an install over a complete earlier one.
    for (bool warm : {false, true}) {
      auto rec = run_install(env, *server, impl, root, delay, warm, tag_of(delay, impl, rep, warm));
      // File listings are kept only for our library, for the comparison with base in our_checks.
      if (is_our_library(impl)) rec.files = files_with_digests(root);
      std::lock_guard lock(records_mutex);
      log_line(rec, tag_of(delay, impl, rep, warm));
      records.push_back(std::move(rec));
    }
    // Removes the run's folder, the parent of root, unless --keep is given.
    if (!o.keep) fs::remove_all(root.parent_path(), ec);
  };
  auto all_reps = [&](const std::string& impl, int delay) {
    for (int rep = 0; rep < o.reps; ++rep) run_series(impl, delay, rep);
  };

  // Without a delay the installs compete for the CPU, so they run one at a time, in an order
  // that rotates so no implementation always runs first. With a delay they mostly wait on the
  // network, so the implementations run side by side (each its own runs one after another),
  // which keeps the whole benchmark short. Our library's delayed runs, which sleep nearly all
  // the time, start at once and so also overlap the runs without delay.
  const bool side_by_side = !o.serial && o.impls.size() > 1;
  const bool has_ours = std::find(o.impls.begin(), o.impls.end(), "ours") != o.impls.end();
  std::vector<std::thread> background;
  // Our runs at every delay above 0 go into one background thread, which starts now and overlaps
  // the zero-delay runs.
  if (side_by_side && has_ours) {
    background.emplace_back([&] {
      for (int delay : o.delays) {
        if (delay > 0) all_reps("ours", delay);
      }
    });
  }
  for (int delay : o.delays) {
    // A zero delay, serial mode or a single implementation runs every series here, one at a time.
    if (delay == 0 || !side_by_side) {
      for (int rep = 0; rep < o.reps; ++rep) {
        std::vector<std::string> order = o.impls;
        // Rotates by rep: with ours, mclc, xmcl, rep 1 runs mclc, xmcl, ours and rep 2 runs xmcl,
        // ours, mclc.
        std::rotate(order.begin(), order.begin() + static_cast<long>(rep % order.size()), order.end());
        for (const auto& impl : order) run_series(impl, delay, rep);
      }
    }
  }
  // For each delay above 0 in side-by-side mode, starts one thread per peer and joins them all
  // before the next delay.
  for (int delay : o.delays) {
    if (delay == 0 || !side_by_side) continue;
    std::vector<std::thread> threads;
    for (const auto& impl : o.impls) {
      if (impl == "ours") continue;  // already running in the background
      // impl and delay are captured by value because the loop variables change before the threads
      // finish.
      threads.emplace_back([&, impl, delay] { all_reps(impl, delay); });
    }
    for (auto& t : threads) t.join();
  }
  for (auto& t : background) t.join();

  std::vector<CorruptionRecord> corruption;
  // Uses each implementation's 0 ms server, now set to corrupt the chosen files. All timed runs
  // have ended by now, so none of them saw corrupt data.
  if (o.corruption_run) {
    for (const auto& impl : o.impls) {
      BenchServer* server = server_for(impl, 0);
      if (server == nullptr) {
        // Stops at the first server that cannot start; the failure is reported after all servers
        // are stopped.
        server_failed = true;
        break;
      }
      server->set_corrupt(chosen);
      const fs::path root = work / "runs" / fmt::format("corrupt-{}", impl) / "minecraft";
      std::error_code ec;
      fs::remove_all(root, ec);
      fs::create_directories(root);
      CorruptionRecord c;
      c.install = run_install(env, *server, impl, root, 0, false, "corrupt-" + impl);
      c.disk = check_disk(tree, root, impl, o.loader);
      std::cerr << fmt::format("  {:<22} {:7.2f} s  {}\n", "corrupt-" + impl, c.install.wall_seconds,
                               short_status(c.install));
      corruption.push_back(std::move(c));
      if (!o.keep) fs::remove_all(root.parent_path(), ec);
    }
  }
  stop_servers();
  // Returns 1 with no report when any server instance failed.
  if (server_failed) {
    std::cerr << "orvane-bench: a server instance could not be started\n";
    return 1;
  }

  // ---- report ----
  std::string out;
  out += fmt::format("\nInstall benchmark: {}{}: {} files, {:.1f} MiB; {} cold run(s) per delay, each followed by a "
                     "warm run; medians\n",
                     tree.options.version_id, o.loader == "fabric" ? " + Fabric " + tree.options.loader_version : "",
                     grouped(files), static_cast<double>(bytes) / (1024.0 * 1024.0), o.reps);
  out += "ours = kestrun (this repository), mclc = minecraft-launcher-core 3.18.2, xmcl = @xmcl/installer 6.1.2 + "
         "@xmcl/core 2.15.1; \"-best\": the peer at its best documented settings, else its defaults\n";
  out += "settings:\n";
  // Each implementation's settings line is the last non-empty settings a driver reported, except
  // ours and base, whose lines are written here.
  for (const auto& impl : o.impls) {
    std::string settings;
    for (const auto& r : records) {
      if (r.impl == impl && !r.settings.empty()) settings = r.settings;
    }
    if (impl == "base") {
      settings = fmt::format("our library built from another commit ({}), paired with ours", o.baseline.string());
    } else if (impl == "ours") {
      settings = fmt::format("library defaults; trusts the system CA bundle {} ({} certificates) plus the bench CA, "
                             "as in production",
                             our_ca->system_file, our_ca->system_certificates);
    }
    out += fmt::format("  {:<10} {}\n", impl, settings.empty() ? "(no run reported them)" : settings);
  }
  std::string delays;
  for (int d : o.delays) {
    // For example, delays 0,25 without --connect-delay-ms give "0 ms per request and 0 ms per
    // connection set-up; 25 ms per request and 25 ms per connection set-up".
    delays += fmt::format("{}{} ms per request and {} ms per connection set-up", delays.empty() ? "" : "; ", d,
                          connect_delay(o, d));
  }
  out += "delay: " + delays + " (the server holds each answer back, and each accepted connection before its TLS "
         "handshake)\n";
  out += "wall: the install call as the driver timed it; CPU and peak RSS: the whole driver process; requests and "
         "connections: as the server counted them; \"!\": a run failed\n";
  out += o.serial ? "every install ran alone\n\n"
                  : "each implementation has its own server instances; at 0 ms the installs ran one at a time "
                    "(beside ours at other delays, which sleeps), with a delay side by side\n\n";
  out += timing_table(TableInput{o.impls, o.delays, records});

  bool failures = false;
  std::string failed_runs;
  // Failed runs cover both driver failures and installs whose report said ok false.
  for (const auto& r : records) {
    if (r.ok) continue;
    failures = true;
    failed_runs += fmt::format("  {} {} ms {}: {} (log {})\n", r.impl, r.delay_ms, r.warm ? "warm" : "cold",
                               r.error, r.log_file);
  }
  if (failures) out += "\nFailed runs:\n" + failed_runs;
  if (o.corruption_run) out += "\n" + corruption_table(corruption, describe_selection(tree, chosen));

  // The checks appear only when ours was among the implementations; the corruption record passed
  // to them is ours, or none.
  if (std::find(o.impls.begin(), o.impls.end(), "ours") != o.impls.end()) {
    std::optional<CorruptionRecord> ours_corruption;
    for (const auto& c : corruption) {
      if (c.install.impl == "ours") ours_corruption = c;
    }
    bool all = true;
    const auto lines = our_checks(env, records, ours_corruption, all);
    out += "\nChecks of our library:\n";
    for (const auto& l : lines) out += "  " + l + "\n";
    out += all ? "  all checks passed\n" : "  SOME CHECKS FAILED\n";
  }
  const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 60.0;
  out += fmt::format("\ntotal time {:.1f} min\n", minutes);
  std::cout << out << std::flush;

  std::error_code ec;
  // A corruption install that reports failure is the expected result, so only its driver failures
  // count here.
  const bool any_failed = failures || std::any_of(corruption.begin(), corruption.end(), [](const CorruptionRecord& c) {
                            return c.install.driver_failed;
                          });
  // The folder is removed only without --keep, with nothing failed and when it was a temporary
  // folder; otherwise it stays for its logs.
  if (!o.keep && !any_failed && o.work.empty()) fs::remove_all(work, ec);
  else std::cerr << "kept " << work.string() << " (logs in logs/)\n";
  // Returns 0 even when runs or checks failed; the failures show in the report.
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  // Recognised before parse, since run_child re-runs this program with kMeasureCommand as argv[1],
  // which parse would reject as an unknown command.
  if (argc > 1 && std::string(argv[1]) == bench::kMeasureCommand) return bench::measure_main(argc, argv);
  const auto options = bench::parse(argc, argv);
  if (options.command == "generate") return bench::command_generate(options);
  if (options.command == "serve") return bench::command_serve(options);
  return bench::command_run(options);
}
