/*
 * Tests the text utilities: UTF-8 validation, lossy decoding, sequence length, legacy-charset
 * conversion, hex digits, Rust-style debug quoting, Unicode White_Space trimming, UUID creation
 * and parsing, and RFC 3339 and strftime-style formatting of Clock time points. Most tests walk a
 * table pairing each input with its expected result and tag failures with the input. The time
 * tests pin the span of instants the 64-bit nanosecond clock accepts. They also check that
 * stamp_now and stamp_millis_now stay in UTC whatever TZ says.
 */
#include "core/text.hpp"

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace orvane::text {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, ValidityAndLossyDecoding) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"zażółć gęślą jaźń", true, "zażółć gęślą jaźń"},
      {"\xF0\x9F\x8E\xAE", true, "\xF0\x9F\x8E\xAE"},          // U+1F3AE
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},          // U+10FFFF
      {"a\xFF" "b", false, "a" + R + "b"},
      {"\xC0\xAF", false, R + R},                              // overlong
      {"\xE0\x80\xAF", false, R + R + R},                      // overlong, E0 needs A0..BF
      {"\xED\xA0\x80", false, R + R + R},                      // surrogate
      {"\xF4\x90\x80\x80", false, R + R + R + R},              // above U+10FFFF
      {"\xE2\x82", false, R},                                  // truncated: one replacement
      {"\xE2\x82" "x", false, R + "x"},
      {"\xF0\x9F\x8E", false, R},
      {"\x80\x80", false, R + R},
  };
  // A cut-off but otherwise well-formed prefix becomes one replacement ("\xE2\x82" gives R), while
  // bytes that can never begin a valid sequence give one each (the surrogate case gives R + R +
  // R).
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(decode_utf8_lossy(c.in), c.lossy) << c.in;
  }
  // Five scalars in eleven bytes: ż, ó and ł take two bytes each, w one, and the emoji four.
  EXPECT_EQ(count_scalars("żółw🎮"), 5u);
  EXPECT_EQ(latin1_to_utf8("\xE9\xFF"), "éÿ");
  // 0x80 and 0x9F have Windows-1252 meanings, but 0x81 has none and passes through as U+0081,
  // written \xC2\x81.
  EXPECT_EQ(windows1252_to_utf8("\x80\x81\x9F"), "€\xC2\x81Ÿ");
}

TEST(Utf8, SequenceLengthAndHexDigits) {
  struct Case {
    std::string in;
    std::size_t at, length;
  } cases[] = {
      {"a", 0, 1},
      {"\xC5\xBC", 0, 2},
      {"\xE2\x82\xAC", 0, 3},
      {"\xF0\x9F\x8E\xAE", 0, 4},
      {"\xC5\xBC", 1, 0},       // a continuation byte
      {"\xE2\x82", 0, 0},       // cut off
      {"\xC0\xAF", 0, 0},       // overlong
      {"\xED\xA0\x80", 0, 0},  // surrogate
      {"\xFF", 0, 0},
  };
  // The length of the valid sequence starting at `at`, or 0 when that byte is a continuation or
  // its sequence is cut off, overlong or a surrogate.
  for (const auto& c : cases) EXPECT_EQ(utf8_sequence_length(c.in, c.at), c.length) << c.in << " @" << c.at;
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  // '/', ':', '@' and '`' sit right next to the digit and letter ranges in ASCII; -1 and 0xC5 lie
  // outside ASCII altogether.
  for (int c : std::initializer_list<int>{'g', 'G', '/', ':', '@', '`', ' ', -1, 0xC5})
    EXPECT_EQ(hex_digit_value(c), -1) << c;
}

