#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "caveexport.h"
#include "sectionlist.h"

namespace korbi {

// The Compass survey name of each section, in order: the survey name made safe, short enough
// that it and "_" and the section's largest station number fit in 12 characters, unique
// ignoring letter case.
std::vector<std::string> compassSurveyNames(const SectionList& list);

// A station's Compass name: "A01_0", "A01_1", ...
std::string compassStation(const std::string& survey, std::size_t number);

// The Compass .dat (ASCII, CRLF): one trip per section, lengths in decimal feet, every leg's
// depth gauge readings turned into an inclination.
std::string compassDatText(const SectionList& list, const ExportDetails& details = {});

// The Compass .mak project naming `datFileName` and fixing each section's first station at its
// depth, in metres.
std::string compassMakText(const SectionList& list, const std::string& datFileName,
                           const ExportDetails& details = {});

// The project file beside the .dat: same name, extension ".mak".
std::filesystem::path compassProjectPath(const std::filesystem::path& datFile);

}  // namespace korbi
