#pragma once
// Small reading helpers shared by the document models: a record's fields are required,
// optional (missing or null is absent) or defaulted (missing is empty, null fails).

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_fields.hpp"
#include "core/json_strict.hpp"

namespace kestrun::model_read {

namespace js = orvane::json;
using js::Value;
template <class T>
using R = orvane::Result<T>;

// "struct Library with 6 elements" / "struct VersionManifest with 1 element"
struct RecordShape {
  std::string_view expecting;        // "struct Library"
  std::string_view array_expecting;  // "struct Library with 6 elements"
  std::size_t min_array_len;         // fields that must be given in the array form
};

inline R<std::vector<const Value*>> fields(const Value& v, std::span<const std::string_view> keys,
                                           const RecordShape& shape) {
  js::RecordForm form{shape.expecting, true, shape.array_expecting, shape.min_array_len};
  return js::record_fields(v, keys, form);
}

template <class F>
auto required(const Value& record, const Value* slot, std::string_view key, F&& read)
    -> decltype(read(*slot)) {
  if (slot == nullptr) return std::unexpected(js::missing_field(key, js::record_end(record)));
  return read(*slot);
}

template <class F>
auto optional(const Value* slot, F&& read) -> R<std::optional<typename decltype(read(*slot))::value_type>> {
  using T = typename decltype(read(*slot))::value_type;
  if (slot == nullptr || slot->is_null()) return std::optional<T>{};
  auto r = read(*slot);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<T>(std::move(*r));
}

template <class F>
auto defaulted(const Value* slot, F&& read) -> decltype(read(*slot)) {
  using T = typename decltype(read(*slot))::value_type;
  if (slot == nullptr) return T{};
  return read(*slot);
}

template <class F>
auto list_of(const Value& v, F&& read_item) -> R<std::vector<typename decltype(read_item(v))::value_type>> {
  using T = typename decltype(read_item(v))::value_type;
  return js::read_list<T>(v, std::forward<F>(read_item));
}

// A later entry under the same key replaces an earlier one.
template <class F>
auto map_of(const Value& v, F&& read_value)
    -> R<std::map<std::string, typename decltype(read_value(v))::value_type>> {
  using T = typename decltype(read_value(v))::value_type;
  auto members = js::map_members(v);
  if (!members) return std::unexpected(std::move(members.error()));
  std::map<std::string, T> out;
  for (const js::Member& m : *members) {
    auto r = read_value(m.value);
    if (!r) return std::unexpected(std::move(r.error()));
    out.insert_or_assign(m.key, std::move(*r));
  }
  return out;
}

inline R<std::string> text(const Value& v) { return js::as_string(v); }
inline R<std::int32_t> i32(const Value& v) { return js::as_i32(v); }
inline R<std::int64_t> i64(const Value& v) { return js::as_i64(v); }
inline R<bool> boolean(const Value& v) { return js::as_bool(v); }

}  // namespace kestrun::model_read
