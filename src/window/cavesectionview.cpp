/*
 * Shows one section of the open cave with its corrections applied, and describes the leg selected
 * in it. The section is remembered by block_ and looked up again in the session's cave at each
 * use, so it is found wherever it stands in the list and whatever it is called. openSurvey sets
 * block_ and refresh fills the table; a change in the cave leads to refresh, or to close when the
 * section is gone. Changes of leg or section both pass through selectionChanged to refreshLeg,
 * which fills the lists of the leg's corrections and notes.
 */
#include "window/cavesectionview.h"

#include "cave/cavesurvey.h"
#include "geometry/exporttext.h"
#include "session/cavesession.h"

namespace korbi {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The table's columns a replaced reading shows in: the length; the headings in and out; a depth,
// the depth change and the horizontal length it gives.
std::vector<ShotColumn> columnsOf(CorrectionKind kind) {
  using Column = SectionViewModel::Column;
  switch (kind) {
    case CorrectionKind::Length:
      return {Column::Length, Column::Horizontal};
    case CorrectionKind::Heading:
      return {Column::HeadingIn, Column::HeadingOut};
    case CorrectionKind::DepthIn:
      return {Column::DepthIn, Column::DepthChange, Column::Horizontal};
    case CorrectionKind::DepthOut:
      return {Column::DepthOut, Column::DepthChange, Column::Horizontal};
    // The other kinds replace no single reading, so no column is marked; a dropped shot is shown
    // by its own flag in refresh.
    default:
      return {};
  }
}

// The first note on the station, or an empty map when it has none, which selected() tests with
// isEmpty().
QVariantMap noteOf(const CaveSection& section, std::size_t station) {
  for (const StationNote& note : section.notes) {
    if (note.station == station) {
      return {{QStringLiteral("kind"), static_cast<int>(note.kind)},
              {QStringLiteral("text"), qs(note.text)}};
    }
  }
  return {};
}

}  // namespace

CaveSectionView::CaveSectionView(const SectionCardModel& cards, CaveSession& session,
                                 QObject* parent)
    : SectionViewModel(cards, parent), session_(&session) {
  // The section follows the cave's changes, undos and redos; one the cave no longer has is not
  // left on show.
  connect(&session, &CaveSession::sectionsChanged, this, [this] {
    if (!isOpen()) return;
    const CaveSection* section = shownSection();
    if (!section) {
      close();
    } else if (!(*section == shown_)) {
      // Reached only when the section differs from the copy taken at the last refresh, so a change
      // to another section does not fill the table again.
      refresh();
    }
  });
  connect(this, &SectionViewModel::selectedLegChanged, this, &CaveSectionView::selectionChanged);
  connect(this, &SectionViewModel::sectionChanged, this, &CaveSectionView::selectionChanged);
  // Connected to selectionChanged alone, which the two connections above raise, so the leg's lists
  // follow both a new selection and a new section.
  connect(this, &CaveSectionView::selectionChanged, this, &CaveSectionView::refreshLeg);
}

// The pointer leads into the session's cave, so it is for immediate use and not to be kept across
// a change. `index` is written only when the section is found.
const CaveSection* CaveSectionView::shownSection(std::size_t* index) const {
  const CaveFolder* folder = session_ ? session_->caveFolder() : nullptr;
  if (!folder) return nullptr;
  for (std::size_t i = 0; i < folder->cave.sections.size(); ++i) {
    if (folder->cave.sections[i].block != block_) continue;
    if (index) *index = i;
    return &folder->cave.sections[i];
  }
  return nullptr;
}

bool CaveSectionView::openSurvey(const QString& survey) {
  const CaveFolder* folder = session_ ? session_->caveFolder() : nullptr;
  if (!folder) return false;
  const std::vector<CavePart> parts = caveParts(folder->cave);
  const CavePart* part = findPart(parts, survey.toStdString());
  if (!part) return false;
  // The name is looked up among the cave's parts, and the whole section the part belongs to is
  // opened. block_ has to be set before refresh(), which finds the section by it.
  block_ = folder->cave.sections[part->section].block;
  if (!refresh()) return false;
  // A leg selected in the section shown before means nothing in this one.
  setSelectedLeg(-1);
  return true;
}

