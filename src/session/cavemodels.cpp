/*
 * Turns the rows of the Cave tab into what a Qt view can read, and words the corrections and notes
 * of one section. For each row type, roleNames gives the names QML uses and value gives the field
 * behind a role; CaveRows calls both, so a role has to appear in the enum, the names and the
 * switch alike or it reads as empty. correctionRowsOf and noteRowsOf take places stored as a
 * section index with a leg or station number, and put them in the names the cave uses now by way
 * of caveParts.
 */
#include "session/cavemodels.h"

#include "cave/cavesurvey.h"

namespace korbi {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The Text kind is worded here as "note", so a plain note reads "B02.2 note: ..." while a lead
// reads "B02.2 lead: ..." with noteWord's own word.
QString noteWordShown(NoteKind kind) {
  return kind == NoteKind::Text ? QStringLiteral("note") : qs(std::string(noteWord(kind)));
}

}  // namespace

// Only exactly 1 takes the singular, so an empty count reads "0 legs". Both nouns are read as
// Latin-1: UTF-8 text beyond ASCII would come out garbled.
QString countText(std::size_t count, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

QHash<int, QByteArray> CaveSurveyRow::roleNames() {
  return {{Survey, "survey"},
          {Section, "section"},
          {Name, "name"},
          {Facts, "facts"},
          {Details, "details"},
          {Marks, "marks"},
          {Origin, "origin"},
          {Apart, "apart"},
          {WaterLevel, "waterLevel"},
          {Team, "team"},
          {Declination, "declination"},
          {Joined, "joined"},
          {SplitOff, "splitOff"}};
}

// Qt's own roles, such as the display role, lie below the first role of the enum and end in the
// default branch, which gives an invalid QVariant.
QVariant CaveSurveyRow::value(int role) const {
  switch (role) {
    case Survey:
      return survey;
    case Section:
      return section;
    case Name:
      return name;
    case Facts:
      return facts;
    case Details:
      return details;
    case Marks:
      return marks;
    case Origin:
      return origin;
    case Apart:
      return apart;
    case WaterLevel:
      return waterLevel;
    case Declination:
      return declination;
    case Team:
      return team;
    case Joined:
      return joined;
    case SplitOff:
      return splitOff;
    default:
      return {};
  }
}

QHash<int, QByteArray> CaveTieRow::roleNames() {
  return {{First, "first"}, {Second, "second"}, {Text, "text"}};
}

QVariant CaveTieRow::value(int role) const {
  switch (role) {
    case First:
      return first;
    case Second:
      return second;
    case Text:
      return text;
    default:
      return {};
  }
}

QHash<int, QByteArray> CaveLoopRow::roleNames() {
  return {{Number, "number"}, {Text, "text"},       {Heading, "heading"}, {Surveys, "surveys"},
          {Path, "path"},     {Verdict, "verdict"}, {Bad, "bad"}};
}

QVariant CaveLoopRow::value(int role) const {
  switch (role) {
    case Number:
      return number;
    case Text:
      return text;
    case Heading:
      return heading;
    case Surveys:
      return surveys;
    case Path:
      return path;
    case Verdict:
      return verdict;
    case Bad:
      return bad;
    default:
      return {};
  }
}

QHash<int, QByteArray> CaveSuspectRow::roleNames() {
  return {{Text, "text"},         {Survey, "survey"},      {Leg, "leg"}, {Correction, "correction"},
          {Recorded, "recorded"}, {Suggested, "suggested"}};
}

QVariant CaveSuspectRow::value(int role) const {
  switch (role) {
    case Text:
      return text;
    case Survey:
      return survey;
    case Leg:
      return leg;
    case Correction:
      // QML gets the enum as a plain number and compares it with CaveSession's Correction; the
      // static_asserts in cavesession.cpp keep the two numberings equal.
      return static_cast<int>(correction);
    case Recorded:
      return recorded;
    case Suggested:
      return suggested;
    default:
      return {};
  }
}

QHash<int, QByteArray> CaveCorrectionRow::roleNames() {
  return {{Kind, "kind"},     {Target, "target"}, {Readings, "readings"},
          {Reason, "reason"}, {Line, "line"},     {TakeBackText, "takeBackText"}};
}

QVariant CaveCorrectionRow::value(int role) const {
  switch (role) {
    case Kind:
      return static_cast<int>(kind);
    case Target:
      return target;
    case Readings:
      return readings;
    case Reason:
      return reason;
    case Line:
      return line;
    case TakeBackText:
      return takeBackText;
    default:
      return {};
  }
}

QHash<int, QByteArray> CaveNoteRow::roleNames() {
  return {{Station, "station"},
          {Kind, "kind"},
          {Text, "text"},
          {Line, "line"},
          {RemoveText, "removeText"}};
}

QVariant CaveNoteRow::value(int role) const {
  switch (role) {
    case Station:
      return station;
    case Kind:
      return static_cast<int>(kind);
    case Text:
      return text;
    case Line:
      return line;
    case RemoveText:
      return removeText;
    default:
      return {};
  }
}

// `index` is not checked and has to be a section of `cave`. The parts are worked out once for the
// whole list, since the names of stations and legs depend on the splits of the section.
std::vector<CaveCorrectionRow> correctionRowsOf(const Cave& cave, std::size_t index,
                                                const Section* recorded) {
  std::vector<CaveCorrectionRow> rows;
  const std::vector<CavePart> parts = caveParts(cave);
  for (const CaveCorrection& c : cave.sections[index].corrections) {
    CaveCorrectionRow row;
    row.kind = c.kind;
    row.reason = qs(c.reason);
    // For a split, `at` is a station number; for the other kinds it is a leg number, so each is
    // named by its own function. A split at a station named A01.15 that made A01_2 for the reason
    // "a new dive" gives the line "A01.15: split into A01_2 (a new dive)" and the button text
    // "Take back the split into A01_2".
    if (c.kind == CorrectionKind::Split) {
      row.target = qs(c.survey);
      row.readings = QStringLiteral("the split into ") + row.target;
      row.line = qs(stationText(stationNamedNow(parts, index, c.at))) +
                 QStringLiteral(": split into ") + row.target;
    } else {
      row.target = qs(stationText(legNamedNow(parts, index, c.at)));
      row.readings = recorded ? qs(correctionReadings(c, *recorded)) : qs(correctionWords(c.kind));
      row.line = row.target + QStringLiteral(": ") + row.readings;
    }
    row.line += QStringLiteral(" (") + row.reason + QLatin1Char(')');
    row.takeBackText = QStringLiteral("Take back ") + row.readings;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Rows keep the order of the section's notes, and `index` has to be a valid section here too.
std::vector<CaveNoteRow> noteRowsOf(const Cave& cave, std::size_t index) {
  std::vector<CaveNoteRow> rows;
  const std::vector<CavePart> parts = caveParts(cave);
  for (const StationNote& note : cave.sections[index].notes) {
    CaveNoteRow row;
    row.station = qs(stationText(stationNamedNow(parts, index, note.station)));
    row.kind = note.kind;
    row.text = qs(note.text);
    row.line =
        row.station + QLatin1Char(' ') + noteWordShown(note.kind) + QStringLiteral(": ") + row.text;
    row.removeText = QStringLiteral("Remove the note at ") + row.station;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace korbi
