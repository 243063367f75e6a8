#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "geometry/exportsurvey.h"
#include "survey/sectionlist.h"

namespace korbi {

// The files that cave-survey software reads: a Survex .svx, a Therion .th, a CSV table, and a
// Compass .dat with its .mak project.
enum class CaveFormat { Survex, Therion, Csv, Compass };

// ".svx", ".th", ".csv" or ".dat".
std::string_view extensionOf(CaveFormat format);
// The format named "svx", "th", "csv" or "dat" (any letter case), or nothing.
std::optional<CaveFormat> caveFormatNamed(std::string_view name);
// The chosen path with the format's extension appended unless it already ends with it, compared
// in lower case.
std::string caveExportPathFor(CaveFormat format, const std::string& chosenPath);

// Every writer below says the legs of the survey's geometry (exportsurvey.h) in its own syntax:
// an ordinary leg as diving data or its inclination, a leg whose depth change exceeds its length
// as a vertical leg of that change. A closing EOC of length 0 joins no stations. The header
// comment of each file states the rule the heights follow.

// Survex, diving style: the cave's name as the title, one *begin block per section, stations
// numbered from 0 within it, station 0 fixed. The details become *team, *declination and the
// depth calibration's zero.
std::string survexText(const ExportSurvey& survey);
// Therion: one survey titled with the cave's name and its centreline per section, with the same
// data as the Survex file.
std::string therionText(const ExportSurvey& survey);
// CSV (RFC 4180): a header row, then one row per shot of every section with its survey name and
// the stations it joins as the .svx and .th name them (empty for a closing EOC of length 0), its
// failed leg checks in the column Flags; given details add the columns Cave, Team, Declination
// and Water level.
std::string csvText(const ExportSurvey& survey);

// The same for the sections of a list under one set of details.
inline std::string survexText(const SectionList& list, const ExportDetails& details = {}) {
  return survexText(exportSurveyOf(list, details));
}
inline std::string therionText(const SectionList& list, const ExportDetails& details = {}) {
  return therionText(exportSurveyOf(list, details));
}
inline std::string csvText(const SectionList& list, const ExportDetails& details = {}) {
  return csvText(exportSurveyOf(list, details));
}

// Writes the file in `format` atomically, creating missing parent folders; for Compass also the
// .mak project beside the .dat, after checking that the .mak can name the .dat. Nothing is
// written when a number cannot be written as one. Throws FileError with a reason, or
// std::domain_error for a number out of any reader's reach.
void exportCaveFormat(const ExportSurvey& survey, CaveFormat format,
                      const std::filesystem::path& file);
void exportCaveFormat(const SectionList& list, CaveFormat format, const std::filesystem::path& file,
                      const ExportDetails& details = {});

}  // namespace korbi
