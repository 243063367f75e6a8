// Corrections over a section's readings and notes on its stations: made, taken back, and the
// ties and fix a split renames.
#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "cave/cave.h"
#include "cave/caverules.h"
#include "geometry/uniquenames.h"

namespace korbi {
namespace {

using Missing = CaveRefusal::Missing;

void insertCorrection(CaveSection& section, CaveCorrection correction) {
  auto& list = section.corrections;
  // The list must be sorted by correctionBefore already. Using `correction` for the search and in
  // the move within one call is fine: std::move only casts, and the contents are taken inside
  // insert, when the place is known.
  list.insert(std::upper_bound(list.begin(), list.end(), correction, correctionBefore),
              std::move(correction));
}

std::vector<std::string> surveyNames(const std::vector<CavePart>& parts) {
  std::vector<std::string> names;
  for (const CavePart& part : parts) names.push_back(part.survey);
  return names;
}

// Renames the stations of the ties and fix that `rename` maps, keeping the ties in order and
// dropping those left with one station or given twice; says what it did in `change`.
template <typename Rename>
void renameStations(Cave& cave, CorrectionChange& change, Rename rename) {
  // The ties are rebuilt in a new list, so each renamed tie can be compared with those kept so
  // far. `rename` must return a station it does not map unchanged, or the tie would be recorded as
  // moved.
  std::vector<CaveTie> ties;
  for (const CaveTie& tie : cave.ties) {
    const CaveTie renamed = orderedTie(rename(tie.first), rename(tie.second));
    // When the split of A at 5 into A and B is undone, B.0 becomes A.5, so the tie A.5 = B.0 would
    // join a station to itself and is dropped. Of X.1 = A.5 and X.1 = B.0, the second would become
    // a copy of the first and go too.
    if (renamed.first == renamed.second ||
        std::find(ties.begin(), ties.end(), renamed) != ties.end()) {
      change.dropped.push_back(tie);
      continue;
    }
    if (!(renamed == tie)) change.moved.push_back({tie, renamed});
    ties.push_back(renamed);
  }
  // New names can change the order, and the insertions by upper_bound elsewhere need the ties
  // sorted.
  std::sort(ties.begin(), ties.end());
  ties.erase(std::unique(ties.begin(), ties.end()), ties.end());
  cave.ties = std::move(ties);
  if (cave.fix) {
    const CaveStation renamed = rename(cave.fix->station);
    // The fix keeps its position; only the name of its station changes, and the move is recorded
    // only if it did.
    if (renamed != cave.fix->station) {
      change.movedFix = MovedStation{cave.fix->station, renamed};
      cave.fix->station = renamed;
    }
  }
}

}  // namespace

// These words serve both the messages and correctionKindNamed, which compares its input with them,
// so changing a word changes what is accepted as well.
std::string_view correctionWord(CorrectionKind kind) {
  switch (kind) {
    case CorrectionKind::Drop:
      return "drop";
    case CorrectionKind::Length:
      return "length";
    case CorrectionKind::Heading:
      return "heading";
    case CorrectionKind::DepthIn:
      return "depth-in";
    case CorrectionKind::DepthOut:
      return "depth-out";
    case CorrectionKind::Split:
      return "split";
  }
  return "";
}

std::optional<CorrectionKind> correctionKindNamed(std::string_view word) {
  // A new kind must be added to this list by hand, or its word will not be recognised.
  for (const CorrectionKind kind :
       {CorrectionKind::Drop, CorrectionKind::Length, CorrectionKind::Heading,
        CorrectionKind::DepthIn, CorrectionKind::DepthOut, CorrectionKind::Split}) {
    if (equalIgnoringCase(word, correctionWord(kind))) return kind;
  }
  return std::nullopt;
}

// The hyphen is for the typed word; in a sentence "depth-in" reads "depth in".
std::string correctionWords(CorrectionKind kind) {
  std::string words(correctionWord(kind));
  std::replace(words.begin(), words.end(), '-', ' ');
  return words;
}

bool replacesReading(CorrectionKind kind) {
  // This is written as an exclusion, so a newly added kind counts as a reading until it is named
  // here.
  return kind != CorrectionKind::Drop && kind != CorrectionKind::Split;
}

const DetailRange* readingRange(CorrectionKind kind) {
  switch (kind) {
    case CorrectionKind::Heading:
      return &kHeadingRange;
    case CorrectionKind::Length:
      return &kLengthRange;
    case CorrectionKind::DepthIn:
    case CorrectionKind::DepthOut:
      return &kDepthRange;
    default:
      // Null means that the kind has no value to check, and valueProblem relies on that. The
      // ranges returned are constants which the caller does not own.
      return nullptr;
  }
}

double keptReading(CorrectionKind kind, double value) {
  // Headings are kept to one decimal and the other readings to two: a heading of 123.46 becomes
  // 1235 tenths and so 123.5, a length of 12.346 becomes 1235 hundredths and so 12.35.
  const double per = kind == CorrectionKind::Heading ? 10 : 100;
  // The result of llround is unspecified for a value that does not fit its type, so such values
  // are returned as they came and left to the caller's range check.
  if (!std::isfinite(value) || std::fabs(value) > 1e12) return value;
  return static_cast<double>(std::llround(value * per)) / per + 0.0;
}

std::string_view noteWord(NoteKind kind) {
  switch (kind) {
    case NoteKind::Lead:
      return "lead";
    case NoteKind::TieOff:
      return "tie-off";
    case NoteKind::Text:
      // Text shares the return below with any value outside the enum.
      break;
  }
  return "text";
}

std::optional<NoteKind> noteKindNamed(std::string_view word) {
  for (const NoteKind kind : {NoteKind::Lead, NoteKind::TieOff, NoteKind::Text}) {
    // The word must match exactly here, while correctionKindNamed ignores letter case.
    if (word == noteWord(kind)) return kind;
  }
  return std::nullopt;
}

// The change is tried on a copy that replaces the cave only after checkChanged accepts it, so a
// refusal at any step leaves the cave untouched. The other functions that make or take back
// corrections work the same way.
CorrectionChange dropLeg(Cave& cave, const CaveStation& leg, std::string reason,
                         LocalDateTime time) {
  const std::vector<CavePart> parts = caveParts(cave);
  const Located found = locateLeg(parts, leg);
  const CaveStation target = found.station();
  const CaveSection& section = cave.sections[found.part->section];
  // The number is counted along the whole section: with a split at 5, leg 2 of the second survey
  // is recorded as 7. It therefore stays right when splits are made or taken back.
  const std::size_t at = found.recorded();
  if (isDropped(section, at)) throw CaveRefusal(legText(target) + " is dropped already");
  for (const CaveCorrection& c : section.corrections) {
    if (c.at == at && replacesReading(c.kind)) {
      throw CaveRefusal(legText(target) + " has its " + std::string(correctionWord(c.kind)) +
                        " replaced: take that correction back before dropping the leg");
    }
  }
  if (auto problem = textProblem(reason, "the reason")) throw CaveRefusal(*problem);
  CorrectionChange change;
  change.correction = {CorrectionKind::Drop, at, 0, "", {}, std::move(reason), time};
  change.target = target;
  Cave changed = cave;
  insertCorrection(changed.sections[found.part->section], change.correction);
  // A drop can do harm far from its own leg. If A.3 is tied to X.1 and A.4 to X.2, dropping leg
  // A.3 makes X.1 and X.2 one point, which is refused because leg X.1 is still there. Dropping a
  // survey's last remaining leg is refused here too.
  checkChanged(changed);
  cave = std::move(changed);
  return change;
}

CorrectionChange replaceReading(Cave& cave, const CaveStation& leg, CorrectionKind reading,
                                double value, std::string reason, LocalDateTime time) {
  if (!replacesReading(reading)) {
    throw CaveRefusal(std::string(correctionWord(reading)) + " is no reading of a leg");
  }
  const std::vector<CavePart> parts = caveParts(cave);
  const Located found = locateLeg(parts, leg);
  const CaveStation target = found.station();
  const std::size_t at = found.recorded();
  // The value is rounded before the range check, so the number checked is the very one that is
  // stored.
  const double kept = keptReading(reading, value);
  if (auto problem = valueProblem(reading, kept)) throw CaveRefusal(*problem);
  Cave changed = cave;
  CaveSection& section = changed.sections[found.part->section];
  if (isDropped(section, at)) {
    throw CaveRefusal(legText(target) + " is dropped: take the drop back before correcting it");
  }
  if (auto problem = textProblem(reason, "the reason")) throw CaveRefusal(*problem);
  CorrectionChange change;
  change.target = target;
  change.correction = {reading, at, kept, "", {}, std::move(reason), time};
  const auto same =
      std::find_if(section.corrections.begin(), section.corrections.end(),
                   [&](const CaveCorrection& c) { return c.kind == reading && c.at == at; });
  // A leg has at most one correction of each kind, so an earlier one is taken out before the new
  // one goes in, and handed back in the change.
  if (same != section.corrections.end()) {
    change.replaced = *same;
    section.corrections.erase(same);
  }
  insertCorrection(section, change.correction);
  checkChanged(changed);
  cave = std::move(changed);
  return change;
}

CorrectionChange splitSurvey(Cave& cave, const CaveStation& station,
                             const std::optional<std::string>& name, std::string reason,
                             LocalDateTime time) {
  const std::vector<CavePart> parts = caveParts(cave);
  const Located found = locateStation(parts, station);
  const CavePart& part = *found.part;
  if (part.legs < 2) {
    throw CaveRefusal(part.survey + " has one leg: a split needs legs on both sides");
  }
  // The ends are refused, as one side would have no legs: a survey of 3 legs can be split at
  // stations 1 and 2.
  if (found.number == 0 || found.number == part.legs) {
    throw CaveRefusal("a split needs legs on both sides: split " + part.survey + " at one of " +
                      part.survey + ".1 to " + part.survey + "." + std::to_string(part.legs - 1));
  }
  if (auto problem = textProblem(reason, "the reason")) throw CaveRefusal(*problem);
  // The names of surveys split off earlier are in this list as well, so a generated name avoids
  // them too.
  const std::vector<std::string> taken = surveyNames(parts);
  std::string survey;
  if (name) {
    if (!isSurveyName(*name)) {
      throw CaveRefusal("'" + *name + "' is no survey name: letters, digits and _ only");
    }
    if (const CavePart* other = findPart(parts, *name)) {
      throw CaveRefusal("the survey name " + *name + " is taken by " + other->survey);
    }
    survey = *name;
  } else {
    // Without a given name, one is built from the section's name, even when the part being split
    // was itself split off. The function passed in spells the candidates: A, then A_2, A_3 and so
    // on.
    const std::string& base = cave.sections[part.section].survey;
    survey = uniqueNames({base}, taken, [](const std::string& b, int n) {
               return n == 1 ? b : b + "_" + std::to_string(n);
             }).front();
  }
  CorrectionChange change;
  change.target = found.station();
  // The new survey starts with the details of the part it is split from, held in the correction,
  // where changeDetails can later alter them separately.
  change.correction = {CorrectionKind::Split, found.recorded(),  0,   survey,
                       part.details,          std::move(reason), time};
  Cave changed = cave;
  insertCorrection(changed.sections[part.section], change.correction);
  const std::size_t at = found.number;
  renameStations(changed, change, [&](const CaveStation& s) {
    // Only stations beyond the split move: at 5, A.7 becomes B.2, while A.5 keeps its name.
    // Comparing the survey's name leaves alone the parts that were split off further along the
    // same section.
    return s.survey == part.survey && s.number > at ? CaveStation{survey, s.number - at} : s;
  });
  // One station now has two names, A.5 and B.0, and this tie joins them. It is added after the
  // renaming, which leaves the ties sorted for upper_bound.
  const CaveTie tie = orderedTie(found.station(), {survey, 0});
  changed.ties.insert(std::upper_bound(changed.ties.begin(), changed.ties.end(), tie), tie);
  change.tie = tie;
  checkChanged(changed);
  cave = std::move(changed);
  return change;
}

CorrectionChange removeCorrection(Cave& cave, CorrectionKind kind, const CaveStation& leg) {
  // A split lies at a station and makes a survey; undoing it must also rename ties and the fix,
  // which is removeSplit's work.
  if (kind == CorrectionKind::Split) {
    throw CaveRefusal("a split is taken back by the name of the survey it made");
  }
  const std::vector<CavePart> parts = caveParts(cave);
  const Located found = locateLeg(parts, leg);
  CorrectionChange change;
  change.made = false;
  change.target = found.station();
  Cave changed = cave;
  CaveSection& section = changed.sections[found.part->section];
  const auto same = std::find_if(
      section.corrections.begin(), section.corrections.end(),
      [&](const CaveCorrection& c) { return c.kind == kind && c.at == found.recorded(); });
  if (same == section.corrections.end()) {
    throw CaveRefusal(legText(change.target) +
                          (kind == CorrectionKind::Drop
                               ? std::string(" is not dropped")
                               : " has no " + std::string(correctionWord(kind)) + " correction"),
                      Missing::Correction, stationText(change.target));
  }
  // The correction is copied before the erase, which would leave `same` pointing at something
  // else.
  change.correction = *same;
  section.corrections.erase(same);
  // Taking back a drop restores a leg, and its two ends must not still be joined by ties or other
  // drops.
  checkChanged(changed);
  cave = std::move(changed);
  return change;
}

CorrectionChange removeSplit(Cave& cave, std::string_view survey) {
  const std::vector<CavePart> parts = caveParts(cave);
  const CavePart& part = partNamed(parts, survey);
  if (!part.split) {
    throw CaveRefusal(part.survey +
                      " was not split off a section: a split is taken back by the name of the "
                      "survey it made");
  }
  CorrectionChange change;
  change.made = false;
  Cave changed = cave;
  // The survey is merged back into the part just before it in the list. This relies on `part`
  // referring to an element of `parts`, and on the parts of one section standing together in
  // order; a split-off part is never the first of them.
  const CavePart& before = *(&part - 1);
  // The offset is the split's station as the previous part counts it. With splits at 5 and 8, the
  // third part starts at 8 and the second at 5, so the offset is 3.
  const std::size_t offset = part.first - before.first;
  CaveSection& section = changed.sections[part.section];
  change.correction = section.corrections[*part.split];
  change.target = {before.survey, offset};
  section.corrections.erase(section.corrections.begin() + static_cast<std::ptrdiff_t>(*part.split));
  renameStations(changed, change, [&](const CaveStation& s) {
    // With an offset of 3, station 1 of the removed survey becomes station 4 of the one before,
    // and its station 0 becomes 3. The tie made by the split then has the same station at both
    // ends, and renameStations drops it.
    return s.survey == part.survey ? CaveStation{before.survey, s.number + offset} : s;
  });
  checkChanged(changed);
  cave = std::move(changed);
  return change;
}

NoteChange noteStation(Cave& cave, const CaveStation& station, NoteKind kind, std::string text,
                       LocalDateTime time) {
  const std::vector<CavePart> parts = caveParts(cave);
  const Located found = locateStation(parts, station);
  // This is the last step that refuses, so the note can go straight into the cave without a copy
  // of it.
  if (auto problem = textProblem(text, "the note")) throw CaveRefusal(*problem);
  NoteChange change{found.station(), std::nullopt, std::nullopt};
  StationNote note{found.recorded(), kind, std::move(text), time};
  auto& notes = cave.sections[found.part->section].notes;
  const auto at = std::lower_bound(
      notes.begin(), notes.end(), note.station,
      [](const StationNote& n, std::size_t station) { return n.station < station; });
  // A station has one note, so a second replaces the first, which goes into `change.before`. The
  // two names of a split station share a recorded number, so a note given to B.0 also replaces the
  // one on A.5.
  if (at != notes.end() && at->station == note.station) {
    change.before = *at;
    *at = note;
  } else {
    notes.insert(at, note);
  }
  // The list has its own copy by now, so the local note can be moved out.
  change.after = std::move(note);
  return change;
}

NoteChange removeNote(Cave& cave, const CaveStation& station) {
  const std::vector<CavePart> parts = caveParts(cave);
  const Located found = locateStation(parts, station);
  auto& notes = cave.sections[found.part->section].notes;
  const auto at = std::find_if(notes.begin(), notes.end(),
                               [&](const StationNote& n) { return n.station == found.recorded(); });
  if (at == notes.end()) {
    throw CaveRefusal(stationText(found.station()) + " has no note", Missing::Note,
                      stationText(found.station()));
  }
  // The note is copied into the change before it is erased; the empty last field says that none
  // remains.
  NoteChange change{found.station(), *at, std::nullopt};
  notes.erase(at);
  return change;
}

}  // namespace korbi
