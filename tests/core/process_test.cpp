/*
 * Tests the child-process layer. spawn starts a Spec (argv, working_dir, env) and returns a handle
 * with wait, wait_for, running, kill_group and dup_pidfd. run_capture runs a Spec to its end under
 * a time limit and an optional byte cap, returning out, err and exit_code. The cases cover several
 * areas: arguments reach the child without shell reinterpretation, folder and environment apply,
 * and the child inherits only the standard descriptors and default signal settings. Death by
 * signal reads as -1, and start failures are reported. Both pipes are drained, and the whole
 * process group is killed once the limit passes.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../lib/temp_dir.hpp"

namespace orvane::process {
namespace {

using namespace std::chrono_literals;

// On failure the error message is recorded and an empty Captured is returned, so later
// expectations fail instead of reading an absent value.
Captured run_ok(Spec spec) {
  auto r = run_capture(std::move(spec), 10s);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? *r : Captured{};
}

// "sh" fills $0, so extra args become $1, $2 and "$@"; sh("echo $1", {"x"}) gives argv {"/bin/sh",
// "-c", "echo $1", "sh", "x"}.
Spec sh(std::string script, std::vector<std::string> args = {}) {
  Spec s;
  s.argv = {"/bin/sh", "-c", std::move(script), "sh"};
  s.argv.insert(s.argv.end(), args.begin(), args.end());
  return s;
}

TEST(Process, ArgumentsArriveUnchanged) {
  const std::vector<std::string> args = {"a b", "\"quoted\"", "'single'", "$x", "$(touch pwned)", "zażółć gęślą",
                                         "", "back\\slash", "-version"};
  // printf '%s\0' ends each argument with a NUL, so the empty argument and embedded spaces stay
  // distinguishable in the output.
  const auto got = run_ok(sh("printf '%s\\0' \"$@\"", args));
  std::string expected;
  for (const auto& a : args) expected += a + '\0';
  EXPECT_EQ(got.out, expected);
  // If any argument were evaluated by a shell, "$(touch pwned)" would have created this file in
  // the current folder.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(Process, WorkingFolderAndAddedVariablesApply) {
  orvane::testing::TempDir dir;
  // pwd -P prints the physical path, hence the comparison with canonical(dir); ${HOME:+home}
  // prints "home" only if HOME is set, showing inherited variables survive next to the added ones.
  Spec s = sh("pwd -P; printf '%s|%s|%s\\n' \"$ORVANE_ADDED\" \"$ORVANE_REPLACED\" \"${HOME:+home}\"");
  s.working_dir = dir.path();
  s.env = {{"ORVANE_ADDED", "a b=c"}, {"ORVANE_REPLACED", "new"}};
  ::setenv("ORVANE_REPLACED", "old", 1);
  const auto got = run_ok(s);
  ::unsetenv("ORVANE_REPLACED");
  EXPECT_EQ(got.out, std::filesystem::canonical(dir.path()).string() + "\na b=c|new|home\n");
}

TEST(Process, ChildGetsOnlyStandardDescriptorsAndDefaultSignals) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 3);
  // The parent ignores SIGPIPE and SIGTERM and blocks SIGUSR1; the child would inherit these
  // unless spawn resets them.
  struct sigaction ignore{}, old_pipe{}, old_term{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  ::sigaction(SIGTERM, &ignore, &old_term);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  Spec fds;
  fds.argv = {"ls", "/proc/self/fd"};  // ls itself holds one descriptor on the folder
  const auto listed = run_ok(fds);
  Spec status;
  // Prints the child's own SigIgn and SigBlk lines, each a tab followed by a hex mask.
  status.argv = {"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"};
  const auto sig = run_ok(status);

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::close(leaked);

  // 0, 1 and 2 plus the one descriptor ls opens; the leaked /dev/null descriptor would add another
  // entry.
  EXPECT_EQ(listed.out, "0\n1\n2\n3\n");
  // Signals 1-31 (glibc keeps its own two real-time signals as it likes).
  std::istringstream lines(sig.out);
  int seen = 0;
  for (std::string line; std::getline(lines, line); ++seen) {
    // Bit n-1 of the mask stands for signal n, so 0x7fffffff covers signals 1 to 31; SIGTERM (15),
    // for example, is 0x4000.
    const unsigned long long mask = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    EXPECT_EQ(mask & 0x7fffffffULL, 0u) << line;
  }
  EXPECT_EQ(seen, 2);
}

TEST(Process, ExitCodes) {
  struct Case {
    const char* script;
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"kill -9 $$", -1}, {"kill -TERM $$", -1}};
  for (const auto& c : cases) {
    auto child = spawn(sh(c.script));
    ASSERT_TRUE(child) << c.script;
    auto code = child->wait();
    ASSERT_TRUE(code) << c.script;
    EXPECT_EQ(*code, c.code) << c.script;
    EXPECT_FALSE(child->running());
  }
}

TEST(Process, PollWaitAndKill) {
  auto child = spawn(sh("sleep 30"));
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->running());
  // An owned duplicate of the child's pidfd, queried with pidfd_running on its own and closed at
  // the end.
  const int dup = child->dup_pidfd();
  ASSERT_GE(dup, 0);
  EXPECT_TRUE(pidfd_running(dup));
  // An engaged result holding nullopt means the child is still running after 50 ms; value() would
  // throw if the wait had failed.
  EXPECT_EQ(child->wait_for(50ms).value(), std::nullopt);
  child->kill_group();
  EXPECT_EQ(child->wait_for(5s).value(), std::optional<int>(-1));
  EXPECT_FALSE(pidfd_running(dup));
  ::close(dup);
}

TEST(Process, StartFailuresAreReported) {
  orvane::testing::TempDir dir;
  Spec missing;
  // An absolute path that does not exist, then a bare name looked up in PATH; both must fail to
  // spawn.
  missing.argv = {(dir / "no-such-program").string()};
  EXPECT_FALSE(spawn(missing));
  missing.argv = {"orvane-no-such-program-on-path"};
  EXPECT_FALSE(spawn(missing));
  Spec nowhere = sh("exit 0");
  nowhere.working_dir = dir / "missing";
  auto r = spawn(nowhere);
  ASSERT_FALSE(r);
  // A missing working folder fails with the system's error text; an empty Spec with no argv is
  // refused too.
  EXPECT_NE(r.error().message.find("No such file"), std::string::npos) << r.error().message;
  EXPECT_FALSE(spawn(Spec{}));
}

TEST(Process, CaptureDrainsBothStreamsAndKeepsTheCap) {
  // Far beyond a pipe's buffer on both streams, written alternately.
  auto r = run_capture(sh("for i in 1 2 3 4 5 6 7 8; do head -c 70000 /dev/zero | tr '\\0' o; "
                          "head -c 70000 /dev/zero | tr '\\0' e >&2; done; exit 3"),
                       20s, 100000);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, std::string(100000, 'o'));
  EXPECT_EQ(r->err, std::string(100000, 'e'));
}

TEST(Process, CaptureStopsTheWholeGroupAtTheLimit) {
  orvane::testing::TempDir dir;
  const auto pid_file = dir / "bg";
  const auto start = std::chrono::steady_clock::now();
  // The background sleep's pid goes to $1; exec then replaces the shell with a second sleep, so
  // two processes must be stopped when 300 ms pass.
  auto r = run_capture(sh("sleep 30 & echo $! > \"$1\"; exec sleep 30", {pid_file.string()}), 300ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "/bin/sh did not end within 300 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  const pid_t bg = std::stoi(orvane::testing::read_bytes(pid_file));
  // The background sleep was killed too (reaped by whoever inherited it, or a zombie for a moment).
  bool gone = false;
  // Polls up to 200 times at 10 ms, about 2 s; the process counts as gone when its stat file is
  // unreadable or its state field after the parenthesised name is Z.
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(bg) + "/stat");
    std::string line;
    gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

TEST(Process, CaptureOfAChildThatClosesItsStreamsEarlyStillWaitsForTheExit) {
  // Both streams close at once while the shell keeps sleeping, so run_capture must wait for exit
  // code 4 rather than stopping at end of output.
  auto r = run_capture(sh("exec >/dev/null 2>&1; sleep 0.2; exit 4"), 10s);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->exit_code, 4);
  EXPECT_EQ(r->out, "");
}

}  // namespace
}  // namespace orvane::process
