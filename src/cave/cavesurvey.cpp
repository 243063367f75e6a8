#include "cavesurvey.h"

#include <algorithm>
#include <cctype>

#include "exporttext.h"
#include "joinedgroups.h"

namespace korbi {
namespace {

// "A01, A02 and B01".
std::string listOf(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

StationFix ownFix(const ExportSurvey& survey, const SurveyStation& station) {
  const Position& own = survey.sections[station.section].stations[station.number];
  return {station, {0, 0, own.up}};
}

}  // namespace

std::string caveSurveyName(const std::string& caveName) {
  std::string name;
  for (const char c : asciiText(caveName)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "cave" : name;
}

SurveyStation surveyStationOf(const Cave& cave, const CaveStation& station) {
  for (std::size_t i = 0; i < cave.sections.size(); ++i) {
    if (cave.sections[i].survey == station.survey) return {i, station.number};
  }
  throw CaveError(CaveError::Kind::Damaged, "no survey " + station.survey + " in the cave");
}

CaveSurvey caveSurveyOf(const Cave& cave, const SectionsByBlock& sections) {
  CaveSurvey result;
  ExportSurvey& survey = result.survey;
  survey.cave = cave.name;
  survey.joinedName = caveSurveyName(cave.name);
  for (const CaveSection& section : cave.sections) {
    const auto found = sections.find(section.block);
    if (found == sections.end()) {
      throw CaveError(CaveError::Kind::Damaged,
                      "the section " + section.survey + " was not read from its transfer");
    }
    const SectionDetails& d = section.details;
    ExportSection out = exportSectionOf(section.survey, found->second,
                                        {cave.name, d.team, d.declination, d.waterLevel});
    out.fixed = false;
    survey.sections.push_back(std::move(out));
  }
  for (const CaveTie& tie : cave.ties) {
    survey.ties.push_back({surveyStationOf(cave, tie.first), surveyStationOf(cave, tie.second)});
  }

  const std::size_t count = survey.sections.size();
  JoinedGroups groups(count);
  for (const StationTie& tie : survey.ties) groups.join(tie.first.section, tie.second.section);
  for (std::size_t i = 0; i < count; ++i) {
    if (survey.sections[i].legs.empty()) result.withoutLegs.push_back(i);
  }
  const auto firstWithLegs = std::find_if(survey.sections.begin(), survey.sections.end(),
                                          [](const ExportSection& s) { return !s.legs.empty(); });
  if (firstWithLegs == survey.sections.end()) return result;

  result.defaultFix = !cave.fix.has_value();
  if (cave.fix) {
    const SurveyStation station = surveyStationOf(cave, cave.fix->station);
    result.fix = cave.fix->at ? StationFix{station, *cave.fix->at} : ownFix(survey, station);
  } else {
    result.fix =
        ownFix(survey, {static_cast<std::size_t>(firstWithLegs - survey.sections.begin()), 0});
  }
  survey.fixes.push_back(*result.fix);

  // Every other group of sections with legs hangs from a fix of its own.
  const std::size_t fixedGroup = groups.groupOf(result.fix->station.section);
  std::vector<std::size_t> groupIndex(count, SIZE_MAX);
  for (std::size_t i = 0; i < count; ++i) {
    if (survey.sections[i].legs.empty()) continue;
    const std::size_t group = groups.groupOf(i);
    if (group == fixedGroup) continue;
    if (groupIndex[group] == SIZE_MAX) {
      groupIndex[group] = result.unconnected.size();
      result.unconnected.emplace_back();
      survey.fixes.push_back(ownFix(survey, {i, 0}));
    }
    result.unconnected[groupIndex[group]].push_back(i);
  }

  const ExportSection& fixed = survey.sections[result.fix->station.section];
  survey.notes.push_back(
      result.defaultFix
          ? "The cave hangs from the first station of its first section, " + fixed.survey +
                ", at east 0, north 0 and its water level minus its depth."
          : "The cave hangs from station " + std::to_string(result.fix->station.number) + " of " +
                fixed.survey + ".");
  for (const std::vector<std::size_t>& group : result.unconnected) {
    std::vector<std::string> names;
    for (const std::size_t i : group) names.push_back(survey.sections[i].survey);
    survey.notes.push_back("Not joined to the cave's fix: " + listOf(names) +
                           "; fixed instead at the first station of " + names.front() +
                           " (east 0, north 0, its water level minus its depth) so that readers "
                           "take the file; a tie to the cave places " +
                           (names.size() == 1 ? "it." : "them."));
  }
  if (!result.withoutLegs.empty()) {
    std::vector<std::string> names;
    for (const std::size_t i : result.withoutLegs) names.push_back(survey.sections[i].survey);
    survey.notes.push_back("No legs, so no stations: " + listOf(names) + ".");
  }
  return result;
}

}  // namespace korbi
