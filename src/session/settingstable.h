#pragma once

#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/instrumentsettings.h"

namespace korbi {

// One value a setting's radio list offers: its text and the number the instrument stores.
struct SettingChoice {
  const char* label;
  qint64 value;
};

// Everything the program knows of one numeric setting. The operations, the settings and set
// subcommands and the Settings tab's rows all come from these rows.
struct SettingRow {
  InstrumentSettings::Setting id;
  const char* field;                   // its name on the command line and in the window
  const char* readCommand;             // the whole read line
  const char* writePrefix;             // the write line without its value
  qint64 initial;                      // before any read: mostly a value no radio offers
  std::vector<SettingChoice> choices;  // in display order
  // The date and time formats start their read-back on its own once the write is done.
  bool readBackDetached = false;
};

const std::vector<SettingRow>& settingsTable();
const SettingRow& settingRow(InstrumentSettings::Setting id);
std::optional<InstrumentSettings::Setting> settingNamed(std::string_view field);

// A decimal integer with at most one sign before it and nothing else; nothing when it does not
// fit in 64 bits.
std::optional<qint64> parseSignedDecimal(std::string_view text);

// The value a setting accepts for `text`: one of its choices, given by value or by label
// ("-1" names the compass's 255); nothing when it offers no such choice.
std::optional<qint64> settingChoiceFor(const SettingRow& row, std::string_view text);
// "1 or -1 (255)": the accepted values, for messages.
std::string describeChoices(const SettingRow& row);

// A colour as the program writes it, "0xAARRGGBB", and as it reads one back: decimal or
// 0xAARRGGBB, the whole text a number of at most 32 bits, no sign or blank.
std::string argbText(std::uint32_t colour);
std::optional<std::uint32_t> parseArgb(std::string_view text);

// The instrument's survey-state colours: the field name and the state word of the commands.
struct ColourRow {
  InstrumentSettings::ColourState id;
  const char* field;
  const char* stateWord;
};

const std::vector<ColourRow>& colourTable();
const ColourRow& colourRow(InstrumentSettings::ColourState id);
std::optional<InstrumentSettings::ColourState> colourNamed(std::string_view field);

}  // namespace korbi
