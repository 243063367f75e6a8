#pragma once

#include "cli/clioutputs.h"
#include "cli/cliprinters.h"
#include "cli/commandline.h"
#include "survey/sectionlist.h"

namespace korbi {

// Points the port layer at the simulated instrument's stand-in library when asked to
// (LIBSERIALPORT_PATH), before anything loads the serial library.
void configureSerialLibrary(const CommandLineOptions& options);

// Runs the headless subcommand the options name and gives the exit status: 0 done, 1 instrument
// not found or port failure or an output not written, 2 wrong usage. Needs a QCoreApplication.
int runHeadless(const CommandLineOptions& options);

// "korbi-link VERSION", then the serial library's version and file when one loads.
int printVersion(const CommandLineOptions& options);

// The subcommands, as the table of subcommands runs them.
int runSendCommand(const CommandLineOptions& options);
int runDownloadCommand(const CommandLineOptions& options);
int runConvertCommand(const CommandLineOptions& options);
int runCheckCommand(const CommandLineOptions& options);
int runTransfersCommand(const CommandLineOptions& options);
int runSettingsCommand(const CommandLineOptions& options);
int runSetCommand(const CommandLineOptions& options);
int runRestoreCommand(const CommandLineOptions& options);

}  // namespace korbi
