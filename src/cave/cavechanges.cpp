// The changes of a cave's ties, fix, surveys and their details.
#include <algorithm>
#include <set>

#include "cave/cave.h"
#include "cave/caverules.h"

namespace korbi {
namespace {

using Missing = CaveRefusal::Missing;

}  // namespace

TieChange tieStations(Cave& cave, const CaveStation& first, const CaveStation& second) {
  const std::vector<CavePart> parts = caveParts(cave);
  const CaveStation a = locateStation(parts, first).station();
  const CaveStation b = locateStation(parts, second).station();
  if (a == b) throw CaveRefusal("a station cannot be tied to itself: " + stationText(a));
  const CaveTie tie = orderedTie(a, b);
  if (std::find(cave.ties.begin(), cave.ties.end(), tie) != cave.ties.end()) {
    throw CaveRefusal("the tie " + tieText(tie) + " is there already");
  }
  Cave changed = cave;
  changed.ties.insert(std::upper_bound(changed.ties.begin(), changed.ties.end(), tie), tie);
  if (auto problem = legMadeOnePoint(changed, parts)) throw CaveRefusal(*problem);
  cave = std::move(changed);
  return {tie, true};
}

TieChange untieStations(Cave& cave, const CaveStation& first, const CaveStation& second) {
  const std::vector<CavePart> parts = caveParts(cave);
  const CaveTie tie =
      orderedTie(locateStation(parts, first).station(), locateStation(parts, second).station());
  const auto found = std::find(cave.ties.begin(), cave.ties.end(), tie);
  if (found == cave.ties.end()) {
    throw CaveRefusal("there is no tie " + tieText(tie), Missing::Tie, tieText(tie));
  }
  cave.ties.erase(found);
  return {tie, false};
}

FixChange fixStation(Cave& cave, const CaveStation& station, std::optional<Position> at) {
  CaveFix fix{checkedStation(cave, station), at};
  if (at) {
    for (const auto& [value, what] : {std::pair{at->east, "east"}, std::pair{at->north, "north"},
                                      std::pair{at->up, "altitude"}}) {
      if (!withinRange(value, kCoordinateRange)) {
        throw CaveRefusal(std::string("the ") + what + " " + exactNumber(value) + " is not " +
                          describeRange(kCoordinateRange));
      }
    }
  }
  FixChange change{fix, cave.fix};
  cave.fix = std::move(fix);
  return change;
}

RemoveChange removeSurvey(Cave& cave, std::string_view survey) {
  const std::vector<CavePart> parts = caveParts(cave);
  const CavePart& part = partNamed(parts, survey);
  const CaveSection& section = cave.sections[part.section];
  if (part.split) {
    throw CaveRefusal(part.survey + " was split off " + section.survey +
                      ": remove the section by that name, or take the split back");
  }
  RemoveChange change;
  change.section = section;
  std::set<std::string> names;
  for (const CavePart& p : parts) {
    if (p.section == part.section) names.insert(p.survey);
  }
  const std::size_t index = part.section;
  cave.sections.erase(cave.sections.begin() + static_cast<std::ptrdiff_t>(index));
  std::erase_if(cave.ties, [&](const CaveTie& tie) {
    const bool named = names.count(tie.first.survey) || names.count(tie.second.survey);
    if (named) change.ties.push_back(tie);
    return named;
  });
  if (cave.fix && names.count(cave.fix->station.survey)) {
    cave.fix.reset();
    change.fixRemoved = true;
  }
  return change;
}

DetailsChange changeDetails(Cave& cave, std::string_view survey, const DetailsRequest& request) {
  const std::vector<CavePart> parts = caveParts(cave);
  const CavePart& part = partNamed(parts, survey);
  CaveSection& section = cave.sections[part.section];
  SectionDetails& details = part.split ? section.corrections[*part.split].details : section.details;
  DetailsChange change{part.survey, details, details};
  if (request.waterLevel) change.after.waterLevel = *request.waterLevel;
  if (request.declination) change.after.declination = *request.declination;
  if (request.team) change.after.team = *request.team;
  if (auto problem = detailsProblem(change.after)) throw CaveRefusal(*problem);
  details = change.after;
  return change;
}

}  // namespace korbi
