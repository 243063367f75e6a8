#pragma once

#include <filesystem>
#include <string>

#include "commandline.h"
#include "sectionlist.h"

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

// Refuses, before anything is read, an output the options name that cannot take a file: a
// folder, a name ending in "/", a Compass name its project cannot carry. 0, or 2 with the reason
// on standard error.
int refuseUnusableOutputs(const CommandLineOptions& options);

// Writes the files for cave-survey software the options ask for (--svx, --th, --csv, --dat, --3d)
// from one survey. 0, or 1 when one could not be written (the reason on standard error).
int writeCaveSurveyFiles(const ExportSurvey& survey, const CommandLineOptions& options);

// Writes DIR/NNN.svg for every section (NNN its position from 001). Throws FileError.
void writeSectionSvgFiles(const SectionList& list, const std::filesystem::path& folder);

// "korbi-link: MESSAGE" on standard error.
void printError(const std::string& message);

}  // namespace korbi
