/*
 * Pins UTF-8 decoding, the reading of one sequence and encoding to hand-written bytes. Whole-text
 * decoding runs with its last argument false, where malformed bytes make it fail, or true, where
 * they are replaced. The sequence cases then fix how many bytes one malformed part spans, the unit
 * by which replacements are counted.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korbi {
namespace {

TEST(Utf8, DecodingStrictAndLenient) {
  std::string out;
  EXPECT_TRUE(decodeUtf8("caf\xC3\xA9", out, false));
  EXPECT_EQ(out, "caf\xC3\xA9");
  const std::vector<std::string> malformed{"\xFF",         "\xC3",     "\xE2\x82",
                                           "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"};
  for (const std::string& bytes : malformed) {
    EXPECT_FALSE(decodeUtf8(bytes, out, false)) << bytes.size();
    // In the first round out still holds the text decoded above, so this shows that a failed
    // decode empties the caller's string.
    EXPECT_TRUE(out.empty());
  }
  // Each maximal malformed part becomes one replacement character; ASCII after it survives.
  EXPECT_TRUE(decodeUtf8("a\xE2\x82KO", out, true));
  EXPECT_EQ(out, "a\xEF\xBF\xBDKO");
  // The length 2 keeps the leading NUL, which would otherwise end the literal at once; NUL decodes
  // as an ordinary character.
  EXPECT_TRUE(decodeUtf8(std::string("\0x", 2), out, false));
  EXPECT_EQ(out.size(), 2u);
  // C3 A9 is complete, so the 80 after it continues nothing and gets a replacement of its own.
  const std::vector<std::uint8_t> bytes{'K', 0xC3, 0xA9, 0x80};
  EXPECT_TRUE(decodeUtf8(std::span<const std::uint8_t>(bytes), out, true));
  EXPECT_EQ(out, "K\xC3\xA9\xEF\xBF\xBD");
}

TEST(Utf8, SequenceAtGivesTheCodePointOrTheMaximalMalformedPart) {
  struct Case {
    std::string bytes;
    bool wellFormed;
    std::size_t length;
    char32_t codePoint;
  };
  const std::vector<Case> cases{
      {"A", true, 1, U'A'},
      {"\xC3\xA9", true, 2, U'\u00E9'},
      {"\xE2\x82\xAC", true, 3, U'\u20AC'},
      {"\xF0\x9F\x98\x80", true, 4, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", true, 4, U'\U0010FFFF'},
      {"\x80", false, 1, 0},          // a lone continuation byte
      {"\xC1\xBF", false, 1, 0},      // overlong two-byte form
      {"\xE0\x80\x80", false, 1, 0},  // overlong three-byte form
      {"\xED\xA0\x80", false, 1, 0},  // a surrogate
      {"\xE2\x82"
       "A",
       false, 2, 0},                  // cut: the two bytes go together
      {"\xF0\x9F\x98", false, 3, 0},  // cut at the end of the text
      {"\xF5\x80\x80\x80", false, 1, 0},
  };
  for (const Case& c : cases) {
    const Utf8Sequence sequence = utf8SequenceAt(c.bytes, 0);
    EXPECT_EQ(sequence.wellFormed, c.wellFormed) << testing::PrintToString(c.bytes);
    EXPECT_EQ(sequence.length, c.length) << testing::PrintToString(c.bytes);
    // The 0 in the malformed rows is only a filler, so the code point is compared for well-formed
    // rows alone.
    if (c.wellFormed) {
      EXPECT_EQ(sequence.codePoint, c.codePoint);
    }
  }
}

TEST(Utf8, AppendEncodesEveryLength) {
  std::string out;
  for (const char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) appendUtf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace korbi
