/*
 * Puts the cave and each change made to it into words, returned as strings; nothing here alters
 * the cave. Two paths lead in: caveShowText prints the whole cave from a Cave and the CaveSurvey
 * built from it, and describeChange picks the describing function for the kind of change an edit
 * made. The two arguments of caveShowText must belong together, because the survey's parts index
 * into the cave's sections, and its groups index into those parts. Stations and legs kept by their
 * place in a recorded section are first translated to the names the cave gives them now, since a
 * split renames them.
 */
#include "cave/cavetext.h"

#include <algorithm>

#include "geometry/exporttext.h"
#include "geometry/legchecks.h"

namespace korbi {
namespace {

std::string dateText(const LocalDateTime& date) { return date.isoDate() + " " + hourMinute(date); }

// Only ever adds spaces: a text of `width` or more comes back whole, so a long name pushes its
// line out of column but is never cut. "A01.2" padded to 10 gains five spaces.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string positionText(const Position& at) {
  return "east " + plainNumber(at.east, 2) + ", north " + plainNumber(at.north, 2) + ", altitude " +
         plainNumber(at.up, 2);
}

// "section 3", "sections 1 to 2".
std::string sectionsText(std::size_t first, std::size_t last) {
  return first == last ? "section " + std::to_string(first)
                       : "sections " + std::to_string(first) + " to " + std::to_string(last);
}

// A fix without a position is described by the rule for its default place, not by a worked-out
// altitude, since the section's water level and depths are not at hand here.
std::string fixText(const CaveFix& fix) {
  return stationText(fix.station) +
         (fix.at ? " at " + positionText(*fix.at)
                 : " at east 0, north 0 and its section's water level minus its depth there");
}

// "A01.2", the leg or station a correction names as the cave names it now.
std::string correctionTarget(const std::vector<CavePart>& parts, std::size_t section,
                             const CaveCorrection& c) {
  // A split is kept at a station and the other kinds at a leg, so each needs its own lookup.
  return stationText(c.kind == CorrectionKind::Split ? stationNamedNow(parts, section, c.at)
                                                     : legNamedNow(parts, section, c.at));
}

// What the correction does, in words: "heading 90.0 -> 270.0", "dropped", "split: A01_2 from
// here".
std::string correctionWhat(const CaveCorrection& c, const Section* recorded) {
  // Tested before `recorded`, because a split replaces no reading and can be described without the
  // recorded section.
  if (c.kind == CorrectionKind::Split) return "split: " + c.survey + " from here";
  // The recorded readings are needed for the "old -> new" form. Without them only the word for the
  // kind is given, and the null pointer is never dereferenced below.
  if (recorded == nullptr) return std::string(correctionWord(c.kind));
  return correctionReadings(c, *recorded);
}

// The corrections and the notes, a line each, in the cave's order.
std::string correctionsText(const Cave& cave, const CaveSurvey& survey) {
  // Both lists are gathered in one pass over the sections but kept apart, so all corrections print
  // before the first note.
  std::string corrections;
  std::string notes;
  for (std::size_t s = 0; s < cave.sections.size(); ++s) {
    // Null both when the survey has no entry for this section and when the entry itself is empty;
    // correctionWhat then falls back to the kind's word.
    const Section* recorded = s < survey.recorded.size() ? survey.recorded[s].get() : nullptr;
    for (const CaveCorrection& c : cave.sections[s].corrections) {
      corrections += "  " + padded(correctionTarget(survey.parts, s, c), 10) + " " +
                     correctionWhat(c, recorded) + " (" + c.reason + "), " + c.time.isoDateTime() +
                     "\n";
    }
    for (const StationNote& note : cave.sections[s].notes) {
      notes += "  " + padded(stationText(stationNamedNow(survey.parts, s, note.station)), 10) +
               " " + padded(std::string(noteWord(note.kind)), 8) + " " + note.text + ", " +
               note.time.isoDateTime() + "\n";
    }
  }
  // A heading is printed only when it has lines under it, so a cave with neither corrections nor
  // notes gives an empty string that the caller can append as it is.
  std::string out;
  if (!corrections.empty()) {
    out += "\nCorrections over the transfers as recorded (cave correct takes one back):\n" +
           corrections;
  }
  if (!notes.empty()) out += "\nStation notes:\n" + notes;
  return out;
}

}  // namespace