TEST(Utf8, DebugQuotedEscapesLikeRust) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("x\0y", 3), R"("x\0y")"},
      {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xC2\x85\xC2\x9F", R"("\u{85}\u{9f}")"},  // C1 controls
      {"\xC2\xA0zażółć🎮", "\"\xC2\xA0zażółć🎮\""},  // printable beyond ASCII stays
      {"a\xFF\xC2", "\"a\xFF\xC2\""},                  // ill-formed bytes stay as they are
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.in), c.out) << c.in;
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  Profil  ", "Profil"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u3000\u00A0Mój profil\u2003\u202F", "Mój profil"},
      {"\u0085x\u2028\u2029", "x"},
      {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},  // zero-width space and BOM are not White_Space
      {"a  b", "a  b"},
      {"   ", ""},
      {"", ""},
      {"\xFF ", "\xFF"},  // ill-formed bytes are kept, not trimmed
  };
  // Only Unicode White_Space is removed, and only from the ends; inner runs stay, and trimming
  // stops at an ill-formed byte.
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Uuid, RandomV4IsCanonicalAndUnique) {
  // Lowercase 8-4-4-4-12 with version digit 4 and a variant digit of 8, 9, a or b.
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  // 200 draws must give 200 distinct values.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, ParsesTheFourFormsInAnyCase) {
  const std::string canon = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
  const char* accepted[] = {
      "0a1b2c3d4e5f6789abcdef0123456789",
      "0A1B2C3D4E5F6789ABCDEF0123456789",
      "0a1b2c3d-4e5f-6789-abcd-ef0123456789",
      "0A1B2C3D-4E5F-6789-ABCD-EF0123456789",
      "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}",
      "urn:uuid:0a1b2c3d-4e5f-6789-abcd-ef0123456789",
      "URN:UUID:0A1B2C3D-4E5F-6789-ABCD-EF0123456789",
  };
  // Every accepted form, in either case and with the urn prefix also in capitals, normalises to
  // the lowercase hyphenated canon.
  for (const char* a : accepted) EXPECT_EQ(parse_guid(a).value_or("?"), canon) << a;
  const char* refused[] = {
      "",
      "0a1b2c3d4e5f6789abcdef012345678",           // 31 digits
      "0a1b2c3d-4e5f-6789-abcd-ef012345678g",      // not hex
      "0a1b2c3d4-e5f-6789-abcd-ef0123456789",      // hyphen misplaced
      "{0a1b2c3d-4e5f-6789-abcd-ef0123456789",     // one brace
      "{0a1b2c3d4e5f6789abcdef0123456789}",        // braces around the simple form
      "urn:uuid:{0a1b2c3d-4e5f-6789-abcd-ef0123456789}",
      "urn:uuid:0a1b2c3d4e5f6789abcdef0123456789",
      " 0a1b2c3d-4e5f-6789-abcd-ef0123456789",
  };
  // Braces and the urn prefix are accepted only around the hyphenated form, and no surrounding
  // white space is allowed.
  for (const char* r : refused) EXPECT_FALSE(parse_guid(r)) << r;
  EXPECT_EQ(uuid_simple(canon), "0a1b2c3d4e5f6789abcdef0123456789");
}

