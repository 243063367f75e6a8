/*
 * Turns a cave's sections, with their corrections, splits, notes, ties and fix, into one survey of
 * export sections. Each section is corrected on a copy of its recorded shots and cut at its
 * splits, one export section per part. Export section i is therefore part i, and the ties, fixes
 * and notes in words all rely on that shared numbering. Groups of surveys that no tie joins to the
 * cave's fix get a fix of their own, since every station needs something to hang from. The
 * sections must all be added before the ties and fixes are worked out.
 */
#include "cave/cavesurvey.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "cave/caveloops.h"
#include "cave/joinedgroups.h"
#include "geometry/exporttext.h"
#include "geometry/legchecks.h"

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

// Puts the station at east 0 and north 0 but keeps its own height. The section must have that
// station, so callers pick one with legs.
StationFix ownFix(const ExportSurvey& survey, const SurveyStation& station) {
  const Position& own = survey.sections[station.section].stations[station.number];
  return {station, {0, 0, own.up}};
}

}  // namespace

// Each run of characters other than letters and digits becomes one underscore, with none at the
// start or end: "Big Cave (2)" gives "Big_Cave_2". A name with nothing left becomes "cave".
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
  const std::vector<CavePart> parts = caveParts(cave);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The place in the list of parts is also the place of the export section. The name must match
    // in letter case too, and the number is passed on unchecked.
    if (parts[i].survey == station.survey) return {i, station.number};
  }
  throw CaveError(CaveError::Kind::Damaged, "no survey " + station.survey + " in the cave");
}

CaveStation caveStationOf(const CaveSurvey& survey, const SurveyStation& station) {
  const std::vector<ExportSection>& sections = survey.survey.sections;
  // The section is checked before its stations are looked at; a section without stations refuses
  // every number.
  if (station.section >= sections.size() ||
      station.number >= sections[station.section].stations.size()) {
    throw CaveRefusal("no such station in the cave's survey");
  }
  return {sections[station.section].survey, station.number};
}

std::string correctionReadings(const CaveCorrection& c, const Section& recorded) {
  // A drop and a split replace no reading, and a split's `at` is a station rather than a leg, so
  // both are answered before the shot is looked up.
  if (c.kind == CorrectionKind::Drop) return "dropped";
  if (c.kind == CorrectionKind::Split) return "split at station " + std::to_string(c.at);
  // Without a recorded shot there is no old reading to quote, so the kind's word stands alone.
  if (c.at >= recorded.shots.size()) return std::string(correctionWord(c.kind));
  const Shot& shot = recorded.shots[c.at];
  switch (c.kind) {
    case CorrectionKind::Length:
      return "length " + metres(shot.length) + " -> " + metres(c.value);
    case CorrectionKind::Heading: {
      // The outward heading is the one quoted as replaced; the inward one is added only where it
      // differs.
      const std::string in =
          shot.headingIn == shot.headingOut ? "" : " (in " + scaledText(shot.headingIn, 10) + ")";
      // Recorded headings are whole tenths of a degree and the correction's value is in degrees,
      // so 124.5 is rounded to 1245 to be written on the same scale.
      return "heading " + scaledText(shot.headingOut, 10) + in + " -> " +
             scaledText(std::llround(c.value * 10), 10);
    }
    case CorrectionKind::DepthIn:
      return "depth in " + metres(shot.depthIn) + " -> " + metres(c.value);
    case CorrectionKind::DepthOut:
      return "depth out " + metres(shot.depthOut) + " -> " + metres(c.value);
    default:
      return "";
  }
}

// Overwrites just the reading that the correction names; a drop or a split leaves the shot as it
// is.
void applyCorrection(const CaveCorrection& c, Shot& shot) {
  switch (c.kind) {
    case CorrectionKind::Length:
      shot.length = c.value;
      break;
    case CorrectionKind::Heading:
      // The leg has one heading now: in and out agree.
      shot.headingIn = shot.headingOut = std::llround(c.value * 10);
      break;
    case CorrectionKind::DepthIn:
      shot.depthIn = c.value;
      break;
    case CorrectionKind::DepthOut:
      shot.depthOut = c.value;
      break;
    default:
      break;
  }
}