std::string describeCorrection(const CorrectionChange& change, const Cave& cave,
                               const SectionsByBlock& sections) {
  const CaveCorrection& c = change.correction;
  // The change names its target by survey, while recorded sections are found by block, so the way
  // goes from survey name to part, to section, to block. The pointer refers into `cave`, not into
  // the list of parts, and so stays good after the loop.
  const CaveSection* section = nullptr;
  for (const CavePart& part : caveParts(cave)) {
    if (part.survey == change.target.survey) section = &cave.sections[part.section];
  }
  // Stays null when the survey is not found or its block is not in `sections`; the correction is
  // then described without its recorded reading.
  const Section* recorded = nullptr;
  if (section != nullptr) {
    const auto found = sections.find(section->block);
    if (found != sections.end()) recorded = found->second.get();
  }
  std::string out = (change.made ? "corrected " : "took back ") + stationText(change.target) +
                    ": " + correctionWhat(c, recorded) + " (" + c.reason + ")\n";
  if (change.replaced)
    out += "(in place of " + exactNumber(change.replaced->value) + ", " + change.replaced->reason +
           ")\n";
  // From here on, the text lists what changed along with the correction, each line only when the
  // change carries it: a new tie, ties moved to other stations, ties dropped, then the fix.
  if (change.tie) {
    out +=
        "tied " + stationText(change.tie->first) + " = " + stationText(change.tie->second) + "\n";
  }
  for (const MovedTie& moved : change.moved) {
    out += "moved the tie " + stationText(moved.before.first) + " = " +
           stationText(moved.before.second) + " to " + stationText(moved.after.first) + " = " +
           stationText(moved.after.second) + "\n";
  }
  for (const CaveTie& tie : change.dropped) {
    out += "untied " + stationText(tie.first) + " = " + stationText(tie.second) + "\n";
  }
  if (change.movedFix) {
    out += "moved the fix from " + stationText(change.movedFix->before) + " to " +
           stationText(change.movedFix->after) + "\n";
  }
  return out;
}

// A change with no `after` is a removal, one with both is a replacement, and one with only `after`
// is a new note. `before` must be set when `after` is not, as it is read there without a test.
std::string describeNote(const NoteChange& change) {
  const std::string station = stationText(change.station);
  if (!change.after) {
    return "removed the note on " + station + " (" + std::string(noteWord(change.before->kind)) +
           ": " + change.before->text + ")\n";
  }
  std::string out = "noted " + station + ", " + std::string(noteWord(change.after->kind)) + ": " +
                    change.after->text + "\n";
  if (change.before) {
    out += "(in place of " + std::string(noteWord(change.before->kind)) + ": " +
           change.before->text + ")\n";
  }
  return out;
}

// Unlike the describe functions it adds no line feed, because describeDetails and typedWorkText
// set it inside a line of their own. Only a given team is put in quotes, so "not given" cannot be
// taken for a team's name.
std::string detailsText(const SectionDetails& details) {
  return "water level " + plainNumber(details.waterLevel, 2) + " m, declination " +
         plainNumber(details.declination, 0) + " deg, team " +
         (details.team.empty() ? std::string("not given") : "\"" + details.team + "\"");
}

std::string typedWorkText(const TypedWork& work) {
  std::string out;
  // Corrections and notes share this layout, which ends in a time. Splits are written separately
  // below, as they end in the new survey's details.
  const auto line = [&](const CaveStation& station, const std::string& what,
                        const LocalDateTime& time) {
    out += "  " + padded(stationText(station), 10) + " " + what + ", " + time.isoDateTime() + "\n";
  };
  for (const TypedWork::Correction& c : work.corrections) {
    const CaveCorrection& k = c.correction;
    // A dropped leg has no replacement value to show. For the others only the new value is given,
    // since the recorded section is not passed in.
    line(c.target,
         (k.kind == CorrectionKind::Drop
              ? std::string("dropped")
              : correctionWords(k.kind) + " replaced by " + exactNumber(k.value)) +
             " (" + k.reason + ")",
         k.time);
  }
  for (const TypedWork::Note& n : work.notes) {
    line(n.station, std::string(noteWord(n.note.kind)) + " note: " + n.note.text, n.note.time);
  }
  for (const TypedWork::Split& split : work.splits) {
    out += "  " + padded(stationText(split.at), 10) + " the survey " + split.survey +
           " split off here (" + split.reason + "), " + detailsText(split.details) + "\n";
  }
  return out;
}

// Gives the reasons first, then what decoded, then what is lacking. With 2 sections decoded, a
// stop at byte 512 and 100 bytes left: "its decoding stopped at byte 512, in section 3 (100 bytes
// not decoded): sections 1 to 2 decoded; section 3 and any after it did not arrive".
std::string incompleteText(const IncompleteTransfer& gap) {
  std::string why;
  // Sections are numbered from 1 and decode in order, so the one where decoding stopped follows
  // the last decoded one.
  const std::size_t stopped = gap.decoded + 1;
  if (gap.stoppedAt) {
    why = "its decoding stopped at byte " + std::to_string(*gap.stoppedAt) + ", in section " +
          std::to_string(stopped) + " (" + std::to_string(gap.undecoded) + " bytes not decoded)";
  }
  if (gap.cut) {
    why += (why.empty() ? "its" : ", and its") +
           std::string(" read ended before the instrument's end marker");
  }
  // Zero is handled apart, as sectionsText would otherwise give "sections 1 to 0".
  why += ": " + (gap.decoded == 0 ? std::string("no section decoded")
                                  : sectionsText(1, gap.decoded) + " decoded");
  return why + "; " +
         (gap.stoppedAt ? "section " + std::to_string(stopped) + " and any after it"
                        : "any section after section " + std::to_string(gap.decoded)) +
         " did not arrive";
}

