/*
 * Checks the conversion between transfer bytes and the text of a .dmp, one signed decimal number
 * and a semicolon per byte. The writer has one spelling for each value, while the reader accepts
 * several, so each side has its own cases and a round trip over all 256 values joins them.
 * Malformed text must throw a DmpParseError that locates the entry at fault.
 */
#include "survey/dmpformat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korbi {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DmpFormat, WritesSignedEntriesWithNothingElse) {
  EXPECT_EQ(toDmpText(Bytes{0x02, 0x17, 0x05, 0xC8, 0xFF}), "2;23;5;-56;-1;");
  EXPECT_EQ(toDmpText(Bytes{0, 127, 128, 255}), "0;127;-128;-1;");
  EXPECT_EQ(toDmpText(Bytes{}), "");
}

TEST(DmpFormat, EveryByteValueRoundTrips) {
  Bytes all;
  std::string expected;
  for (int v = 0; v < 256; ++v) {
    all.push_back(static_cast<std::uint8_t>(v));
    expected += std::to_string(v < 128 ? v : v - 256) + ";";
  }
  const std::string text = toDmpText(all);
  // The text is compared as well as the round trip: a writer and a reader sharing the same wrong
  // mapping would still agree with each other.
  EXPECT_EQ(text, expected);
  EXPECT_EQ(parseDmpText(text), all);
}

TEST(DmpFormat, ReaderAcceptsUnsignedSpellingsAndOneFinalLineBreak) {
  struct Case {
    const char* text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"", {}},
      {"128;255;200;", {128, 255, 200}},  // same bytes as -128;-1;-56;
      {"-0;007;-001;", {0, 7, 255}},
      // Editors add a line break at the end of a file; exactly one is tolerated.
      {"1;-2;\n", {1, 254}},
      {"1;-2;\r\n", {1, 254}},
      {"\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDmpText(c.text), c.bytes) << c.text;
}

TEST(DmpFormat, ReaderRejectsMalformedTextNamingTheEntry) {
  struct Case {
    std::string text;
    std::size_t entry;
    std::size_t offset;
    const char* reason;
  };
  // The offset is where the entry starts, not where the bad character stands: in "1;2 ;" the space
  // is byte 3, but entry 2 starts at byte 2. The number of 5000 digits must be reported as out of
  // range, not wrap round to a value that fits.
  const Case cases[] = {
      {";", 1, 0, "empty entry"},
      {"1;;", 2, 2, "empty entry"},
      {"1;2", 2, 2, "missing ';'"},
      {"1;-", 2, 2, "expected a digit after '-'"},
      {"1;-;", 2, 2, "no digits after '-'"},
      {"1; 2;", 2, 2, "found ' '"},
      {"1;2 ;", 2, 2, "expected ';' after the digits, found ' '"},
      {"+1;", 1, 0, "found '+'"},
      {"--1;", 1, 0, "found '-'"},
      {"1,2;", 1, 0, "found ','"},
      {"12;-45;x", 3, 7, "entry 3 (at byte 7): expected a digit, found 'x'"},
      {"256;", 1, 0, "outside -128..255"},
      {"-129;", 1, 0, "outside -128..255"},
      {"1;" + std::string(5000, '9') + ";", 2, 2, "outside -128..255"},
      {"1;2;\n\n", 3, 4, "found byte 0x0A"},
      {"1;2;\r", 3, 4, "found byte 0x0D"},
      {"1;2;\n3;", 3, 4, "found byte 0x0A"},
      {std::string("1;\0;", 4), 2, 2, "found byte 0x00"},
      {"1;\xC3\xA9;", 2, 2, "found byte 0xC3"},
  };
  for (const auto& c : cases) {
    try {
      parseDmpText(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const DmpParseError& e) {
      EXPECT_EQ(e.entry(), c.entry) << c.text;
      EXPECT_EQ(e.offset(), c.offset) << c.text;
      const std::string message = e.what();
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(message.rfind("entry " + std::to_string(c.entry) + " (at byte " +
                                  std::to_string(c.offset) + "): ",
                              0),
                0u)
          << message;
    }
  }
}

}  // namespace
}  // namespace korbi
