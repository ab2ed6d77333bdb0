/*
 * Tests the strict JSON reader and writer in orvane::json through GoogleTest. Each test feeds
 * text, a file, a Reader or a BlockSource into the parser and compares either the resulting tree
 * or the exact error message, which always ends in a line and column. Typed accessors such as
 * as_i32, as_word and record_fields are then applied to parsed trees, and their messages must name
 * what was found. The last tests pin json::pretty's output byte for byte and check that it parses
 * back. Tests share no state beyond the per-test temporary directory of the TempDir fixture.
 */
#include "core/json_strict.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace json = orvane::json;
using json::Type;

namespace {

// Turns a parse into one comparable string: the error message on failure, or the marker "(parsed)"
// on success. A case that parses unexpectedly therefore shows up as a plain mismatch. The limit
// defaults to 127 so table rows need not pass it.
std::string parse_error(std::string_view text, std::uint32_t max_depth = 127) {
  auto v = json::parse(text, {.max_depth = max_depth});
  if (v) return "(parsed)";
  return v.error().message;
}

// Pairs an input with the full expected message. The parse table and the Reader table both use it.
struct ErrorCase {
  std::string_view text;
  std::string_view message;
};

TEST(JsonStrictParse, SyntaxErrorsNameTheFaultAndWhere) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte order mark is not white space
      {"{}x", "trailing characters at line 1 column 3"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"[1] [2]", "trailing characters at line 1 column 5"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"+1", "expected value at line 1 column 1"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
  };
  // Streaming the input into the failure output identifies which row failed.
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

TEST(JsonStrictParse, InvalidUtf8InStringsIsRefused) {
  const std::string_view cases[] = {
      "\"\xFF\"",              // never a UTF-8 byte
      "\"\xC3\"",              // truncated two-byte form
      "\"\xC0\xAF\"",          // overlong "/"
      "\"\xE0\x80\xAF\"",      // overlong three-byte form
      "\"\xED\xA0\x80\"",      // an encoded surrogate
      "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
      "\"\x80\"",              // a lone continuation byte
  };
  for (auto text : cases) {
    // The expected column equals the whole input length, so the error lands on the closing quote
    // after the string body is scanned, not on the bad byte. For example, "\"\xC0\xAF\"" has four
    // bytes and reports column 4. PrintToString escapes the raw bytes so the failure output stays
    // readable.
    EXPECT_EQ(parse_error(text), "invalid unicode code point at line 1 column " + std::to_string(text.size()))
        << testing::PrintToString(std::string(text));
  }
  // Keys are strings too.
  EXPECT_EQ(parse_error("{\"\xFF\":1}"), "invalid unicode code point at line 1 column 4");
}

TEST(JsonStrictParse, EscapesAndSurrogatePairsDecode) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {"\"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\"", "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
  };
  for (const auto& [text, decoded] : cases) {
    auto v = json::parse(text);
    // An ASSERT is used because dereferencing v below would be invalid after a failed parse.
    ASSERT_TRUE(v) << text << ": " << v.error().message;
    EXPECT_EQ(v->type, Type::String);
    EXPECT_EQ(v->text, decoded) << text;
  }
}

TEST(JsonStrictParse, NestingLimitCountsTheOutermostLevel) {
  // Builds n opening brackets followed by n closing ones, which is exactly n levels deep.
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  auto ok = json::parse(nested(127));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->depth, 127u);
  // The 128th '[' is the first byte over the limit, so the error points at column 128.
  EXPECT_EQ(parse_error(nested(128)), "recursion limit exceeded at line 1 column 128");
  // With a limit of 2, the '[' at column 11 opens a third level and is refused.
  EXPECT_EQ(parse_error("{\"a\":{\"b\":[]}}", 2), "recursion limit exceeded at line 1 column 11");
  // A larger limit is honoured up to the cap, which keeps the recursive tree stack-safe.
  EXPECT_TRUE(json::parse(nested(500), {.max_depth = 100000}));
  // kDepthCap bounds the depth even when a much larger max_depth is requested. One level past the
  // cap fails at that level's opening bracket.
  EXPECT_EQ(parse_error(nested(json::kDepthCap + 1), 100000),
            "recursion limit exceeded at line 1 column " + std::to_string(json::kDepthCap + 1));
}

