#pragma once
// Checking a Java program the player chose: its name, then one run with "-version".

#include <chrono>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace orvane::launcher {

// "java", "java.exe" or "javaw.exe" in any ASCII case; a name that is missing or not UTF-8 is
// none of them.
bool is_java_program_name(const std::filesystem::path& path);

// Runs `java -version` with both streams captured and answers the first line it printed
// (standard error first, else standard output), or "Java działa" when it printed nothing.
// A program still running after `limit` is stopped.
Result<std::string> probe_java_version(const std::filesystem::path& java,
                                       std::chrono::milliseconds limit = std::chrono::seconds(15));

// The whole check: the file, its name, the java.exe sibling of a javaw.exe, and the probe on
// the blocking pool.
Result<std::string> test_java_program(const std::string& java_path);

}  // namespace orvane::launcher
