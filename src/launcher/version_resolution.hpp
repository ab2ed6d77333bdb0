#pragma once
// The version document of one Minecraft version for the Java runtime choice: the stored one
// in the shared game tree (merged one level with its "inheritsFrom" parent), else the one
// Mojang's version manifest points at. Reads only.

#include <expected>
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "kestrun/client_json.hpp"

namespace orvane::launcher {

enum class ResolveErrorKind { file, network, json, not_found };

struct ResolveError {
  ResolveErrorKind kind = ResolveErrorKind::file;
  Error error;  // the underlying cause; "version is not found: <id>" for not_found
};

std::expected<kestrun::ClientJson, ResolveError> resolve_version_json(const std::filesystem::path& root,
                                                                      const std::string& id);

}  // namespace orvane::launcher
