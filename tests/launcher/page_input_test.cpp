// The Java path the page sends to test_java_path: the file named is what runs, never a program
// found on PATH, and what it prints reaches the page only up to a bound.

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "../lib/temp_dir.hpp"
#include "commands/game_commands.hpp"
#include "fakes/fixtures_install.hpp"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using kestrun::fixtures::write_script;

// Runs in `dir` with PATH set to `path`; both are put back afterwards.
class WorkingFolderAndPath {
 public:
  WorkingFolderAndPath(const fs::path& dir, const std::string& path) : old_dir_(fs::current_path()) {
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    ::setenv("PATH", path.c_str(), 1);
    fs::current_path(dir);
  }
  ~WorkingFolderAndPath() {
    fs::current_path(old_dir_);
    if (old_path_) ::setenv("PATH", old_path_->c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  fs::path old_dir_;
  std::optional<std::string> old_path_;
};

TEST(JavaPathFromThePage, ARelativeNameRunsTheFileItNamesNotOneOnPath) {
  orvane::testing::TempDir dir;
  write_script(dir / "here" / "java", "echo chosen >&2");
  write_script(dir / "elsewhere" / "java", "echo found-on-path >&2");
  WorkingFolderAndPath in(dir / "here", (dir / "elsewhere").string() + ":/usr/bin:/bin");
  auto answer = test_java_path("java");
  ASSERT_TRUE(answer) << answer.error().chain_text();
  EXPECT_EQ(*answer, Json("chosen"));
}

TEST(JavaPathFromThePage, AnEndlessFirstLineIsCutBeforeItReachesThePage) {
  orvane::testing::TempDir dir;
  write_script(dir / "java", "head -c 4194304 /dev/zero | tr '\\0' a >&2");
  auto answer = test_java_path((dir / "java").string());
  ASSERT_TRUE(answer) << answer.error().chain_text();
  ASSERT_TRUE(answer->is_string());
  const std::string line = answer->get<std::string>();
  EXPECT_EQ(line, std::string(line.size(), 'a'));
  EXPECT_GT(line.size(), 0u);
  EXPECT_LE(line.size(), 64u * 1024);
}

}  // namespace
}  // namespace orvane::launcher