bool CaveSectionView::refresh() {
  const CaveSection* section = shownSection();
  std::shared_ptr<const Section> recorded =
      section ? session_->sectionOf(qs(section->survey)) : nullptr;
  // Without the recorded readings there is nothing to correct, so what is on show stays as it is.
  if (!section || !recorded) return false;
  shown_ = *section;
  survey_ = qs(section->survey);
  // A line of legs has one station more than legs: 12 legs join 13 stations. Without legs there
  // are none, not one.
  stations_ = section->legs > 0 ? static_cast<int>(section->legs) + 1 : 0;

  // The readings as the cave corrects them, each corrected shot saying what and why.
  CorrectedSection corrected = correctedSection(*section, *recorded);
  SectionMarks marks;
  marks.shots.resize(corrected.section.shots.size());
  for (const CaveCorrection& c : section->corrections) {
    // A split's position is a station, not a shot (refreshLeg compares it with both ends of a
    // leg), so it marks no row. A position past the last shot is passed over too, as marks.shots
    // has no entry for it.
    if (c.kind == CorrectionKind::Split || c.at >= corrected.section.shots.size()) continue;
    const std::string words = correctionReadings(c, *recorded) + " (" + c.reason + ")";
    ShotMark& mark = marks.shots[c.at];
    // Several corrections may fall on one shot, so the flag is kept once set, and the columns and
    // lines of text add up.
    mark.dropped = mark.dropped || c.kind == CorrectionKind::Drop;
    for (const ShotColumn column : columnsOf(c.kind)) mark.columns.push_back(column);
    if (!mark.text.isEmpty()) mark.text += QLatin1Char('\n');
    mark.text += (c.kind == CorrectionKind::Drop ? QStringLiteral("Dropped: ") + qs(c.reason)
                                                 : QStringLiteral("As recorded: ") + qs(words)) +
                 QStringLiteral(", ") + qs(c.time.isoDate() + " " + hourMinute(c.time));
  }
  auto shots = std::make_shared<const Section>(std::move(corrected.section));
  // The same shots are shared with the table, while byShot is moved from its own member, which
  // moving the section out did not touch.
  const ExportSection checked =
      exportSectionOf(section->survey, shots, {}, std::move(corrected.byShot));
  // The checks run on the corrected shots, so the flags tell of the readings as shown, not as
  // recorded.
  marks.flags = legFlagsOf(checked);
  // Needs stations_, set above, as it gives one name for each station.
  marks.stations = namesNow();
  showCorrected(std::move(shots), std::move(marks));
  return true;
}

QString CaveSectionView::stationName(int number) const {
  const CaveFolder* folder = session_ ? session_->caveFolder() : nullptr;
  if (!isOpen() || !folder || number < 0 || number >= stations_) return {};
  for (std::size_t i = 0; i < folder->cave.sections.size(); ++i) {
    if (folder->cave.sections[i].block != block_) continue;
    return qs(
        stationText(stationNamedNow(caveParts(folder->cave), i, static_cast<std::size_t>(number))));
  }
  return {};
}

// The names of all stations in order. The cave's parts are made once for the whole list, where
// stationName makes them at each call. It does not ask isOpen(), as refresh calls it before
// showCorrected.
QStringList CaveSectionView::namesNow() const {
  const CaveFolder* folder = session_ ? session_->caveFolder() : nullptr;
  if (!folder) return {};
  const std::vector<CavePart> parts = caveParts(folder->cave);
  QStringList names;
  for (std::size_t i = 0; i < folder->cave.sections.size(); ++i) {
    if (folder->cave.sections[i].block != block_) continue;
    for (int number = 0; number < stations_; ++number)
      names << qs(stationText(stationNamedNow(parts, i, static_cast<std::size_t>(number))));
  }
  return names;
}

QVariantMap CaveSectionView::selected() const {
  const int leg = selectedLeg();
  std::size_t index = 0;
  const CaveSection* section = isOpen() ? shownSection(&index) : nullptr;
  // Leg n runs from station n to n + 1, so with 13 stations the legs are 0 to 11. Anything else
  // gives a map that holds only isLeg, false.
  if (!section || leg < 0 || leg + 1 >= stations_) return {{QStringLiteral("isLeg"), false}};
  const std::vector<CavePart> parts = caveParts(session_->caveFolder()->cave);
  const auto at = static_cast<std::size_t>(leg);

  bool dropped = false;
  QStringList replaced;
  for (const CaveCorrection& c : section->corrections) {
    if (c.at != at) continue;
    dropped = dropped || c.kind == CorrectionKind::Drop;
    if (replacesReading(c.kind)) replaced << qs(std::string(correctionWord(c.kind)));
  }
  // A note is written on the leg's first station unless only its last has one.
  const QVariantMap startNote = noteOf(*section, at);
  const QVariantMap endNote = noteOf(*section, at + 1);
  const bool noteOnEnd = startNote.isEmpty() && !endNote.isEmpty();
  QStringList notes;
  // Row i is taken for note i below, so noteRowsOf has to keep the order and number of
  // section->notes.
  const std::vector<CaveNoteRow> rows = noteRowsOf(session_->caveFolder()->cave, index);
  for (std::size_t i = 0; i < section->notes.size(); ++i) {
    const std::size_t station = section->notes[i].station;
    if (station == at || station == at + 1) notes << rows[i].line;
  }
  return {{QStringLiteral("isLeg"), true},
          {QStringLiteral("leg"), qs(stationText(legNamedNow(parts, index, at)))},
          {QStringLiteral("start"), stationName(leg)},
          {QStringLiteral("end"), stationName(leg + 1)},
          {QStringLiteral("dropped"), dropped},
          {QStringLiteral("replaced"), replaced},
          {QStringLiteral("noteStation"), noteOnEnd ? stationName(leg + 1) : stationName(leg)},
          {QStringLiteral("note"), noteOnEnd ? endNote : startNote},
          {QStringLiteral("notesText"), notes.join(QStringLiteral("   "))}};
}

