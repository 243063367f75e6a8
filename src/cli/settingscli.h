#pragma once

#include <QJsonObject>
#include <string>

#include "commandline.h"

namespace korbi {

class MyHomePageState;

// Reads every setting and prints FIELD=VALUE lines; the exit status.
int printEverySetting(MyHomePageState& page, bool json = false);
// Writes the saved settings (checked already) and names every value that did not take.
int restoreSavedSettings(MyHomePageState& page, const QJsonObject& saved);
// Checks FIELD and VALUE of "set" before any instrument is asked; prints the usage error and
// gives its text, or gives "" when they are fine.
std::string checkSetArguments(const CommandLineOptions& options);
// Writes the setting the options name (checked already) and prints the value read back.
int writeOneSetting(MyHomePageState& page, const CommandLineOptions& options);

}  // namespace korbi
