/*
 * Checks a Java program the player chose, first by name and then by running it with -version,
 * answering the first line it printed. test_java_program validates the file, swaps a javaw.exe for
 * a java.exe beside it when one exists, and runs probe_java_version on the blocking pool so the
 * caller waits without running the process on its own thread.
 */
#include "launcher/java_test.hpp"

#include <system_error>

#include "core/process.hpp"
#include "core/tasks.hpp"
#include "core/text.hpp"

namespace orvane::launcher {

namespace fs = std::filesystem;

bool is_java_program_name(const fs::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || !text::is_valid_utf8(name)) return false;
  const std::string lower = text::ascii_lower(name);
  return lower == "java" || lower == "java.exe" || lower == "javaw.exe";
}

Result<std::string> probe_java_version(const fs::path& java, std::chrono::milliseconds limit) {
  process::Spec spec;
  // Absolute, so that a bare "java" in our working folder is never looked up on PATH.
  std::error_code ec;
  const fs::path program = fs::absolute(java, ec);
  // If absolute() fails, the path is used as given.
  spec.argv = {ec ? java.string() : program.string(), "-version"};
  spec.in = process::Stream::null;
  // Standard input is null and captured output is limited to 64 KiB.
  auto ran = process::run_capture(spec, limit, 64 * 1024);
  if (!ran) return fail("Nie udało się uruchomić wskazanej Javy", ran.error());
  if (ran->exit_code != 0) return fail("Wskazana Java zwróciła błąd");
  // Standard error comes first because java -version prints its version there.
  const std::string text = text::decode_utf8_lossy(ran->err.empty() ? ran->out : ran->err);
  if (text.empty()) return std::string("Java działa");
  std::string line = text.substr(0, text.find('\n'));
  // Drops the carriage return of a CRLF line ending.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Result<std::string> test_java_program(const std::string& java_path) {
  fs::path path(java_path);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return fail("Nie znaleziono wskazanego pliku Javy");
  if (!is_java_program_name(path)) return fail("Wskaż plik java");
  if (text::ascii_lower(path.filename().native()) == "javaw.exe") {
    const fs::path sibling = path.parent_path() / "java.exe";
    // Without a java.exe beside it, the javaw.exe itself is probed.
    if (fs::is_regular_file(sibling, ec)) path = sibling;
  }
  // path is captured by value, so the pool task has its own copy.
  return tasks::wait_on_blocking_pool([path] { return probe_java_version(path); }, "Test Javy został przerwany");
}

}  // namespace orvane::launcher
