#pragma once
// The library's error type: one kind per failure, each with its fields and an English,
// lower-case display text. Kinds Network, Io, Json and Zip carry the underlying error as
// their cause.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "core/result.hpp"

namespace kestrun {

enum class LoaderKind { Fabric, Quilt, Forge, NeoForge };
// "Fabric", "Quilt", "Forge", "NeoForge" (display and debug text alike).
std::string_view loader_kind_name(LoaderKind kind);

// In the order of the variant below.
enum class ErrorKind {
  Network,
  Io,
  Json,
  Zip,
  InvalidVersionId,
  UnsupportedPlatform,
  ChecksumMismatch,
  UnsafePath,
  InvalidMavenCoordinate,
  LoaderVersionNotFound,
  InstallerFailed,
  MissingField,
  Other,
};

struct KestrunError {
  struct Network { orvane::Error source; };
  struct Io { orvane::Error source; };
  struct Json { orvane::Error source; };
  struct Zip { orvane::Error source; };
  struct InvalidVersionId { std::string id; };
  struct UnsupportedPlatform { std::string os; std::string arch; };
  struct ChecksumMismatch { std::filesystem::path path; std::string expected; std::string actual; };
  struct UnsafePath { std::filesystem::path base; std::filesystem::path path; };
  struct InvalidMavenCoordinate { std::string coordinate; };
  struct LoaderVersionNotFound { LoaderKind loader; std::string version; };
  struct InstallerFailed { LoaderKind loader; std::optional<std::int32_t> status; };
  struct MissingField { std::string context; std::string field; };
  struct Other { std::string message; };

  using Value = std::variant<Network, Io, Json, Zip, InvalidVersionId, UnsupportedPlatform, ChecksumMismatch,
                             UnsafePath, InvalidMavenCoordinate, LoaderVersionNotFound, InstallerFailed,
                             MissingField, Other>;
  Value value;

  KestrunError() : value(Other{}) {}
  template <class K>
    requires std::is_constructible_v<Value, K&&> && (!std::is_same_v<std::remove_cvref_t<K>, KestrunError>)
  KestrunError(K&& kind) : value(std::forward<K>(kind)) {}  // NOLINT: implicit on purpose

  ErrorKind kind() const { return static_cast<ErrorKind>(value.index()); }
  template <class K>
  const K* as() const { return std::get_if<K>(&value); }

  // "checksum mismatch for /x: expected a, got b"
  std::string text() const;
  // "ChecksumMismatch { path: \"/x\", expected: \"a\", actual: \"b\" }"
  std::string debug() const;
  // The wrapped error of Network, Io, Json and Zip; null for every other kind.
  const orvane::Error* cause() const;
  // As a plain error for callers that wrap it: the display text, with the cause chained.
  orvane::Error to_error() const;
};

template <class T>
using Result = std::expected<T, KestrunError>;
using Status = std::expected<void, KestrunError>;

inline std::unexpected<KestrunError> fail(KestrunError e) { return std::unexpected(std::move(e)); }

// An operating-system error as the Io kind: "No such file or directory (os error 2)".
KestrunError io_error(const std::error_code& ec);

}  // namespace kestrun
