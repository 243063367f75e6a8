#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Answers are decoded as UTF-8 with decodeUtf8.
#include "utf8.h"

namespace korbi {

// What every answer but the clock's ends with.
inline constexpr std::string_view kEndMarker = "KO2Over";
inline constexpr int kWriteTimeoutMs = 1000;
inline constexpr int kPollIntervalMs = 20;
inline constexpr int kEmptyPollLimit = 100;

// Removes white space at both ends of a UTF-8 text: ASCII white space and the Unicode space
// characters (NBSP, the U+2000 block, line and paragraph separators, ideographic space, BOM).
std::string trimWhiteSpace(std::string_view text);

// The bytes of one command line on the wire: the trimmed text as UTF-8, then one line feed.
std::vector<std::uint8_t> commandLineBytes(std::string_view trimmedLine);

// The first word of a trimmed line: the text before its first blank (0x20), trimmed; the whole
// line when it has no blank.
std::string firstWord(std::string_view trimmedLine);

// Whether a trimmed line adds a WIFI network: its first word (up to a blank or tab) is
// "addwifinet" in any ASCII case. Such a line holds a password and is never kept.
bool addsWifiNetwork(std::string_view trimmedLine);

// The WIFI password of an "addwifinet NAME PASSWORD" line (the command word in any ASCII case,
// words apart by blanks or tabs; the password is the rest of the line after the name and the
// blanks and tabs that follow it); empty for any other line.
std::string wifiPasswordOf(std::string_view trimmedLine);

// The console's echo of a trimmed line: the WIFI password of an "addwifinet" line is shown as
// eight asterisks. Everything before the password keeps its spelling.
std::string echoText(std::string_view trimmedLine);

// An answer as the console shows it: every occurrence of `password` (the line's WIFI password,
// which the instrument may repeat in an echo or an error) replaced by eight asterisks.
std::string maskedAnswer(std::string_view answer, std::string_view password);

// One reading of the local clock, to the microsecond.
struct ClockInstant {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;

  static ClockInstant now();
};

// The 5-byte record that follows "syncdatetime": year % 100, month, day, hour, minute.
std::array<std::uint8_t, 5> clockRecord(const ClockInstant& instant);

// "2024-05-01 13:07:09.123", with three more digits of microseconds when they are not 0.
std::string clockText(const ClockInstant& instant);

}  // namespace korbi
