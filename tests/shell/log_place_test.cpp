// Where the message window says the error stream went, for each kind of stderr a launcher can be
// given: the journal is named only for the stream systemd's JOURNAL_STREAM names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "shell/shell.hpp"

namespace orvane::shell {
namespace {

namespace fs = std::filesystem;

// The four fixed texts log_place is expected to return, chosen per case below: one for the
// journal's own stream, one for other sockets and pipes, one for a terminal, and one for
// /dev/null. A regular file instead gets a text built from its path.
constexpr const char* kJournal = "Szczegóły są w dzienniku systemu (journalctl --user).";
constexpr const char* kStderr = "Szczegóły są na wyjściu błędów launchera (stderr).";
constexpr const char* kTerminal = "Szczegóły są w terminalu, z którego uruchomiono launcher.";
constexpr const char* kNowhere = "Launcher nie zapisuje dziennika: uruchom go z terminala, aby zobaczyć szczegóły.";

// "device:inode" of an open descriptor, as systemd writes JOURNAL_STREAM.
std::string stream_id(int fd) {
  // Prints st_dev and st_ino as decimal unsigned numbers, giving the exact text a matching
  // JOURNAL_STREAM must carry. A failed fstat is recorded as a test failure, but the zeroed fields
  // are still formatted and returned.
  struct stat st {};
  EXPECT_EQ(fstat(fd, &st), 0);
  return fmt::format("{}:{}", static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
}

// One stderr case. open makes the descriptor handed to log_place. journal_stream, when set,
// derives the JOURNAL_STREAM text from that descriptor. expected is built only when called, so the
// file cases can put the path into it.
struct Kind {
  const char* what;
  std::function<int()> open;                           // the descriptor given as stderr
  std::function<std::string(int)> journal_stream;      // JOURNAL_STREAM; empty: unset
  std::function<std::string()> expected;
};

TEST(LogPlace, NamesTheJournalOnlyForItsOwnStream) {
  const fs::path dir = fs::path(::testing::TempDir()) / fmt::format("log-place-{}", getpid());
  fs::create_directories(dir);
  const fs::path file = dir / "launcher.log";
  int peer = -1;
  // The second end is kept in peer so the loop can close it after the check; only the first end is
  // passed as stderr.
  auto socket_pair = [&peer] {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer = fds[1];
    return fds[0];
  };
  // Takes the id of a freshly made socket and closes both of its ends. This gives a well-formed
  // JOURNAL_STREAM that names some stream other than the stderr under test.
  auto other_socket = [](int) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string id = stream_id(fds[0]);
    close(fds[0]);
    close(fds[1]);
    return id;
  };
  // fixed ignores the descriptor and returns set text; same wraps a constant expected message in
  // the callable shape that Kind needs.
  auto fixed = [](const char* text) { return [text](int) { return std::string(text); }; };
  auto same = [](const char* text) { return [text] { return std::string(text); }; };

  // Each malformed JOURNAL_STREAM differs from the matching one by a single change: an extra
  // digit, trailing text, a third field, a leading space or sign, or numbers past 64 bits. So only
  // an exact match of both numbers yields the journal message.
  const Kind kinds[] = {
      {"socket pair, no JOURNAL_STREAM", socket_pair, nullptr, same(kStderr)},
      {"socket pair, JOURNAL_STREAM names it", socket_pair, stream_id, same(kJournal)},
      {"socket pair, JOURNAL_STREAM names another socket", socket_pair, other_socket, same(kStderr)},
      {"socket pair, JOURNAL_STREAM with another inode", socket_pair,
       [](int fd) { return stream_id(fd) + "1"; }, same(kStderr)},
      {"socket pair, JOURNAL_STREAM with text after it", socket_pair,
       [](int fd) { return stream_id(fd) + "x"; }, same(kStderr)},
      {"socket pair, JOURNAL_STREAM with a third field", socket_pair,
       [](int fd) { return stream_id(fd) + ":0"; }, same(kStderr)},
      {"socket pair, JOURNAL_STREAM with a space first", socket_pair,
       [](int fd) { return " " + stream_id(fd); }, same(kStderr)},
      {"socket pair, JOURNAL_STREAM with a sign", socket_pair,
       [](int fd) { return "+" + stream_id(fd); }, same(kStderr)},
      {"socket pair, JOURNAL_STREAM empty", socket_pair, fixed(""), same(kStderr)},
      {"socket pair, JOURNAL_STREAM without a colon", socket_pair, fixed("12345"), same(kStderr)},
      {"socket pair, JOURNAL_STREAM without an inode", socket_pair, fixed("12345:"), same(kStderr)},
      {"socket pair, JOURNAL_STREAM past 64 bits", socket_pair,
       fixed("99999999999999999999999:99999999999999999999999"), same(kStderr)},
      {"a file", [&] { return open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }, nullptr,
       [&] { return fmt::format("Szczegóły są w pliku {}.", file.string()); }},
      {"a file that JOURNAL_STREAM does not name", [&] { return open(file.c_str(), O_WRONLY | O_CREAT, 0600); },
       fixed("1:2"), [&] { return fmt::format("Szczegóły są w pliku {}.", file.string()); }},
      {"/dev/null", [] { return open("/dev/null", O_WRONLY); }, nullptr, same(kNowhere)},
      {"a pipe", [&peer] {
         int fds[2];
         EXPECT_EQ(pipe(fds), 0);
         peer = fds[0];
         return fds[1];
       }, nullptr, same(kStderr)},
      {"a terminal", [&peer] {
         int master = posix_openpt(O_RDWR | O_NOCTTY);
         EXPECT_GE(master, 0);
         EXPECT_EQ(grantpt(master), 0);
         EXPECT_EQ(unlockpt(master), 0);
         peer = master;
         return open(ptsname(master), O_RDWR | O_NOCTTY);
       }, nullptr, same(kTerminal)},
  };
  // peer is reset first, so a case without a second end does not close the previous case's peer a
  // second time.
  for (const Kind& kind : kinds) {
    peer = -1;
    int fd = kind.open();
    ASSERT_GE(fd, 0) << kind.what;
    std::string journal = kind.journal_stream ? kind.journal_stream(fd) : "";
    // A case without journal_stream passes nullptr (the variable unset), which is tested apart
    // from the case where the variable is set to empty text.
    EXPECT_EQ(log_place(fd, kind.journal_stream ? journal.c_str() : nullptr), kind.expected()) << kind.what;
    close(fd);
    if (peer >= 0) close(peer);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvane::shell
