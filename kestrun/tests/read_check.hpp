#pragma once
// Table checks for the document readers: a case either reads, or fails with an exact
// message whose position (one-line texts) lies just after an anchor text.

#include <gtest/gtest.h>

#include <string>

#include "core/result.hpp"

namespace kestrun::test {

struct ReadCase {
  std::string text;
  std::string error = {};   // empty: the text reads
  std::string anchor = {};  // the error is reported just after the first occurrence of this text
};

// `prefix_len`: how many bytes `parse` puts before the case's text.
inline std::string expected_message(const ReadCase& c, std::size_t prefix_len) {
  if (c.anchor.empty()) return c.error;
  auto at = c.text.find(c.anchor);
  EXPECT_NE(at, std::string::npos) << "anchor not in text: " << c.anchor;
  return c.error + " at line 1 column " + std::to_string(prefix_len + at + c.anchor.size());
}

template <class Parse>
void check_reads(const std::vector<ReadCase>& cases, Parse&& parse, std::size_t prefix_len = 0) {
  for (const auto& c : cases) {
    auto r = parse(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.text << "\n-> " << (r ? "" : r.error().message);
    } else if (r.has_value()) {
      ADD_FAILURE() << "read but should fail: " << c.text;
    } else if (c.anchor.empty()) {
      EXPECT_EQ(r.error().message.rfind(c.error, 0), 0u) << c.text << "\n-> " << r.error().message;
    } else {
      EXPECT_EQ(r.error().message, expected_message(c, prefix_len)) << c.text;
    }
  }
}

}  // namespace kestrun::test