std::string caveShowText(const Cave& cave, const CaveSurvey& survey) {
  const ExportSurvey& s = survey.survey;
  std::string out = "Cave \"" + cave.name + "\": " + std::to_string(cave.sections.size()) +
                    (cave.sections.size() == 1 ? " section, " : " sections, ") +
                    std::to_string(cave.ties.size()) +
                    (cave.ties.size() == 1 ? " tie\n" : " ties\n");
  // The fix's section number is a position in survey.sections, which runs parallel to `parts`, not
  // a place in cave.sections.
  if (survey.fix) {
    const ExportSection& fixed = s.sections[survey.fix->station.section];
    out += "Fix: " + fixed.survey + "." + std::to_string(survey.fix->station.number) + " at " +
           positionText(survey.fix->at) +
           (survey.defaultFix ? " (the default: the first section's first station)\n" : "\n");
  } else {
    out += "Fix: none yet, no section has legs\n";
  }
  // An empty cave ends here, so the table never prints as a bare heading.
  if (cave.sections.empty()) return out + "No sections yet: cave add adds those of a transfer.\n";

  // A line per survey: a split section gives one per part.
  const std::vector<CavePart>& parts = survey.parts;
  // Turns the groups into one flag per part, so the table can look up whether a survey is joined
  // without searching the groups for each row.
  std::vector<bool> apart(parts.size(), false);
  for (const auto& group : survey.unconnected) {
    for (const std::size_t i : group) apart[i] = true;
  }
  // The floor of 8 leaves two spaces after the heading "Survey"; a longer name widens the column
  // to its length plus two.
  std::size_t width = 8;
  for (const CavePart& part : parts) width = std::max(width, part.survey.size() + 2);
  out += "\n" + padded("Survey", width) +
         "Date              Legs  Water level  Declination  Joined  Section  Transfer      Team\n";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const CavePart& part = parts[i];
    // The parts of a split section share its date, name and transfer, while legs and details are
    // each part's own.
    const CaveSection& section = cave.sections[part.section];
    const std::string legs = std::to_string(part.legs);
    const std::string level = plainNumber(part.details.waterLevel, 2) + " m";
    const std::string declination = plainNumber(part.details.declination, 0);
    // A survey without legs has no stations that could be joined, so it gets "-" and not "no".
    const std::string joined = part.legs == 0 ? "-" : apart[i] ? "no" : "yes";
    // Numbers are set to the right by putting spaces before them: "12" legs gets four in a column
    // of 6. The std::min keeps the unsigned subtraction from wrapping to a huge count when a
    // number is wider than its column. These widths must match the heading above.
    out += padded(part.survey, width) + padded(dateText(section.date), 16) +
           std::string(6 - std::min<std::size_t>(6, legs.size()), ' ') + legs + "  " +
           std::string(11 - std::min<std::size_t>(11, level.size()), ' ') + level + "  " +
           std::string(11 - std::min<std::size_t>(11, declination.size()), ' ') + declination +
           "  " + padded(joined, 6) + "  " + padded(escapedName(section.name), 7) + "  " +
           section.transfer.substr(0, 12) +
           (part.details.team.empty() ? "" : "  " + part.details.team) + "\n";
  }
  if (!cave.ties.empty()) {
    out += "\nTies:\n";
    for (const CaveTie& tie : cave.ties) {
      out += "  " + stationText(tie.first) + " = " + stationText(tie.second) + "\n";
    }
  }
  if (!survey.unconnected.empty()) {
    out +=
        "\nNot joined to the fix; the exports fix each group of these at its first station, at "
        "east 0, north 0 and its water level minus its depth, until a tie places it:\n";
  }
  for (const auto& group : survey.unconnected) {
    std::string names;
    for (const std::size_t i : group) names += (names.empty() ? "" : ", ") + parts[i].survey;
    // Each group must hold at least one survey, as its front is read untested; that first survey's
    // station 0 is where the exports fix the group.
    out += "  " + names + " (fixed at " + parts[group.front()].survey + ".0)\n";
  }
  if (!survey.withoutLegs.empty()) {
    std::string names;
    for (const std::size_t i : survey.withoutLegs) {
      names += (names.empty() ? "" : ", ") + parts[i].survey;
    }
    out += "\nNo legs, so no stations: " + names + "\n";
  }
  if (!cave.incomplete.empty()) {
    out += "\nTransfers that arrived incomplete (their sections that decoded are in the cave):\n";
    for (const IncompleteTransfer& gap : cave.incomplete) {
      // Cut to the same 12 characters as the table's Transfer column, so a gap can be matched to
      // its rows.
      out += "  " + gap.transfer.substr(0, 12) + "  " + incompleteText(gap) + "\n";
    }
  }
  return out + correctionsText(cave, survey);
}

