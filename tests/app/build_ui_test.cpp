// The front-end build step: without the front-end packages the build stops and says why,
// instead of embedding an empty page.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string output;
};

// Runs cmd in a shell with stderr merged into stdout. status is the exit code, or -1 when popen
// fails or the command did not exit normally.
RunResult run(const std::string& cmd) {
  RunResult r;
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The source tree, as the build tree that holds this test names it.
std::string source_dir() {
  // The build tree is taken to be two folders above the test executable. The result is empty when
  // the cache or the key is not found.
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::ifstream cache(exe.parent_path().parent_path() / "CMakeCache.txt");
  const std::string key = "orvane_client_SOURCE_DIR:STATIC=";
  for (std::string line; std::getline(cache, line);)
    if (line.starts_with(key)) return line.substr(key.size());
  return {};
}

TEST(BuildUi, StopsWithAClearMessageWithoutTheFrontEndPackages) {
  const std::string src = source_dir();
  ASSERT_FALSE(src.empty()) << "no CMakeCache.txt beside the test's folder";
  char tmpl[] = "/tmp/orvane-build-ui-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  fs::create_directories(dir / "ui");  // a front end without node_modules
  const fs::path stamp = dir / "dist.stamp";
  struct Case {
    const char* node;
    const char* says;
  };
  // Two cases, a node path with no node_modules and an empty NODE. Each must fail, print its
  // reason and leave no stamp behind.
  for (auto c : {Case{"/usr/bin/node", "node_modules is missing"}, Case{"", "node was not found"}}) {
    RunResult r = run(std::string("cmake -DNODE=") + c.node + " -DUI_DIR=" + (dir / "ui").string() +
                " -DDIST_DIR=" + (dir / "dist").string() + " -DSTAMP=" + stamp.string() + " -P " +
                (fs::path(src) / "src/app/tools/build_ui.cmake").string());
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    // A stamp left by a failed run would make a later build skip the front-end step.
    EXPECT_FALSE(fs::exists(stamp)) << "a failed build must not look up to date";
  }
  // Runs only when the ASSERTs above pass, since a failed ASSERT returns early.
  fs::remove_all(dir);
}

}  // namespace
