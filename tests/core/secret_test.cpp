#include "core/secret.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The bytes of a buffer that is still owned (wiping keeps the capacity, so they stay readable).
bool all_zero(const char* data, std::size_t n) {
  return std::all_of(data, data + n, [](char c) { return c == 0; });
}

TEST(SecretText, WipingZeroFillsTheWholeBuffer) {
  for (std::size_t length : {std::size_t{5}, std::size_t{15}, std::size_t{300}}) {
    SCOPED_TRACE(length);
    SecretText s(std::string(length, 'k'));
    const char* data = s.reveal().data();
    const std::size_t capacity = s.reveal().capacity();
    s.wipe();
    EXPECT_TRUE(s.empty());
    ASSERT_EQ(s.reveal().data(), data);
    EXPECT_TRUE(all_zero(data, capacity));
  }
  // A plain string that held a secret: its spare capacity too.
  std::string buffer(64, 'x');
  buffer.resize(10);
  const char* data = buffer.data();
  const std::size_t capacity = buffer.capacity();
  wipe_string(buffer);
  ASSERT_EQ(buffer.data(), data);
  EXPECT_TRUE(all_zero(data, capacity));
}

TEST(SecretText, MovedFromAndOverwrittenTextsKeepNoCopy) {
  // A short text lives inside the object: moving it copies the bytes, so the source is wiped.
  for (std::size_t length : {std::size_t{7}, std::size_t{200}}) {
    SCOPED_TRACE(length);
    SecretText from(std::string(length, 's'));
    SecretText to(std::move(from));
    EXPECT_EQ(to.reveal(), std::string(length, 's'));
    EXPECT_TRUE(all_zero(from.reveal().data(), from.reveal().capacity()));

    SecretText target(std::string(length, 'o'));
    SecretText source(std::string(length, 'n'));
    target = std::move(source);
    EXPECT_EQ(target.reveal(), std::string(length, 'n'));
    EXPECT_TRUE(all_zero(source.reveal().data(), source.reveal().capacity()));
  }
  // Reassigning wipes the old text before the new one is taken.
  SecretText held(std::string(40, 'a'));
  const char* old = held.reveal().data();
  const std::size_t old_capacity = held.reveal().capacity();
  held = SecretText(std::string(10, 'b'));
  EXPECT_EQ(held.reveal(), std::string(10, 'b'));
  if (held.reveal().data() == old) {
    EXPECT_TRUE(all_zero(old + 10, old_capacity - 10));
  }
}

}  // namespace
}  // namespace orvane
