// Reading the service's list and search answers and writing them for the page.
#include <gtest/gtest.h>

#include "friends/records.hpp"

namespace orvane::friends {
namespace {

// A snapshot (as sent, or as the page gets it) around one player.
std::string snapshot_with_friend(const std::string& friend_json) {
  // The other three lists are empty and serverTime is 1. The same wrapper builds both the input
  // and the expected page text, so a case differs only in the player.
  return R"({"friends":[)" + friend_json + R"(],"incoming":[],"outgoing":[],"blocked":[],"serverTime":1})";
}

TEST(FriendsRecords, SnapshotsAreReadStrictlyAndWrittenInFullForThePage) {
  // `bare` has only the required keys. `bare_out` is what the page gets for it: all seven keys in
  // a fixed order, with the missing optional texts as null.
  const std::string bare = R"({"minecraftUuid":"u","username":"n","presence":"online","lastSeenAt":5})";
  const std::string bare_out =
      R"({"minecraftUuid":"u","username":"n","presence":"online","statusMessage":null,"server":null,"lastSeenAt":5,"build":null})";
  struct Case {
    const char* name;
    std::string body;
    std::string page;  // empty: the answer is invalid
  };
  // The valid cases check that optional texts default to null, that unknown keys are dropped, and
  // that the output key order ignores the input order. They also cover the positional array form
  // (uuid, name, presence, status, server, lastSeenAt, build, exactly seven items) and that the
  // signed 64-bit maximum is kept. The invalid cases cover bad JSON, missing, null or repeated
  // keys, times that are not plain integers or exceed 64 bits, wrong value types, and player
  // arrays of the wrong length.
  const std::vector<Case> cases = {
      {"optional texts missing become null", snapshot_with_friend(bare), snapshot_with_friend(bare_out)},
      {"null optional texts", snapshot_with_friend(
           R"({"minecraftUuid":"u","username":"n","presence":"online","statusMessage":null,"server":null,"lastSeenAt":5,"build":null})"),
       snapshot_with_friend(bare_out)},
      {"unknown keys are dropped, any value", snapshot_with_friend(
           R"({"skin":{"a":[1,{"b":null}]},"minecraftUuid":"u","username":"n","presence":"online","lastSeenAt":5,"x":1.5e9})"),
       snapshot_with_friend(bare_out)},
      {"keys written in their own order", snapshot_with_friend(
           R"({"build":"0.1.7","lastSeenAt":-12,"server":"s","statusMessage":"hi","presence":"busy","username":"n","minecraftUuid":"u"})"),
       snapshot_with_friend(
           R"({"minecraftUuid":"u","username":"n","presence":"busy","statusMessage":"hi","server":"s","lastSeenAt":-12,"build":"0.1.7"})")},
      {"a player as an array", snapshot_with_friend(R"(["u","n","online",null,null,5,null])"), snapshot_with_friend(bare_out)},
      {"the snapshot as an array", R"([[],[],[],[],9])",
       R"({"friends":[],"incoming":[],"outgoing":[],"blocked":[],"serverTime":9})"},
      {"requests in their own key order",
       R"({"friends":[],"incoming":[{"user":)" + bare + R"(,"createdAt":2,"id":-3}],"outgoing":[[4,5,)" + bare +
           R"(]],"blocked":[],"serverTime":1})",
       R"({"friends":[],"incoming":[{"id":-3,"createdAt":2,"user":)" + bare_out + R"(}],"outgoing":[{"id":4,"createdAt":5,"user":)" +
           bare_out + R"(}],"blocked":[],"serverTime":1})"},
      {"whitespace around", " \n\t" + snapshot_with_friend(bare) + "\r\n ", snapshot_with_friend(bare_out)},
      {"largest integer", R"({"friends":[],"incoming":[],"outgoing":[],"blocked":[],"serverTime":9223372036854775807})",
       R"({"friends":[],"incoming":[],"outgoing":[],"blocked":[],"serverTime":9223372036854775807})"},
      {"empty body", "", ""},
      {"cut short", snapshot_with_friend(bare).substr(0, 40), ""},
      {"trailing text", snapshot_with_friend(bare) + " x", ""},
      {"blocked missing", R"({"friends":[],"incoming":[],"outgoing":[],"serverTime":1})", ""},
      {"blocked null", R"({"friends":[],"incoming":[],"outgoing":[],"blocked":null,"serverTime":1})", ""},
      {"friends twice", R"({"friends":[],"friends":[],"incoming":[],"outgoing":[],"blocked":[],"serverTime":1})", ""},
      {"fractional time", snapshot_with_friend(R"({"minecraftUuid":"u","username":"n","presence":"o","lastSeenAt":5.0})"), ""},
      {"exponent time", snapshot_with_friend(R"({"minecraftUuid":"u","username":"n","presence":"o","lastSeenAt":1e3})"), ""},
      {"quoted time", snapshot_with_friend(R"({"minecraftUuid":"u","username":"n","presence":"o","lastSeenAt":"5"})"), ""},
      {"time beyond 64 bits", R"({"friends":[],"incoming":[],"outgoing":[],"blocked":[],"serverTime":9223372036854775808})", ""},
      {"missing lastSeenAt", snapshot_with_friend(R"({"minecraftUuid":"u","username":"n","presence":"o"})"), ""},
      {"null username", snapshot_with_friend(R"({"minecraftUuid":"u","username":null,"presence":"o","lastSeenAt":5})"), ""},
      {"number as server", snapshot_with_friend(R"({"minecraftUuid":"u","username":"n","presence":"o","lastSeenAt":5,"server":1})"), ""},
      {"player array too short", snapshot_with_friend(R"(["u","n","online",null,null,5])"), ""},
      {"player array too long", snapshot_with_friend(R"(["u","n","online",null,null,5,null,1])"), ""},
      {"player as text", snapshot_with_friend(R"("u")"), ""},
  };
  // SCOPED_TRACE names the failing case. An empty `page` only expects a failure and skips the
  // comparison.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_snapshot(c.body);
    if (c.page.empty()) {
      EXPECT_FALSE(r.has_value());
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().chain_text();
    // The comparison is on the dumped text, so key order, nulls and number forms must match
    // exactly, not just the values.
    EXPECT_EQ(to_page_json(*r).dump(), c.page);
  }
}

TEST(FriendsRecords, SearchAnswersGiveThePageTheBareList) {
  struct Case {
    std::string body;
    std::string page;  // empty: invalid
  };
  // An object with "users" is read, ignoring "total" and a player's "rank". The array form is an
  // array whose one element is the user list. An empty array, or a bare array of players in either
  // form, is rejected, as are a player missing lastSeenAt, another key name, and a null list.
  const std::vector<Case> cases = {
      {R"({"users":[],"total":0})", "[]"},
      {R"({"users":[{"minecraftUuid":"u","username":"n","presence":"online","lastSeenAt":5,"rank":1}]})",
       R"([{"minecraftUuid":"u","username":"n","presence":"online","statusMessage":null,"server":null,"lastSeenAt":5,"build":null}])"},
      {R"([[]])", "[]"},
      {R"([])", ""},
      // A bare array of players is not the answer's array form.
      {R"([{"minecraftUuid":"u","username":"n","presence":"online","lastSeenAt":5}])", ""},
      {R"([["u","n","online",null,null,5,null]])", ""},
      {R"({"users":[{"minecraftUuid":"u","username":"n","presence":"online"}]})", ""},
      {R"({"players":[]})", ""},
      {R"({"users":null})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // SCOPED_TRACE uses the body itself, since the cases have no names.
    auto r = read_search_response(c.body);
    if (c.page.empty()) {
      EXPECT_FALSE(r.has_value());
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().chain_text();
    // Only the user list goes to the page, with each player written in the same seven-key form as
    // in snapshots.
    EXPECT_EQ(to_page_json(r->users).dump(), c.page);
  }
}

}  // namespace
}  // namespace orvane::friends
