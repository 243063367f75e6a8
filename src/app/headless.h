#pragma once

#include <QString>
#include <filesystem>

#include "commandline.h"
#include "sectionlist.h"

namespace korbi {

class MyHomePageState;

// Points the port layer at the simulated instrument's stand-in library when asked to
// (LIBSERIALPORT_PATH), before anything loads the serial library.
void configureSerialLibrary(const CommandLineOptions& options);

// Runs a headless subcommand (send, download, convert, settings, set) and gives the exit status:
// 0 done, 1 instrument not found or port failure or an output not written, 2 wrong usage.
// Needs a QCoreApplication.
int runHeadless(const CommandLineOptions& options);

// Writes DIR/NNN.svg for every section (NNN its position from 001). Throws FileError.
void writeSectionSvgFiles(const SectionList& list, const std::filesystem::path& folder);

// The settings subcommands (printing FIELD=VALUE lines, writing one field).
int runSettingsCommand(MyHomePageState& page, const CommandLineOptions& options);
int runSetCommand(MyHomePageState& page, const CommandLineOptions& options);
// Checks FIELD and VALUE of "set" before any instrument is asked; prints the usage error and
// gives its text, or gives "" when they are fine.
std::string checkSetArguments(const CommandLineOptions& options);

}  // namespace korbi
