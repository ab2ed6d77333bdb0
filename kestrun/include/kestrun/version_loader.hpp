#pragma once
// Reading an installed version by id from the shared game tree, with its inheritance chain
// merged into one complete record.

#include <filesystem>
#include <string_view>

#include "kestrun/errors.hpp"
#include "kestrun/version_json.hpp"

namespace kestrun {

// Reads <root>/versions/<id>/<id>.json and, while a document names another in
// `inheritsFrom`, that one too; merges from the far end of the chain inwards. Fails with
// InvalidVersionId for an id that is not a plain file name, Io for a file that cannot be read,
// Json for one that does not parse (a parent's error unchanged), and Other for a chain that
// leads back to a version already in it. Nothing is cached.
Result<VersionJson> load_version_json(const std::filesystem::path& root, std::string_view id);

// The child's values copied over the parent: most keys child's-else-parent's, maps merged
// with the child's entries winning, lists and argument lists concatenated parent first, and
// `jar` falling back to the child's `inheritsFrom` so the launch uses the far end's client jar.
VersionJson merge_version_json(VersionJson parent, const VersionJson& child);

}  // namespace kestrun
