#pragma once
// Field readers for record readers built on json::record_fields.

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_strict.hpp"
#include "core/result.hpp"

namespace orvane::json {

// An optional field: a missing key or null leaves it absent.
template <class T, class Read>
Status read_optional(const Value* v, std::optional<T>& out, Read read) {
  if (v == nullptr || v->is_null()) {
    out.reset();
    return {};
  }
  auto r = read(*v);
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

// A field that keeps its default value when the key is missing.
template <class T, class Read>
Status read_defaulted(const Value* v, T& out, Read read) {
  if (v == nullptr) return {};
  auto r = read(*v);
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

// A field that must be present.
template <class T, class Read>
Status read_required(const Value& record, const Value* v, std::string_view key, T& out, Read read) {
  if (v == nullptr) return std::unexpected(missing_field(key, record_end(record)));
  auto r = read(*v);
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

// A list whose every element is read by `read` (the first failure is the answer).
template <class T, class Read>
Result<std::vector<T>> read_list(const Value& v, Read read) {
  auto items = list_items(v);
  if (!items) return std::unexpected(std::move(items.error()));
  std::vector<T> out;
  out.reserve(items->size());
  for (const auto& item : *items) {
    auto r = read(item);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

// A reader of a list whose every element `read` reads (for the field readers above).
template <class T, class Read>
auto list_of(Read read) {
  return [read](const Value& v) { return read_list<T>(v, read); };
}

// The fields of one record found by record_fields, each read by its index in the key list, so a
// field's key is written once.
class Fields {
 public:
  Fields(const Value& record, std::span<const std::string_view> keys, std::vector<const Value*> found)
      : record_(record), keys_(keys), found_(std::move(found)) {}

  template <class T, class Read>
  Status required(std::size_t i, T& out, Read read) const {
    return read_required(record_, found_[i], keys_[i], out, read);
  }
  template <class T, class Read>
  Status optional(std::size_t i, std::optional<T>& out, Read read) const {
    return read_optional(found_[i], out, read);
  }
  template <class T, class Read>
  Status defaulted(std::size_t i, T& out, Read read) const {
    return read_defaulted(found_[i], out, read);
  }

 private:
  const Value& record_;
  std::span<const std::string_view> keys_;
  std::vector<const Value*> found_;
};

// An object record with these keys (unknown keys ignored, a key twice refused).
inline Result<Fields> record_of(const Value& v, std::span<const std::string_view> keys, std::string_view expecting) {
  auto found = record_fields(v, keys, {.expecting = expecting});
  if (!found) return std::unexpected(std::move(found.error()));
  return Fields(v, keys, std::move(*found));
}

}  // namespace orvane::json

#define ORVANE_TRY(expr)                                                          \
  do {                                                                            \
    if (auto _st = (expr); !_st) return std::unexpected(std::move(_st.error())); \
  } while (false)

// Moves a result's value into `out`, or returns its error from the enclosing function.
#define ORVANE_TRY_ASSIGN(out, expr)                                             \
  do {                                                                           \
    auto _r = (expr);                                                            \
    if (!_r) return std::unexpected(std::move(_r.error()));                      \
    (out) = std::move(*_r);                                                      \
  } while (false)
