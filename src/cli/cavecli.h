#pragma once

#include "cli/commandline.h"

// The cave subcommands, as the table of subcommands runs them: a folder of many dives, no
// instrument involved. Exit status: 0 done, 1 a failure (an unreadable or damaged file, cavern
// failed), 2 a request that does not fit (a bad station, an unknown survey).
namespace korbi {

int runCaveNewCommand(const CommandLineOptions& options);
int runCaveAddCommand(const CommandLineOptions& options);
int runCaveTieCommand(const CommandLineOptions& options);
int runCaveUntieCommand(const CommandLineOptions& options);
int runCaveFixCommand(const CommandLineOptions& options);
int runCaveRemoveCommand(const CommandLineOptions& options);
int runCaveDetailsCommand(const CommandLineOptions& options);
int runCaveShowCommand(const CommandLineOptions& options);
int runCaveLoopsCommand(const CommandLineOptions& options);
int runCaveExportCommand(const CommandLineOptions& options);
int runCaveCorrectCommand(const CommandLineOptions& options);
int runCaveNoteCommand(const CommandLineOptions& options);

}  // namespace korbi
