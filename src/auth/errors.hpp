#pragma once
// Sign-in failures. Every sign-in operation reports an `AuthError`; at the command boundary it
// becomes its one Polish sentence and nothing below it (system, HTTP, JSON or task errors) is kept.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::auth {

enum class AuthErrorKind {
  Config,
  AttemptNotFound,
  AttemptExpired,
  InvalidCallback,
  Cancelled,
  UnsafeLoginUrl,
  BrowserFailed,
  Connection,
  Rejected,
  InvalidAnswer,
  NoMinecraftProfile,
  AccountMismatch,
  NoStoredSession,
  CredentialStoreUnavailable,
  TaskAborted,
};

// Service labels named by Connection, Rejected and InvalidAnswer.
namespace label {
inline constexpr std::string_view kMicrosoft = "Microsoft OAuth";
inline constexpr std::string_view kMicrosoftNoRefresh = "Microsoft OAuth (brak refresh_token)";
inline constexpr std::string_view kXboxLive = "Xbox Live";
inline constexpr std::string_view kXsts = "XSTS";
inline constexpr std::string_view kMinecraftServices = "Minecraft Services";
inline constexpr std::string_view kMinecraftProfile = "Minecraft Profile";
inline constexpr std::string_view kMinecraftUuid = "Minecraft UUID";
}  // namespace label

// Details of Config.
namespace config_detail {
inline constexpr std::string_view kBindLoopback = "nie można otworzyć portu loopback";
inline constexpr std::string_view kReadLoopbackPort = "nie można odczytać portu loopback";
inline constexpr std::string_view kBadEndpoint = "nieprawidłowy endpoint Microsoft";
}  // namespace config_detail

// The command failure of a build without a sign-in client id (not an AuthError).
inline constexpr std::string_view kNotConfiguredText =
    "Logowanie Microsoft nie jest jeszcze skonfigurowane. Kompilacja wymaga własnego ORVANE_MICROSOFT_CLIENT_ID "
    "zatwierdzonego przez Minecraft Services.";

struct AuthError {
  AuthErrorKind kind = AuthErrorKind::TaskAborted;
  std::string_view service;         // label (Connection, Rejected, InvalidAnswer) or Config detail
  std::uint16_t status = 0;         // Rejected
  std::optional<std::string> code;  // Rejected (optional), Cancelled (always set)

  static AuthError of(AuthErrorKind kind) { return AuthError{kind, {}, 0, std::nullopt}; }
  static AuthError config(std::string_view detail) { return AuthError{AuthErrorKind::Config, detail, 0, std::nullopt}; }
  static AuthError cancelled(std::string code) { return AuthError{AuthErrorKind::Cancelled, {}, 0, std::move(code)}; }
  static AuthError connection(std::string_view service) {
    return AuthError{AuthErrorKind::Connection, service, 0, std::nullopt};
  }
  static AuthError rejected(std::string_view service, std::uint16_t status, std::optional<std::string> code) {
    return AuthError{AuthErrorKind::Rejected, service, status, std::move(code)};
  }
  static AuthError invalid_answer(std::string_view service) {
    return AuthError{AuthErrorKind::InvalidAnswer, service, 0, std::nullopt};
  }
  bool operator==(const AuthError&) const = default;
};

template <class T>
using AuthResult = std::expected<T, AuthError>;
using AuthStatus = std::expected<void, AuthError>;

inline std::unexpected<AuthError> auth_fail(AuthError e) { return std::unexpected(std::move(e)); }
inline std::unexpected<AuthError> auth_fail(AuthErrorKind kind) { return std::unexpected(AuthError::of(kind)); }

// The sentence of the error, arguments filled in from left to right.
std::string format_auth_error(const AuthError& error);
// The command boundary: the sentence as the command's only failure text.
std::string auth_error_text(AuthError error);

}  // namespace orvane::auth
