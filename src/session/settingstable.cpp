/*
 * Holds the fixed tables of numeric settings and colours, and converts between text and the values
 * they allow. Lookups by id throw when no row matches, while lookups by name return nothing,
 * because a name can come from a settings file. A setting's text is matched against its row's
 * choices, by number and then by label; a colour has no such list and need only fit in 32 bits.
 * Both tables are built on first use and never change, so references to their rows stay valid.
 */
#include "session/settingstable.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "base/utf8.h"

namespace korbi {
namespace {

using S = InstrumentSettings::Setting;
using C = InstrumentSettings::ColourState;

const std::vector<SettingChoice> kOnOff{{"DISABLED", 0}, {"ENABLED", 1}};
// The compass axes store -1 as the byte 255.
const std::vector<SettingChoice> kCompassSigns{{"1", 1}, {"-1", 255}};

}  // namespace

// Row order is also the order in which settings are read and restored. Each write prefix ends in a
// space because the value is appended directly to it. Rows that stop after their choices leave
// readBackDetached false.
const std::vector<SettingRow>& settingsTable() {
  static const std::vector<SettingRow> rows{
      {S::TimeFormat,
       "timeFormat",
       "eepromread 35",
       "eepromwrite 35 ",
       -1,
       {{"24H", 0}, {"12AM/12PM", 1}},
       true},
      {S::DateFormat,
       "dateFormat",
       "eepromread 36",
       "eepromwrite 36 ",
       -1,
       {{"DD/MM", 0}, {"MM/DD", 1}},
       true},
      {S::StabilizationFactor,
       "stabilizationFactor",
       "getstabilizationfactor",
       "setstabilizationfactor ",
       0,
       {{"LOW", 5}, {"MID", 10}, {"HIGH", 20}}},
      {S::ClickThreshold,
       "clickThreshold",
       "getclickthreshold",
       "setclickthreshold ",
       30,
       {{"LOW", 50}, {"MID", 40}, {"HIGH", 30}, {"ULTRA HIGH", 25}}},
      {S::BmClickDurationFactor,
       "bmClickDurationFactor",
       "getBMclickfactor",
       "setBMclickfactor ",
       100,
       {{"EXTRA FAST", 25}, {"FAST", 50}, {"NORMAL", 100}, {"SLOW", 150}}},
      {S::SafetySwitchOn, "safetySwitchOn", "eepromread 57", "eepromwrite 57 ", -1, kOnOff},
      {S::DoubleTap, "doubleTap", "eepromread 56", "eepromwrite 56 ", -1, kOnOff},
      {S::XCompass, "xCompass", "eepromread 32", "eepromwrite 32 ", 0, kCompassSigns},
      {S::YCompass, "yCompass", "eepromread 33", "eepromwrite 33 ", 0, kCompassSigns},
      {S::ZCompass, "zCompass", "eepromread 34", "eepromwrite 34 ", 0, kCompassSigns},
      {S::CalMode, "calMode", "eepromread 37", "eepromwrite 37 ", -1, {{"SLOW", 0}, {"FAST", 1}}},
  };
  return rows;
}

const SettingRow& settingRow(InstrumentSettings::Setting id) {
  for (const SettingRow& row : settingsTable())
    if (row.id == id) return row;
  throw std::out_of_range("no row for this setting");
}

std::optional<InstrumentSettings::Setting> settingNamed(std::string_view field) {
  for (const SettingRow& row : settingsTable())
    if (field == row.field) return row.id;
  return std::nullopt;
}

// std::from_chars takes a minus but no plus, so one plus is stripped first, and "+-5" has to be
// refused by hand. Comparing end with the end of the text rejects trailing characters such as the
// blank in "12 ".
std::optional<qint64> parseSignedDecimal(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  const std::string_view digits = plus ? text.substr(1) : text;
  if (digits.empty() || (plus && digits.front() == '-')) return std::nullopt;
  qint64 number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// Values are tried before labels, so a text that is both counts as the value. For xCompass, "-1"
// parses but equals no stored value, then matches the label and gives 255; "255" matches directly.
std::optional<qint64> settingChoiceFor(const SettingRow& row, std::string_view text) {
  const std::optional<qint64> number = parseSignedDecimal(text);
  for (const SettingChoice& choice : row.choices)
    if (number && choice.value == *number) return choice.value;
  for (const SettingChoice& choice : row.choices)
    if (equalIgnoringCase(text, choice.label)) return choice.value;
  return std::nullopt;
}

// The stored value comes first, and its label follows in brackets unless both read the same.
// calMode gives "0 (SLOW) or 1 (FAST)", and a compass axis gives "1 or 255 (-1)".
std::string describeChoices(const SettingRow& row) {
  std::string text;
  for (std::size_t i = 0; i < row.choices.size(); ++i) {
    const SettingChoice& choice = row.choices[i];
    if (i > 0) text += i + 1 == row.choices.size() ? " or " : ", ";
    const std::string value = std::to_string(choice.value);
    text += value;
    if (choice.label != value) text += std::string(" (") + choice.label + ")";
  }
  return text;
}

std::string argbText(std::uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", colour);
  return text;
}

// The prefix is removed because std::from_chars does not take it in base 16. One plus is allowed
// before a decimal number but not after 0x. Parsing into 64 bits lets 4294967296 be seen and
// refused instead of wrapping to 0. Short hex is not widened with alpha: "0xFF" is 0x000000FF.
std::optional<std::uint32_t> parseArgb(std::string_view text) {
  const bool hex = text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X";
  if (hex) text.remove_prefix(2);
  const bool plus = !hex && !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, hex ? 16 : 10);
  if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFFull)
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

const std::vector<ColourRow>& colourTable() {
  static const std::vector<ColourRow> rows{
      {C::ReadingA, "colorReadingA", "readinga"},    {C::ReadingB, "colorReadingB", "readingb"},
      {C::StandBy, "colorStandBy", "standby"},       {C::Ready, "colorReady", "ready"},
      {C::Stabilize, "colorStabilize", "stabilize"},
  };
  return rows;
}

const ColourRow& colourRow(InstrumentSettings::ColourState id) {
  for (const ColourRow& row : colourTable())
    if (row.id == id) return row;
  throw std::out_of_range("no row for this colour");
}

// checkSavedSettings asks settingNamed first, so a colour's field name must differ from every
// setting's, or the colour would never be found.
std::optional<InstrumentSettings::ColourState> colourNamed(std::string_view field) {
  for (const ColourRow& row : colourTable())
    if (field == row.field) return row.id;
  return std::nullopt;
}

}  // namespace korbi
