/*
 * Runs the `minisign` command-line tool to make throwaway keys and signatures, and serves an
 * update feed and package bytes from a FakeServer. Minisign keeps both key files in its folder, so
 * it must be constructed before `sign` or `public_key` is used; both read a file back whole and
 * return its base64. UpdateFeed's setters register answers at the same paths that `feed_url` and
 * `package_url` name. Its counters read the server's request log, so a test sets the feed and
 * packages before the code under test fetches them.
 */
#include "fakes/update_feed.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/files.hpp"
#include "orvane/build_config.hpp"

extern char** environ;

namespace orvane::fakes {
namespace {

namespace fs = std::filesystem;

// `argv` points into the strings of `args`, which is taken by value and lives until the child has
// been waited for. Stdin and stdout go to /dev/null and stderr is inherited. Returns the exit
// status, or -1 when the spawn or the wait fails or the child ends by a signal.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH for `argv[0]`, so a missing tool shows up as -1 (a spawn failure)
  // or as 127 from the child, and `available` is false in either case.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  // Reads the whole file in binary mode, so signature and key files keep their exact bytes, line
  // ends included.
  return std::move(ss).str();
}

}  // namespace

bool Minisign::available() { return run({"minisign", "-v"}) == 0; }

Minisign::Minisign(fs::path dir) : dir_(std::move(dir)) {
  fs::create_directories(dir_);
  // -G generates a key pair, -W leaves the secret key without a password so signing needs no
  // input, and -f overwrites keys already in the folder. A nonzero exit throws, so a constructed
  // Minisign always has its key files.
  if (run({"minisign", "-G", "-W", "-f", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()}) != 0)
    throw std::runtime_error("minisign -G failed");
}

std::string Minisign::public_key() const { return files::base64_encode(slurp(dir_ / "key.pub")); }

std::string Minisign::sign(const fs::path& file, const std::string& trusted_comment, bool legacy) const {
  // The signature file is named after the signed file's base name inside the key folder, so
  // signing two files with the same base name overwrites the first signature.
  fs::path sig = dir_ / (file.filename().string() + ".minisig");
  std::vector<std::string> args{"minisign", "-S", "-s", (dir_ / "key.sec").string(), "-x", sig.string(),
                                "-t", trusted_comment, "-m", file.string()};
  // Index 2 puts "-l" right after "-S", giving `minisign -S -l -s ...`.
  if (legacy) args.insert(args.begin() + 2, "-l");
  if (run(args) != 0) throw std::runtime_error("minisign -S failed");
  return files::base64_encode(slurp(sig));
}

std::string Minisign::bound_comment(std::string_view version, std::string_view platform) {
  // For example, bound_comment("0.1.8") gives "version:0.1.8\tplatform:linux-x86_64", with a tab
  // between the two parts.
  return "version:" + std::string(version) + "\tplatform:" + std::string(platform);
}

UpdateFeed::UpdateFeed() = default;

std::string UpdateFeed::feed_url() { return std::string("https://") + build::kCommunityHost + "/downloads/latest.json"; }

std::string UpdateFeed::package_url(std::string_view name) {
  return std::string("https://") + build::kCommunityHost + "/downloads/" + std::string(name);
}

// The notes and pub_date are fixed; only the version, URL and signature vary between tests.
nlohmann::json UpdateFeed::entry(std::string_view version, std::string_view url, std::string_view signature) {
  return {{"version", version},
          {"notes", "Poprawki"},
          {"pub_date", "2026-12-01T12:00:00Z"},
          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
}

// Serialises the JSON with `dump()` and answers it with status 200. A malformed or error feed goes
// through `set_feed_answer` instead.
void UpdateFeed::set_feed(const nlohmann::json& feed) { set_feed_answer(Answer(200, feed.dump())); }

void UpdateFeed::set_feed_answer(Answer answer) { server_.answer("GET", "/downloads/latest.json", std::move(answer)); }

void UpdateFeed::set_package(std::string_view name, std::string bytes) {
  server_.serve_bytes("/downloads/" + std::string(name), std::move(bytes));
}

// Counts only GET requests on the feed path, so other methods on the same path are not included.
std::size_t UpdateFeed::feed_requests() const { return server_.count("GET", "/downloads/latest.json"); }

std::size_t UpdateFeed::package_requests(std::string_view name) const {
  return server_.count("GET", "/downloads/" + std::string(name));
}

}  // namespace orvane::fakes
