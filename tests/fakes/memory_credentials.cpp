/*
 * Keeps credentials in a map keyed by the (service, user) pair behind one mutex, and lets a test
 * make calls fail. Each of store, read and remove takes the lock and then asks fault, which counts
 * the call by operation name and returns an Unavailable error when the store-wide text or a
 * per-operation text is set. Only when there is no fault does the call touch the map. peek, size
 * and calls read the same state without counting or faulting, so inspecting the store does not
 * change what calls reports. ThrowingCredentialStore throws from all three operations instead of
 * returning a result.
 */
#include "fakes/memory_credentials.hpp"

#include <stdexcept>

namespace orvane::fakes {

using platform::CredentialError;

// The call is counted before faults are checked, so failed calls still show in calls(). The
// store-wide text wins over a per-operation one, and both give Kind::Unavailable. The shown
// callers already hold mutex_.
std::optional<CredentialError> MemoryCredentialStore::fault(const std::string& operation) {
  ++calls_[operation];
  if (unavailable_) return CredentialError{CredentialError::Kind::Unavailable, *unavailable_};
  if (auto it = failing_ops_.find(operation); it != failing_ops_.end())
    return CredentialError{CredentialError::Kind::Unavailable, it->second};
  return std::nullopt;
}

platform::CredentialResult<void> MemoryCredentialStore::store(const std::string& service, const std::string& user,
                                                              const SecretText& secret) {
  std::lock_guard lock(mutex_);
  if (auto f = fault("store")) return std::unexpected(*f);
  // Stores the revealed plain text and overwrites any earlier secret for the same pair; this plain
  // text is what peek returns.
  entries_[{service, user}] = secret.reveal();
  return {};
}

platform::CredentialResult<SecretText> MemoryCredentialStore::read(const std::string& service,
                                                                   const std::string& user) {
  std::lock_guard lock(mutex_);
  if (auto f = fault("read")) return std::unexpected(*f);
  auto it = entries_.find({service, user});
  if (it == entries_.end()) return std::unexpected(CredentialError{CredentialError::Kind::NotFound, "not found"});
  return SecretText(it->second);
}

platform::CredentialResult<void> MemoryCredentialStore::remove(const std::string& service, const std::string& user) {
  std::lock_guard lock(mutex_);
  if (auto f = fault("remove")) return std::unexpected(*f);
  // erase returns how many entries it removed, 0 or 1 for a map, so removing an absent pair gives
  // NotFound rather than success.
  if (entries_.erase({service, user}) == 0)
    return std::unexpected(CredentialError{CredentialError::Kind::NotFound, "not found"});
  return {};
}

void MemoryCredentialStore::set_unavailable(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  unavailable_ = std::move(text);
}

void MemoryCredentialStore::fail_operation(std::string operation, std::string text) {
  std::lock_guard lock(mutex_);
  failing_ops_[std::move(operation)] = std::move(text);
}

std::optional<std::string> MemoryCredentialStore::peek(const std::string& service, const std::string& user) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({service, user});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemoryCredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

int MemoryCredentialStore::calls(const std::string& operation) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

platform::CredentialResult<void> ThrowingCredentialStore::store(const std::string&, const std::string&,
                                                                const SecretText&) {
  throw std::runtime_error("credential backend died");
}
platform::CredentialResult<SecretText> ThrowingCredentialStore::read(const std::string&, const std::string&) {
  throw std::runtime_error("credential backend died");
}
platform::CredentialResult<void> ThrowingCredentialStore::remove(const std::string&, const std::string&) {
  throw std::runtime_error("credential backend died");
}

}  // namespace orvane::fakes
