#pragma once

#include "commandline.h"

namespace korbi {

class MyHomePageState;

// Reads every setting and prints FIELD=VALUE lines; the exit status.
int printEverySetting(MyHomePageState& page);
// Writes the setting the options name (checked already) and prints the value read back.
int writeOneSetting(MyHomePageState& page, const CommandLineOptions& options);

}  // namespace korbi
