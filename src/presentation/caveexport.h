#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sectionlist.h"

namespace korbi {

// The files that cave-survey software reads: a Survex .svx, a Therion .th, a CSV table, and a
// Compass .dat with its .mak project.
enum class CaveFormat { Survex, Therion, Csv, Compass };

// What the user tells about the trip, beyond the instrument's data. Default-constructed, the
// exports say nothing of it.
struct ExportDetails {
  std::string cave;          // the cave's name
  std::string team;          // the surveyors, separated by "," or ";"
  double declination = 0.0;  // degrees east of north added to every heading
  double waterLevel = 0.0;   // metres: the water surface above the datum; a station lies at
                             // the water level minus its depth
};

// ".svx", ".th", ".csv" or ".dat".
std::string_view extensionOf(CaveFormat format);
// The format named "svx", "th", "csv" or "dat" (any letter case), or nothing.
std::optional<CaveFormat> caveFormatNamed(std::string_view name);
// The chosen path with the format's extension appended unless it already ends with it, compared
// in lower case.
std::string caveExportPathFor(CaveFormat format, const std::string& chosenPath);

// The name of each section's survey block, in order: letters and digits kept, a space becomes
// "X" and any other character "_"; a name already taken (ignoring letter case) gets "_2", "_3",
// ... so that two sections of one name never share their stations.
std::vector<std::string> surveyNamesFor(const SectionList& list);

// A leg the Therion file holds without its length and heading: Therion refuses a leg whose depth
// change exceeds its length, so only the depth change joins its two stations there.
struct OmittedLeg {
  std::string survey;        // the section's survey name
  std::size_t from = 0;      // the leg's first station; the second is from + 1
  double length = 0.0;       // metres, as recorded
  double depthChange = 0.0;  // depthOut - depthIn, metres
};

// One line for the user: "A02: leg 1-2 left out of the Therion file, its depth change 3.00 m
// exceeds its length 1.00 m".
std::string describeOmittedLeg(const OmittedLeg& leg);

// Survex, diving style: one *begin block per section, stations numbered from 0 within it, the
// first station fixed at its depth so that every section is placed on its own. The details
// become *team, *declination and the depth calibration's zero.
std::string survexText(const SectionList& list, const ExportDetails& details = {});
// Therion: one survey with its centreline per section, with the same data; the legs it leaves
// out are added to `omitted` when given.
std::string therionText(const SectionList& list, std::vector<OmittedLeg>* omitted = nullptr,
                        const ExportDetails& details = {});
// CSV (RFC 4180): a header row, then one row per shot of every section, its failed leg checks in
// the last column; given details add the columns Cave, Team, Declination and Water level.
std::string csvText(const SectionList& list, const ExportDetails& details = {});

// Writes the file in `format` atomically, creating missing parent folders; for Compass also the
// .mak project beside the .dat. Gives the legs that the Therion file left out (none for the other
// formats). Throws FileError with a reason.
std::vector<OmittedLeg> exportCaveFormat(const SectionList& list, CaveFormat format,
                                         const std::filesystem::path& file,
                                         const ExportDetails& details = {});

}  // namespace korbi
