#include "kestrun/launch_options.hpp"

#include <array>
#include <random>

#include <openssl/rand.h>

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

std::string random_uuid_v4() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

LaunchOptions default_launch_options() {
  LaunchOptions o;
  o.launcher_name = "kestrun";
  o.launcher_version = kVersion;
  o.account = LaunchAccount{LaunchAccount::Offline{"Steve", random_uuid_v4()}};
  return o;
}

}  // namespace kestrun
