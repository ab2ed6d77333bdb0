#pragma once
// Checks for path texts that outside documents contribute (version ids, artifact paths,
// asset hashes, archive entry names). They are text rules, "/" and "\" both separate parts,
// so a document is judged the same on every system.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kestrun/errors.hpp"

namespace kestrun {

// A single plain file name: not empty, not "." or "..", and without "/", "\" or ":".
bool is_plain_file_name(std::string_view text);

// Whether the text, joined to a folder, stays inside it: no drive prefix ("C:"), no root
// (a leading "/" or "\") and no ".." part anywhere. The empty text stays inside.
bool stays_inside(std::string_view text);

// The parts of a path text split at "/" and "\"; empty and "." parts drop out.
std::vector<std::string_view> path_parts(std::string_view text);

// base joined with the parts of `text`; UnsafePath (text, base) when it would leave base.
Result<std::filesystem::path> join_inside(const std::filesystem::path& base, std::string_view text);

// <root>/versions/<name>/<name><ext> (ext ".jar" or ".json"), with `name` kept inside the
// versions folder; UnsafePath otherwise.
Result<std::filesystem::path> version_file_path(const std::filesystem::path& root, std::string_view name,
                                                std::string_view ext);

// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);
// The same for any byte string.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kestrun
