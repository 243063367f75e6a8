#include "cave.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "joinedgroups.h"
#include "utf8.h"

namespace korbi {
namespace {

CaveError refused(const std::string& message) {
  return CaveError(CaveError::Kind::Refused, message);
}

// The leg whose two ends the ties make one point, as words, or nothing.
std::optional<std::string> legMadeOnePoint(const Cave& cave) {
  std::map<CaveStation, std::size_t> index;
  for (const CaveTie& tie : cave.ties) {
    index.emplace(tie.first, index.size());
    index.emplace(tie.second, index.size());
  }
  JoinedGroups points(index.size());
  for (const CaveTie& tie : cave.ties) points.join(index[tie.first], index[tie.second]);
  // Both ends of such a leg are tied stations of one survey in one point.
  std::map<std::pair<std::size_t, std::string>, std::vector<std::size_t>> numbers;
  for (const auto& [station, i] : index) {
    numbers[{points.groupOf(i), station.survey}].push_back(station.number);
  }
  for (auto& [point, list] : numbers) {
    std::sort(list.begin(), list.end());
    for (std::size_t i = 1; i < list.size(); ++i) {
      if (list[i] == list[i - 1] + 1) {
        return "the ties would make " + stationText({point.second, list[i - 1]}) + " and " +
               stationText({point.second, list[i]}) + ", the two ends of one leg, one point";
      }
    }
  }
  return std::nullopt;
}

CaveTie orderedTie(CaveStation a, CaveStation b) {
  if (b < a) std::swap(a, b);
  return {std::move(a), std::move(b)};
}

}  // namespace

std::string stationText(const CaveStation& station) {
  return station.survey + "." + std::to_string(station.number);
}

std::optional<std::string> detailsProblem(const SectionDetails& details) {
  std::string checked;
  if (!decodeUtf8(details.team, checked, false)) return "the team is not UTF-8 text";
  return detailsProblem(ExportDetails{"", details.team, details.declination, details.waterLevel});
}

std::string exactNumber(double value) {
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    return std::to_string(static_cast<long long>(value));
  }
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

bool CaveFix::operator==(const CaveFix& other) const {
  if (station != other.station || at.has_value() != other.at.has_value()) return false;
  return !at ||
         (at->east == other.at->east && at->north == other.at->north && at->up == other.at->up);
}

bool comesBefore(const CaveSection& a, const CaveSection& b) {
  if (a.date != b.date) return a.date < b.date;
  if (a.survey != b.survey) return a.survey < b.survey;
  return a.block < b.block;
}

const CaveSection* findSurvey(const Cave& cave, std::string_view survey) {
  for (const CaveSection& section : cave.sections) {
    if (equalIgnoringCase(section.survey, survey)) return &section;
  }
  return nullptr;
}

CaveStation parseStation(const Cave& cave, std::string_view text) {
  const std::size_t dot = text.rfind('.');
  const std::string quoted = "'" + std::string(text) + "'";
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) {
    throw refused(quoted + " is no station: a station is SURVEY.N, as in A01.0");
  }
  const std::string_view survey = text.substr(0, dot);
  const std::string_view digits = text.substr(dot + 1);
  std::size_t number = 0;
  const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (problem != std::errc() || end != digits.data() + digits.size() ||
      !std::isdigit(static_cast<unsigned char>(digits.front()))) {
    throw refused(quoted +
                  " is no station: after the survey's name comes the station's number, "
                  "as in A01.0");
  }
  const CaveSection* section = findSurvey(cave, survey);
  if (section == nullptr) {
    throw refused("no survey " + std::string(survey) + " in the cave (cave show lists them)");
  }
  if (section->legs == 0) {
    throw refused(section->survey + " has no legs, so no stations");
  }
  if (number > section->legs) {
    throw refused(section->survey + " has the stations 0 to " + std::to_string(section->legs) +
                  ": there is no station " + stationText({section->survey, number}));
  }
  return {section->survey, number};
}

