#pragma once

// The files the headless commands write, as the table of outputs (commandline.h) names them.
#include <filesystem>

#include "cli/commandline.h"
#include "geometry/exportsurvey.h"
#include "survey/sectionlist.h"

namespace korbi {

// Refuses, before anything is read, an output the options name that cannot take a file: a
// folder, a name ending in "/", a Compass name its project cannot carry. 0, or 2 with the reason
// on standard error.
int refuseUnusableOutputs(const CommandLineOptions& options);

// Whether any file is asked for that writeSurveyOutputs writes.
bool asksForSurveyOutputs(const CommandLineOptions& options);

// Writes every survey output the options ask for (workbook, sketches, cave-survey files) from
// the sections. 0, or 1 when one could not be written (the reason on standard error).
int writeSurveyOutputs(const SectionList& list, const CommandLineOptions& options);

// Writes the files for cave-survey software the options ask for (--svx, --th, --csv, --dat, --3d)
// from one survey. 0, or 1 when one could not be written (the reason on standard error).
int writeCaveSurveyFiles(const ExportSurvey& survey, const CommandLineOptions& options);

// Writes DIR/NNN.svg for every section (NNN its position from 001). Throws FileError.
void writeSectionSvgFiles(const SectionList& list, const std::filesystem::path& folder);

}  // namespace korbi