namespace {

// The export sections of one cave section: one per part, the corrections applied, each
// corrected shot saying what was corrected and why, each note on the first part holding its
// station.
void addSectionParts(CaveSurvey& result, const Cave& cave, std::size_t index,
                     const std::shared_ptr<const Section>& recorded) {
  const CaveSection& section = cave.sections[index];
  // The parts come in order along the section, and caveParts gives every section at least one, so
  // the front one exists.
  std::vector<const CavePart*> parts;
  for (const CavePart& part : result.parts) {
    if (part.section == index) parts.push_back(&part);
  }
  const auto detailsOf = [&](const CavePart& part) {
    const SectionDetails& d = part.details;
    return ExportDetails{cave.name, d.team, d.declination, d.waterLevel};
  };
  // With no corrections there is no split either, so the one part takes the recorded section as it
  // is, with no corrected copy made.
  if (section.corrections.empty() && section.notes.empty()) {
    ExportSection out = exportSectionOf(section.survey, recorded, detailsOf(*parts.front()));
    out.fixed = false;
    result.survey.sections.push_back(std::move(out));
    return;
  }

  const auto [corrected, byShot] = correctedSection(section, *recorded);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const CavePart& part = *parts[p];
    const bool last = p + 1 == parts.size();
    // The last part runs to the end of the shots, whatever the leg count says; the others end
    // where the next begins. Ten shots split at station 4 give shots 0 to 3 and 4 to 9.
    const std::size_t end = last ? corrected.shots.size() : part.first + part.legs;
    const auto from = static_cast<std::ptrdiff_t>(part.first);
    const auto to = static_cast<std::ptrdiff_t>(end);
    std::shared_ptr<const Section> shots;
    if (parts.size() == 1) {
      shots = std::make_shared<const Section>(corrected);
    } else {
      // Copies the section for the data it holds besides its shots, then keeps only this part's
      // shots.
      Section piece = corrected;
      piece.shots.assign(corrected.shots.begin() + from, corrected.shots.begin() + to);
      shots = std::make_shared<const Section>(std::move(piece));
    }
    // The texts by shot are cut at the same places as the shots, so that each stays with its own
    // shot.
    ExportSection out =
        exportSectionOf(part.survey, std::move(shots), detailsOf(part),
                        std::vector<ShotCorrection>(byShot.begin() + from, byShot.begin() + to));
    out.fixed = false;
    for (const StationNote& note : section.notes) {
      // The station at a split ends one part and starts the next. A note there goes on the earlier
      // part alone, or it would appear twice.
      const bool earlierHolds = p > 0 && note.station == part.first;
      if (note.station < part.first || note.station > part.first + part.legs || earlierHolds) {
        continue;
      }
      // Stations count from the part's start: after a split at 4, a note on recorded station 6 is
      // on station 2 of the later part.
      out.notes.push_back({note.station - part.first, note.kind, note.text});
    }
    result.survey.sections.push_back(std::move(out));
  }
}

}  // namespace

// Works on a copy and keeps one entry per recorded shot, empty for those without a correction, so
// that the two lists can be cut alike.
CorrectedSection correctedSection(const CaveSection& section, const Section& recorded) {
  CorrectedSection result{recorded, std::vector<ShotCorrection>(recorded.shots.size())};
  for (const CaveCorrection& c : section.corrections) {
    // A split changes where the section is cut and not its shots; a correction past the last shot
    // has nothing to change.
    if (c.kind == CorrectionKind::Split || c.at >= recorded.shots.size()) continue;
    ShotCorrection& shot = result.byShot[c.at];
    // Once dropped, a shot stays dropped whatever corrections follow it.
    shot.dropped = shot.dropped || c.kind == CorrectionKind::Drop;
    // Several corrections of one shot are joined by "; ". The old readings come from `recorded`
    // and not from the copy, so a later correction still quotes what was recorded.
    shot.text +=
        (shot.text.empty() ? "" : "; ") + correctionReadings(c, recorded) + " (" + c.reason + ")";
    applyCorrection(c, result.section.shots[c.at]);
  }
  return result;
}

