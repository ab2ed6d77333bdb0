#pragma once
// Table cases named by their text: gtest otherwise prints a case of C strings as the pointers'
// bytes, and the test names then change from build to build.

#include <ostream>
#include <string_view>

namespace orvane::testing {

// `text` with every byte outside printable ASCII (space included) as %XX.
inline void print_escaped(std::string_view text, std::ostream* os) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char ch : text) {
    if (ch > 0x20 && ch < 0x7f) *os << static_cast<char>(ch);
    else *os << '%' << kHex[ch >> 4] << kHex[ch & 15];
  }
}

}  // namespace orvane::testing
