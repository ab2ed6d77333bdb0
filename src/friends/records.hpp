#pragma once
// The friends service's list and search records: read strictly from an answer body, written
// back to the page with every key, in a fixed order, null for an absent optional text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_strict.hpp"
#include "core/result.hpp"

namespace orvane::friends {

struct FriendUserDto {
  std::string minecraft_uuid;
  std::string username;
  std::string presence;
  std::optional<std::string> status_message;
  std::optional<std::string> server;
  std::int64_t last_seen_at = 0;
  std::optional<std::string> build;
};

struct FriendRequestDto {
  std::int64_t id = 0;
  std::int64_t created_at = 0;
  FriendUserDto user;
};

struct FriendsSnapshotDto {
  std::vector<FriendUserDto> friends;
  std::vector<FriendRequestDto> incoming;
  std::vector<FriendRequestDto> outgoing;
  std::vector<FriendUserDto> blocked;
  std::int64_t server_time = 0;
};

struct SearchResponse {
  std::vector<FriendUserDto> users;
};

// Readers of a whole answer body. The error says where the body broke the rules (for logs);
// callers show their own sentence.
Result<FriendsSnapshotDto> read_snapshot(std::string_view body);
Result<SearchResponse> read_search_response(std::string_view body);

using PageJson = nlohmann::ordered_json;
PageJson to_page_json(const FriendUserDto& user);
PageJson to_page_json(const FriendRequestDto& request);
PageJson to_page_json(const FriendsSnapshotDto& snapshot);
PageJson to_page_json(const std::vector<FriendUserDto>& users);

// Shared by the other answers of the service: a record of named fields, also accepted as an
// array of exactly its values in field order.
Result<std::vector<const json::Value*>> read_record(const json::Value& v, std::span<const std::string_view> keys,
                                                    std::string_view name);
// A record's field that the record requires (missing → error).
Result<const json::Value*> required_field(const json::Value& record, const json::Value* field, std::string_view key);

}  // namespace orvane::friends
