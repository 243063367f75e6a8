#pragma once

#include <QJsonObject>
#include <string>

#include "cli/commandline.h"
#include "session/settingsrestore.h"

namespace korbi {

class MyHomePageState;

// Reads every setting and prints FIELD=VALUE lines; the exit status.
int printEverySetting(MyHomePageState& page, bool json = false);
// Names each refused and unknown key of a settings file; 1 when a value is refused (then nothing
// may be written), else 0.
int printRefusedSettings(const std::vector<SettingOutcome>& outcomes);
// Restores a settings file: writes nothing when a value is refused, else writes each value and
// reads it back. Names every key that was refused, skipped, did not take or was never attempted,
// and prints the counts; 0 only when every key was restored.
int restoreSavedSettings(MyHomePageState& page, const QJsonObject& saved);
// Checks FIELD and VALUE of "set" before any instrument is asked; prints the usage error and
// gives its text, or gives "" when they are fine.
std::string checkSetArguments(const CommandLineOptions& options);
// Writes the setting the options name (checked already) and prints the value read back.
int writeOneSetting(MyHomePageState& page, const CommandLineOptions& options);

}  // namespace korbi
