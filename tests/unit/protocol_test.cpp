/*
 * Checks the text helpers around the instrument's command line and clock, mostly with tables of
 * input and expected output. A typed line is trimmed, then turned into bytes for sending; its
 * first word names the command, and echoText gives the form that may be shown, with a Wi-Fi
 * password masked. The clock test takes both the binary record and the readable text from one
 * ClockInstant.
 */
#include "protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korbi {
namespace {

TEST(Protocol, TrimRemovesAsciiAndUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  getdata  ", "getdata"},
      {"\t\r\neepromread 36\r\n", "eepromread 36"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},          // NBSP and ideographic space
      {"a  b", "a  b"},
      {"   ", ""},
      {"", ""},
      {"\xFF x \xFF", "\xFF x \xFF"},                  // malformed bytes are not white space
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(trimWhiteSpace(input), expected) << input;
}

// The word keeps its case and an inner tab.
TEST(Protocol, FirstWordIsTextBeforeTheFirstBlank) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"getdata", "getdata"},
      {"eepromread 36", "eepromread"},
      {"GETDATA", "GETDATA"},
      {"setcolor ready 4282661449", "setcolor"},
      {"a\tb c", "a\tb"},  // only the blank 0x20 separates
  };
  for (const auto& [line, word] : cases) EXPECT_EQ(firstWord(line), word) << line;
}

TEST(Protocol, CommandLineIsTheTextThenOneLineFeed) {
  const std::vector<std::uint8_t> bytes = commandLineBytes(trimWhiteSpace("  getdata  "));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'g', 'e', 't', 'd', 'a', 't', 'a', 0x0A}));
  // Characters beyond ASCII go out as UTF-8.
  EXPECT_EQ(commandLineBytes("addwifinet caf\xC3\xA9 x").size(), 19u);
}

// The command must match as a whole word, in upper or lower case, and blanks and tabs both
// separate. Whatever follows the gap after the network name is the password, inner blanks
// included, so none of it may show. The mask has eight asterisks whatever the length, so it does
// not give that away either. Lines without a password come back unchanged, down to their trailing
// blanks.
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

TEST(Protocol, ClockRecordAndTextComeFromOneInstant) {
  ClockInstant instant;
  instant.year = 2024;
  instant.month = 5;
  instant.day = 1;
  instant.hour = 13;
  instant.minute = 7;
  instant.second = 9;
  instant.microsecond = 123456;
  // The record holds year, month, day, hour and minute in one byte each; seconds are left out.
  EXPECT_EQ(clockRecord(instant), (std::array<std::uint8_t, 5>{24, 5, 1, 13, 7}));
  EXPECT_EQ(clockText(instant), "2024-05-01 13:07:09.123456");
  // The fraction shrinks to three digits when the microseconds are whole milliseconds, and zero
  // still prints as ".000".
  instant.microsecond = 123000;
  EXPECT_EQ(clockText(instant), "2024-05-01 13:07:09.123");
  instant.microsecond = 0;
  instant.year = 2100;
  EXPECT_EQ(clockText(instant), "2100-05-01 13:07:09.000");
  // Only the last two digits of the year fit the record, so 2100 gives 0 while the text keeps all
  // four.
  EXPECT_EQ(clockRecord(instant)[0], 0);
}

}  // namespace
}  // namespace korbi
