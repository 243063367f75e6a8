// The changes of a cave's ties, fix, surveys and their details.
#include <algorithm>
#include <set>

#include "cave/cave.h"
#include "cave/caverules.h"
#include "cave/cavetext.h"

namespace korbi {
namespace {

using Missing = CaveRefusal::Missing;

// "A01.4 = B01.2 = B01.3 (leg B01.2 dropped) = A02.0".
std::string pathText(const std::vector<PointStep>& path) {
  std::string text;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const CaveStation& station = path[i].station;
    text += (i == 0 ? "" : " = ") + stationText(station);
    // The flag tells how this station was reached from the one before it. A leg goes by its
    // lower-numbered station, so a step from B01.2 to B01.3 and one from B01.3 to B01.2 both print
    // "(leg B01.2 dropped)".
    if (i > 0 && path[i].byDroppedLeg) {
      const CaveStation& before = path[i - 1].station;
      text +=
          " (leg " + stationText(before.number < station.number ? before : station) + " dropped)";
    }
  }
  return text;
}

}  // namespace

// Both stations are resolved first, so the comparisons below work on the names the parts give and
// not on the caller's spelling. Each refusal is thrown before `cave` is assigned, so a refused tie
// leaves the cave as it was.
TieChange tieStations(Cave& cave, const CaveStation& first, const CaveStation& second) {
  const std::vector<CavePart> parts = caveParts(cave);
  const CaveStation a = locateStation(parts, first).station();
  const CaveStation b = locateStation(parts, second).station();
  if (a == b) throw CaveRefusal("a station cannot be tied to itself: " + stationText(a));
  const CaveTie tie = orderedTie(a, b);
  if (std::find(cave.ties.begin(), cave.ties.end(), tie) != cave.ties.end()) {
    throw CaveRefusal("the tie " + tieText(tie) + " is there already");
  }
  // Another tie between stations that are one point would only add a loop of length 0.
  if (const auto path = onePointPath(cave, parts, a, b)) {
    throw CaveRefusal(stationText(a) + " and " + stationText(b) +
                      " are one point already: " + pathText(*path));
  }
  Cave changed = cave;
  // Inserting at the upper bound keeps the ties sorted, and works only because the list is sorted
  // already.
  changed.ties.insert(std::upper_bound(changed.ties.begin(), changed.ties.end(), tie), tie);
  // The check needs the new tie in place, hence the copy. The parts computed before still fit it,
  // since the copy differs from the cave by that tie alone.
  if (auto problem = legMadeOnePoint(changed, parts)) throw CaveRefusal(*problem);
  cave = std::move(changed);
  return {tie, true};
}

// This works on the cave directly: both lookups and the search throw before the erase, and taking
// a tie away cannot bring the two ends of a leg together.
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

// Without a position the range checks are skipped and the fix names its station alone. The cave
// holds one fix, so a new one takes the place of the old.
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
  // The change takes the new fix and the previous one, which may be empty, so it must be built
  // before the next line overwrites the cave's fix and empties the local one.
  FixChange change{fix, cave.fix};
  cave.fix = std::move(fix);
  return change;
}

namespace {

// The part that starts the section of that survey name; a survey split off is refused.
const CavePart& sectionPart(const Cave& cave, const std::vector<CavePart>& parts,
                            std::string_view survey) {
  const CavePart& part = partNamed(parts, survey);
  // `split` is the index of the Split correction that made this part. Such a part has no section
  // of its own, and removal takes a whole section, so only the name of the section's first part is
  // accepted.
  if (part.split) {
    throw CaveRefusal(part.survey + " was split off " + cave.sections[part.section].survey +
                      ": remove the section by that name, or take the split back");
  }
  return part;
}

// Corrections and notes keep numbers counted along the whole section, which splits do not change.
// They are turned into the present names here: with a split at 5, recorded leg 7 is leg 2 of the
// split-off survey.
TypedWork typedWorkIn(const Cave& cave, const std::vector<CavePart>& parts, std::size_t index) {
  const CaveSection& section = cave.sections[index];
  TypedWork work;
  for (const CaveCorrection& c : section.corrections) {
    if (c.kind == CorrectionKind::Split) {
      work.splits.push_back({c.survey, stationNamedNow(parts, index, c.at), c.details, c.reason});
    } else {
      work.corrections.push_back({legNamedNow(parts, index, c.at), c});
    }
  }
  for (const StationNote& note : section.notes) {
    work.notes.push_back({stationNamedNow(parts, index, note.station), note});
  }
  return work;
}

}  // namespace

TypedWork typedWorkOf(const Cave& cave, std::string_view survey) {
  const std::vector<CavePart> parts = caveParts(cave);
  return typedWorkIn(cave, parts, sectionPart(cave, parts, survey).section);
}

RemoveChange removeSurvey(Cave& cave, std::string_view survey, bool discardTypedWork) {
  const std::vector<CavePart> parts = caveParts(cave);
  // `part` points into the local list of parts and stays valid to the end, while `section` points
  // into the cave and is dead once the section is erased. What is needed of it is copied before
  // that.
  const CavePart& part = sectionPart(cave, parts, survey);
  const CaveSection& section = cave.sections[part.section];
  RemoveChange change;
  change.discarded = typedWorkIn(cave, parts, part.section);
  // The refusal carries the work that would be lost, and comes before the first change to the
  // cave.
  if (!change.discarded.empty() && !discardTypedWork) {
    throw DiscardRefusal("removing " + section.survey +
                             " would discard what was typed into it, which adding its transfer "
                             "again does not bring back:\n" +
                             typedWorkText(change.discarded) + "nothing was removed",
                         section.survey, change.discarded);
  }
  change.section = section;
  // The surveys split off the section go with it, so their names are gathered too: a tie or fix
  // that names one of them would otherwise point to nothing.
  std::set<std::string> names;
  for (const CavePart& p : parts) {
    if (p.section == part.section) names.insert(p.survey);
  }
  const std::size_t index = part.section;
  cave.sections.erase(cave.sections.begin() + static_cast<std::ptrdiff_t>(index));
  // The condition also saves each tie it removes. It runs once for each tie, so none is recorded
  // twice.
  std::erase_if(cave.ties, [&](const CaveTie& tie) {
    const bool named = names.count(tie.first.survey) || names.count(tie.second.survey);
    if (named) change.ties.push_back(tie);
    return named;
  });
  if (cave.fix && names.count(cave.fix->station.survey)) {
    cave.fix.reset();
    change.fixRemoved = true;
  }
  // This must follow the erase, since a mark stays as long as some section still has its transfer.
  forgetUnusedMarks(cave);
  return change;
}

DetailsChange changeDetails(Cave& cave, std::string_view survey, const DetailsRequest& request) {
  const std::vector<CavePart> parts = caveParts(cave);
  const CavePart& part = partNamed(parts, survey);
  CaveSection& section = cave.sections[part.section];
  // A split-off survey keeps its details in the correction that made it, so changing them leaves
  // those of the section's other surveys alone.
  SectionDetails& details = part.split ? section.corrections[*part.split].details : section.details;
  DetailsChange change{part.survey, details, details};
  // A value missing from the request stays as it was. The changes go into `change.after`, which is
  // checked as a whole before it reaches the cave.
  if (request.waterLevel) change.after.waterLevel = *request.waterLevel;
  if (request.declination) change.after.declination = *request.declination;
  if (request.team) change.after.team = *request.team;
  if (auto problem = detailsProblem(change.after)) throw CaveRefusal(*problem);
  details = change.after;
  return change;
}

}  // namespace korbi
