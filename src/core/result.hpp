#pragma once
// Errors are values: an outermost message and an optional chain of causes.
// Only the outermost message crosses the IPC boundary (error_text).

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace orvane {

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;  // may be null

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, Error inner)
      : message(std::move(msg)), cause(std::make_shared<const Error>(std::move(inner))) {}

  // The same error wrapped under a new outermost sentence.
  [[nodiscard]] Error wrap(std::string outer) const& { return Error(std::move(outer), *this); }
  // Whole chain, outermost first, joined with ": " (for logs and tests, never for the page).
  [[nodiscard]] std::string chain_text() const;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(std::string message, Error cause) {
  return std::unexpected(Error(std::move(message), std::move(cause)));
}

// The outermost message only.
inline const std::string& error_text(const Error& e) { return e.message; }

}  // namespace orvane