CaveSurvey caveSurveyOf(const Cave& cave, const SectionsByBlock& sections) {
  CaveSurvey result;
  ExportSurvey& survey = result.survey;
  survey.cave = cave.name;
  survey.joinedName = caveSurveyName(cave.name);
  result.parts = caveParts(cave);
  std::map<std::string, std::size_t> partIndex;
  // Looks names up as spelled, giving the place of the part and so of its export section.
  for (std::size_t i = 0; i < result.parts.size(); ++i) partIndex[result.parts[i].survey] = i;
  const auto stationOf = [&](const CaveStation& station) -> SurveyStation {
    const auto found = partIndex.find(station.survey);
    if (found == partIndex.end()) {
      throw CaveError(CaveError::Kind::Damaged, "no survey " + station.survey + " in the cave");
    }
    return {found->second, station.number};
  };
  std::size_t dropped = 0;
  std::size_t replaced = 0;
  std::vector<std::string> splits;
  // The cave's error model, which the loops weigh its legs with.
  const LegCheckThresholds checks = legChecksUnder(LegErrorModel{});
  for (std::size_t i = 0; i < cave.sections.size(); ++i) {
    const CaveSection& section = cave.sections[i];
    const auto found = sections.find(section.block);
    // Every section needs its shots; leaving one out would also shift the numbering that the parts
    // and export sections share.
    if (found == sections.end()) {
      throw CaveError(CaveError::Kind::Damaged,
                      "the section " + section.survey + " was not read from its transfer");
    }
    // One entry per section of the cave and not per part, so it is indexed by a part's `section`.
    result.recorded.push_back(found->second);
    const std::size_t first = survey.sections.size();
    addSectionParts(result, cave, i, found->second);
    // Reaches only the export sections just added, which may be several when the section is split.
    for (std::size_t k = first; k < survey.sections.size(); ++k) survey.sections[k].checks = checks;
    for (const CaveCorrection& c : section.corrections) {
      if (c.kind == CorrectionKind::Drop) ++dropped;
      if (replacesReading(c.kind)) ++replaced;
    }
  }
  for (std::size_t i = 1; i < result.parts.size(); ++i) {
    const CavePart& part = result.parts[i];
    // Parts of one section follow each other, so the part before a split one is the part it was
    // cut from.
    const CavePart& before = result.parts[i - 1];
    if (!part.split) continue;
    const CaveSection& section = cave.sections[part.section];
    // The station numbers are those of the recorded section, while the place of the cut is counted
    // in the part before: with splits at 4 and 7, the third part leaves the second at station 7 -
    // 4 = 3.
    splits.push_back("Survey " + part.survey + ": the stations " + std::to_string(part.first) +
                     " to " + std::to_string(part.first + part.legs) + " of section " +
                     escapedName(section.name) + " as recorded, split off " + before.survey +
                     " at " + stationText({before.survey, part.first - before.first}) + " (" +
                     section.corrections[*part.split].reason + ").");
  }
  for (const CaveTie& tie : cave.ties) {
    survey.ties.push_back({stationOf(tie.first), stationOf(tie.second)});
  }

  const std::size_t count = survey.sections.size();
  // Groups whole export sections by the ties between them, directly or through others.
  JoinedGroups groups(count);
  for (const StationTie& tie : survey.ties) groups.join(tie.first.section, tie.second.section);
  for (std::size_t i = 0; i < count; ++i) {
    if (survey.sections[i].legs.empty()) result.withoutLegs.push_back(i);
  }
  const auto firstWithLegs = std::find_if(survey.sections.begin(), survey.sections.end(),
                                          [](const ExportSection& s) { return !s.legs.empty(); });
  // Without a leg there is no station to fix, so the result goes back with no fix and no notes;
  // its parts, ties and list of sections without legs are already filled in.
  if (firstWithLegs == survey.sections.end()) return result;

  result.defaultFix = !cave.fix.has_value();
  if (cave.fix) {
    const SurveyStation station = stationOf(cave.fix->station);
    // A fix that names a station without a position puts it at east 0, north 0 and its own height.
    result.fix = cave.fix->at ? StationFix{station, *cave.fix->at} : ownFix(survey, station);
  } else {
    result.fix =
        ownFix(survey, {static_cast<std::size_t>(firstWithLegs - survey.sections.begin()), 0});
  }
  // The cave's own fix goes in first, ahead of those for the unconnected groups.
  survey.fixes.push_back(*result.fix);

  // Every other group of sections with legs hangs from a fix of its own.
  const std::size_t fixedGroup = groups.groupOf(result.fix->station.section);
  // From a group's representative to its place in `unconnected`; SIZE_MAX means that none of its
  // sections has been met yet.
  std::vector<std::size_t> groupIndex(count, SIZE_MAX);
  for (std::size_t i = 0; i < count; ++i) {
    if (survey.sections[i].legs.empty()) continue;
    const std::size_t group = groups.groupOf(i);
    if (group == fixedGroup) continue;
    // The first section with legs of a group brings in the group's one fix, at its station 0;
    // later ones only join the list. With sections 0 and 1 tied, 2 and 3 tied and the fix in 0,
    // `unconnected` holds one group, 2 and 3, fixed at the first station of 2.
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
    // The group's sections were listed in ascending order, so the front name is the one whose
    // first station received the fix.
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
  if (dropped + replaced > 0) {
    // Within this block the name hides the number of sections above.
    const auto count = [](std::size_t n, const char* one, const char* many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::vector<std::string> what;
    if (dropped > 0) what.push_back(count(dropped, "leg dropped", "legs dropped"));
    if (replaced > 0) what.push_back(count(replaced, "reading replaced", "readings replaced"));
    survey.notes.push_back("Corrected over the transfers as recorded: " + listOf(what) +
                           "; each such leg's comment keeps its readings as recorded and the "
                           "reason, and a dropped leg's two stations are one point.");
  }
  // The splits were collected while the parts were gone through, but come after all the other
  // notes.
  survey.notes.insert(survey.notes.end(), splits.begin(), splits.end());
  return result;
}

}  // namespace korbi
