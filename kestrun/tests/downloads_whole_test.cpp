// Downloads are written whole: a file stands under its name only complete, and a file being
// replaced is never written into (a running game may have it open or mapped).

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fakes/fixtures_install.hpp"
#include "kestrun/downloads.hpp"

namespace kestrun {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixtures::sha1_of;
using orvane::fakes::Fault;
using orvane::fakes::FakeServer;
using orvane::fakes::ScopedTransport;

// The path part of this address is the one each test registers with serve_bytes, so the fake
// transport answers it with the jar.
constexpr const char* kUrl = "https://libraries.minecraft.net/files/a.jar";

// A regular file below `dir` that holds bytes, if any.
std::optional<fs::path> written_file_below(const fs::path& dir) {
  // Errors never throw here: a failing walk ends the loop through ec, and a failing stat makes
  // that entry count as not written.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->is_regular_file(sec) && it->file_size(sec) > 0 && !sec) return it->path();
  }
  // An empty file, such as a temporary just created, does not count, so the caller keeps polling
  // until bytes have landed.
  return std::nullopt;
}

TEST(DownloadsWhole, AReplacedFileIsNeverWrittenInto) {
  FakeServer fake;
  ScopedTransport transport(fake.transport());
  fixtures::TempDir dir;
  const std::string jar = fixtures::plain_jar("new");
  fake.serve_bytes("/files/a.jar", jar);
  const fs::path target = dir / "lib" / "a.jar";
  fixtures::write_bytes(target, "the library in use");
  // The descriptor is opened before the download, so it stays on the old file; if the jar were
  // written in place, the pread below would see the new bytes.
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  fixtures::EventLog log;
  // The digest is that of the new jar, so the old contents fail the check and a download must
  // happen.
  const DownloadTask task{{DownloadCheck::Sha1{sha1_of(jar)}}, kUrl, target, "a"};
  auto r = run_download_tasks(std::span(&task, 1), log.callback());
  char buf[64] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  ::close(fd);
  ASSERT_TRUE(r) << r.error().text();
  // pread returns -1 on failure, so the length is clamped to zero before building the string.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "the library in use");
  EXPECT_TRUE(fixtures::read_bytes(target) == jar);
  // Only the target is left, so no temporary file stays behind after the replacement.
  EXPECT_EQ(fixtures::files_below(dir.path()), std::vector<std::string>{"lib/a.jar"});
}

TEST(DownloadsWhole, APartOfTheBodyNeverStandsUnderTheTargetName) {
  struct Case {
    const char* name;
    bool digest;
  } cases[] = {{"with a digest", true}, {"known by name only", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer fake;
    ScopedTransport transport(fake.transport());
    fixtures::TempDir dir;
    const std::string jar = fixtures::plain_jar(c.name);
    fake.serve_bytes("/files/a.jar", jar);
    // Half the body, then nothing until the server stops.
    fake.fault("GET", "/files/a.jar", Fault::stalling(10min));
    const fs::path target = dir / "lib" / "a.jar";
    // Both cases build the same task and differ only in the check, so the rule is tested with and
    // without a digest to verify against.
    const DownloadTask task{c.digest ? DownloadCheck{DownloadCheck::Sha1{sha1_of(jar)}}
                                     : DownloadCheck{DownloadCheck::IfMissing{}},
                            kUrl, target, "a"};

    fixtures::EventLog log;
    Status r;
    // The download runs on its own thread because it blocks in the stalled transfer until
    // fake.stop() below.
    std::thread install([&] { r = run_download_tasks(std::span(&task, 1), log.callback()); });
    std::optional<fs::path> written;
    // Polls every 5 ms, for at most 60 s, until the first half of the body appears in some file
    // below dir.
    for (auto until = std::chrono::steady_clock::now() + 60s; !written && std::chrono::steady_clock::now() < until;) {
      written = written_file_below(dir.path());
      if (!written) std::this_thread::sleep_for(5ms);
    }
    // Sampled while the transfer is still stalled, so it shows whether the partial body ever stood
    // under the target name.
    const bool target_seen = fs::exists(target);
    // Stopping the server ends the stalled response, so run_download_tasks returns with an error
    // and the thread can be joined.
    fake.stop();
    install.join();

    ASSERT_TRUE(written) << "the first half of the body was never written";
    EXPECT_FALSE(target_seen) << written->string();
    ASSERT_FALSE(r);
    EXPECT_FALSE(fs::exists(target));
    // After the failure, the partial file has been removed as well.
    EXPECT_TRUE(fixtures::files_below(dir.path()).empty());
  }
}

}  // namespace
}  // namespace kestrun
