#pragma once
// The library's install entry: a plain Minecraft version and, on top of it, at most one mod
// loader (Fabric and Quilt from their metadata services' launcher profiles; Forge and
// NeoForge by downloading and running their official installer).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrun/downloads.hpp"
#include "kestrun/errors.hpp"
#include "kestrun/manifest.hpp"
#include "kestrun/version_json.hpp"

namespace kestrun {

// Which loader version to install. Latest and Stable choose alike, by each kind's rule.
struct LoaderVersionSelector {
  struct Latest {
    bool operator==(const Latest&) const = default;
  };
  struct Stable {
    bool operator==(const Stable&) const = default;
  };
  // Used unchanged; nothing checks it against a list.
  struct Exact {
    std::string version;
    bool operator==(const Exact&) const = default;
  };

  std::variant<Latest, Stable, Exact> value;
  bool operator==(const LoaderVersionSelector&) const = default;
};

struct LoaderRequest {
  LoaderKind kind = LoaderKind::Fabric;
  LoaderVersionSelector selector;
  bool operator==(const LoaderRequest&) const = default;
};

struct InstallRequest {
  std::string minecraft_version;
  std::optional<LoaderRequest> loader;  // none: plain Minecraft
  // The Java that runs a Forge or NeoForge installer. Absent: "java" resolved once to an
  // absolute path through the absolute folders of PATH, and that file is started.
  std::optional<std::filesystem::path> java_path;
  bool operator==(const InstallRequest&) const = default;
};

struct MavenMetadata {
  std::string latest;
  std::string release;
  std::vector<std::string> versions;  // document order
  bool operator==(const MavenMetadata&) const = default;
};

// Installs the plain version, then the loader, and answers the id a launch must load: the
// Minecraft version as given (no loader), the profile's id (Fabric, Quilt),
// "<mc>-forge-<build>" (Forge) or "neoforge-<V>" (NeoForge). The caller's callback receives
// the download events of the plain version's files, then those of the loader version's files.
Result<std::string> install_with_loader(const std::filesystem::path& root, InstallRequest request,
                                        ProgressCallback progress);

// The plain version only: manifest, version JSON (rewritten on every call), its files.
Status install_vanilla_version(const std::filesystem::path& root, std::string_view minecraft_version,
                               ProgressCallback progress);

// <latest>, <release> (both required) and every <version> in document order.
Result<MavenMetadata> parse_maven_metadata(std::string_view xml);

// The first stable entry ("latest stable" when none).
Result<FabricLoaderVersion> pick_fabric_loader(std::span<const FabricLoaderVersion> versions);
// The first entry ("latest" when the list is empty).
Result<QuiltLoaderVersion> pick_quilt_loader(std::span<const QuiltLoaderVersion> versions);
// The newest build for the Minecraft version ("<mc>-" prefix), by dotted-number order: Forge
// lists each Minecraft version's builds newest first.
Result<std::string> pick_forge_version(std::span<const std::string> versions, std::string_view minecraft_version);
// The last build in document order whose text begins with the NeoForge prefix of the
// Minecraft version (1.21.1 -> "21.1.", 26.1 -> "26.1.0.").
Result<std::string> pick_neoforge_version(std::span<const std::string> versions, std::string_view minecraft_version);

// The profile's `id`, or MissingField "id" in "loader profile".
Result<std::string> profile_version_id(const VersionJson& profile);

// <root>/versions/.installers/<loader>-<version>-installer.jar, downloaded when missing.
Result<std::filesystem::path> download_loader_installer(const std::filesystem::path& root, std::string_view loader,
                                                        std::string_view version, std::string_view url);

// Runs `java -jar <installer> --installClient <root>` and waits for it. A `java` without a
// folder is looked up in the absolute folders of PATH first. Io when it cannot be started,
// InstallerFailed when it does not exit with 0.
Status run_loader_installer(const std::filesystem::path& java, const std::filesystem::path& installer,
                            const std::filesystem::path& root, LoaderKind kind);

// "1.20.1-47.2.0" -> "1.20.1-forge-47.2.0"; InvalidVersionId without a "-".
Result<std::string> forge_version_id(std::string_view forge_version);

// `program` itself when it names a folder; otherwise the first executable file of that name
// in an absolute folder of PATH. Io (not found) when there is none.
Result<std::filesystem::path> resolve_program(const std::filesystem::path& program);

}  // namespace kestrun
