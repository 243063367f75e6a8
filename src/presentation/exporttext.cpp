/*
 * Builds the text pieces the exports share: numbers, times, section comments and survey names. The
 * number functions avoid the process's locale, and a section comment joins the escaped name from
 * legchecks.h with the direction and the recording time.
 */
#include "exporttext.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "legchecks.h"
#include "surveytypes.h"

namespace korbi {

std::string fixed(double value, int decimals) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value + 0.0,
                                    std::chars_format::fixed, decimals);
  std::string text(buffer.data(), result.ptr);
  // A small negative value can round to zero and keep its sign: -0.001 with two decimals gives
  // "-0.00", which loses its "-" here.
  if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') text.erase(0, 1);
  return text;
}

std::string scaledText(std::int64_t value, std::int64_t per) {
  // Negated as unsigned, since the lowest 64-bit value has no positive signed counterpart.
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string fraction = std::to_string(magnitude % static_cast<std::uint64_t>(per));
  const std::size_t width = per == 100 ? 2 : 1;
  // 302 per 100 leaves 2, padded to "02" for "3.02".
  fraction.insert(0, width - fraction.size(), '0');
  return (value < 0 ? "-" : "") + std::to_string(magnitude / per) + "." + fraction;
}

std::string hourMinute(const LocalDateTime& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", date.hour, date.minute);
  return text;
}

std::string sectionComment(const Section& section) {
  std::string text = "Section " + escapedName(section.name) + ", " +
                     std::string(nameOf(section.direction)) + ", recorded " +
                     section.date.isoDate() + " " + hourMinute(section.date);
  if (section.shots.empty()) text += ", no shots";
  return text;
}

// Survey names may hold letters, digits and "_" in every reader.
std::string surveyBase(std::string_view name) {
  std::string base;
  for (const char c : name) {
    // The bound keeps ASCII only, whatever the locale, so a two-byte UTF-8 letter becomes "__".
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
      base += c;
    } else {
      base += c == ' ' ? 'X' : '_';
    }
  }
  return base.empty() ? "_" : base;
}

}  // namespace korbi
