// The desktop opener started without a shell, and the freedesktop Trash.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/tmpfs_mount.hpp"
#include "fixture.hpp"
#include "platform/opener.hpp"
#include "platform/trash.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class Opener : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::make_temp_dir(); }
  void TearDown() override { fs::remove_all(dir_); }

  // A handler that writes each argument on its own line, then exits with `code`.
  fs::path script(int code, const char* extra = "") {
    const fs::path p = dir_ / ("handler-" + std::to_string(code));
    std::ofstream f(p);
    f << "#!/bin/sh\n"
      << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir_ / "args").string() << "'\n"
      << "ls /proc/self/fd > '" << (dir_ / "fds").string() << "'\n"
      << extra << "exit " << code << "\n";
    f.close();
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  fs::path dir_;
};

TEST_F(Opener, HandsTheTargetOverAsOneArgumentWithoutAShell) {
  const std::string target = "https://minecraft.net/a b;$(touch pwned)`id`|x&y";
  platform::SpawnOpenerOptions o;
  o.program = script(0).string();
  ASSERT_TRUE(platform::spawn_and_wait(o, target).has_value());
  EXPECT_EQ(slurp(dir_ / "args"), target + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(Opener, OnlyStandardDescriptorsReachTheHandler) {
  std::FILE* kept = std::fopen((dir_ / "open-file").c_str(), "w");  // a descriptor of ours, not close-on-exec
  platform::SpawnOpenerOptions o;
  o.program = script(0).string();
  ASSERT_TRUE(platform::spawn_and_wait(o, "/x").has_value());
  std::fclose(kept);
  // 0, 1, 2 and the descriptor `ls` uses to read the folder.
  std::istringstream fds(slurp(dir_ / "fds"));
  int count = 0;
  for (std::string line; std::getline(fds, line);) ++count;
  EXPECT_LE(count, 4) << slurp(dir_ / "fds");
}

TEST_F(Opener, FailuresOfTheHandlerAreReported) {
  platform::SpawnOpenerOptions o;
  o.program = script(3).string();
  auto r = platform::spawn_and_wait(o, "/x");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("status 3"), std::string::npos) << r.error().message;

  o.program = (dir_ / "no-such-program").string();
  EXPECT_FALSE(platform::spawn_and_wait(o, "/x").has_value());

  o.program = "orvane-no-such-opener-on-path";
  EXPECT_FALSE(platform::spawn_and_wait(o, "/x").has_value());
}

TEST_F(Opener, AHandlerStillRunningAfterTheWaitCountsAsStarted) {
  platform::SpawnOpenerOptions o;
  o.program = script(0, "exec >/dev/null 2>&1\nsleep 1\n").string();
  o.wait = std::chrono::milliseconds(200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::spawn_and_wait(o, "/x").has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

class Trash : public Opener {};

TEST_F(Trash, MovesItemsAndWritesTheirInfoFirst) {
  const fs::path trash = dir_ / "share" / "Trash";
  const fs::path mods = dir_ / "game dir" / "mods";
  fs::create_directories(mods);
  std::ofstream(mods / "mój mod.jar") << "jar";
  auto r = platform::move_to_trash(mods / "mój mod.jar", trash);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(*r, trash / "files" / "mój mod.jar");
  EXPECT_FALSE(fs::exists(mods / "mój mod.jar"));
  EXPECT_EQ(slurp(*r), "jar");
  const std::string info = slurp(trash / "info" / "mój mod.jar.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + platform::trashinfo_path_value((mods / "mój mod.jar").string()) +
                               "\nDeletionDate="))
      << info;
  EXPECT_NE(info.find("game%20dir/mods/m%C3%B3j%20mod.jar"), std::string::npos) << info;
  struct stat st{};
  ASSERT_EQ(::stat(trash.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The same name again gets a free name; a folder goes as a whole.
  std::ofstream(mods / "mój mod.jar") << "second";
  auto again = platform::move_to_trash(mods / "mój mod.jar", trash);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->filename(), "mój mod.2.jar");
  EXPECT_TRUE(fs::exists(trash / "info" / "mój mod.2.jar.trashinfo"));
  auto folder = platform::move_to_trash(mods, trash);
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(fs::is_directory(trash / "files" / "mods"));
}

TEST_F(Trash, AMissingItemIsRefusedAndNothingIsLeftBehind) {
  const fs::path trash = dir_ / "Trash";
  EXPECT_FALSE(platform::move_to_trash(dir_ / "missing.jar", trash).has_value());
  if (fs::exists(trash / "info")) {
    EXPECT_TRUE(fs::is_empty(trash / "info"));
  }
}

TEST_F(Trash, ALinkIsTrashedItselfNotItsTarget) {
  const fs::path trash = dir_ / "Trash";
  std::ofstream(dir_ / "target.jar") << "keep";
  fs::create_symlink(dir_ / "target.jar", dir_ / "link.jar");
  ASSERT_TRUE(platform::move_to_trash(dir_ / "link.jar", trash).has_value());
  EXPECT_TRUE(fs::is_symlink(trash / "files" / "link.jar"));
  EXPECT_EQ(slurp(dir_ / "target.jar"), "keep");
}

// An item on another mount goes to that mount's Trash: the shared one when it is a sticky
// folder and no link, else the user's own; never to the home Trash and never away.
TEST_F(Trash, AnItemOnAnotherDiskGoesToThatDisksTrash) {
  const fs::path home_trash = dir_ / "share" / "Trash";
  const uid_t uid = ::getuid();
  const std::string own = ".Trash-" + std::to_string(uid);
  const std::string shared = ".Trash/" + std::to_string(uid);
  auto shared_trash = [](const fs::path& top, unsigned mode) {
    fs::create_directory(top / ".Trash");
    fs::permissions(top / ".Trash", fs::perms(mode));
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& top)> arrange;
    std::string trash;  // below the top of the disk; empty: the move fails
  };
  const std::vector<Case> cases = {
      {"no shared Trash", [](const fs::path&) {}, own},
      {"a sticky shared Trash", [&](const fs::path& top) { shared_trash(top, 01777); }, shared},
      {"a shared Trash that is not sticky", [&](const fs::path& top) { shared_trash(top, 0777); }, own},
      {"a link to a sticky folder",
       [](const fs::path& top) {
         fs::create_directory(top / "elsewhere");
         fs::permissions(top / "elsewhere", fs::perms(01777));
         fs::create_directory_symlink(top / "elsewhere", top / ".Trash");
       },
       own},
      {"the user's folder in the shared Trash is someone else's",
       [&](const fs::path& top) {
         fs::create_directories(top / shared);
         fs::permissions(top / ".Trash", fs::perms(01777));
         ASSERT_EQ(::chown((top / shared).c_str(), uid + 1, static_cast<gid_t>(-1)), 0);
       },
       own},
      {"neither can be used", [&](const fs::path& top) { std::ofstream(top / own) << "not a folder"; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TmpfsMount disk(dir_ / "disk");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    c.arrange(disk.dir());
    const fs::path item = disk.dir() / "gra dir" / "mój.jar";
    fs::create_directories(item.parent_path());
    std::ofstream(item) << "jar";
    auto r = platform::move_to_trash(item, home_trash);
    EXPECT_FALSE(fs::exists(home_trash));
    if (c.trash.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(slurp(item), "jar");
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message;
    const fs::path trash = disk.dir() / c.trash;
    EXPECT_EQ(*r, trash / "files" / "mój.jar");
    EXPECT_EQ(slurp(*r), "jar");
    EXPECT_FALSE(fs::exists(item));
    // The path is relative to the top of the disk.
    const std::string info = slurp(trash / "info" / "mój.jar.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=gra%20dir/m%C3%B3j.jar\nDeletionDate=")) << info;
    struct stat st{};
    ASSERT_EQ(::lstat(trash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

// What a child in a mount namespace of its own answers after bind-mounting `source` on `bound` and
// moving `item` (under `bound`) to `trash`: "skip: why", "moved" or "refused: the error". The mount
// ends with the child, so a test that dies half way leaves nothing mounted on the machine.
std::string move_through_bind_mount(const fs::path& source, const fs::path& bound, const fs::path& item,
                                    const fs::path& trash) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::string("skip: no pipe: ") + std::strerror(errno);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::string answer;
    if (::unshare(CLONE_NEWNS) != 0) {
      answer = std::string("skip: a mount namespace of its own is not allowed here: ") + std::strerror(errno);
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      // Without this a shared root would carry the bind mount back to the machine's namespace.
      answer = std::string("skip: mounts cannot be made private here: ") + std::strerror(errno);
    } else if (::mount(source.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      answer = std::string("skip: a bind mount is not allowed here: ") + std::strerror(errno);
    } else {
      auto r = platform::move_to_trash(item, trash);
      answer = r ? "moved" : "refused: " + r.error().message;
    }
    for (std::size_t at = 0; at < answer.size();) {
      const ssize_t n = ::write(out[1], answer.data() + at, answer.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  if (child < 0) {
    ::close(out[0]);
    return std::string("skip: no child: ") + std::strerror(errno);
  }
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) answer = "the child ended without exiting: " + answer;
  return answer;
}

// A bind mount shares the file system (and its device number) with the Trash, yet rename(2)
// cannot cross it: the move fails and the item stays where it was, never deleted instead.
TEST_F(Trash, AMoveThatCannotRenameLeavesTheItem) {
  const fs::path trash = dir_ / "share" / "Trash";
  const fs::path source = dir_ / "source", bound = dir_ / "bound";
  fs::create_directories(source / "mods");
  fs::create_directories(bound);
  std::ofstream(source / "mods" / "mój.jar") << "jar";
  const std::string answer = move_through_bind_mount(source, bound, bound / "mods" / "mój.jar", trash);
  if (answer.starts_with("skip: ")) GTEST_SKIP() << answer.substr(6);
  EXPECT_TRUE(answer.starts_with("refused: ")) << answer;
  // The item seen through the mount is this one.
  EXPECT_EQ(slurp(source / "mods" / "mój.jar"), "jar");
  EXPECT_TRUE(fs::is_empty(bound));
  if (fs::exists(trash / "info")) {
    EXPECT_TRUE(fs::is_empty(trash / "info"));
  }
}

}  // namespace
}  // namespace orvane
