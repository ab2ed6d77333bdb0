#pragma once
// The system's credential store: one secret text per (service, user name) pair.
//
// Production uses the Secret Service through libsecret (linux/credentials_libsecret.cpp);
// tests use the in-memory backend of tests/fakes. Size and name rules of the callers are
// checked above this seam, so they hold on every backend. Calls block: callers run them as
// blocking-pool jobs.

#include <expected>
#include <memory>
#include <string>

#include "core/secret.hpp"

namespace orvane::platform {

struct CredentialError {
  enum class Kind {
    NotFound,     // no entry under these names
    Unavailable,  // no bus, no keyring, a locked keyring, or any other failure
  };
  Kind kind = Kind::Unavailable;
  std::string text;  // the backend's own description (never holds the secret)
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Creates the entry or replaces its secret.
  virtual CredentialResult<void> store(const std::string& service, const std::string& user,
                                       const SecretText& secret) = 0;
  // NotFound when there is no such entry.
  virtual CredentialResult<SecretText> read(const std::string& service, const std::string& user) = 0;
  // NotFound when there was no such entry (callers usually treat that as success).
  virtual CredentialResult<void> remove(const std::string& service, const std::string& user) = 0;
};

// The Secret Service backend (default collection; never prompts). Defined in
// linux/credentials_libsecret.cpp.
std::shared_ptr<CredentialStore> secret_service_store();

}  // namespace orvane::platform