TEST(JsonStrictParse, TreeKeepsOrderDuplicatesPositionsAndNumberKinds) {
  // The input holds three members, two of them keyed "b", spread over three lines so positions can
  // be checked.
  auto v = json::parse("{\"b\": 1,\n \"a\": [true, null, -5, 2.5],\n \"b\": \"x\"}");
  ASSERT_TRUE(v) << v.error().message;
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].key, "b");
  EXPECT_EQ(v->members[2].key, "b");
  // find returns the last member with a matching key. Members themselves keep document order and
  // are never merged.
  EXPECT_EQ(v->find("b")->text, "x");  // the last one
  EXPECT_EQ(v->find("zzz"), nullptr);
  EXPECT_EQ(v->members[1].key_end.line, 2u);
  EXPECT_EQ(v->members[1].key_end.column, 4u);
  const auto& a = v->members[1].value;
  EXPECT_EQ(a.depth, 1u);
  // Scalars add no depth: an array of scalars has depth 1 and the object around it has depth 2.
  EXPECT_EQ(v->depth, 2u);
  EXPECT_EQ(a.items[0].type, Type::Bool);
  EXPECT_EQ(a.items[1].type, Type::Null);
  EXPECT_EQ(a.items[2].type, Type::Int);
  EXPECT_EQ(a.items[2].int_value, -5);
  EXPECT_EQ(a.items[3].type, Type::Float);
  EXPECT_EQ(a.items[3].text, "2.5");
  EXPECT_EQ(v->end.line, 3u);
  EXPECT_EQ(v->end.column, 10u);
}

// ---- typed values ----

struct IntCase {
  std::string_view text;
  char kind;  // 'b' u8, 'u' u32, 'U' u64, 'i' i32, 'I' i64
  std::string_view expect;  // the value as text, or the error message
};

// Parses the text and applies the accessor chosen by kind. The parse error or the accessor error
// is returned as text, and a success is returned as the number.
std::string read_int(const IntCase& c) {
  auto v = json::parse(c.text);
  if (!v) return "parse: " + v.error().message;
  auto show = [](auto r) -> std::string {
    if (!r) return r.error().message;
    // The unary plus promotes a u8 to int before it is formatted.
    return std::to_string(+*r);
  };
  switch (c.kind) {
    case 'b': return show(json::as_u8(*v));
    case 'u': return show(json::as_u32(*v));
    case 'U': return show(json::as_u64(*v));
    case 'i': return show(json::as_i32(*v));
    // 'I' and any unlisted letter fall through to as_i64.
    default: return show(json::as_i64(*v));
  }
}

