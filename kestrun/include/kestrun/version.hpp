#pragma once

namespace kestrun {
// Sent in the library's user agent ("kestrun/0.1.2").
inline constexpr const char* kVersion = "0.1.2";
const char* version();
}  // namespace kestrun
