// The Java test command: which file runs, what it answers, and a program that never ends.

#include <gtest/gtest.h>

#include "../lib/temp_dir.hpp"
#include "commands/game_commands.hpp"
#include "fakes/fixtures_install.hpp"
#include "launcher/java_test.hpp"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using kestrun::fixtures::write_script;

// One row: the files to create, the name the player picked inside the temp folder, and either the
// expected answer text (ok) or the expected error message (not ok).
struct Case {
  const char* name;
  // A null body makes the loop write the file with write_bytes instead of write_script, which is
  // what the "not executable" row relies on.
  std::vector<std::pair<const char*, const char*>> files;  // name -> script body
  const char* chosen;                                    // what the player picked
  std::string answer;                                    // text, or the error sentence
  bool ok;
};

// The rows pin down how the answer is picked. A stderr line wins over stdout. Stdout's first line
// is used, with its CR dropped, when stderr is silent. The name is matched without regard to case.
// javaw.exe is swapped for a java.exe beside it but runs itself when alone. Bad bytes become
// U+FFFD. An empty first line stays empty, and a silent exit 0 gives a fixed sentence.
TEST(JavaTest, Table) {
  const Case cases[] = {
      {"banner on stderr", {{"java", "echo 'openjdk version \"17.0.9\" 2023-10-17' >&2; echo x >&2; echo out"}},
       "java", "openjdk version \"17.0.9\" 2023-10-17", true},
      {"stdout when stderr is silent", {{"java", "printf 'line one\\r\\nline two\\n'"}}, "java", "line one", true},
      {"upper-case name", {{"JAVA.EXE", "echo upper >&2"}}, "JAVA.EXE", "upper", true},
      {"javaw beside java.exe runs java.exe", {{"javaw.exe", "echo w >&2"}, {"java.exe", "echo plain >&2"}},
       "javaw.exe", "plain", true},
      {"lone JAVAW.EXE runs itself", {{"JAVAW.EXE", "echo w >&2"}}, "JAVAW.EXE", "w", true},
      {"silent exit 0", {{"java", "exit 0"}}, "java", "Java działa", true},
      {"empty first line", {{"java", "printf '\\nsecond\\n' >&2"}}, "java", "", true},
      {"invalid UTF-8 replaced", {{"java", "printf 'a\\377b\\n' >&2"}}, "java", "a\xEF\xBF\xBD" "b", true},
      {"exit 1", {{"java", "echo 'openjdk' >&2; exit 1"}}, "java", "Wskazana Java zwróciła błąd", false},
      {"java8 refused", {{"java8", "exit 0"}}, "java8", "Wskaż plik java", false},
      {"java.sh refused", {{"java.sh", "exit 0"}}, "java.sh", "Wskaż plik java", false},
      {"missing file", {}, "java", "Nie znaleziono wskazanego pliku Javy", false},
      {"folder", {}, ".", "Nie znaleziono wskazanego pliku Javy", false},
      {"not executable", {{"java", nullptr}}, "java", "Nie udało się uruchomić wskazanej Javy", false},
  };
  for (const auto& c : cases) {
    // Each row gets its own folder, so a java.exe left over from the javaw row cannot change what
    // a later row runs.
    orvane::testing::TempDir dir;
    for (const auto& [name, body] : c.files) {
      // The binding's name shadows nothing outside the loop; body is either a script body for
      // write_script or null.
      if (body != nullptr) write_script(dir / name, body);
      else orvane::testing::write_bytes(dir / name, "#!/bin/sh\nexit 0\n");
    }
    // For "missing file" nothing is written, and "." names the folder itself; both rows expect the
    // same not-found message.
    auto answer = test_java_path((dir / c.chosen).string());
    if (c.ok) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error().message;
      // test_java_path answers a Json value, so a success row compares it against its text wrapped
      // as a JSON string.
      EXPECT_EQ(*answer, Json(c.answer)) << c.name;
    } else {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error().message, c.answer) << c.name;
    }
  }
}

// The script backgrounds one sleep and replaces itself with another, so both the child and a
// grandchild that inherited its output last 60 s. Given 300 ms, the probe must still fail well
// inside the 5 s bound checked below.
TEST(JavaTest, AProgramThatNeverEndsIsStopped) {
  orvane::testing::TempDir dir;
  write_script(dir / "java", "echo started >&2; sleep 60 & exec sleep 60");
  const auto start = std::chrono::steady_clock::now();
  auto r = probe_java_version(dir / "java", std::chrono::milliseconds(300));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Nie udało się uruchomić wskazanej Javy");
  // The timeout is not the top message. It is the cause under the general start failure, and its
  // text names the 300 ms limit.
  ASSERT_TRUE(r.error().cause);
  EXPECT_NE(r.error().cause->message.find("did not end within 300 ms"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Runs only where a JDK 17 sits at that exact path; elsewhere it is skipped and counts as passed.
TEST(JavaTest, TheMachinesJdkAnswersItsVersionLine) {
  const fs::path jdk = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
  if (!fs::exists(jdk)) GTEST_SKIP() << "openjdk-17 is not installed";
  auto answer = probe_java_version(jdk);
  ASSERT_TRUE(answer) << answer.error().chain_text();
  // rfind with position 0 checks only a prefix: the answer must begin with the JDK 17 version
  // banner.
  EXPECT_EQ(answer->rfind("openjdk version \"17", 0), 0u) << *answer;
}

}  // namespace
}  // namespace orvane::launcher
