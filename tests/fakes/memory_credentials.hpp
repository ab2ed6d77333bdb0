#pragma once
// An in-memory credential store with fault injection, for tests of everything above the seam.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credentials.hpp"

namespace orvane::fakes {

class MemoryCredentialStore : public platform::CredentialStore {
 public:
  platform::CredentialResult<void> store(const std::string& service, const std::string& user,
                                         const SecretText& secret) override;
  platform::CredentialResult<SecretText> read(const std::string& service, const std::string& user) override;
  platform::CredentialResult<void> remove(const std::string& service, const std::string& user) override;

  // Every following call fails as Unavailable with this text (nullopt: work normally again).
  void set_unavailable(std::optional<std::string> text);
  // Only the named operation ("store", "read" or "remove") fails, as Unavailable.
  void fail_operation(std::string operation, std::string text);
  // Test view of the stored entries (plain text).
  std::optional<std::string> peek(const std::string& service, const std::string& user) const;
  std::size_t size() const;
  int calls(const std::string& operation) const;

 private:
  std::optional<platform::CredentialError> fault(const std::string& operation);
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<std::string> unavailable_;
  std::map<std::string, std::string> failing_ops_;
  std::map<std::string, int> calls_;
};

// A backend whose every call throws, so the blocking job running it dies without an answer.
struct ThrowingCredentialStore : platform::CredentialStore {
  platform::CredentialResult<void> store(const std::string&, const std::string&, const SecretText&) override;
  platform::CredentialResult<SecretText> read(const std::string&, const std::string&) override;
  platform::CredentialResult<void> remove(const std::string&, const std::string&) override;
};

}  // namespace orvane::fakes
