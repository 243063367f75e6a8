#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "geometry/exportsurvey.h"
#include "survey/sectionlist.h"

namespace korbi {

// The Compass survey name of each section, in order: its survey name, cut when it, "_" and the
// largest station number would not fit in 12 characters, unique ignoring letter case.
std::vector<std::string> compassSurveyNames(const ExportSurvey& survey);

// A station's Compass name: "A01_0", "A01_1", ...
std::string compassStation(const std::string& survey, std::size_t number);

// Why the .mak project cannot name the .dat file `datFile`, or nothing: Compass's project syntax
// gives "," ";" "[" "]" and "#" a meaning of their own, and the project is ASCII.
std::optional<std::string> compassFileNameProblem(const std::filesystem::path& datFile);

// The Compass name of every station: "A01_0", "A01_1", ... from the section's Compass survey
// name, except that stations tied to others (or joined by a dropped leg) take the name of the
// earliest station of their point (by section, then number), which is how Compass joins stations.
class CompassStations {
 public:
  explicit CompassStations(const ExportSurvey& survey);
  const std::vector<std::string>& surveys() const { return surveys_; }
  std::string name(const SurveyStation& station) const;
  // The station whose name `station` takes.
  SurveyStation representative(SurveyStation station) const;
  // The stations that name a point of several tied stations, in order.
  std::vector<SurveyStation> linkStations() const;

 private:
  std::vector<std::string> surveys_;
  std::map<SurveyStation, SurveyStation> renamed_;  // a station and the earlier one it is tied to
};

// The Compass .dat (printable ASCII, CRLF): one trip per section with the cave's name, the
// section's comment and its team, each cut to the field's length; lengths in decimal feet, every
// leg's depth change turned into an inclination, a leg whose depth change exceeds its length
// vertical.
std::string compassDatText(const ExportSurvey& survey);

// The Compass .mak project naming `datFileName` and fixing station 0 of each fixed section, in
// metres; for a joined survey its fixes instead, then its link stations (the tied points).
std::string compassMakText(const ExportSurvey& survey, const std::string& datFileName);

// The same for the sections of a list under one set of details.
inline std::string compassDatText(const SectionList& list, const ExportDetails& details = {}) {
  return compassDatText(exportSurveyOf(list, details));
}
inline std::string compassMakText(const SectionList& list, const std::string& datFileName,
                                  const ExportDetails& details = {}) {
  return compassMakText(exportSurveyOf(list, details), datFileName);
}

// The project file beside the .dat: same name, extension ".mak".
std::filesystem::path compassProjectPath(const std::filesystem::path& datFile);

}  // namespace korbi
