#pragma once
// Strict JSON reading.
//
// `parse` turns a text into a `Value` tree that keeps what generic JSON libraries throw
// away and our record readers need: members in document order with duplicates kept,
// whether a number was written as an integer (no fraction, no exponent) and its exact
// value, and positions for messages. Record readers then walk the tree with the helpers
// below, which word their errors like serde_json ("invalid type: string \"x\", expected
// a boolean at line 3 column 17"), the reader the stored files and the version
// documents were written for.
//
// Positions: line counts from 1; column is the number of bytes consumed on that line,
// so an error found after the first byte of a line is at column 1 and an empty input
// fails "EOF while parsing a value at line 1 column 0".

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace orvane::json {

struct Pos {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
};

enum class Type { Null, Bool, Int, UInt, Float, String, Array, Object };

struct Member;

struct Value {
  Type type = Type::Null;
  bool boolean = false;
  std::int64_t int_value = 0;    // Type::Int (negative integers)
  std::uint64_t uint_value = 0;  // Type::UInt (non-negative integers)
  double float_value = 0;        // Type::Float (a fraction, an exponent, or an integer beyond 64 bits)
  std::string text;              // Type::String: the decoded string; numbers: the text as written
  std::vector<Value> items;      // Type::Array
  std::vector<Member> members;   // Type::Object, document order, duplicates kept
  Pos start;                     // position just after the value's first byte
  Pos end;                       // position just after the value's last byte
  std::uint32_t depth = 0;       // nesting levels inside: scalar 0, [] or {} 1, [[1]] 2

  bool is_null() const { return type == Type::Null; }
  bool is_integer() const { return type == Type::Int || type == Type::UInt; }
  // Last member with this key, or null.
  const Value* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Pos key_end;  // position just after the key's closing quotation mark
  Value value;
};

struct ParseOptions {
  // Arrays and objects nested in one another, the outermost counting as the first;
  // one more fails with "recursion limit exceeded". The tree is built (and destroyed)
  // recursively, so a larger limit is clamped to kDepthCap. A reader that must skip
  // values of any depth streams with `Reader` and calls `skip_value`, which keeps no
  // tree and uses no recursion.
  std::uint32_t max_depth = 127;
};
inline constexpr std::uint32_t kDepthCap = 1024;

// Exactly one JSON value, optional JSON white space around it. A UTF-8 byte order mark
// is not white space (refused as "expected value"). Text after the value fails with
// "trailing characters". Strings must be valid UTF-8.
Result<Value> parse(std::string_view text, const ParseOptions& options = {});
// The same over a file read in blocks; an unreadable file gives the system's error text.
Result<Value> parse_file(const std::string& path, const ParseOptions& options = {});

// A source read in blocks: fills at most `capacity` bytes of `buffer` and answers how
// many it filled, 0 at the end; a failure carries the system's error text.
using BlockSource = std::function<Result<std::size_t>(char* buffer, std::size_t capacity)>;
BlockSource fd_source(int fd);              // read(2); an interrupted read is repeated
BlockSource stdio_source(std::FILE* file);  // fread; an interrupted read is repeated
Result<Value> parse_stream(BlockSource source, const ParseOptions& options = {});

// The pull reader under `parse`, for readers that map a document straight onto records
// without building a tree (and skip what they do not keep). Positions and messages are
// those described above: `pos` counts the bytes consumed, `peek_pos` counts the next byte
// as consumed too (an error "at" a byte). A failed block read ends the input; every error
// made afterwards, and `finish`, answer the read failure instead.
class Reader {
 public:
  explicit Reader(std::string_view text);
  explicit Reader(BlockSource source);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  int peek();     // the next byte (0..255), or -1 at the end of the input
  void bump();    // consumes the byte that peek() answered
  int skip_ws();  // skips space, tab, line feed and carriage return; answers peek()
  Pos pos() const;
  Pos peek_pos();

  Error error(std::string_view message) const;  // at pos()
  Error peek_error(std::string_view message);   // at peek_pos()

  // The rest of a string whose opening quotation mark was consumed, decoded.
  Result<std::string> string_rest();
  // The rest of an identifier whose first byte was consumed ("ull" after 'n').
  Status ident(std::string_view rest);
  // One number; peek() is '-' or a digit.
  Result<Value> number();
  // One value after optional white space, nested at most `max_depth` deep (clamped to kDepthCap).
  Result<Value> value(std::uint32_t max_depth);
  // Skips one value after optional white space, at any depth, checking that it is well formed.
  Status skip_value();
  // For a value of the wrong kind after optional white space: reads it when it is a scalar
  // (to name it) and answers "invalid type: ..., expected {expected}"; an array or an object
  // is named without being consumed.
  Error invalid_type_here(std::string_view expected);
  // Only white space may follow.
  Status finish();
  // The failed block read, once one failed (errors built outside the reader defer to it).
  const Error* read_failure() const { return read_failed_ ? &read_error_ : nullptr; }

 private:
  bool refill();
  Error at(std::string_view message, Pos p) const;
  // Small frames on purpose: these recurse once per nesting level.
  Status fill(Value& v, std::uint32_t max_depth);
  Status fill_array(Value& v, std::uint32_t max_depth);
  Status fill_object(Value& v, std::uint32_t max_depth);
  Status fill_scalar(Value& v, int first);
  // Past the comma before the next entry of an array or object (closed by `close`); false
  // when the container ends here.
  Result<bool> next_entry(char close, bool first);
  Status skip_string_rest();

  BlockSource source_;
  std::string block_;
  const char* cur_ = nullptr;
  const char* end_ = nullptr;
  Pos pos_{};
  bool read_failed_ = false;
  Error read_error_;
};

// ---- Messages (each ends with " at line L column C") ----
std::string describe(const Value& v);  // "null", "string \"x\"", "integer `5`", "floating point `1.5`",
                                       // "boolean `true`", "sequence", "map"
Error error_at(std::string_view message, Pos pos);                         // "{message} at line {} column {}"
// Where a value is named: a scalar after its last byte, an array or object before its first
// byte (where serde_json stands when it sees the bracket).
Pos found_at(const Value& v);
Error invalid_type(const Value& found, std::string_view expected);         // "invalid type: {found}, expected {exp}"
Error invalid_value(const Value& found, std::string_view expected);        // "invalid value: {found}, expected {exp}"
Error missing_field(std::string_view key, Pos pos);                        // "missing field `key`"
Error duplicate_field(std::string_view key, Pos pos);                      // "duplicate field `key`"
Error invalid_length(std::size_t n, std::string_view expected, Pos pos);   // "invalid length {n}, expected {exp}"
// "unknown variant `deny`, expected `allow` or `disallow`" (one of `a`, `b`, `c` for three or more)
Error unknown_variant(std::string_view word, std::span<const std::string_view> allowed, Pos pos);

// ---- Typed values (expectations as serde names them) ----
Result<std::string> as_string(const Value& v);    // "a string"
Result<bool> as_bool(const Value& v);             // "a boolean"
Result<std::uint8_t> as_u8(const Value& v);       // "u8"
Result<std::uint32_t> as_u32(const Value& v);     // "u32"
Result<std::uint64_t> as_u64(const Value& v);     // "u64"
Result<std::int32_t> as_i32(const Value& v);      // "i32"
Result<std::int64_t> as_i64(const Value& v);      // "i64"
// A float, or an integer written without fraction (as serde reads an f64).
Result<double> as_f64(const Value& v);            // "f64"
// One word of a closed set, as a string; else unknown_variant (or invalid_type for a non-string).
Result<std::size_t> as_word(const Value& v, std::span<const std::string_view> words);

// ---- Records ----
// Picks the record's own keys out of an object: slot i holds the value of keys[i] or null
// when absent. Keys the record does not have are skipped. An own key seen twice fails
// with duplicate_field at the second key. A value that is not an object fails with
// invalid_type(v, expecting) ("struct VersionJson"). When `array_form` is set, an array
// is accepted as the record's values in key order: it must hold at least `min_array_len`
// values (else invalid_length(n, array_expecting)) and at most keys.size() (else
// "trailing characters" after the last one read).
struct RecordForm {
  std::string_view expecting;            // "struct VersionJson"
  bool array_form = false;
  std::string_view array_expecting = {}; // "struct VersionJson with 17 elements"
  std::size_t min_array_len = 0;         // usually keys.size()
};
Result<std::vector<const Value*>> record_fields(const Value& v, std::span<const std::string_view> keys,
                                                const RecordForm& form);
// For the missing-key error of a record read by record_fields: where the object ended.
inline Pos record_end(const Value& v) { return v.end; }

// A map: every member in document order (later duplicates are the caller's to let win).
// A value that is not an object fails with invalid_type(v, "a map").
Result<std::span<const Member>> map_members(const Value& v);
// A list: the elements. Not an array fails with invalid_type(v, "a sequence").
Result<std::span<const Value>> list_items(const Value& v);

// ---- Writing ----
// Two-space indentation, ": " between key and value, "[]"/"{}" for empty containers,
// non-ASCII written as UTF-8, control characters as \b \t \n \f \r or \u00xx, no final newline.
std::string pretty(const nlohmann::ordered_json& doc);

}  // namespace orvane::json
