#pragma once
// What a caller hands to the launch command builder, with the library's defaults.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace kestrun {

struct LaunchAccount {
  struct Offline {
    std::string username;
    std::string uuid;
    bool operator==(const Offline&) const = default;
  };
  struct Authenticated {
    std::string username;
    std::string uuid;
    std::string access_token;
    bool operator==(const Authenticated&) const = default;
  };

  std::variant<Offline, Authenticated> value;

  const std::string& username() const;
  const std::string& uuid() const;
  // Empty for an Offline account.
  std::string access_token() const;
  bool operator==(const LaunchAccount&) const = default;
};

struct LaunchOptions {
  struct Server {
    std::string host;
    std::optional<std::uint16_t> port;
    bool operator==(const Server&) const = default;
  };
  struct Resolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Resolution&) const = default;
  };

  std::string launcher_name;
  std::string launcher_version;
  LaunchAccount account;
  std::optional<std::filesystem::path> java_path;          // absent: "java" from the search path
  std::optional<std::filesystem::path> game_directory;     // absent: <root>/versions/<id>
  std::optional<std::filesystem::path> natives_directory;  // absent: <root>/versions/<id>/natives
  std::optional<Server> server;
  std::optional<Resolution> resolution;
  bool demo = false;
  bool disable_multiplayer = false;
  bool disable_chat = false;
  bool operator==(const LaunchOptions&) const = default;
};

// "kestrun", "0.1.2", an Offline "Steve" with a fresh random UUID, nothing else set.
LaunchOptions default_launch_options();

// A random version-4 UUID: 36 lower-case characters with hyphens.
std::string random_uuid_v4();

}  // namespace kestrun
