#include "window/cavesectionview.h"

#include "cave/cavesurvey.h"
#include "geometry/exporttext.h"
#include "session/cavesession.h"

namespace korbi {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The table's columns a replaced reading shows in (see SectionViewModel::columns): the length;
// the headings in and out; a depth, the depth change and the horizontal length it gives.
std::vector<int> columnsOf(CorrectionKind kind) {
  switch (kind) {
    case CorrectionKind::Length:
      return {2, 10};
    case CorrectionKind::Heading:
      return {3, 4};
    case CorrectionKind::DepthIn:
      return {7, 9, 10};
    case CorrectionKind::DepthOut:
      return {8, 9, 10};
    default:
      return {};
  }
}

QVariantMap noteOf(const CaveSection& section, std::size_t station) {
  for (const StationNote& note : section.notes) {
    if (note.station == station) {
      return {{QStringLiteral("kind"), qs(std::string(noteWord(note.kind)))},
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
      refresh();
    }
  });
  connect(this, &SectionViewModel::selectedLegChanged, this, &CaveSectionView::selectionChanged);
  connect(this, &SectionViewModel::sectionChanged, this, &CaveSectionView::selectionChanged);
}

const CaveSection* CaveSectionView::shownSection() const {
  const CaveFolder* folder = session_ ? session_->caveFolder() : nullptr;
  if (!folder) return nullptr;
  for (const CaveSection& section : folder->cave.sections) {
    if (section.block == block_) return &section;
  }
  return nullptr;
}

bool CaveSectionView::openSurvey(const QString& survey) {
  const CaveFolder* folder = session_ ? session_->caveFolder() : nullptr;
  if (!folder) return false;
  const std::vector<CavePart> parts = caveParts(folder->cave);
  const CavePart* part = findPart(parts, survey.toStdString());
  if (!part) return false;
  block_ = folder->cave.sections[part->section].block;
  if (!refresh()) return false;
  setSelectedLeg(-1);
  return true;
}

bool CaveSectionView::refresh() {
  const CaveSection* section = shownSection();
  std::shared_ptr<const Section> recorded =
      section ? session_->sectionOf(qs(section->survey)) : nullptr;
  if (!section || !recorded) return false;
  shown_ = *section;
  survey_ = qs(section->survey);
  stations_ = section->legs > 0 ? static_cast<int>(section->legs) + 1 : 0;

  // The readings as the cave corrects them, each corrected shot saying what and why.
  CorrectedSection corrected = correctedSection(*section, *recorded);
  SectionMarks marks;
  marks.shots.resize(corrected.section.shots.size());
  for (const CaveCorrection& c : section->corrections) {
    if (c.kind == CorrectionKind::Split || c.at >= corrected.section.shots.size()) continue;
    const std::string words = correctionReadings(c, *recorded) + " (" + c.reason + ")";
    ShotMark& mark = marks.shots[c.at];
    mark.dropped = mark.dropped || c.kind == CorrectionKind::Drop;
    for (const int column : columnsOf(c.kind)) mark.columns.push_back(column);
    if (!mark.text.isEmpty()) mark.text += QLatin1Char('\n');
    mark.text += (c.kind == CorrectionKind::Drop ? QStringLiteral("Dropped: ") + qs(c.reason)
                                                 : QStringLiteral("As recorded: ") + qs(words)) +
                 QStringLiteral(", ") + qs(c.time.isoDate() + " " + hourMinute(c.time));
  }
  auto shots = std::make_shared<const Section>(std::move(corrected.section));
  const ExportSection checked =
      exportSectionOf(section->survey, shots, {}, std::move(corrected.byShot));
  marks.flags = legFlagsOf(checked);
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

QVariantMap CaveSectionView::selected() const {
  const int leg = selectedLeg();
  const CaveFolder* folder = session_ ? session_->caveFolder() : nullptr;
  if (!isOpen() || !folder || leg < 0 || leg + 1 >= stations_) {
    return {{QStringLiteral("isLeg"), false}};
  }
  std::size_t index = 0;
  while (index < folder->cave.sections.size() && folder->cave.sections[index].block != block_) {
    ++index;
  }
  if (index == folder->cave.sections.size()) return {{QStringLiteral("isLeg"), false}};
  const CaveSection& section = folder->cave.sections[index];
  const std::vector<CavePart> parts = caveParts(folder->cave);
  const auto at = static_cast<std::size_t>(leg);

  bool dropped = false;
  QStringList replaced;
  QVariantList corrections;
  const std::shared_ptr<const Section> recorded = session_->sectionOf(qs(section.survey));
  for (const CaveCorrection& c : section.corrections) {
    const bool split = c.kind == CorrectionKind::Split;
    if (split ? c.at != at && c.at != at + 1 : c.at != at) continue;
    dropped = dropped || c.kind == CorrectionKind::Drop;
    if (replacesReading(c.kind)) replaced << qs(std::string(correctionWord(c.kind)));
    const std::string readings = recorded ? correctionReadings(c, *recorded) : "";
    corrections.append(QVariantMap{
        {QStringLiteral("what"), qs(std::string(correctionWord(c.kind)))},
        {QStringLiteral("target"),
         split ? qs(c.survey) : qs(stationText(legNamedNow(parts, index, at)))},
        {QStringLiteral("text"),
         split ? QStringLiteral("the split into ") + qs(c.survey) : qs(readings)},
    });
  }
  return {{QStringLiteral("isLeg"), true},
          {QStringLiteral("leg"), qs(stationText(legNamedNow(parts, index, at)))},
          {QStringLiteral("start"), stationName(leg)},
          {QStringLiteral("end"), stationName(leg + 1)},
          {QStringLiteral("dropped"), dropped},
          {QStringLiteral("replaced"), replaced},
          {QStringLiteral("corrections"), corrections},
          {QStringLiteral("startNote"), noteOf(section, at)},
          {QStringLiteral("endNote"), noteOf(section, at + 1)}};
}

int CaveSectionView::correctionCount() const {
  return isOpen() ? static_cast<int>(shown_.corrections.size()) : 0;
}

int CaveSectionView::noteCount() const {
  return isOpen() ? static_cast<int>(shown_.notes.size()) : 0;
}

}  // namespace korbi
