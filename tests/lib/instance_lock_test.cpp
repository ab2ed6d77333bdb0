// One launcher per data folder: the lock file and who holds it.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "lib/instance_lock.hpp"
#include "lib/temp_dir.hpp"

extern char** environ;

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

std::string running_sentence(const fs::path& dir) {
  return "ORVANE CLIENT jest już uruchomiony dla katalogu " + dir.string() +
         " i nie odpowiada. Zamknij tamto okno i uruchom launcher ponownie.";
}

// Whether the process `pid` has `file` open.
bool holds_open(pid_t pid, const fs::path& file) {
  const fs::path want = fs::canonical(file);
  std::error_code ec;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code lec;
    if (fs::read_symlink(it->path(), lec) == want) return true;
  }
  return false;
}

TEST(DataFolderLock, HeldByOneOwnerUntilReleased) {
  TempDir dir;
  auto first = lock_data_folder(dir.path());
  ASSERT_TRUE(first) << first.error().chain_text();
  auto second = lock_data_folder(dir.path());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, running_sentence(dir.path()));
  (*first)->release();
  EXPECT_TRUE(lock_data_folder(dir.path()));
}

// A game or an opener started while the lock is held must not keep it after the launcher lets go.
TEST(DataFolderLock, AProgramStartedMeanwhileDoesNotKeepIt) {
  TempDir dir;
  auto held = lock_data_folder(dir.path());
  ASSERT_TRUE(held) << held.error().chain_text();
  pid_t child = 0;
  char sleep_name[] = "sleep", forever[] = "infinity";
  char* argv[] = {sleep_name, forever, nullptr};
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  // posix_spawnp may return before the child has run exec and so closed what closes on exec: only
  // then has the child become the program the launcher started.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (holds_open(child, dir / "launcher.lock") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(holds_open(child, dir / "launcher.lock")) << "the started program kept the lock file open";
  (*held)->release();
  auto again = lock_data_folder(dir.path());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(again) << again.error().chain_text();
}

// Other users may not open the lock file, whatever the umask the launcher was started with.
TEST(DataFolderLock, TheLockFileIsTheOwnersAlone) {
  TempDir dir;
  const mode_t was = ::umask(0);
  auto lock = lock_data_folder(dir.path());
  ::umask(was);
  ASSERT_TRUE(lock) << lock.error().chain_text();
  struct stat st{};
  ASSERT_EQ(::lstat((dir / "launcher.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "mode " << std::oct << (st.st_mode & 07777);
}

TEST(DataFolderLock, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  TempDir dir;
  write_bytes(dir / "elsewhere", "mine");
  fs::create_symlink(dir / "elsewhere", dir / "launcher.lock");
  auto lock = lock_data_folder(dir.path());
  EXPECT_FALSE(lock);
  EXPECT_EQ(read_bytes(dir / "elsewhere"), "mine");
  // Nor a link to a file that is not there yet.
  TempDir other;
  fs::create_symlink(other / "made", other / "launcher.lock");
  EXPECT_FALSE(lock_data_folder(other.path()));
  EXPECT_FALSE(fs::exists(other / "made"));
}

}  // namespace
}  // namespace orvane
