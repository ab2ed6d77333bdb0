/*
 * Builds the two shared service contexts from settings. A blank client id gives a null
 * MicrosoftAuth rather than an error. The friends base address must start with https once its
 * trailing slashes are stripped. The MicrosoftAuth destructor empties its three maps in a fixed
 * order, each under its own mutex.
 */
#include "lib/service_contexts.hpp"

#include "core/text.hpp"

namespace orvane {

MicrosoftAuth::~MicrosoftAuth() {
  // Taken out under the lock, released outside it: a pending sign-in's teardown may wait for
  // its task, which must not find the map locked.
  std::unordered_map<std::string, std::shared_ptr<PendingLogin>> pending;
  {
    std::lock_guard lock(pending_logins.mutex);
    pending.swap(pending_logins.map);
  }
  // Clearing here, with no mutex held, runs each pending sign-in's destructor outside
  // pending_logins.mutex.
  pending.clear();
  {
    std::lock_guard lock(sessions.mutex);
    sessions.map.clear();
  }
  std::lock_guard lock(account_locks.mutex);
  account_locks.map.clear();
}

Result<std::shared_ptr<MicrosoftAuth>> build_microsoft_auth(std::string_view client_id_setting,
                                                            std::shared_ptr<platform::CredentialStore> credentials) {
  const std::string trimmed = text::trim(client_id_setting);
  // Success with a null pointer: sign-in is off, which is not a start-up failure.
  if (trimmed.empty()) return std::shared_ptr<MicrosoftAuth>();
  auto guid = text::parse_guid(trimmed);
  if (!guid) return fail("Nieprawidłowa konfiguracja logowania: client_id nie jest identyfikatorem GUID");
  auto auth = std::make_shared<MicrosoftAuth>();
  auth->client_id = *guid;
  auth->pending_login_ttl = std::chrono::seconds(300);
  // A client here is a recipe of settings; building it cannot fail.
  auth->http = http::HttpClient::signin();
  auth->credentials = std::move(credentials);
  return auth;
}

Result<std::string> friends_base_url(std::string_view configured) {
  std::string base(configured);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.rfind("https://", 0) != 0) return fail("Adres usługi znajomych musi używać HTTPS");
  return base;
}

Result<std::shared_ptr<FriendsClient>> build_friends_client(std::string_view configured_base_url,
                                                          std::shared_ptr<platform::CredentialStore> credentials) {
  auto base = friends_base_url(configured_base_url);
  if (!base) return std::unexpected(base.error());
  auto client = std::make_shared<FriendsClient>();
  client->base_url = std::move(*base);
  // A fresh random id each time a client is built.
  client->session_id = text::new_uuid_v4();
  client->http = http::HttpClient::friends();
  client->credentials = std::move(credentials);
  return client;
}

}  // namespace orvane
