/*
 * Reads the friends service's JSON answers into FriendUserDto, FriendRequestDto,
 * FriendsSnapshotDto and SearchResponse, and writes those structs back out as ordered JSON for the
 * page. Each reader first resolves its keys through read_record, which accepts a named object or a
 * positional array. It then takes each field by its index in that key list, and passes missing or
 * mistyped fields on as errors. Nested records and lists go through the same readers. The
 * to_page_json overloads emit keys in a fixed insertion order and use null for absent optional
 * text.
 */
#include "friends/records.hpp"

#include <array>

#include <fmt/format.h>

#include "core/json_fields.hpp"

namespace orvane::friends {

// The type name and the expected element count are formatted into the descriptions the strict JSON
// reader uses in its error messages.
Result<std::vector<const json::Value*>> read_record(const json::Value& v, std::span<const std::string_view> keys,
                                                    std::string_view name) {
  std::string expecting = fmt::format("struct {}", name);
  std::string array_expecting = fmt::format("struct {} with {} elements", name, keys.size());
  json::RecordForm form{expecting, true, array_expecting, keys.size()};
  return json::record_fields(v, keys, form);
}

Result<const json::Value*> required_field(const json::Value& record, const json::Value* field, std::string_view key) {
  // A missing field is reported at the end of the record.
  if (field == nullptr) return std::unexpected(json::missing_field(key, json::record_end(record)));
  return field;
}

namespace {

// In the array form a value is always there; in the object form a missing one is null, so a
// missing required field is told apart by the pointer alone.
Result<std::string> text(const json::Value& record, const json::Value* field, std::string_view key) {
  auto f = required_field(record, field, key);
  if (!f) return std::unexpected(f.error());
  return json::as_string(**f);
}

// Same as text, but the field must be a 64-bit integer.
Result<std::int64_t> integer(const json::Value& record, const json::Value* field, std::string_view key) {
  auto f = required_field(record, field, key);
  if (!f) return std::unexpected(f.error());
  return json::as_i64(**f);
}

// Both an absent key and an explicit JSON null become an empty optional. Any other value must be a
// string.
Result<std::optional<std::string>> optional_text(const json::Value* field) {
  if (field == nullptr || field->is_null()) return std::optional<std::string>();
  auto s = json::as_string(*field);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

// The field must be present and hold a list. Each element goes through `item`, for example
// read_user.
template <class T, class F>
Result<std::vector<T>> list(const json::Value& record, const json::Value* field, std::string_view key, F&& item) {
  auto f = required_field(record, field, key);
  if (!f) return std::unexpected(f.error());
  return json::read_list<T>(**f, std::forward<F>(item));
}


// Each f[i] is the field for kKeys[i], so the two orders must stay the same.
Result<FriendUserDto> read_user(const json::Value& v) {
  static constexpr std::array<std::string_view, 7> kKeys = {"minecraftUuid", "username", "presence", "statusMessage",
                                                            "server",        "lastSeenAt", "build"};
  auto fields = read_record(v, kKeys, "FriendUserDto");
  if (!fields) return std::unexpected(fields.error());
  const auto& f = *fields;
  FriendUserDto u;
  ORVANE_TRY_ASSIGN(u.minecraft_uuid, text(v, f[0], kKeys[0]));
  ORVANE_TRY_ASSIGN(u.username, text(v, f[1], kKeys[1]));
  ORVANE_TRY_ASSIGN(u.presence, text(v, f[2], kKeys[2]));
  ORVANE_TRY_ASSIGN(u.status_message, optional_text(f[3]));
  ORVANE_TRY_ASSIGN(u.server, optional_text(f[4]));
  ORVANE_TRY_ASSIGN(u.last_seen_at, integer(v, f[5], kKeys[5]));
  ORVANE_TRY_ASSIGN(u.build, optional_text(f[6]));
  return u;
}

Result<FriendRequestDto> read_request(const json::Value& v) {
  static constexpr std::array<std::string_view, 3> kKeys = {"id", "createdAt", "user"};
  auto fields = read_record(v, kKeys, "FriendRequestDto");
  if (!fields) return std::unexpected(fields.error());
  const auto& f = *fields;
  FriendRequestDto r;
  ORVANE_TRY_ASSIGN(r.id, integer(v, f[0], kKeys[0]));
  ORVANE_TRY_ASSIGN(r.created_at, integer(v, f[1], kKeys[1]));
  // The nested user must be present and is read as a complete FriendUserDto.
  auto user = required_field(v, f[2], kKeys[2]);
  if (!user) return std::unexpected(user.error());
  ORVANE_TRY_ASSIGN(r.user, read_user(**user));
  return r;
}

Result<FriendsSnapshotDto> read_snapshot_value(const json::Value& v) {
  static constexpr std::array<std::string_view, 5> kKeys = {"friends", "incoming", "outgoing", "blocked",
                                                            "serverTime"};
  auto fields = read_record(v, kKeys, "FriendsSnapshotDto");
  if (!fields) return std::unexpected(fields.error());
  const auto& f = *fields;
  FriendsSnapshotDto s;
  // All four lists and serverTime are required. An empty list is valid.
  ORVANE_TRY_ASSIGN(s.friends, list<FriendUserDto>(v, f[0], kKeys[0], read_user));
  ORVANE_TRY_ASSIGN(s.incoming, list<FriendRequestDto>(v, f[1], kKeys[1], read_request));
  ORVANE_TRY_ASSIGN(s.outgoing, list<FriendRequestDto>(v, f[2], kKeys[2], read_request));
  ORVANE_TRY_ASSIGN(s.blocked, list<FriendUserDto>(v, f[3], kKeys[3], read_user));
  ORVANE_TRY_ASSIGN(s.server_time, integer(v, f[4], kKeys[4]));
  return s;
}

Result<SearchResponse> read_search_value(const json::Value& v) {
  static constexpr std::array<std::string_view, 1> kKeys = {"users"};
  auto fields = read_record(v, kKeys, "SearchResponse");
  if (!fields) return std::unexpected(fields.error());
  SearchResponse s;
  ORVANE_TRY_ASSIGN(s.users, list<FriendUserDto>(v, (*fields)[0], kKeys[0], read_user));
  return s;
}


// An absent optional text becomes null, so the key is always written.
PageJson optional_json(const std::optional<std::string>& s) { return s ? PageJson(*s) : PageJson(nullptr); }

}  // namespace

// Parses the body first. A parse error is returned unchanged before any field is looked at.
Result<FriendsSnapshotDto> read_snapshot(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(doc.error());
  return read_snapshot_value(*doc);
}

Result<SearchResponse> read_search_response(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(doc.error());
  return read_search_value(*doc);
}

// ordered_json keeps insertion order, so the keys come out in the order assigned here.
PageJson to_page_json(const FriendUserDto& u) {
  PageJson j = PageJson::object();
  j["minecraftUuid"] = u.minecraft_uuid;
  j["username"] = u.username;
  j["presence"] = u.presence;
  j["statusMessage"] = optional_json(u.status_message);
  j["server"] = optional_json(u.server);
  j["lastSeenAt"] = u.last_seen_at;
  j["build"] = optional_json(u.build);
  return j;
}

PageJson to_page_json(const FriendRequestDto& r) {
  PageJson j = PageJson::object();
  j["id"] = r.id;
  j["createdAt"] = r.created_at;
  j["user"] = to_page_json(r.user);
  return j;
}

PageJson to_page_json(const std::vector<FriendUserDto>& users) {
  PageJson a = PageJson::array();
  for (const auto& u : users) a.push_back(to_page_json(u));
  return a;
}

// Request lists are built inline because no overload takes a vector of requests.
PageJson to_page_json(const FriendsSnapshotDto& s) {
  PageJson j = PageJson::object();
  j["friends"] = to_page_json(s.friends);
  PageJson in = PageJson::array();
  for (const auto& r : s.incoming) in.push_back(to_page_json(r));
  PageJson out = PageJson::array();
  for (const auto& r : s.outgoing) out.push_back(to_page_json(r));
  j["incoming"] = std::move(in);
  j["outgoing"] = std::move(out);
  j["blocked"] = to_page_json(s.blocked);
  j["serverTime"] = s.server_time;
  return j;
}

}  // namespace orvane::friends
