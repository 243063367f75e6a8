#pragma once

#include <string>

#include "cave/cave.h"
#include "cave/caveedit.h"
#include "cave/cavefolder.h"
#include "cave/cavesurvey.h"

// The cave and its changes in words, as the command line prints them and a window may show them.
// Every text ends with a line feed.
namespace korbi {

// The cave's name, its fix, a line per survey (survey, date, legs, details, joined to the fix or
// not, the section it came from), its ties, the surveys not joined to the fix, the corrections
// with their reasons and times, and the station notes.
std::string caveShowText(const Cave& cave, const CaveSurvey& survey);

// A line per section of the transfer read from `source`: added, or already in the cave.
std::string describeAdd(const AddChange& change, const Cave& cave, const std::string& source);
std::string describeTie(const TieChange& change);
std::string describeUntie(const TieChange& change);
std::string describeFix(const FixChange& change);
std::string describeRemove(const RemoveChange& change);
std::string describeDetails(const DetailsChange& change);
// "corrected A01.2: heading 90.0 -> 270.0 (taken the wrong way round)", or "took back ..." for
// one taken back, then the ties and fix a split moved; `cave` is the cave after the change.
std::string describeCorrection(const CorrectionChange& change, const Cave& cave,
                               const SectionsByBlock& sections);
std::string describeNote(const NoteChange& change);
// What an applied request did, in the words above; `sections` holds the cave's sections.
std::string describeChange(const CaveEdited& edited, const SectionsByBlock& sections);

// "water level 100.00 m, declination 2.5 deg, team "Ana, Bo"", the numbers with the decimals
// they were given.
std::string detailsText(const SectionDetails& details);

// A line per correction, note and split survey of the typed work, each naming its station as the
// cave names it now: "  A01.2      dropped (a repeated shot), 2026-12-16 14:05:30".
std::string typedWorkText(const TypedWork& work);

// How an incomplete transfer falls short, and which of its sections did not arrive: "its read
// ended before the instrument's end marker: sections 1 to 2 decoded; any after section 2 did
// not arrive". No line feed.
std::string incompleteText(const IncompleteTransfer& gap);

}  // namespace korbi
