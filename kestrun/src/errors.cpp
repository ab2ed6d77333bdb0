/*
 * Turns each KestrunError alternative into text. text() gives a one-line message, and debug()
 * gives a field-by-field form with every string quoted. cause() exposes the wrapped orvane::Error
 * of the Network, Io, Json and Zip cases. to_error() joins text() and cause() into one
 * orvane::Error chain, and io_error() builds the Io case from a std::error_code. text() and
 * debug() have no catch-all lambda, so a new alternative needs a lambda in each of them or the
 * std::visit call no longer compiles.
 */
#include "kestrun/errors.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "kestrun/paths.hpp"

namespace kestrun {

// Display name of a loader, used by text() and debug(). A value outside the four enumerators falls
// out of the switch and is shown as Fabric.
std::string_view loader_kind_name(LoaderKind kind) {
  switch (kind) {
    case LoaderKind::Fabric: return "Fabric";
    case LoaderKind::Quilt: return "Quilt";
    case LoaderKind::Forge: return "Forge";
    case LoaderKind::NeoForge: return "NeoForge";
  }
  return "Fabric";
}

namespace {

using orvane::text::debug_quoted;

// Quotes the path's text form exactly as debug_quoted quotes any string, so paths and plain
// strings read alike in debug().
std::string debug_quoted_path(const std::filesystem::path& p) { return debug_quoted(path_text(p)); }

// Renders an optional status as Some(n) or None, e.g. 1 becomes Some(1) and an empty optional
// becomes None. Both text() and debug() use it for InstallerFailed.
std::string status_debug(const std::optional<std::int32_t>& status) {
  return status ? fmt::format("Some({})", *status) : std::string("None");
}

// Visitor built from several lambdas: each lambda's operator() is pulled into one overload set, so
// std::visit calls the lambda whose parameter matches the held alternative.
template <class... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
// Deduction guide that lets overloaded{...} take its base types from the lambdas it is given.
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

}  // namespace

// The four wrapping cases show only the source's own message, not its chain. Other returns its
// message unchanged, with no prefix.
std::string KestrunError::text() const {
  return std::visit(
      overloaded{
          [](const Network& e) { return fmt::format("network error: {}", e.source.message); },
          [](const Io& e) { return fmt::format("io error: {}", e.source.message); },
          [](const Json& e) { return fmt::format("json error: {}", e.source.message); },
          [](const Zip& e) { return fmt::format("zip error: {}", e.source.message); },
          [](const InvalidVersionId& e) { return fmt::format("invalid version id: {}", e.id); },
          [](const UnsupportedPlatform& e) { return fmt::format("unsupported platform: {}/{}", e.os, e.arch); },
          [](const ChecksumMismatch& e) {
            // Paths go through path_text here but stay unquoted, unlike in debug().
            return fmt::format("checksum mismatch for {}: expected {}, got {}", path_text(e.path), e.expected,
                               e.actual);
          },
          [](const UnsafePath& e) {
            return fmt::format("unsafe path {} escapes base {}", path_text(e.path), path_text(e.base));
          },
          [](const InvalidMavenCoordinate& e) { return fmt::format("invalid maven coordinate: {}", e.coordinate); },
          [](const LoaderVersionNotFound& e) {
            return fmt::format("{} loader version not found: {}", loader_kind_name(e.loader), e.version);
          },
          [](const InstallerFailed& e) {
            // A missing status prints as None, e.g. Forge installer failed with status None.
            return fmt::format("{} installer failed with status {}", loader_kind_name(e.loader),
                               status_debug(e.status));
          },
          [](const MissingField& e) { return fmt::format("missing field {} in {}", e.field, e.context); },
          [](const Other& e) { return e.message; },
      },
      value);
}

// Each source error gives its whole chain_text, quoted. String fields are quoted with
// debug_quoted, while LoaderKind is shown bare by name.
std::string KestrunError::debug() const {
  return std::visit(
      overloaded{
          [](const Network& e) { return fmt::format("Network {{ source: {} }}", debug_quoted(e.source.chain_text())); },
          [](const Io& e) { return fmt::format("Io {{ source: {} }}", debug_quoted(e.source.chain_text())); },
          [](const Json& e) { return fmt::format("Json {{ source: {} }}", debug_quoted(e.source.chain_text())); },
          [](const Zip& e) { return fmt::format("Zip {{ source: {} }}", debug_quoted(e.source.chain_text())); },
          [](const InvalidVersionId& e) { return fmt::format("InvalidVersionId {{ id: {} }}", debug_quoted(e.id)); },
          [](const UnsupportedPlatform& e) {
            return fmt::format("UnsupportedPlatform {{ os: {}, arch: {} }}", debug_quoted(e.os), debug_quoted(e.arch));
          },
          [](const ChecksumMismatch& e) {
            return fmt::format("ChecksumMismatch {{ path: {}, expected: {}, actual: {} }}", debug_quoted_path(e.path),
                               debug_quoted(e.expected), debug_quoted(e.actual));
          },
          [](const UnsafePath& e) {
            return fmt::format("UnsafePath {{ base: {}, path: {} }}", debug_quoted_path(e.base), debug_quoted_path(e.path));
          },
          [](const InvalidMavenCoordinate& e) {
            return fmt::format("InvalidMavenCoordinate {{ coordinate: {} }}", debug_quoted(e.coordinate));
          },
          [](const LoaderVersionNotFound& e) {
            return fmt::format("LoaderVersionNotFound {{ loader: {}, version: {} }}", loader_kind_name(e.loader),
                               debug_quoted(e.version));
          },
          [](const InstallerFailed& e) {
            return fmt::format("InstallerFailed {{ loader: {}, status: {} }}", loader_kind_name(e.loader),
                               status_debug(e.status));
          },
          [](const MissingField& e) {
            return fmt::format("MissingField {{ context: {}, field: {} }}", debug_quoted(e.context), debug_quoted(e.field));
          },
          [](const Other& e) { return fmt::format("Other {{ message: {} }}", debug_quoted(e.message)); },
      },
      value);
}

// Points into this error's own storage, so the pointer holds only while this KestrunError lives
// unchanged. Non-wrapping cases reach the catch-all lambda and give nullptr.
const orvane::Error* KestrunError::cause() const {
  return std::visit(overloaded{
                        [](const Network& e) -> const orvane::Error* { return &e.source; },
                        [](const Io& e) -> const orvane::Error* { return &e.source; },
                        [](const Json& e) -> const orvane::Error* { return &e.source; },
                        [](const Zip& e) -> const orvane::Error* { return &e.source; },
                        [](const auto&) -> const orvane::Error* { return nullptr; },
                    },
                    value);
}

orvane::Error KestrunError::to_error() const {
  // The wrapped error becomes the source of the new one, so its chain stays reachable below the
  // text() message.
  if (const orvane::Error* c = cause()) return orvane::Error(text(), *c);
  return orvane::Error(text());
}

KestrunError io_error(const std::error_code& ec) {
  // System and generic codes get their number appended, e.g. ENOENT on Linux gives No such file or
  // directory (os error 2). Codes of any other category keep only their message.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return KestrunError::Io{orvane::Error(fmt::format("{} (os error {})", ec.message(), ec.value()))};
  }
  return KestrunError::Io{orvane::Error(ec.message())};
}

}  // namespace kestrun
