// The credential store on the Secret Service (libsecret): items in the default collection with
// the attributes `service` and `user`. It never prompts: no session bus, no keyring (no default
// collection) or a locked one answer Unavailable, and the caller says the keyring is unavailable.

#include <libsecret/secret.h>

#include <mutex>
#include <string>

#include <fmt/format.h>

#include "orvane/build_config.hpp"
#include "platform/credentials.hpp"

namespace orvane::platform {

namespace {

// Built once. The name string is static as well, so the pointer the schema keeps stays valid, and
// the null entry ends the attribute list. With SECRET_SCHEMA_NONE, lookups also match the schema
// name, not only service and user.
const SecretSchema* credential_schema() {
  static const std::string name = std::string(build::kAppIdentifier) + ".Credential";
  static const SecretSchema schema = {
      name.c_str(),
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

CredentialError unavailable(std::string text) { return CredentialError{CredentialError::Kind::Unavailable, std::move(text)}; }

// Takes a set GError's message and frees it (a GError is never reused once set).
std::string take_error(GError*& error, std::string_view fallback) {
  // A null error, or one without a message, gives the fallback. g_clear_error frees the error and
  // resets the pointer to null, so the same variable can be passed to a later call.
  if (!error) return std::string(fallback);
  std::string text = error->message ? error->message : std::string(fallback);
  g_clear_error(&error);
  return text;
}

// Owns one GObject reference and drops it on destruction. The deleted copy also leaves it without
// a move, so open_default hands it out inside a shared_ptr.
template <class T>
struct GObjectRef {
  T* ptr = nullptr;
  GObjectRef() = default;
  explicit GObjectRef(T* p) : ptr(p) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (ptr) g_object_unref(ptr);
  }
  T* get() const { return ptr; }
  explicit operator bool() const { return ptr != nullptr; }
};

// Owns a search result: the list and one reference per item, released together. A null list is an
// empty one.
struct ItemList {
  GList* list = nullptr;
  ~ItemList() { g_list_free_full(list, g_object_unref); }
};

struct Attributes {
  GHashTable* table;
  // The table owns duplicated keys and values and frees them with g_free, so the strings passed in
  // need not outlive it.
  Attributes(const std::string& service, const std::string& user)
      : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table, g_strdup("user"), g_strdup(user.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

class SecretServiceStore final : public CredentialStore {
 public:
  CredentialResult<void> store(const std::string& service, const std::string& user,
                               const SecretText& secret) override {
    // The lock keeps concurrent callers from interleaving on the Secret Service. The collection is
    // opened, and checked to be unlocked, before anything is written.
    std::lock_guard lock(mutex_);
    auto collection = open_default();
    if (!collection) return std::unexpected(collection.error());
    Attributes attrs(service, user);
    const std::string label = fmt::format("ORVANE CLIENT {} ({})", build::kVersion, service);
    // Copied into libsecret's secure memory, which is wiped when the value goes.
    SecretValue* value = secret_value_new(secret.reveal().data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    // SECRET_ITEM_CREATE_REPLACE overwrites an item with the same attributes instead of adding a
    // second one. Our reference to the value is dropped right after, and the returned item is
    // released because only success matters.
    SecretItem* item = secret_item_create_sync((*collection)->get(), credential_schema(), attrs.table, label.c_str(),
                                               value, SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    secret_value_unref(value);
    if (!item) return std::unexpected(unavailable(take_error(error, "the item could not be written")));
    g_object_unref(item);
    return {};
  }

  CredentialResult<SecretText> read(const std::string& service, const std::string& user) override {
    std::lock_guard lock(mutex_);
    // Secrets are loaded as part of the search. When several items match, only the first in the
    // list is read; find never answers an empty list, so that node exists.
    auto items = find(service, user, SECRET_SEARCH_LOAD_SECRETS);
    if (!items) return std::unexpected(items.error());
    auto* item = static_cast<SecretItem*>((*items)->list->data);
    if (secret_item_get_locked(item)) return std::unexpected(unavailable("the item is locked"));
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return std::unexpected(unavailable("the secret could not be loaded"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The text is copied with its explicit length before the value is released, because the bytes
    // belong to that value.
    SecretText text(std::string_view(bytes, length));
    secret_value_unref(value);
    return text;
  }

  CredentialResult<void> remove(const std::string& service, const std::string& user) override {
    std::lock_guard lock(mutex_);
    // Every matching item is deleted, and the loop stops at the first failure with earlier
    // deletions already done. No matching item answers NotFound rather than success.
    auto items = find(service, user, SECRET_SEARCH_ALL);
    if (!items) return std::unexpected(items.error());
    for (GList* l = (*items)->list; l; l = l->next) {
      GError* error = nullptr;
      if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &error))
        return std::unexpected(unavailable(take_error(error, "the item could not be deleted")));
    }
    return {};
  }

 private:
  // The default collection, unlocked; never prompts.
  CredentialResult<std::shared_ptr<GObjectRef<SecretCollection>>> open_default() {
    GError* error = nullptr;
    // SECRET_SERVICE_NONE opens no session and loads no collections; only the alias lookup below
    // needs the service.
    GObjectRef<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
    if (!service) return std::unexpected(unavailable(take_error(error, "no Secret Service")));
    auto collection = std::make_shared<GObjectRef<SecretCollection>>(
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                         &error));
    // An unset default alias answers null with no error, which take_error turns into the fallback
    // text.
    if (!*collection) return std::unexpected(unavailable(take_error(error, "no default keyring")));
    // A locked collection is reported rather than unlocked, since unlocking could prompt.
    if (secret_collection_get_locked(collection->get())) return std::unexpected(unavailable("the keyring is locked"));
    return collection;
  }

  // The items of these names in the default collection; NotFound when there are none.
  CredentialResult<std::unique_ptr<ItemList>> find(const std::string& service, const std::string& user,
                                                   SecretSearchFlags flags) {
    // The collection is opened on every call, so a keyring locked or removed since the last call
    // is noticed.
    auto collection = open_default();
    if (!collection) return std::unexpected(collection.error());
    Attributes attrs(service, user);
    GError* error = nullptr;
    auto items = std::make_unique<ItemList>();
    items->list = secret_collection_search_sync((*collection)->get(), credential_schema(), attrs.table, flags,
                                                nullptr, &error);
    // The error is checked first; a null list with no error means nothing matched.
    if (error) return std::unexpected(unavailable(take_error(error, "the search failed")));
    if (!items->list) return std::unexpected(CredentialError{CredentialError::Kind::NotFound, "no such item"});
    return items;
  }

  std::mutex mutex_;
};

}  // namespace

// A single store for the process, built on first use under C++ static initialisation, so all
// callers share its mutex.
std::shared_ptr<CredentialStore> secret_service_store() {
  static const std::shared_ptr<CredentialStore> store = std::make_shared<SecretServiceStore>();
  return store;
}

}  // namespace orvane::platform