TEST(JsonStrictValues, IntegerKindsAndRanges) {
  // Out-of-range integers report their value and the target kind. 18446744073709551616 exceeds
  // u64, so it is held as a float and reported as floating point. A float form is refused for
  // integer kinds even when its value is integral, while "-0" reads as 0. Scalars are positioned
  // at their last byte; containers at the column just before their opening bracket, so " [1]"
  // gives 1 and "{}" gives 0.
  const IntCase cases[] = {
      {"255", 'b', "255"},
      {"256", 'b', "invalid value: integer `256`, expected u8 at line 1 column 3"},
      {"-1", 'b', "invalid value: integer `-1`, expected u8 at line 1 column 2"},
      {"4294967295", 'u', "4294967295"},
      {"-1", 'u', "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"4294967296", 'u', "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"18446744073709551615", 'U', "18446744073709551615"},
      {"18446744073709551616", 'U',
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"},
      {"2147483647", 'i', "2147483647"},
      {"-2147483648", 'i', "-2147483648"},
      {"2147483648", 'i', "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
      {"-2147483649", 'i', "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
      {"-9223372036854775808", 'I', "-9223372036854775808"},
      {"9223372036854775808", 'I', "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-0", 'i', "0"},
      {"21.0", 'i', "invalid type: floating point `21.0`, expected i32 at line 1 column 4"},
      {"1e2", 'i', "invalid type: floating point `100.0`, expected i32 at line 1 column 3"},
      {"0.5e1", 'U', "invalid type: floating point `5.0`, expected u64 at line 1 column 5"},
      {"\"5\"", 'i', "invalid type: string \"5\", expected i32 at line 1 column 3"},
      {"null", 'i', "invalid type: null, expected i32 at line 1 column 4"},
      {"true", 'u', "invalid type: boolean `true`, expected u32 at line 1 column 4"},
      {" [1]", 'i', "invalid type: sequence, expected i32 at line 1 column 1"},
      {"{}", 'i', "invalid type: map, expected i32 at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_int(c), c.expect) << c.text << " as " << c.kind;
}

TEST(JsonStrictValues, OtherKindsNameWhatWasFound) {
  // The s value ends at column 13, counting {, quote, s, quote, colon, then the eight bytes of
  // "a\"b\n". describe re-escapes a string, writes floats in plain decimal with ".0" where
  // integral, and keeps the sign of -0.0.
  auto v = json::parse(R"({"s":"a\"b\n","f":1e-7,"g":-0.0,"b":false,"n":12})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::as_bool(*v->find("s")).error().message,
            "invalid type: string \"a\\\"b\\n\", expected a boolean at line 1 column 13");
  EXPECT_EQ(json::as_string(*v->find("f")).error().message,
            "invalid type: floating point `0.0000001`, expected a string at line 1 column 22");
  EXPECT_EQ(json::describe(*v->find("g")), "floating point `-0.0`");
  EXPECT_EQ(json::as_string(*v->find("b")).error().message,
            "invalid type: boolean `false`, expected a string at line 1 column 41");
  // as_f64 also accepts an integer value.
  EXPECT_EQ(*json::as_f64(*v->find("n")), 12.0);
  EXPECT_EQ(*json::as_f64(*v->find("f")), 1e-7);
  EXPECT_EQ(json::as_f64(*v->find("s")).error().message,
            "invalid type: string \"a\\\"b\\n\", expected f64 at line 1 column 13");
  EXPECT_EQ(json::list_items(*v).error().message, "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(json::map_members(*v->find("n")).error().message,
            "invalid type: integer `12`, expected a map at line 1 column 48");
}

TEST(JsonStrictValues, WordsOfAClosedSet) {
  static constexpr std::array<std::string_view, 2> two{"allow", "disallow"};
  static constexpr std::array<std::string_view, 3> three{"a", "b", "c"};
  auto v = json::parse(R"(["disallow", "deny", "d", 5])");
  ASSERT_TRUE(v);
  // On success as_word returns the index of the matching word in the set.
  EXPECT_EQ(*json::as_word(v->items[0], two), 1u);
  EXPECT_EQ(json::as_word(v->items[1], two).error().message,
            "unknown variant `deny`, expected `allow` or `disallow` at line 1 column 19");
  EXPECT_EQ(json::as_word(v->items[2], three).error().message,
            "unknown variant `d`, expected one of `a`, `b`, `c` at line 1 column 24");
  // A non-string gives an invalid-type error rather than an unknown-variant one.
  EXPECT_EQ(json::as_word(v->items[3], two).error().message,
            "invalid type: integer `5`, expected a string at line 1 column 27");
}

// ---- records and maps ----

constexpr std::array<std::string_view, 3> kKeys{"id", "size", "url"};

TEST(JsonStrictRecords, OwnFieldTwiceFailsAtTheSecondKeyOtherKeysAreSkipped) {
  auto v = json::parse("{\"id\": \"a\", \"x\": 1, \"x\": [2],\n  \"id\": \"b\"}");
  ASSERT_TRUE(v);
  auto f = json::record_fields(*v, kKeys, {.expecting = "struct Thing"});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message, "duplicate field `id` at line 2 column 6");

  auto ok = json::parse(R"({"url": "u", "other": {"id": 1, "id": 2}, "id": "a"})");
  auto slots = json::record_fields(*ok, kKeys, {.expecting = "struct Thing"});
  ASSERT_TRUE(slots);
  EXPECT_EQ((*slots)[0]->text, "a");
  // A field that is absent leaves its slot null. missing_field then reports it at record_end, the
  // column of the closing brace.
  EXPECT_EQ((*slots)[1], nullptr);
  EXPECT_EQ((*slots)[2]->text, "u");
  EXPECT_EQ(json::missing_field("size", json::record_end(*ok)).message,
            "missing field `size` at line 1 column 52");
}

TEST(JsonStrictRecords, MapKeepsEveryMemberSoTheLastCanWin) {
  // map_members accepts duplicate keys and returns all three members. find then resolves "client"
  // to the last value, 3.
  auto v = json::parse(R"({"client": 1, "server": 2, "client": 3})");
  auto m = json::map_members(*v);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 3u);
  EXPECT_EQ(v->find("client")->uint_value, 3u);
}

TEST(JsonStrictRecords, ArrayFormAndWrongKinds) {
  // With array_form the record may also be a list of at least min_array_len elements. A shorter
  // list fails at its closing bracket, with the message using array_expecting.
  const json::RecordForm form{.expecting = "struct Thing",
                              .array_form = true,
                              .array_expecting = "struct Thing with 3 elements",
                              .min_array_len = 3};
  struct Case {
    std::string_view text;
    // An empty string means the record must read without error.
    std::string_view expect;  // "" when it reads
  } cases[] = {
      {R"(["a", 1, "u"])", ""},
      {R"(["a", 1])", "invalid length 2, expected struct Thing with 3 elements at line 1 column 8"},
      {R"(["a", 1, "u", 4])", "trailing characters at line 1 column 15"},
      {R"("thing")", "invalid type: string \"thing\", expected struct Thing at line 1 column 7"},
      {"null", "invalid type: null, expected struct Thing at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v);
    auto f = json::record_fields(*v, kKeys, form);
    EXPECT_EQ(f ? std::string() : f.error().message, c.expect) << c.text;
  }
  auto arr = json::parse("[1]");
  // Without array_form, a list is refused as a sequence, positioned just before its bracket.
  EXPECT_EQ(json::record_fields(*arr, kKeys, {.expecting = "struct Thing"}).error().message,
            "invalid type: sequence, expected struct Thing at line 1 column 0");
}

// ---- streaming ----

TEST(JsonStrictReader, SkipsValuesOfAnyDepthWithoutRecursion) {
  // 200000 levels is far past the tree's depth cap. skip_value walks it without building a tree,
  // and finish confirms that nothing follows the value.
  std::string deep = std::string(200000, '[') + std::string(200000, ']');
  json::Reader r(deep);
  EXPECT_TRUE(r.skip_value());
  EXPECT_TRUE(r.finish());

  // The Reader reports the same messages and positions that parse gives for the same text.
  const ErrorCase bad[] = {
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[\"\xFF\"]", "invalid unicode code point at line 1 column 4"},
      {"[{\"a\":[1,{\"b\":tru", "EOF while parsing a value at line 1 column 17"},
      {"[[[", "EOF while parsing a list at line 1 column 3"},
  };
  for (const auto& c : bad) {
    json::Reader rb(c.text);
    auto s = rb.skip_value();
    EXPECT_EQ(s ? std::string("(skipped)") : s.error().message, c.message) << c.text;
  }
}

// Gives each test its own directory, named from the process id and test name so concurrent runs
// and separate tests do not collide. The directory and everything written into it is removed in
// TearDown.
class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("json_strict_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& body) {
    auto p = dir_ / name;
    // Binary mode writes the bytes unchanged, with no newline translation.
    std::ofstream(p, std::ios::binary) << body;
    return p.string();
  }
  std::filesystem::path dir_;
};

using JsonStrictFile = TempDir;

TEST_F(JsonStrictFile, ReadsInBlocksWithTheSamePositionsAsText) {
  // A string and a multi-byte character straddle the 64 KiB block boundary.
  std::string body = "{\"pad\": \"" + std::string(65530, 'a') + "\xC5\xBC" + std::string(20, 'b') + "\",\n \"n\": 1,\n \"n\": x}";
  auto path = write("big.json", body);
  auto from_file = json::parse_file(path);
  auto from_text = json::parse(body);
  ASSERT_FALSE(from_file);
  // Block reading must report the same position as parsing the whole text at once.
  EXPECT_EQ(from_file.error().message, from_text.error().message);
  EXPECT_EQ(from_file.error().message, "expected value at line 3 column 7");

  // Replaces the x, the second-to-last byte, with a digit so the document becomes valid.
  body.replace(body.size() - 2, 1, "2");
  path = write("good.json", body);
  auto ok = json::parse_file(path);
  ASSERT_TRUE(ok) << ok.error().message;
  // Text length is in bytes: 65530 a's, the two-byte character, and 20 b's.
  EXPECT_EQ(ok->members[0].value.text.size(), 65530u + 2u + 20u);

  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // stdio_source adapts an open FILE into a BlockSource. The file is closed only after
  // parse_stream returns, because parsing reads from it throughout. Both "n" members are kept,
  // giving three in all.
  auto via_stdio = json::parse_stream(json::stdio_source(f));
  std::fclose(f);
  ASSERT_TRUE(via_stdio);
  EXPECT_EQ(via_stdio->members.size(), 3u);
}

TEST_F(JsonStrictFile, UnreadableFileGivesTheSystemText) {
  // parse_file reports the operating system's error text, both for a missing path and for a
  // directory.
  EXPECT_EQ(json::parse_file((dir_ / "missing.json").string()).error().message, "No such file or directory");
  EXPECT_EQ(json::parse_file(dir_.string()).error().message, "Is a directory");
}

TEST(JsonStrictReader, AFailedBlockReadWinsOverTheSyntaxError) {
  int calls = 0;
  // The source fills buf and returns the byte count, or fails. Its first call gives an unfinished
  // document and its second fails, so the read failure must be reported instead of an EOF syntax
  // error.
  json::BlockSource source = [&](char* buf, std::size_t cap) -> orvane::Result<std::size_t> {
    if (calls++ == 0) {
      std::string_view part = "{\"a\": [1, 2";
      std::copy(part.begin(), part.end(), buf);
      return part.size();
    }
    return orvane::fail("Input/output error");
  };
  auto v = json::parse_stream(source);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "Input/output error");

  // calls is captured by reference and must be reset so the next source's first call again
  // supplies data.
  calls = 0;
  json::BlockSource whole = [&](char* buf, std::size_t) -> orvane::Result<std::size_t> {
    if (calls++ == 0) {
      buf[0] = '1';
      return std::size_t{1};
    }
    return orvane::fail("Input/output error");
  };
  // Even after a complete value "1", the parser asks for another block, and that failed read is
  // what gets reported.
  EXPECT_EQ(json::parse_stream(whole).error().message, "Input/output error");
}

