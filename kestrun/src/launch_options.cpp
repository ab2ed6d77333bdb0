/*
 * Accessors over the LaunchAccount variant and the default launch options. Username and uuid come
 * from whichever alternative is held, while the access token comes only from an Authenticated
 * account and is empty otherwise. Every call to default_launch_options makes an offline "Steve"
 * account with a fresh random UUID.
 */
#include "kestrun/launch_options.hpp"

#include "core/text.hpp"
#include "kestrun/version.hpp"

namespace kestrun {

const std::string& LaunchAccount::username() const {
  return std::visit([](const auto& a) -> const std::string& { return a.username; }, value);
}

const std::string& LaunchAccount::uuid() const {
  return std::visit([](const auto& a) -> const std::string& { return a.uuid; }, value);
}

std::string LaunchAccount::access_token() const {
  if (const auto* a = std::get_if<Authenticated>(&value)) return a->access_token;
  return {};
}

std::string random_uuid_v4() { return orvane::text::new_uuid_v4(); }

LaunchOptions default_launch_options() {
  LaunchOptions o;
  o.launcher_name = "kestrun";
  o.launcher_version = kVersion;
  o.account = LaunchAccount{LaunchAccount::Offline{"Steve", random_uuid_v4()}};
  return o;
}

}  // namespace kestrun
