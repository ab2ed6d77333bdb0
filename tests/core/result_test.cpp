/*
 * Checks that fail stacks an outer message over a cause: error_text shows only the outermost text,
 * chain_text joins every layer with ": ", and wrap adds a further layer on top.
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return fail("Nieprawidłowa wartość", Error("value must be positive"));
  return v;
}

TEST(Result, OutermostMessageOnlyCrossesTheBoundary) {
  auto r = parse_positive(-1);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "Nieprawidłowa wartość");
  EXPECT_EQ(r.error().chain_text(), "Nieprawidłowa wartość: value must be positive");
  auto wrapped = r.error().wrap("Nie udało się");
  EXPECT_EQ(wrapped.chain_text(), "Nie udało się: Nieprawidłowa wartość: value must be positive");
  EXPECT_EQ(*parse_positive(3), 3);
}

}  // namespace
}  // namespace orvane