// ---- writing ----

TEST(JsonStrictPretty, WritesServeJsonsLayoutByteForByte) {
  // ordered_json keeps insertion order, so keys appear in the output in the order set here.
  nlohmann::ordered_json doc;
  doc["id"] = "1.21";
  doc["empty_list"] = nlohmann::ordered_json::array();
  doc["empty_map"] = nlohmann::ordered_json::object();
  doc["nothing"] = nullptr;
  doc["list"] = {1, -2, true};
  doc["nested"] = {{"a", {{"b", "c"}}}};
  doc["text"] = std::string("q\"\\/\b\f\n\r\t\x01\x1f\x7f za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87");
  // The float rows show the cases: integral floats gain ".0", 1e16 switches to exponent form while
  // 1e15 is written in full, 1e-7 uses an exponent, and -0.0 keeps its sign.
  doc["floats"] = {1.5, 3.0, 1e16, 1e15, 0.0001, 1e-7, -0.0, 1.25e300};
  doc["big"] = std::uint64_t{18446744073709551615u};
  // The layout uses two-space indents and ": " after keys, writes empty containers inline, and
  // adds no final newline.
  const std::string expected =
      "{\n"
      "  \"id\": \"1.21\",\n"
      "  \"empty_list\": [],\n"
      "  \"empty_map\": {},\n"
      "  \"nothing\": null,\n"
      "  \"list\": [\n"
      "    1,\n"
      "    -2,\n"
      "    true\n"
      "  ],\n"
      "  \"nested\": {\n"
      "    \"a\": {\n"
      "      \"b\": \"c\"\n"
      "    }\n"
      "  },\n"
      "  \"text\": \"q\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\",\n"
      "  \"floats\": [\n"
      "    1.5,\n"
      "    3.0,\n"
      "    1e16,\n"
      "    1000000000000000.0,\n"
      "    0.0001,\n"
      "    1e-7,\n"
      "    -0.0,\n"
      "    1.25e300\n"
      "  ],\n"
      "  \"big\": 18446744073709551615\n"
      "}";
  EXPECT_EQ(json::pretty(doc), expected);
  EXPECT_EQ(json::pretty(nlohmann::ordered_json::object()), "{}");
  // A bare scalar at the top level is written as is, with no indentation.
  EXPECT_EQ(json::pretty("x"), "\"x\"");
}

TEST(JsonStrictPretty, WhatItWritesReadsBackTheSame) {
  // The string mixes a control byte, a four-byte character and a literal backslash-u, each of
  // which must survive escaping and parsing back unchanged.
  nlohmann::ordered_json doc = {{"s", "\x01 \xF0\x9F\x98\x80 \\u"}, {"n", -7}, {"l", {"a", nullptr}}};
  auto v = json::parse(json::pretty(doc));
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->find("s")->text, "\x01 \xF0\x9F\x98\x80 \\u");
  EXPECT_EQ(v->find("n")->int_value, -7);
  EXPECT_EQ(v->find("l")->items.size(), 2u);
}

}  // namespace
