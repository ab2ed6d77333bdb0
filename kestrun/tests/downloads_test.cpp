/*
 * Tests `run_download_tasks`, `fetch_text`, `fetch_version_json`, `fetch_text_cached` and
 * `sha1_file` against a fake HTTPS server, which `ScopedTransport` routes in for as long as the
 * fixture lives. Each test builds `DownloadTask` values, runs them, and then inspects three
 * things: the `EventLog` lines, the fake's record of requests, and the files under a temporary
 * folder. A task holds a check (`Sha1`, `IfMissing` or `Always`), a URL, a target path and a
 * label. The time-out, the cache clock and the text cache are process-wide test hooks, so the
 * fixture's destructor resets them and one test cannot leak into the next.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/files.hpp"
#include "fakes/fixtures_install.hpp"
#include "fakes/raw_server.hpp"
#include "kestrun/downloads.hpp"

namespace kestrun {
namespace {

using namespace std::chrono_literals;
using fixtures::EventLog;
using fixtures::sha1_of;
using orvane::fakes::Fault;
using orvane::fakes::FakeServer;
using orvane::fakes::ScopedTransport;

// The digest that `sha1_file` must report for a zero-byte file.
constexpr const char* kEmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

class Downloads : public ::testing::Test {
 protected:
  // The members are built in declaration order, so `fake_` exists before `transport_` routes
  // requests to it, and `transport_` is torn down before `fake_`.
  Downloads() : transport_(fake_.transport()) {}
  // `set_http_timeout(0ms)`, a null clock and a cache reset put the process-wide hooks back after
  // each test.
  ~Downloads() override {
    testing::set_http_timeout(0ms);
    testing::set_text_cache_clock(nullptr);
    testing::reset_text_cache();
  }

  // Serves `body` under `/files/<name>` and returns a task that expects its SHA-1. The task
  // fetches from the library host, writes to `lib/<name>` under the temporary folder and is
  // labelled `name`.
  DownloadTask sha1_task(const std::string& name, const std::string& body) {
    fake_.serve_bytes("/files/" + name, body);
    return DownloadTask{{DownloadCheck::Sha1{sha1_of(body)}}, "https://libraries.minecraft.net/files/" + name,
                        dir_ / "lib" / name, name};
  }
  // Every event of the run is appended to `log_.events`, and `lines()` renders each one as
  // `kind:label`.
  Status run(const std::vector<DownloadTask>& tasks) { return run_download_tasks(tasks, log_.callback()); }
  // Files of the target folder, temporary siblings included.
  std::vector<std::string> leftovers() const { return fixtures::files_below(dir_.path()); }

  FakeServer fake_;
  // Redirects the download code's requests to `fake_` for the fixture's lifetime.
  ScopedTransport transport_;
  fixtures::TempDir dir_;
  EventLog log_;
};

TEST_F(Downloads, EmptyListSendsNothing) {
  // An empty task list succeeds with no events and no requests.
  ASSERT_TRUE(run({}));
  EXPECT_TRUE(log_.events.empty());
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(Downloads, DownloadsVerifiesAndThenSkipsPresentFiles) {
  auto task = sha1_task("a.jar", "alpha");
  auto first = run({task});
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(fixtures::read_bytes(task.path), "alpha");
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"started:a.jar", "finished:a.jar"}));
  // The `Started` event carries the target path as well as the label.
  const auto& started = std::get<InstallEvent::Started>(log_.events[0].value);
  EXPECT_EQ(started.path, task.path);
  ASSERT_EQ(fake_.requests().size(), 1u);
  // Download requests carry the library's own user agent and reach the host named in the URL.
  EXPECT_EQ(fake_.requests()[0].header("User-Agent"), "kestrun/0.1.2");
  EXPECT_EQ(fake_.requests()[0].host, "libraries.minecraft.net");

  log_.events.clear();
  // On the second run the file is present and its digest matches, so it is only reported as
  // skipped.
  ASSERT_TRUE(run({task}));
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"skipped:a.jar"}));
  EXPECT_EQ(fake_.requests().size(), 1u);  // no request for a valid file
}

TEST_F(Downloads, AFileWrittenWithoutADigestInAFolderTheRunMadeIsCheckedLater) {
  // The first task makes the folder and writes the file unchecked; a later task of the same run
  // names the same file with its digest: the file is found and checked, not fetched again.
  const std::string jar = fixtures::plain_jar("kept");
  fake_.serve_bytes("/files/kept.jar", jar);
  const std::filesystem::path target = dir_ / "lib" / "made" / "kept.jar";
  DownloadTask unchecked{{DownloadCheck::IfMissing{}}, "https://libraries.minecraft.net/files/kept.jar", target,
                         "kept"};
  DownloadTask checked{{DownloadCheck::Sha1{sha1_of(jar)}}, "https://libraries.minecraft.net/files/kept.jar", target,
                       "kept again"};
  ASSERT_TRUE(run({unchecked, checked}));
  // The second task reports `skipped`, not `skipped-unverified`, because it hashes the file the
  // first task wrote and the digest matches.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"started:kept", "finished:kept", "skipped:kept again"}));
  EXPECT_EQ(fake_.count("GET", "/files/kept.jar"), 1u);
}

TEST_F(Downloads, CallbackFromACallable) {
  auto task = sha1_task("g.jar", "golf");
  std::vector<std::string> labels;
  // The receiver takes each event by value and keeps the labels of `Finished` events;
  // `progress_to` adapts any such callable into the runner's callback.
  auto receiver = [&](InstallEvent e) {
    if (const auto* f = std::get_if<InstallEvent::Finished>(&e.value)) labels.push_back(f->label);
  };
  // A one-element span over a single task shows that the runner takes a view, not only a vector.
  ASSERT_TRUE(run_download_tasks(std::span(&task, 1), progress_to(receiver)));
  EXPECT_EQ(labels, (std::vector<std::string>{"g.jar"}));
}

TEST_F(Downloads, CorruptShaFileIsDownloadedAgain) {
  auto task = sha1_task("b.jar", "bravo");
  // A present file with the wrong digest is fetched again, so the log shows started and finished
  // rather than skipped.
  fixtures::write_bytes(task.path, "broken");
  ASSERT_TRUE(run({task}));
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"started:b.jar", "finished:b.jar"}));
  EXPECT_EQ(fixtures::read_bytes(task.path), "bravo");
}

TEST_F(Downloads, PresentFileThatCannotBeHashedEndsTheRunUntouched) {
  // A regular file whose reads fail: /proc/self/mem at offset 0 (an unmapped address).
  const std::filesystem::path unreadable = "/proc/self/mem";
  // The test runs only where the path is a regular file whose hashing fails. Otherwise it skips
  // instead of failing.
  if (!std::filesystem::is_regular_file(unreadable) || sha1_file(unreadable)) {
    GTEST_SKIP() << "no regular file with failing reads on this system";
  }
  auto before = sha1_task("before.jar", "before");
  // The task's target is the unreadable file. The run must end with an Io error at this task,
  // without overwriting the file.
  DownloadTask task{{DownloadCheck::Sha1{sha1_of("x")}}, "https://libraries.minecraft.net/files/x", unreadable, "mem"};
  auto after = sha1_task("after.jar", "after");
  auto r = run({before, task, after});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Io) << r.error().text();
  // No event for the failing task, no download of it, nothing after it.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"started:before.jar", "finished:before.jar"}));
  EXPECT_EQ(fake_.count("GET", "/files/x"), 0u);
  EXPECT_EQ(fake_.count("GET", "/files/after.jar"), 0u);
}

TEST_F(Downloads, IfMissingKeepsAnyPresentFileAndAlwaysDownloads) {
  const std::string charlie = fixtures::plain_jar("charlie");
  fake_.serve_bytes("/files/c.jar", charlie);
  DownloadTask if_missing{{DownloadCheck::IfMissing{}}, "https://maven.fabricmc.net/files/c.jar", dir_ / "c.jar", "c"};
  DownloadTask always{{DownloadCheck::Always{}}, "https://maven.fabricmc.net/files/c.jar", dir_ / "d.jar", "d"};
  fixtures::write_bytes(if_missing.path, "");  // empty counts as present
  fixtures::write_bytes(always.path, "old");
  ASSERT_TRUE(run({if_missing, always}));
  // `IfMissing` keeps the present empty file and reports it as unverified, while `Always` replaces
  // `old` with the served jar.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"skipped-unverified:c", "started:d", "finished:d"}));
  EXPECT_EQ(fixtures::read_bytes(if_missing.path), "");
  EXPECT_EQ(fixtures::read_bytes(always.path), charlie);

  std::filesystem::remove(if_missing.path);
  log_.events.clear();
  // Once the file is removed, `IfMissing` downloads it like any other task.
  ASSERT_TRUE(run({if_missing}));
  EXPECT_EQ(fixtures::read_bytes(if_missing.path), charlie);
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"started:c", "finished:c"}));
}

TEST_F(Downloads, UpperCaseDigestNeverMatches) {
  auto task = sha1_task("e.jar", "echo");
  fixtures::write_bytes(task.path, "echo");
  auto& expected = std::get<DownloadCheck::Sha1>(task.check.value).expected;
  // Upper-casing the expected digest makes it differ from `sha1_of`'s output even though the
  // content matches, so the comparison is case-sensitive. The present file is then fetched again
  // and fails verification.
  for (auto& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto r = run({task});
  ASSERT_FALSE(r);
  const auto* mismatch = r.error().as<KestrunError::ChecksumMismatch>();
  ASSERT_NE(mismatch, nullptr) << r.error().text();
  // The mismatch reports the lowercase digest actually computed, the expected digest exactly as
  // given, and the target path.
  EXPECT_EQ(mismatch->actual, sha1_of("echo"));
  EXPECT_EQ(mismatch->expected, expected);
  EXPECT_EQ(mismatch->path, task.path);
  // Only `started` appears, because a failed verification sends no `Finished` event.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"started:e.jar"}));
}

TEST_F(Downloads, WrongBodyNeverStandsAtTheTarget) {
  // A 200 answer with an error page: verification fails and the page is not kept.
  DownloadTask task{{DownloadCheck::Sha1{sha1_of("the jar")}}, "https://libraries.minecraft.net/files/page",
                    dir_ / "lib" / "page.jar", "page"};
  // The fake answers 200 with an HTML body, so only the digest check can catch it.
  fake_.serve_bytes("/files/page", "<html>error</html>", "text/html");
  auto r = run({task});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::ChecksumMismatch);
  EXPECT_FALSE(std::filesystem::exists(task.path));
  // Neither the target nor any temporary sibling under the folder remains after the failed check.
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Downloads, FileWithoutDigestIsKeptOnlyWhenItIsAZipArchive) {
  const std::string jar = fixtures::plain_jar("named");
  struct Case {
    const char* name;
    orvane::fakes::Answer answer;
  };
  // The cases are a 200 HTML page, a 204 with no body, an empty 200 body, and a jar cut 10 bytes
  // short. None of them is a complete zip archive.
  const std::vector<Case> cases = {
      {"login page", orvane::fakes::Answer(200, "<html><body>Sign in</body></html>", "text/html")},
      {"no content", orvane::fakes::Answer(204, "", "text/plain")},
      {"empty body", orvane::fakes::Answer(200, "", "application/java-archive")},
      {"cut short", orvane::fakes::Answer(200, jar.substr(0, jar.size() - 10), "application/java-archive")},
  };
  // Without a digest, `IfMissing` and `Always` must both refuse each case.
  for (bool always : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (always ? " (Always)" : " (IfMissing)"));
      // Each iteration replaces the previous answer for the same path.
      fake_.answer("GET", "/named.jar", c.answer);
      DownloadTask task{always ? DownloadCheck{DownloadCheck::Always{}} : DownloadCheck{DownloadCheck::IfMissing{}},
                        "https://maven.fabricmc.net/named.jar", dir_ / "lib" / "named.jar", "named"};
      auto r = run({task});
      ASSERT_FALSE(r);
      // The Zip error kind shows that the body was rejected as a zip archive, not as a network
      // failure.
      EXPECT_EQ(r.error().kind(), ErrorKind::Zip) << r.error().text();
      EXPECT_FALSE(std::filesystem::exists(task.path));
      EXPECT_TRUE(leftovers().empty());
    }
  }
  fake_.answer("GET", "/named.jar", orvane::fakes::Answer(200, jar, "application/java-archive"));
  DownloadTask task{{DownloadCheck::IfMissing{}}, "https://maven.fabricmc.net/named.jar", dir_ / "lib" / "named.jar",
                    "named"};
  // The complete jar passes the same check and is written to the target.
  ASSERT_TRUE(run({task}));
  EXPECT_EQ(fixtures::read_bytes(task.path), jar);
}

TEST_F(Downloads, LongestNamesInstallAndKilledRunsLeaveNoTemporaryFiles) {
  // Name lengths run from 1 byte up to 255 bytes, the size the temporary names are asserted to
  // stay within.
  for (std::size_t length : {std::size_t{1}, std::size_t{238}, std::size_t{239}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    // Multi-byte characters where a long name is cut.
    std::string name;
    while (name.size() + 2 <= length) name += "\xC5\xBC";  // ż
    while (name.size() < length) name += 'x';
    auto task = sha1_task(std::to_string(length) + ".jar", "content " + std::to_string(length));
    // Only the target path takes the long name; the URL served by `sha1_task` keeps the short one.
    task.path = dir_ / "lib" / name;
    // What a run killed mid-download left: two temporary siblings of this very target, and
    // files of other names that only look alike.
    const std::string stale = orvane::files::temp_name(name);
    // Both stale names come from the same `temp_name` used for real downloads, so the run must
    // recognise and remove them as siblings of this target.
    const std::string stale2 = orvane::files::temp_name(name);
    ASSERT_LE(stale.size(), 255u);
    fixtures::write_bytes(dir_ / "lib" / stale, "torn");
    fixtures::write_bytes(dir_ / "lib" / stale2, "torn");
    // These decoys look like temporary files but belong to no target of the run. For long names
    // the decoy is another file's temp-shaped name; for short names it is this name with an extra
    // suffix. The run must keep them.
    const std::string other = length > 200 ? "other.jar.0123456789ab.tmp" : name + ".0123456789ab.tmp.keep";
    fixtures::write_bytes(dir_ / "lib" / other, "kept");
    // A second target of the same folder, written later in the same run, and one in a folder
    // the run makes.
    auto second = sha1_task("second.jar", "second " + std::to_string(length));
    const std::string stale_second = orvane::files::temp_name("second.jar");
    fixtures::write_bytes(dir_ / "lib" / stale_second, "torn");
    auto fresh = sha1_task("fresh.jar", "fresh");
    // The third target lies in a folder that does not exist yet, so the run creates it.
    fresh.path = dir_ / "lib" / "new" / "fresh.jar";

    // The long target comes first, then the new folder, then a second file in `lib`.
    auto r = run({task, fresh, second});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(fixtures::read_bytes(task.path), "content " + std::to_string(length));
    EXPECT_EQ(fixtures::read_bytes(second.path), "second " + std::to_string(length));
    EXPECT_EQ(fixtures::read_bytes(fresh.path), "fresh");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "lib" / stale));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "lib" / stale2));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "lib" / stale_second));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "lib" / other));
    // The new folder must hold only the finished file, with no temporary sibling.
    EXPECT_EQ(fixtures::files_below(dir_ / "lib" / "new").size(), 1u);
    // Clearing `lib` lets each length start from an empty folder.
    std::filesystem::remove_all(dir_ / "lib");
  }
}

TEST_F(Downloads, RequestFailuresAreNetworkErrors) {
  struct Case {
    const char* name;
    std::string url;
  };
  fake_.answer("GET", "/files/gone", orvane::fakes::Answer(404, "not here", "text/plain"));
  fake_.answer("GET", "/files/broken", orvane::fakes::Answer(503, "down", "text/plain"));
  // The cases are a 404, a 503, a plain-http URL and an address with no host. All four must end
  // with a Network error after a single `started` event.
  const std::vector<Case> cases = {
      {"404", "https://libraries.minecraft.net/files/gone"},
      {"503", "https://libraries.minecraft.net/files/broken"},
      {"plain http", "http://libraries.minecraft.net/files/gone"},
      {"not an address", "https://"},
  };
  for (const auto& c : cases) {
    log_.events.clear();
    DownloadTask task{{DownloadCheck::IfMissing{}}, c.url, dir_ / "x" / "y.jar", c.name};
    auto r = run({task});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), ErrorKind::Network) << c.name << ": " << r.error().text();
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{std::string("started:") + c.name}));
    EXPECT_FALSE(std::filesystem::exists(task.path)) << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
  // The plain-http address never reached the fake.
  EXPECT_EQ(fake_.count("GET", "/files/gone"), 1u);
}

// The server closes the connection inside the answer's head: no answer, whatever the file's check.
TEST_F(Downloads, AHeadThatNeverEndsIsANetworkError) {
  // The raw server sends a status line and one header and then closes, so the head of the answer
  // never ends.
  orvane::fakes::RawServer raw(true, [](const orvane::fakes::Seen&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: application/java-archive\r\n");
  });
  ScopedTransport routed(raw.transport());
  // A digest check and `IfMissing` must fail the same way, because no body ever arrives.
  const std::vector<DownloadCheck> checks = {{DownloadCheck::Sha1{sha1_of("jar")}}, {DownloadCheck::IfMissing{}}};
  for (const auto& check : checks) {
    DownloadTask task{check, "https://libraries.minecraft.net/files/cut.jar", dir_ / "lib" / "cut.jar", "cut.jar"};
    auto r = run({task});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Network) << r.error().text();
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(Downloads, FolderAtTheTargetFailsWithIo) {
  auto task = sha1_task("f.jar", "foxtrot");
  // A directory standing at the target path makes the write fail with Io after the `started`
  // event.
  std::filesystem::create_directories(task.path);
  auto r = run({task});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Io) << r.error().text();
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"started:f.jar"}));
}

TEST_F(Downloads, FirstFailureEndsTheRun) {
  // The third task points at a path the fake does not serve, so the run fails there. The files of
  // the first two tasks stay, and tasks 4 and 5 are never requested.
  std::vector<DownloadTask> tasks = {sha1_task("1", "one"), sha1_task("2", "two"),
                                     DownloadTask{{DownloadCheck::Sha1{"00"}}, "https://libraries.minecraft.net/missing",
                                                  dir_ / "lib" / "3", "3"},
                                     sha1_task("4", "four"), sha1_task("5", "five")};
  auto r = run(tasks);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Network);
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{"started:1", "finished:1", "started:2", "finished:2", "started:3"}));
  EXPECT_TRUE(std::filesystem::exists(tasks[0].path));
  EXPECT_TRUE(std::filesystem::exists(tasks[1].path));
  EXPECT_FALSE(std::filesystem::exists(tasks[3].path));
  EXPECT_EQ(fake_.count("GET", "/files/4"), 0u);
}

TEST_F(Downloads, OneConnectionServesTheWholeRun) {
  std::vector<DownloadTask> tasks;
  for (int i = 0; i < 6; ++i) tasks.push_back(sha1_task("conn" + std::to_string(i), "body " + std::to_string(i)));
  ASSERT_TRUE(run(tasks));
  std::set<int> ports;
  for (const auto& req : fake_.requests()) ports.insert(req.remote_port);
  // All six requests come from one remote port, so the run reuses a single connection.
  EXPECT_EQ(ports.size(), 1u);
}

TEST_F(Downloads, InterruptedBodyLeavesNoFileAtTheTarget) {
  // A 64 KiB stored entry makes the body long enough for the fake to close the connection partway
  // through.
  const std::string body =
      orvane::fakes::make_zip({{"big.bin", std::string(64 * 1024, 'z'), orvane::fakes::ZipMethod::stored}});
  for (bool if_missing : {false, true}) {
    auto task = sha1_task("torn.jar", body);
    // Reassigning the check keeps the URL and path, so both loop passes hit the same faulting
    // route.
    if (if_missing) task.check = {DownloadCheck::IfMissing{}};
    fake_.fault("GET", "/files/torn.jar", Fault::closing_mid_body());
    auto r = run({task});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Network) << r.error().text();
    EXPECT_FALSE(std::filesystem::exists(task.path));
    EXPECT_TRUE(leftovers().empty());

    // The next run repairs it; for IfMissing a torn file was never taken as present.
    fake_.clear_faults();
    log_.events.clear();
    ASSERT_TRUE(run({task}));
    EXPECT_EQ(fixtures::read_bytes(task.path), body);
    // The file is removed so the `IfMissing` pass starts without a present file.
    std::filesystem::remove(task.path);
  }
}

TEST_F(Downloads, RedirectsAreFollowedWithinLimits) {
  auto task = sha1_task("moved.jar", "moved");
  fake_.fault("GET", "/old/moved.jar", Fault::redirect("https://libraries.minecraft.net/files/moved.jar"));
  // The task starts at a different host; the fake redirects it to the path that serves the file.
  task.url = "https://piston-data.mojang.com/old/moved.jar";
  ASSERT_TRUE(run({task}));
  EXPECT_EQ(fixtures::read_bytes(task.path), "moved");

  // To plain http: refused.
  fake_.fault("GET", "/old/insecure.jar", Fault::redirect("http://libraries.minecraft.net/files/moved.jar"));
  DownloadTask insecure{{DownloadCheck::IfMissing{}}, "https://libraries.minecraft.net/old/insecure.jar",
                        dir_ / "insecure.jar", "insecure"};
  auto refused = run({insecure});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Network);
  EXPECT_FALSE(std::filesystem::exists(insecure.path));

  // A loop: the limit of 10 ends it.
  fake_.fault("GET", "/loop", Fault::redirect("https://libraries.minecraft.net/loop"));
  DownloadTask loop{{DownloadCheck::IfMissing{}}, "https://libraries.minecraft.net/loop", dir_ / "loop", "loop"};
  auto looped = run({loop});
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind(), ErrorKind::Network);
  // At most 11 GETs of the loop path: the first request plus no more than 10 redirects followed.
  EXPECT_LE(fake_.count("GET", "/loop"), 11u);
}

TEST_F(Downloads, TimeOutsCountSilenceNotTheWholeFile) {
  // Each time-out below is measured against this 700 ms limit.
  testing::set_http_timeout(700ms);
  auto task = sha1_task("slow.jar", std::string(32 * 1024, 's'));

  // A pause shorter than the time-out: the file still arrives.
  fake_.fault("GET", "/files/slow.jar", Fault::stalling(250ms));
  ASSERT_TRUE(run({task}));
  std::filesystem::remove(task.path);

  // A body that keeps moving but takes longer than the time-out in all: a streamed file still
  // finishes, while a document read whole must arrive in time.
  fake_.fault("GET", "/files/slow.jar", Fault::trickling(200ms));
  ASSERT_TRUE(run({task}));
  std::filesystem::remove(task.path);
  // `fetch_text` reads the body whole, and this fetch must fail with Network under the same
  // trickle.
  auto whole = fetch_text("https://libraries.minecraft.net/files/slow.jar");
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().kind(), ErrorKind::Network);

  // No progress for longer: a Network failure and no file.
  fake_.fault("GET", "/files/slow.jar", Fault::stalling(3000ms));
  auto r = run({task});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Network);
  EXPECT_FALSE(std::filesystem::exists(task.path));

  // No answer at all.
  fake_.fault("GET", "/files/slow.jar", Fault::delayed(3000ms));
  auto hung = run({task});
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().kind(), ErrorKind::Network);
}

TEST_F(Downloads, FetchVersionJson) {
  fake_.serve_bytes("/v1/ok.json", R"({"id": "1.20.1", "mainClass": "net.minecraft.client.main.Main"})");
  // This body is valid JSON, but `id` has the wrong type, so parsing fails after a successful
  // fetch.
  fake_.serve_bytes("/v1/bad.json", R"({"id": 5})");
  fake_.answer("GET", "/v1/missing.json", orvane::fakes::Answer(404, "{}"));

  auto ok = fetch_version_json("https://piston-meta.mojang.com/v1/ok.json");
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->id, "1.20.1");

  auto bad = fetch_version_json("https://piston-meta.mojang.com/v1/bad.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::Network);
  // The parser's error is kept as the cause under the Network error, with `invalid type` in its
  // chain text.
  ASSERT_NE(bad.error().cause(), nullptr);
  EXPECT_NE(bad.error().cause()->chain_text().find("invalid type"), std::string::npos)
      << bad.error().cause()->chain_text();

  auto missing = fetch_version_json("https://piston-meta.mojang.com/v1/missing.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::Network);
  // For an HTTP failure, the status code appears in the error text.
  EXPECT_NE(missing.error().text().find("404"), std::string::npos) << missing.error().text();
}

TEST_F(Downloads, FetchTextDecodesTheDeclaredCharset) {
  fake_.serve_bytes("/latin1.txt", "caf\xE9", "text/plain; charset=ISO-8859-1");
  fake_.answer("GET", "/gone.txt", orvane::fakes::Answer(410, "gone", "text/plain"));
  auto text = fetch_text("https://maven.minecraftforge.net/latin1.txt");
  ASSERT_TRUE(text) << text.error().text();
  // The Latin-1 byte `E9` comes back as the two UTF-8 bytes `C3 A9`, because the declared charset
  // is decoded.
  EXPECT_EQ(*text, "caf\xC3\xA9");
  auto gone = fetch_text("https://maven.minecraftforge.net/gone.txt");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), ErrorKind::Network);
}

// `set_text_cache_clock` takes a plain function pointer, so the fake time lives in a global that a
// non-capturing function returns.
std::chrono::system_clock::time_point g_now;
std::chrono::system_clock::time_point fake_now() { return g_now; }

TEST_F(Downloads, CachedTextIsServedForAnHour) {
  testing::reset_text_cache();
  g_now = std::chrono::system_clock::now();
  testing::set_text_cache_clock(&fake_now);
  fake_.serve_bytes("/mc/game/version_manifest_v2.json", "manifest one");
  fake_.serve_bytes("/other.json", "other");
  const std::string url = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";

  ASSERT_EQ(fetch_text_cached(url).value(), "manifest one");
  fake_.serve_bytes("/mc/game/version_manifest_v2.json", "manifest two");
  // An entry still served at 3600.9 s but not at 3601.9 s puts the cache lifetime between those
  // two points.
  g_now += std::chrono::milliseconds(3600'900);  // 3600.9 s: still served
  EXPECT_EQ(fetch_text_cached(url).value(), "manifest one");
  EXPECT_EQ(fake_.count("GET", "/mc/game/version_manifest_v2.json"), 1u);
  // Each URL has its own entry, so the other document is fetched and cached on its own.
  EXPECT_EQ(fetch_text_cached("https://piston-meta.mojang.com/other.json").value(), "other");

  g_now += std::chrono::seconds(1);  // 3601.9 s
  EXPECT_EQ(fetch_text_cached(url).value(), "manifest two");
  EXPECT_EQ(fake_.count("GET", "/mc/game/version_manifest_v2.json"), 2u);
  // No user agent of its own.
  EXPECT_FALSE(fake_.requests().back().has_header("User-Agent"));

  // A clock set back: the entry's fetch time lies in the future and it is still served.
  g_now -= std::chrono::hours(10);
  fake_.serve_bytes("/mc/game/version_manifest_v2.json", "manifest three");
  EXPECT_EQ(fetch_text_cached(url).value(), "manifest two");
  EXPECT_EQ(fake_.count("GET", "/mc/game/version_manifest_v2.json"), 2u);

  // An expired entry is never served in place of a failed request.
  g_now += std::chrono::hours(20);
  // The 503 fault applies to one request only. The failing fetch returns an error, and the expired
  // entry is not served in its place.
  fake_.fault("GET", "/mc/game/version_manifest_v2.json", Fault::answering(503, "down").only(1));
  EXPECT_FALSE(fetch_text_cached(url));
  EXPECT_EQ(fetch_text_cached(url).value(), "manifest three");
  // Four GETs in all: the first fetch, the refetch after expiry, the failed request, and the one
  // that picked up `manifest three`.
  EXPECT_EQ(fake_.count("GET", "/mc/game/version_manifest_v2.json"), 4u);
}

TEST_F(Downloads, CachedTextNeverKeepsAFailure) {
  testing::reset_text_cache();
  const std::string url = "https://piston-meta.mojang.com/flaky.json";
  fake_.fault("GET", "/flaky.json", Fault::answering(500, "error page").only(1));
  fake_.serve_bytes("/flaky.json", "document");
  auto first = fetch_text_cached(url);
  ASSERT_FALSE(first);
  // The error from the 500 answer names the status, and nothing is cached for it.
  EXPECT_NE(first.error().message.find("500"), std::string::npos) << first.error().message;
  EXPECT_EQ(fetch_text_cached(url).value(), "document");
  EXPECT_EQ(fetch_text_cached(url).value(), "document");
  // Two GETs: the failed request and the successful one. The third call is answered from the
  // cache.
  EXPECT_EQ(fake_.count("GET", "/flaky.json"), 2u);

  // HTTPS only.
  EXPECT_FALSE(fetch_text_cached("http://piston-meta.mojang.com/flaky.json"));
}

TEST_F(Downloads, Sha1OfFiles) {
  fixtures::write_bytes(dir_ / "empty", "");
  EXPECT_EQ(sha1_file(dir_ / "empty").value(), kEmptySha1);
  // 204807 bytes is three full 64 KiB blocks plus an 8199-byte tail, so the hash must carry across
  // block boundaries and a partial last block.
  std::string big(200 * 1024 + 7, 'q');  // several 64 KiB blocks
  fixtures::write_bytes(dir_ / "big", big);
  EXPECT_EQ(sha1_file(dir_ / "big").value(), sha1_of(big));
  auto missing = sha1_file(dir_ / "absent");
  ASSERT_FALSE(missing);
  // Hashing an absent file fails with Io instead of returning a digest.
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kestrun
