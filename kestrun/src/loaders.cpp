/*
 * Installs a vanilla version and, on request, a mod loader on top of it, sharing one InstallScope
 * for every file check. The vanilla step reads the launcher manifest, finds the exact id, fetches
 * and writes its version JSON, then installs its files. Fabric and Quilt pick a loader version
 * from their meta service, then fetch, write and reload a profile. Forge and NeoForge pick a build
 * from Maven metadata, then download and run the installer jar. After the installer runs, the
 * scope's checks are cleared and the version JSON the installer wrote is loaded. The remaining
 * functions parse the metadata and order or choose build texts.
 */
#include "kestrun/loaders.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/process.hpp"
#include "kestrun/endpoints.hpp"
#include "kestrun/installer.hpp"
#include "kestrun/paths.hpp"
#include "kestrun/version_loader.hpp"
#include "install_scope.hpp"

namespace kestrun {

namespace fs = std::filesystem;
namespace http = orvane::http;

namespace {

// GET and the body, with every failure as Network.
Result<std::string> get_body(std::string_view url) {
  // A transport failure or an error status becomes Network. A failure to build the session is
  // passed on as it came.
  auto session = build_http_client();
  if (!session) return fail(std::move(session.error()));
  auto answer = session->send(http::get(std::string(url)));
  if (!answer) return fail(KestrunError::Network{answer.error().to_error()});
  if (http::error_status(answer->status)) return fail(KestrunError::Network{http::status_error(*answer)});
  return std::move(answer->body);
}

// Wraps a parse failure under "error decoding response body" and reports it as a Network error.
KestrunError decode_error(orvane::Error reader_error) {
  return KestrunError::Network{orvane::Error("error decoding response body", std::move(reader_error))};
}

// The elements <tag>…</tag> whose content holds no line break, left to right, not overlapping.
// Linear in the document: the next closing tag and the next line break are searched only
// when the scan has passed the last ones found, so no stretch of text is read twice however
// the elements are split or left unclosed.
std::vector<std::string> elements(std::string_view xml, std::string_view tag, bool first_only) {
  // Worked example with tag v on "<v>1</v><v>a\nb</v><v>2</v>": "1" is taken, the second element
  // is skipped at its line break, and "2" is taken. An empty element "<v></v>" gives an empty
  // string.
  const std::string open = fmt::format("<{}>", tag);
  const std::string close = fmt::format("</{}>", tag);
  constexpr std::size_t npos = std::string_view::npos;
  std::vector<std::string> found;
  std::size_t next_close = 0, next_break = 0;
  bool close_known = false, break_known = false;
  std::size_t from = 0;
  while ((from = xml.find(open, from)) != npos) {
    const std::size_t content = from + open.size();
    // The cached closing tag is reused while it still lies at or after this content start, and
    // searched again only once the scan has passed it.
    if (!close_known || (next_close != npos && next_close < content)) {
      next_close = xml.find(close, content);
      close_known = true;
    }
    if (next_close == npos) break;  // no closing tag after this point: no more elements
    if (!break_known || (next_break != npos && next_break < content)) {
      next_break = xml.find_first_of("\r\n", content);
      break_known = true;
    }
    // Resuming at the line break means an opening tag after the break, inside the skipped text,
    // can still start an element.
    if (next_break != npos && next_break < next_close) {
      // Split over lines: no element starts before the line break.
      from = next_break;
      continue;
    }
    found.emplace_back(xml.substr(content, next_close - content));
    if (first_only) break;
    from = next_close + close.size();
  }
  return found;
}

// Only ASCII digits count, and an empty text is not a number.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Always gives at least one part: "" gives one empty part, and "1..2" gives "1", "", "2".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// Order of two build texts by their dotted numbers ("47.10.0" after "47.9.3"); parts that are
// not numbers compare as text, a number after any text part, and a missing part first.
int compare_builds(std::string_view a, std::string_view b) {
  // Splits on both '.' and '-', so "47.1-beta" gives 47, 1, beta, and a separator at the end gives
  // a last empty part.
  auto tokens = [](std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
      if (i == s.size() || s[i] == '.' || s[i] == '-') {
        out.push_back(s.substr(start, i - start));
        start = i + 1;
      }
    }
    return out;
  };
  // Leading zeros are dropped but one digit is kept, so "007" and "7" compare equal and "0" stays
  // "0".
  auto strip = [](std::string_view s) {
    while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
    return s;
  };
  const auto ta = tokens(a), tb = tokens(b);
  for (std::size_t i = 0; i < std::max(ta.size(), tb.size()); ++i) {
    if (i >= ta.size()) return -1;
    if (i >= tb.size()) return 1;
    const bool na = all_digits(ta[i]), nb = all_digits(tb[i]);
    // An empty part is not all digits, so it counts as text and sorts before any number.
    if (na != nb) return na ? 1 : -1;
    if (na) {
      std::string_view x = strip(ta[i]), y = strip(tb[i]);
      // Numbers are compared by length first and then digit by digit, so parts of any size compare
      // without overflow. For example, "10" against "9" is longer and wins, which puts 47.10.0
      // after 47.9.3.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
    } else if (int c = ta[i].compare(tb[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  return 0;
}

// For the old scheme, "1.20.1" gives "20.1." and "1.21" gives "21.0.". For the new scheme, "26.1"
// gives "26.1.0.". The trailing dot keeps "20.1." from matching "20.10.x".
std::optional<std::string> neoforge_prefix(std::string_view mc) {
  if (mc.starts_with("1.")) {
    auto parts = split(mc.substr(2), '.');
    if (parts.size() != 1 && parts.size() != 2) return std::nullopt;
    std::string_view x = parts[0];
    std::string_view y = parts.size() == 2 ? parts[1] : std::string_view("0");
    if (!all_digits(x) || !all_digits(y)) return std::nullopt;
    return std::string(x) + "." + std::string(y) + ".";
  }
  auto parts = split(mc, '.');
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  std::string_view c = parts.size() == 3 ? parts[2] : std::string_view("0");
  if (!all_digits(parts[0]) || !all_digits(parts[1]) || !all_digits(c)) return std::nullopt;
  // A must fit an unsigned 32-bit number and be above 25.
  std::string_view a = parts[0];
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  // The size check comes first so that stoull never sees a number that doesn't fit. Any A below 26
  // is refused, so "25.1" gives no prefix.
  if (a.size() > 10 || (a.size() == 10 && a > "4294967295")) return std::nullopt;
  if (std::stoull(std::string(a)) < 26) return std::nullopt;
  return std::string(parts[0]) + "." + std::string(parts[1]) + "." + std::string(c) + ".";
}

KestrunError latest_not_found(LoaderKind kind, std::string_view mc) {
  return KestrunError::LoaderVersionNotFound{kind, "latest for Minecraft " + std::string(mc)};
}

// An exact selector returns with no network call. Otherwise Fabric takes the first stable entry
// and Quilt the first entry, in the order the service lists them.
Result<std::string> fabric_like_version(LoaderKind kind, std::string_view meta_base,
                                        const LoaderVersionSelector& selector) {
  if (const auto* exact = std::get_if<LoaderVersionSelector::Exact>(&selector.value)) return exact->version;
  auto body = get_body(std::string(meta_base) + "/versions/loader");
  if (!body) return fail(std::move(body.error()));
  if (kind == LoaderKind::Fabric) {
    auto list = parse_fabric_loader_versions(*body);
    if (!list) return fail(decode_error(std::move(list.error())));
    auto picked = pick_fabric_loader(*list);
    if (!picked) return fail(std::move(picked.error()));
    return picked->version;
  }
  auto list = parse_quilt_loader_versions(*body);
  if (!list) return fail(decode_error(std::move(list.error())));
  auto picked = pick_quilt_loader(*list);
  if (!picked) return fail(std::move(picked.error()));
  return picked->version;
}

Result<std::string> install_fabric_like(const fs::path& root, const InstallRequest& request,
                                        const LoaderRequest& loader, ProgressCallback progress,
                                        detail::InstallScope& scope) {
  const std::string_view base = loader.kind == LoaderKind::Fabric ? endpoints::kFabricMeta : endpoints::kQuiltMeta;
  auto version = fabric_like_version(loader.kind, base, loader.selector);
  if (!version) return fail(std::move(version.error()));
  // The profile is fetched for this Minecraft version and the chosen loader version.
  auto profile = fetch_version_json(std::string(base) + "/versions/loader/" + request.minecraft_version + "/" +
                                    *version + "/profile/json");
  if (!profile) return fail(std::move(profile.error()));
  auto id = profile_version_id(*profile);
  if (!id) return fail(std::move(id.error()));
  // The profile must be written before load_version_json reads it back by id. What that call
  // returns, not the fetched profile, is what gets installed.
  if (auto written = write_version_json(root, *profile); !written) return fail(std::move(written.error()));
  auto merged = load_version_json(root, *id);
  if (!merged) return fail(std::move(merged.error()));
  if (auto done = detail::install_version_files(*merged, root, progress, host_platform(), scope); !done) {
    return fail(std::move(done.error()));
  }
  return std::move(*id);
}

Result<std::string> install_forge_like(const fs::path& root, const InstallRequest& request,
                                       const LoaderRequest& loader, ProgressCallback progress,
                                       detail::InstallScope& scope) {
  const bool forge = loader.kind == LoaderKind::Forge;
  const std::string_view mc = request.minecraft_version;
  std::string version;
  if (const auto* exact = std::get_if<LoaderVersionSelector::Exact>(&loader.selector.value)) {
    version = exact->version;
  } else {
    const std::string url = forge ? std::string(endpoints::kForgeMaven) + "/net/minecraftforge/forge/maven-metadata.xml"
                                  : std::string(endpoints::kNeoForgeMaven) +
                                        "/releases/net/neoforged/neoforge/maven-metadata.xml";
    auto text = fetch_text(url);
    if (!text) return fail(std::move(text.error()));
    auto metadata = parse_maven_metadata(*text);
    if (!metadata) return fail(std::move(metadata.error()));
    // Without an exact selector, Forge takes the highest build for this Minecraft version and
    // NeoForge the last matching entry in the metadata.
    auto picked = forge ? pick_forge_version(metadata->versions, mc) : pick_neoforge_version(metadata->versions, mc);
    if (!picked) return fail(std::move(picked.error()));
    version = std::move(*picked);
  }

  const std::string name = forge ? "forge" : "neoforge";
  const std::string installer_url =
      forge ? std::string(endpoints::kForgeMaven) + "/net/minecraftforge/forge/" + version + "/forge-" + version +
                  "-installer.jar"
            : std::string(endpoints::kNeoForgeMaven) + "/releases/net/neoforged/neoforge/" + version + "/neoforge-" +
                  version + "-installer.jar";
  // An installer already on disk under the same name is reused, not fetched again.
  auto installer = download_loader_installer(root, name, version, installer_url);
  if (!installer) return fail(std::move(installer.error()));

  auto java = resolve_program(request.java_path ? *request.java_path : fs::path("java"));
  if (!java) return fail(std::move(java.error()));
  if (auto ran = run_loader_installer(*java, *installer, root, loader.kind); !ran) return fail(std::move(ran.error()));
  // The installer is another program that writes into the tree: what was checked before it
  // ran is checked again.
  scope.forget_checks();

  // The id must name the version JSON the installer wrote. For example, Forge "1.20.1-47.2.0"
  // gives "1.20.1-forge-47.2.0", and NeoForge "21.0.1" gives "neoforge-21.0.1".
  std::string id;
  if (forge) {
    auto forge_id = forge_version_id(version);
    if (!forge_id) return fail(std::move(forge_id.error()));
    id = std::move(*forge_id);
  } else {
    id = "neoforge-" + version;
  }
  auto merged = load_version_json(root, id);
  if (!merged) return fail(std::move(merged.error()));
  if (auto done = detail::install_version_files(*merged, root, progress, host_platform(), scope); !done) {
    return fail(std::move(done.error()));
  }
  return id;
}

// Only an exact id match in the manifest is taken, and an unknown id fails with InvalidVersionId.
// A fetched document without an id fails before anything is written, and the document itself, not
// a reloaded one, is installed.
Status install_vanilla_version(const fs::path& root, std::string_view minecraft_version, ProgressCallback progress,
                               detail::InstallScope& scope) {
  auto body = get_body(std::string(endpoints::kLauncherMeta) + std::string(endpoints::kManifestPath));
  if (!body) return fail(std::move(body.error()));
  auto manifest = parse_version_manifest(*body);
  if (!manifest) return fail(decode_error(std::move(manifest.error())));
  const VersionManifestEntry* entry = nullptr;
  for (const auto& candidate : manifest->versions) {
    if (candidate.id == minecraft_version) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return fail(KestrunError::InvalidVersionId{std::string(minecraft_version)});
  auto doc = fetch_version_json(entry->url);
  if (!doc) return fail(std::move(doc.error()));
  if (!doc->id) return fail(KestrunError::MissingField{"version json", "id"});
  if (auto written = write_version_json(root, *doc); !written) return fail(std::move(written.error()));
  return detail::install_version_files(*doc, root, progress, host_platform(), scope);
}

}  // namespace

// Each call gets its own scope, so nothing checked by an earlier install is trusted here.
Status install_vanilla_version(const fs::path& root, std::string_view minecraft_version, ProgressCallback progress) {
  detail::InstallScope scope;
  return install_vanilla_version(root, minecraft_version, progress, scope);
}

Result<std::string> install_with_loader(const fs::path& root, InstallRequest request, ProgressCallback progress) {
  // One scope for the plain version and the loader: a file the first verified is not read again.
  detail::InstallScope scope;
  if (auto plain = install_vanilla_version(root, request.minecraft_version, progress, scope); !plain) {
    return fail(std::move(plain.error()));
  }
  // Without a loader, the installed version's id is the Minecraft version itself.
  if (!request.loader) return std::move(request.minecraft_version);
  const LoaderRequest& loader = *request.loader;
  switch (loader.kind) {
    case LoaderKind::Fabric:
    case LoaderKind::Quilt:
      return install_fabric_like(root, request, loader, progress, scope);
    case LoaderKind::Forge:
    case LoaderKind::NeoForge:
      return install_forge_like(root, request, loader, progress, scope);
  }
  // Reached only for a kind value outside the four listed.
  return fail(KestrunError::Other{"unknown loader kind"});
}

// Latest and release are required and only their first element is read. The versions list may be
// empty and keeps document order.
Result<MavenMetadata> parse_maven_metadata(std::string_view xml) {
  MavenMetadata out;
  auto latest = elements(xml, "latest", true);
  if (latest.empty()) return fail(KestrunError::MissingField{"maven metadata", "latest"});
  auto release = elements(xml, "release", true);
  if (release.empty()) return fail(KestrunError::MissingField{"maven metadata", "release"});
  out.latest = std::move(latest.front());
  out.release = std::move(release.front());
  out.versions = elements(xml, "version", false);
  return out;
}

Result<FabricLoaderVersion> pick_fabric_loader(std::span<const FabricLoaderVersion> versions) {
  for (const auto& v : versions) {
    if (v.stable) return v;
  }
  return fail(KestrunError::LoaderVersionNotFound{LoaderKind::Fabric, "latest stable"});
}

Result<QuiltLoaderVersion> pick_quilt_loader(std::span<const QuiltLoaderVersion> versions) {
  if (versions.empty()) return fail(KestrunError::LoaderVersionNotFound{LoaderKind::Quilt, "latest"});
  return versions.front();
}

// The dash in the prefix keeps "1.20.1-" from matching "1.20.10-…". Among matches the build suffix
// with the highest compare_builds order wins, so "1.20.1-47.10.0" beats "1.20.1-47.9.3", and on a
// tie the first seen stays.
Result<std::string> pick_forge_version(std::span<const std::string> versions, std::string_view minecraft_version) {
  const std::string prefix = std::string(minecraft_version) + "-";
  const std::string* best = nullptr;
  for (const auto& v : versions) {
    if (!v.starts_with(prefix)) continue;
    if (best == nullptr ||
        compare_builds(std::string_view(v).substr(prefix.size()), std::string_view(*best).substr(prefix.size())) > 0) {
      best = &v;
    }
  }
  if (best == nullptr) return fail(latest_not_found(LoaderKind::Forge, minecraft_version));
  return *best;
}

Result<std::string> pick_neoforge_version(std::span<const std::string> versions, std::string_view minecraft_version) {
  auto prefix = neoforge_prefix(minecraft_version);
  if (prefix) {
    // Scans from the end, so the last matching entry in document order is returned. A Minecraft
    // version with no prefix fails as not found.
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
      if (it->starts_with(*prefix)) return *it;
    }
  }
  return fail(latest_not_found(LoaderKind::NeoForge, minecraft_version));
}

Result<std::string> profile_version_id(const VersionJson& profile) {
  if (!profile.id) return fail(KestrunError::MissingField{"loader profile", "id"});
  return *profile.id;
}

Result<fs::path> download_loader_installer(const fs::path& root, std::string_view loader, std::string_view version,
                                           std::string_view url) {
  // The installer goes under root/versions/.installers, named from the loader and version.
  auto target = join_inside(root / "versions" / ".installers",
                            std::string(loader) + "-" + std::string(version) + "-installer.jar");
  if (!target) return fail(std::move(target.error()));
  const DownloadTask task{
      .check = {DownloadCheck::IfMissing{}},
      .url = std::string(url),
      .path = *target,
      .label = std::string(loader) + " installer " + std::string(version),
  };
  // IfMissing means an existing file is kept unchecked. No progress is reported for this download.
  if (auto done = run_download_tasks(std::span(&task, 1), ProgressCallback::none()); !done) {
    return fail(std::move(done.error()));
  }
  return std::move(*target);
}

Result<fs::path> resolve_program(const fs::path& program) {
  auto found = orvane::process::find_program(program);
  // Any failed lookup is reported as no such file or directory, whatever the cause.
  if (!found) return fail(io_error(std::make_error_code(std::errc::no_such_file_or_directory)));
  return *found;
}

Status run_loader_installer(const fs::path& java, const fs::path& installer, const fs::path& root, LoaderKind kind) {
  auto program = resolve_program(java);
  if (!program) return fail(std::move(program.error()));
  // Only the standard streams are handed to the installer; it stays in our session so that
  // stopping the launcher from a terminal stops it too.
  orvane::process::Spec spec;
  // The installer is run as java -jar with --installClient and the game root as its target
  // directory.
  spec.argv = {program->native(), "-jar", installer.native(), "--installClient", root.native()};
  spec.in = orvane::process::Stream::inherit;
  spec.new_session = false;
  auto child = orvane::process::spawn(spec);
  if (!child) return fail(KestrunError::Io{std::move(child.error())});
  auto code = child->wait();
  if (!code) return fail(KestrunError::Io{std::move(code.error())});
  // Exit code 0 is success. Death by a signal gives InstallerFailed with no code, and any other
  // exit gives InstallerFailed with the code.
  if (*code == 0) return {};
  if (*code == orvane::process::kKilledBySignal) return fail(KestrunError::InstallerFailed{kind, std::nullopt});
  return fail(KestrunError::InstallerFailed{kind, *code});
}

Result<std::string> forge_version_id(std::string_view forge_version) {
  // Splits at the first dash only, so the Minecraft part comes before it and the rest, dashes
  // included, follows "-forge-". A version without a dash is refused.
  std::size_t dash = forge_version.find('-');
  if (dash == std::string_view::npos) return fail(KestrunError::InvalidVersionId{std::string(forge_version)});
  return std::string(forge_version.substr(0, dash)) + "-forge-" + std::string(forge_version.substr(dash + 1));
}

}  // namespace kestrun
