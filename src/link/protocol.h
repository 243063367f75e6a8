#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/localdatetime.h"
// Answers are decoded as UTF-8 with decodeUtf8.
#include "base/utf8.h"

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

// Secrets on a command line follow one rule: a line whose first word (up to a blank or tab) is
// "addwifinet" in any ASCII case adds a WIFI network and is secret: it is never kept. Its
// password, the rest of the line after the network's name and the blanks and tabs that follow
// it, is masked wherever the line or an answer to it is shown.
bool isSecretLine(std::string_view trimmedLine);

// The WIFI password of a secret line; empty for any other line, or when it has none.
std::string wifiPasswordOf(std::string_view trimmedLine);

// The console's echo of a trimmed line: the WIFI password of an "addwifinet" line is shown as
// eight asterisks. Everything before the password keeps its spelling.
std::string echoText(std::string_view trimmedLine);

// An answer as the console shows it: every occurrence of `password` (the line's WIFI password,
// which the instrument may repeat in an echo or an error) replaced by eight asterisks.
std::string maskedAnswer(std::string_view answer, std::string_view password);

// The 5-byte record that follows "syncdatetime", from one reading of the local clock: year % 100,
// month, day, hour, minute.
std::array<std::uint8_t, 5> clockRecord(const LocalDateTime& instant);

}  // namespace korbi
