/*
 * Checks the text side of the link against tables of input and expected result: how a typed line
 * is trimmed, split into its command word, turned into bytes, echoed and judged secret, and how a
 * clock time becomes five bytes. The functions are called directly, without a port, and no test
 * depends on another. Near misses in the tables, such as a tab for a blank or one letter too many,
 * mark where a rule stops.
 */
#include "link/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/commanduse.h"

namespace korbi {
namespace {

// White space is matched as whole UTF-8 sequences: the no-break space is the two bytes C2 A0, the
// ideographic space the three bytes E3 80 80. In the last row the blanks lie inside the stray FF
// bytes, so there is nothing at either end to remove.
TEST(Protocol, TrimRemovesAsciiAndUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  getdata  ", "getdata"},
      {"\t\r\neepromread 36\r\n", "eepromread 36"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},  // NBSP and ideographic space
      {"a  b", "a  b"},
      {"   ", ""},
      {"", ""},
      {"\xFF x \xFF", "\xFF x \xFF"},  // malformed bytes are not white space
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(trimWhiteSpace(input), expected) << input;
}

TEST(Protocol, FirstWordIsTextBeforeTheFirstBlank) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"getdata", "getdata"}, {"eepromread 36", "eepromread"},
      {"GETDATA", "GETDATA"}, {"setcolor ready 4282661449", "setcolor"},
      {"a\tb c", "a\tb"},  // only the blank 0x20 separates
  };
  for (const auto& [line, word] : cases) EXPECT_EQ(firstWord(line), word) << line;
}

// The first word, exactly as written, decides what becomes of the answer.
TEST(Protocol, WhatEachCommandDoesWithItsAnswer) {
  struct Case {
    const char* line;
    AnswerUse use;
    bool longRead;
    std::string_view label;
  };
  const Case cases[] = {
      {"getdata", AnswerUse::Survey, true, "Reading survey..."},
      {"getdata now", AnswerUse::Survey, true, "Reading survey..."},
      {"readfile", AnswerUse::File, true, "Reading file..."},
      {"syncdatetime", AnswerUse::ClockRecord, false, ""},
      {"GETDATA", AnswerUse::Text, false, ""},
      {"getdata\tx", AnswerUse::Text, false, ""},  // the word ends at a blank only
      {"getdatas", AnswerUse::Text, false, ""},
      {"eepromread 36", AnswerUse::Text, false, ""},
      {"", AnswerUse::Text, false, ""},
  };
  for (const Case& c : cases) {
    // The whole line goes in and the lookup takes the first word itself, so "getdata now" is still
    // a survey.
    const CommandUse& use = commandUseOf(c.line);
    EXPECT_EQ(use.answer, c.use) << c.line;
    EXPECT_EQ(use.longRead, c.longRead) << c.line;
    EXPECT_EQ(use.progressLabel, c.label) << c.line;
  }
  EXPECT_EQ(commandFor(AnswerUse::Survey), "getdata");
  EXPECT_EQ(commandFor(AnswerUse::File), "readfile");
  EXPECT_EQ(commandFor(AnswerUse::ClockRecord), "syncdatetime");
}

// In the second check, ten letters, a blank, five bytes for the name with its two-byte é, a blank,
// the x and the line feed make 19.
TEST(Protocol, CommandLineIsTheTextThenOneLineFeed) {
  const std::vector<std::uint8_t> bytes = commandLineBytes(trimWhiteSpace("  getdata  "));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'g', 'e', 't', 'd', 'a', 't', 'a', 0x0A}));
  // Characters beyond ASCII go out as UTF-8.
  EXPECT_EQ(commandLineBytes("addwifinet caf\xC3\xA9 x").size(), 19u);
}

// The mask is eight asterisks whatever the length, so the echo does not give the length away.
// Blanks and tabs before the password are echoed as typed; from its first character to the end of
// the line all is replaced, since a password may hold blanks.
TEST(Protocol, EchoMasksTheWifiPasswordInEverySpellingTheInstrumentAccepts) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"addwifinet home secret", "addwifinet home ********"},
      {"addwifinet home a", "addwifinet home ********"},
      {"addwifinet home pass with blanks", "addwifinet home ********"},
      {"ADDWIFINET home secret", "ADDWIFINET home ********"},
      {"AddWifiNet home secret", "AddWifiNet home ********"},
      {"addwifinet\thome\tsecret", "addwifinet\thome\t********"},
      {"addwifinet   home \t  secret word", "addwifinet   home \t  ********"},
      {"addwifinet \t home\tpass\tword", "addwifinet \t home\t********"},
      {"addwifinet home", "addwifinet home"},  // a name but no password
      {"addwifinet\thome", "addwifinet\thome"},
      {"addwifinet home \t ", "addwifinet home \t "},
      {"addwifinet", "addwifinet"},
      {"ADDWIFINET", "ADDWIFINET"},
      {"addwifinets home secret", "addwifinets home secret"},
      {"addwifine home secret", "addwifine home secret"},
      {"removewifinet home secret", "removewifinet home secret"},
      {"", ""},
  };
  for (const auto& [line, echo] : cases) EXPECT_EQ(echoText(line), echo) << line;
}

// A line that adds a network is never kept, with or without a password on it.
TEST(Protocol, SecretLinesAreTheOnesThatAddANetwork) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"addwifinet home pw", true},   {"AddWifiNet\thome\tpw", true},
      {"addwifinet home", true},      {"ADDWIFINET", true},
      {"addwifinets home pw", false}, {"removewifinet home", false},
      {"listwifinet", false},         {"", false},
  };
  for (const auto& [line, secret] : cases) EXPECT_EQ(isSecretLine(line), secret) << line;
}

// The year is sent as its last two digits: 2024 gives 24 and 2100 gives 0. Whatever follows the
// minute is dropped.
TEST(Protocol, ClockRecordIsYearInTheCenturyMonthDayHourMinute) {
  const LocalDateTime instant{2024, 5, 1, 13, 7, 9, 123456};
  EXPECT_EQ(clockRecord(instant), (std::array<std::uint8_t, 5>{24, 5, 1, 13, 7}));
  EXPECT_EQ(clockRecord(LocalDateTime{2100, 12, 31, 23, 59}),
            (std::array<std::uint8_t, 5>{0, 12, 31, 23, 59}));
}

}  // namespace
}  // namespace korbi
