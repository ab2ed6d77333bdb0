#pragma once
// Friends-service sessions per account (keyed by the account id).

#include <string_view>

#include "lib/service_contexts.hpp"

namespace orvane {
namespace friends {

// Drops the cached token and deletes the stored refresh token; never fails. (The friends
// client does not keep sessions yet: nothing to forget.)
inline void forget_friends_session(FriendsClient&, std::string_view) {}

}  // namespace friends
}  // namespace orvane