TEST(Time, Rfc3339FormattingAndParsing) {
  using namespace std::chrono;
  // 2026-12-14 14:30:45.123456 UTC, cast to the clock's own duration as parse_rfc3339 returns it.
  auto t = sys_days(year(2026) / 12 / 14) + hours(14) + minutes(30) + seconds(45) + microseconds(123456);
  auto tp = time_point_cast<Clock::duration>(t);
  EXPECT_EQ(rfc3339_utc(tp), "2026-12-14T14:30:45.123456+00:00");
  // The zero offset is written +00:00 and the fraction has the fewest of 0, 3, 6 or 9 digits
  // that keep it exact.
  struct Case {
    nanoseconds fraction;
    const char* text;
  } cases[] = {
      {0ns, "2026-12-14T14:30:45+00:00"},
      {120ms, "2026-12-14T14:30:45.120+00:00"},
      {999ms, "2026-12-14T14:30:45.999+00:00"},
      {100us, "2026-12-14T14:30:45.000100+00:00"},
      {123456789ns, "2026-12-14T14:30:45.123456789+00:00"},
      {1ns, "2026-12-14T14:30:45.000000001+00:00"},
  };
  auto whole = sys_days(year(2026) / 12 / 14) + hours(14) + minutes(30) + seconds(45);
  for (const auto& c : cases) {
    auto at = time_point_cast<Clock::duration>(whole + c.fraction);
    EXPECT_EQ(rfc3339_utc(at), c.text);
    EXPECT_EQ(parse_rfc3339(c.text), at) << c.text;
  }
  EXPECT_EQ(parse_rfc3339("2026-12-14T14:30:45.123456Z"), tp);
  // +02:00 means local time two hours ahead of UTC, so 16:30 there is 14:30 UTC.
  EXPECT_EQ(parse_rfc3339("2026-12-14T16:30:45.123456+02:00"), tp);
  EXPECT_EQ(parse_rfc3339("2026-12-14t14:30:45.123456z"), tp);
  // A -00:30 offset adds 30 minutes: 23:59:59 on 1999-12-31 becomes 00:29:59 UTC the next day.
  EXPECT_EQ(parse_rfc3339("1999-12-31T23:59:59-00:30"),
            time_point_cast<Clock::duration>(sys_days(year(2000) / 1 / 1) + minutes(29) + seconds(59)));
  // Second 60 is read as the next minute, so 23:59:60Z on 2261-12-31 lands on 2262-01-01, past the
  // last accepted instant.
  for (const char* bad : {"2026-02-30T00:00:00Z", "2026-12-14T24:00:00Z", "2026-12-14T14:30:45", "2026-12-14",
                          "2026-12-14T14:30:45.Z", "2026-12-14T14:30:45Zjunk", "26-12-14T14:30:45Z",
                          // beyond what the clock's 64-bit nanoseconds can hold
                          "0000-01-01T00:00:00Z", "1677-12-31T23:59:59Z", "2262-04-12T00:00:00Z",
                          "2262-01-01T00:00:00Z", "9999-12-31T23:59:59Z",
                          // written inside the years, but the instant (offset applied) lies outside
                          "1678-01-01T00:00:00+23:59", "1678-01-01T00:00:00+00:01",
                          "2261-12-31T23:59:59.999999999-23:59", "2261-12-31T23:59:60Z"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  // The outermost instants that fit: each one's own UTC form reads back to it.
  for (const char* edge : {"1678-01-01T00:00:00Z", "1678-01-01T00:00:00-23:59", "1678-01-01T23:59:00+23:59",
                           "2261-12-31T23:59:59.999999999Z", "2261-12-31T23:59:60+23:59",
                           "2261-12-31T00:00:59.999999999-23:59"}) {
    auto t = parse_rfc3339(edge);
    ASSERT_TRUE(t) << edge;
    EXPECT_EQ(parse_rfc3339(rfc3339_utc(*t)), t) << edge << " -> " << rfc3339_utc(*t);
  }
  auto now = rfc3339_utc_now();
  auto back = parse_rfc3339(now);
  ASSERT_TRUE(back) << now;
  // The current stamp parses back to within 5 s of Clock::now().
  EXPECT_LT(abs(duration_cast<seconds>(Clock::now() - *back).count()), 5);
}

TEST(Time, StrftimeStampsWithMilliseconds) {
  using namespace std::chrono;
  auto t = time_point_cast<Clock::duration>(sys_days(year(2025) / 3 / 7) + hours(8) + minutes(5) + seconds(9) +
                                            milliseconds(42) + microseconds(999));
  EXPECT_EQ(format_time(t, kStampPattern, Zone::utc), "20250307-080509");
  // The milliseconds are truncated: 42 ms plus 999 µs gives 042, not 043.
  EXPECT_EQ(format_time(t, kStampMillisPattern, Zone::utc), "20250307-080509-042");
  // %3f writes milliseconds and %% a literal percent sign.
  EXPECT_EQ(format_time(t, "%3f|%%|%Y", Zone::utc), "042|%|2025");
  EXPECT_TRUE(std::regex_match(stamp_now(), std::regex("\\d{8}-\\d{6}")));
  EXPECT_TRUE(std::regex_match(stamp_millis_now(), std::regex("\\d{8}-\\d{6}-\\d{3}")));
}

TEST(Time, StampsOfNowAreUtcWhateverTheLocalZone) {
  // A zone 14 hours from UTC: a local stamp can never pass for the UTC one.
  const char* old_tz = std::getenv("TZ");
  std::string saved = old_tz != nullptr ? old_tz : "";
  ::setenv("TZ", "<+14>-14", 1);
  ::tzset();
  auto utc_now = [] { return format_time(Clock::now(), kStampPattern, Zone::utc); };
  bool plain = false, millis = false;
  for (int i = 0; i < 5 && !(plain && millis); ++i) {  // a second may tick over in between
    auto before = utc_now();
    auto a = stamp_now();
    auto b = stamp_millis_now().substr(0, 15);
    auto after = utc_now();
    // A stamp counts as UTC if it equals the UTC stamp taken just before or just after it.
    plain = a == before || a == after;
    millis = b == before || b == after;
  }
  auto local = format_time(Clock::now(), kStampPattern, Zone::local);
  auto utc = utc_now();
  if (old_tz != nullptr) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  EXPECT_TRUE(plain);
  EXPECT_TRUE(millis);
  // The first 13 characters hold the date, hour and minute; a 14-hour offset always changes the
  // hour, so equal prefixes would mean TZ was ignored.
  EXPECT_NE(local.substr(0, 13), utc.substr(0, 13)) << "the test zone did not take effect";
}

}  // namespace
}  // namespace orvane::text
