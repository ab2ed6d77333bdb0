/*
 * Keeps each account's friends refresh token in the system keyring as one entry named "friends:"
 * plus the lower-cased account id. The blocking read, write and remove first check the entry names
 * against the keyring's limits. A missing entry is treated as no token on read and as success on
 * remove. The load and save forms run the blocking call on the blocking pool and wait for it;
 * delete only starts it.
 */
#include "friends/storage.hpp"

#include <fmt/format.h>

#include "auth/refresh_tokens.hpp"
#include "core/text.hpp"

namespace orvane::friends {

namespace {

constexpr std::string_view kCannotOpen = "Nie można otworzyć systemowego magazynu haseł";
constexpr std::string_view kCannotWrite = "Nie można zapisać sesji znajomych";

// The keyring's name limits (those of the platform whose entries this mirrors): a user name of
// at most 513 bytes, a target name ("user.service") of at most 32767.
Status check_names(const Store& store, const std::string& user) {
  if (!store) return fail(std::string(kCannotOpen));
  // The "+ 1" is the separator in "user.service". With the 21-byte service name, the 513-byte user
  // limit is always reached first.
  if (user.size() > 513 || user.size() + 1 + kCredentialService.size() > 32767) return fail(std::string(kCannotOpen));
  return {};
}

}  // namespace

std::string friends_credential_user(std::string_view account_id) {
  std::string user = "friends:";
  // Only ASCII capitals change, so multibyte UTF-8 stays intact. "AbC" gives "friends:abc", and
  // ids that differ only in ASCII case share one entry.
  for (char c : account_id) user += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return user;
}

Result<std::optional<SecretText>> read_friends_refresh_token(const Store& store, const std::string& user) {
  if (auto ok = check_names(store, user); !ok) return std::unexpected(ok.error());
  auto r = store->read(std::string(kCredentialService), user);
  if (!r) {
    // A missing entry is an empty optional, not an error.
    if (r.error().kind == platform::CredentialError::Kind::NotFound) return std::optional<SecretText>();
    return fail(fmt::format("Nie można odczytać sesji znajomych: {}", r.error().text));
  }
  // A stored secret that is not valid UTF-8 is refused rather than handed on as a token.
  if (!text::is_valid_utf8(r->view()))
    return fail("Nie można odczytać sesji znajomych: zapisany sekret nie jest prawidłowym tekstem");
  return std::optional<SecretText>(std::move(*r));
}

Status write_friends_refresh_token(const Store& store, const std::string& user, const SecretText& token) {
  if (auto ok = check_names(store, user); !ok) return ok;
  auto units = auth::utf16_units(token.view());
  // The length is counted in UTF-16 code units. A failed count, or one over kMaxTokenUnits, is
  // refused before the keyring is touched.
  if (!units || *units > kMaxTokenUnits)
    return fail(std::string(kCannotWrite), Error("the token does not fit a keyring entry"));
  auto r = store->store(std::string(kCredentialService), user, token);
  if (!r) return fail(std::string(kCannotWrite), Error(r.error().text));
  return {};
}

Status delete_friends_refresh_token_now(const Store& store, const std::string& user) {
  if (auto ok = check_names(store, user); !ok) return ok;
  auto r = store->remove(std::string(kCredentialService), user);
  // Removing an entry that is already gone succeeds, so forgetting twice is harmless.
  if (!r && r.error().kind != platform::CredentialError::Kind::NotFound) return fail(r.error().text);
  return {};
}

Result<std::optional<SecretText>> load_friends_refresh_token(const Store& store, std::string_view account_id) {
  return tasks::wait_on_blocking_pool(
      [store, user = friends_credential_user(account_id)] { return read_friends_refresh_token(store, user); },
      "Przerwano odczyt sesji znajomych");
}

Status save_friends_refresh_token(const Store& store, std::string_view account_id, const SecretText& token) {
  return tasks::wait_on_blocking_pool(
      [store, user = friends_credential_user(account_id), token] { return write_friends_refresh_token(store, user, token); },
      "Przerwano zapis sesji znajomych");
}

tasks::Future<Status> delete_friends_refresh_token(const Store& store, const std::string& user) {
  // Not waited for here; the caller decides whether to wait.
  return tasks::blocking_pool().spawn([store, user] { return delete_friends_refresh_token_now(store, user); });
}

}  // namespace orvane::friends