std::optional<std::string> tiesAndFixProblem(const Cave& cave) {
  const auto stationProblem = [&](const CaveStation& station) -> std::optional<std::string> {
    const CaveSection* section = findSurvey(cave, station.survey);
    if (section == nullptr || section->survey != station.survey) {
      return "the station " + stationText(station) + " names no survey of the cave";
    }
    if (section->legs == 0 || station.number > section->legs) {
      return "the station " + stationText(station) + " is not one of " + section->survey +
             (section->legs == 0 ? ", which has no legs"
                                 : "'s stations 0 to " + std::to_string(section->legs));
    }
    return std::nullopt;
  };
  std::set<CaveTie> seen;
  for (const CaveTie& tie : cave.ties) {
    for (const CaveStation& station : {tie.first, tie.second}) {
      if (auto problem = stationProblem(station)) return problem;
    }
    if (tie.first == tie.second) {
      return "the station " + stationText(tie.first) + " is tied to itself";
    }
    if (!seen.insert(orderedTie(tie.first, tie.second)).second) {
      return "the tie " + stationText(tie.first) + " = " + stationText(tie.second) +
             " is there twice";
    }
  }
  if (auto problem = legMadeOnePoint(cave)) return problem;
  if (cave.fix) {
    if (auto problem = stationProblem(cave.fix->station)) return "the fix: " + *problem;
  }
  return std::nullopt;
}

TieChange tieStations(Cave& cave, std::string_view first, std::string_view second) {
  const CaveStation a = parseStation(cave, first);
  const CaveStation b = parseStation(cave, second);
  if (a == b) throw refused("a station cannot be tied to itself: " + stationText(a));
  const CaveTie tie = orderedTie(a, b);
  if (std::find(cave.ties.begin(), cave.ties.end(), tie) != cave.ties.end()) {
    throw refused("the tie " + stationText(tie.first) + " = " + stationText(tie.second) +
                  " is there already");
  }
  Cave changed = cave;
  changed.ties.insert(std::upper_bound(changed.ties.begin(), changed.ties.end(), tie), tie);
  if (auto problem = legMadeOnePoint(changed)) throw refused(*problem);
  cave = std::move(changed);
  return {tie};
}

TieChange untieStations(Cave& cave, std::string_view first, std::string_view second) {
  const CaveTie tie = orderedTie(parseStation(cave, first), parseStation(cave, second));
  const auto found = std::find(cave.ties.begin(), cave.ties.end(), tie);
  if (found == cave.ties.end()) {
    throw refused("there is no tie " + stationText(tie.first) + " = " + stationText(tie.second) +
                  " (cave show lists the ties)");
  }
  cave.ties.erase(found);
  return {tie};
}

FixChange fixStation(Cave& cave, std::string_view station, std::optional<Position> at) {
  CaveFix fix{parseStation(cave, station), at};
  if (at) {
    for (const auto& [value, what] : {std::pair{at->east, "east"}, std::pair{at->north, "north"},
                                      std::pair{at->up, "altitude"}}) {
      if (!withinRange(value, kCoordinateRange)) {
        throw refused(std::string("the ") + what + " " + exactNumber(value) + " is not " +
                      describeRange(kCoordinateRange));
      }
    }
  }
  FixChange change{fix, cave.fix};
  cave.fix = std::move(fix);
  return change;
}

RemoveChange removeSurvey(Cave& cave, std::string_view survey) {
  const CaveSection* section = findSurvey(cave, survey);
  if (section == nullptr) {
    throw refused("no survey " + std::string(survey) + " in the cave (cave show lists them)");
  }
  RemoveChange change;
  change.section = *section;
  const std::string& name = change.section.survey;
  std::erase_if(cave.sections, [&](const CaveSection& s) { return s.survey == name; });
  std::erase_if(cave.ties, [&](const CaveTie& tie) {
    const bool names = tie.first.survey == name || tie.second.survey == name;
    if (names) change.ties.push_back(tie);
    return names;
  });
  if (cave.fix && cave.fix->station.survey == name) {
    cave.fix.reset();
    change.fixRemoved = true;
  }
  return change;
}

DetailsChange changeDetails(Cave& cave, std::string_view survey, const DetailsRequest& request) {
  const CaveSection* found = findSurvey(cave, survey);
  if (found == nullptr) {
    throw refused("no survey " + std::string(survey) + " in the cave (cave show lists them)");
  }
  CaveSection& section = cave.sections[static_cast<std::size_t>(found - cave.sections.data())];
  DetailsChange change{section.survey, section.details, section.details};
  if (request.waterLevel) change.after.waterLevel = *request.waterLevel;
  if (request.declination) change.after.declination = *request.declination;
  if (request.team) change.after.team = *request.team;
  if (auto problem = detailsProblem(change.after)) throw refused(*problem);
  section.details = change.after;
  return change;
}

}  // namespace korbi