void CaveSectionView::refreshLeg() {
  const int leg = selectedLeg();
  std::size_t index = 0;
  const CaveSection* section = isOpen() ? shownSection(&index) : nullptr;
  if (!section || leg < 0 || leg + 1 >= stations_) {
    // Both lists are emptied, or the rows of the leg selected before would stay.
    legCorrections_.setRows({});
    legNotes_.setRows({});
    return;
  }
  const Cave& cave = session_->caveFolder()->cave;
  const auto at = static_cast<std::size_t>(leg);
  const std::shared_ptr<const Section> recorded = session_->sectionOf(qs(section->survey));
  std::vector<CaveCorrectionRow> corrections;
  const std::vector<CaveCorrectionRow> all = correctionRowsOf(cave, index, recorded.get());
  for (std::size_t i = 0; i < section->corrections.size(); ++i) {
    const CaveCorrection& c = section->corrections[i];
    const bool split = c.kind == CorrectionKind::Split;
    // A split sits on a station and so belongs to the legs on both sides of it: leg 4 lists splits
    // at 4 and 5, but other corrections only at 4. all[i] relies on one row for each correction,
    // in the same order.
    if (split ? c.at == at || c.at == at + 1 : c.at == at) corrections.push_back(all[i]);
  }
  std::vector<CaveNoteRow> notes;
  const std::vector<CaveNoteRow> allNotes = noteRowsOf(cave, index);
  for (std::size_t i = 0; i < section->notes.size(); ++i) {
    const std::size_t station = section->notes[i].station;
    if (station == at || station == at + 1) notes.push_back(allNotes[i]);
  }
  legCorrections_.setRows(std::move(corrections));
  legNotes_.setRows(std::move(notes));
}

// Reads the shot as the instrument recorded it, whatever the corrections say, while the table
// shows the corrected one.
QString CaveSectionView::recordedReading(CaveSession::Correction kind) const {
  const int leg = selectedLeg();
  const CaveSection* section = isOpen() ? shownSection() : nullptr;
  const std::shared_ptr<const Section> recorded =
      section ? session_->sectionOf(qs(section->survey)) : nullptr;
  if (!recorded || leg < 0 || static_cast<std::size_t>(leg) >= recorded->shots.size()) return {};
  const Shot& shot = recorded->shots[static_cast<std::size_t>(leg)];
  // Headings are kept in tenths of a degree: 1234 becomes "123.4".
  const auto tenths = [](std::int64_t value) {
    return QString::number(static_cast<double>(value) / 10.0, 'f', 1);
  };
  switch (kind) {
    case CaveSession::Correction::Length:
      return QString::number(shot.length, 'f', 2) + QStringLiteral(" m");
    case CaveSession::Correction::Heading:
      // The heading in is added only when it differs: 1234 out and 1250 in read "123.4 (in 125.0)"
      // before the degree sign.
      return tenths(shot.headingOut) +
             (shot.headingIn != shot.headingOut
                  ? QStringLiteral(" (in %1)").arg(tenths(shot.headingIn))
                  : QString()) +
             QStringLiteral(" \u00b0");
    case CaveSession::Correction::DepthIn:
      return QString::number(shot.depthIn, 'f', 2) + QStringLiteral(" m");
    case CaveSession::Correction::DepthOut:
      return QString::number(shot.depthOut, 'f', 2) + QStringLiteral(" m");
    default:
      return {};
  }
}

int CaveSectionView::correctionCount() const {
  // Counted from the copy taken at the last refresh, so the number fits the table on show.
  return isOpen() ? static_cast<int>(shown_.corrections.size()) : 0;
}

int CaveSectionView::noteCount() const {
  return isOpen() ? static_cast<int>(shown_.notes.size()) : 0;
}

// A count of zero is left out, and with neither corrections nor notes the text is empty.
QString CaveSectionView::countsText() const {
  QStringList counts;
  if (correctionCount() > 0) {
    counts << countText(static_cast<std::size_t>(correctionCount()), "correction", "corrections");
  }
  if (noteCount() > 0) {
    counts << countText(static_cast<std::size_t>(noteCount()), "note", "notes");
  }
  return counts.join(QStringLiteral(", "));
}

}  // namespace korbi