// `cave` must be the cave after the change, since the surveys just added are looked up in it by
// name. One that is not found gets no line but still counts in the totals.
std::string describeAdd(const AddChange& change, const Cave& cave, const std::string& source) {
  std::string out;
  for (const AddedSection& entry : change.sections) {
    const CaveSection* section = findSurvey(cave, entry.survey);
    if (section == nullptr) continue;
    // "added " and "had   ", like " leg " and " legs", are of equal length to keep the lines in
    // column.
    out += (entry.added ? "added " : "had   ") + padded(section->survey, 8) +
           dateText(section->date) + "  " + std::to_string(section->legs) +
           (section->legs == 1 ? " leg " : " legs") + "  (section " +
           std::to_string(entry.position) + ", " + escapedName(section->name) + ", of " + source +
           ")\n";
  }
  const std::size_t added = change.addedCount();
  out += source + ": " + std::to_string(added) +
         (added == 1 ? " section added, " : " sections added, ") +
         std::to_string(change.sections.size() - added) + " already in the cave\n";
  if (change.incomplete) {
    out += source + " is incomplete: " + incompleteText(*change.incomplete) + "\n";
  }
  if (change.completed) {
    out += source +
           " holds the bytes of a transfer the cave had as incomplete, whole: it is no "
           "longer marked incomplete\n";
  }
  return out;
}

std::string describeTie(const TieChange& change) {
  return "tied " + stationText(change.tie.first) + " = " + stationText(change.tie.second) + "\n";
}

std::string describeUntie(const TieChange& change) {
  return "untied " + stationText(change.tie.first) + " = " + stationText(change.tie.second) + "\n";
}

std::string describeFix(const FixChange& change) {
  std::string out = "fixed " + fixText(change.fix) + "\n";
  // The old fix is mentioned only when it differs, so fixing the same place again prints a single
  // line.
  if (change.before && !(*change.before == change.fix)) {
    out += "(the fix was " + fixText(*change.before) + ")\n";
  }
  return out;
}

// Works from the change alone, which carries the removed section, its ties and the work typed into
// it; the cave after the change no longer has them.
std::string describeRemove(const RemoveChange& change) {
  std::string out = "removed " + change.section.survey + " (" + dateText(change.section.date) +
                    ", " + std::to_string(change.section.legs) + " legs)\n";
  for (const CaveTie& tie : change.ties) {
    out += "untied " + stationText(tie.first) + " = " + stationText(tie.second) + "\n";
  }
  if (change.fixRemoved) out += "the fix was on it: the cave hangs from the default fix again\n";
  if (!change.discarded.empty()) {
    out += "discarded what was typed into it:\n" + typedWorkText(change.discarded);
  }
  return out;
}

std::string describeDetails(const DetailsChange& change) {
  if (change.before == change.after) {
    return change.survey + ": " + detailsText(change.after) + " (unchanged)\n";
  }
  return change.survey + ": " + detailsText(change.after) + "\n(was " + detailsText(change.before) +
         ")\n";
}

// The visitor needs a call operator for every kind of change the variant can hold, so a new kind
// must be given one here before this compiles. It holds references only, which is enough because
// it lives just for the visit.
std::string describeChange(const CaveEdited& edited, const SectionsByBlock& sections) {
  struct Words {
    const CaveEdited& edited;
    const SectionsByBlock& sections;
    std::string operator()(const AddChange& c) const {
      return describeAdd(c, edited.cave, c.source);
    }
    // Tying and untying share one type, and its `tied` flag chooses the wording.
    std::string operator()(const TieChange& c) const {
      return c.tied ? describeTie(c) : describeUntie(c);
    }
    std::string operator()(const FixChange& c) const { return describeFix(c); }
    std::string operator()(const RemoveChange& c) const { return describeRemove(c); }
    std::string operator()(const DetailsChange& c) const { return describeDetails(c); }
    std::string operator()(const CorrectionChange& c) const {
      return describeCorrection(c, edited.cave, sections);
    }
    std::string operator()(const NoteChange& c) const { return describeNote(c); }
  };
  return std::visit(Words{edited, sections}, edited.change);
}

}  // namespace korbi
