#include "cavesectionview.h"

#include "cavesession.h"

namespace korbi {

CaveSectionView::CaveSectionView(const SectionCardModel& cards, CaveSession& session,
                                 QObject* parent)
    : SectionViewModel(cards, parent), session_(&session) {
  // A section the cave no longer has is not left on show.
  connect(&session, &CaveSession::sectionsChanged, this, [this] {
    if (isOpen() && (!session_->caveFolder() ||
                     !findSurvey(session_->caveFolder()->cave, survey_.toStdString())))
      close();
  });
}

bool CaveSectionView::openSurvey(const QString& survey) {
  const CaveFolder* folder = session_ ? session_->caveFolder() : nullptr;
  const CaveSection* section = folder ? findSurvey(folder->cave, survey.toStdString()) : nullptr;
  std::shared_ptr<const Section> shown = session_ ? session_->sectionOf(survey) : nullptr;
  if (!section || !shown) return false;
  survey_ = QString::fromStdString(section->survey);
  stations_ = section->legs > 0 ? static_cast<int>(section->legs) + 1 : 0;
  show(std::move(shown));
  return true;
}

QString CaveSectionView::stationName(int number) const {
  if (!isOpen() || number < 0 || number >= stations_) return {};
  return survey_ + QLatin1Char('.') + QString::number(number);
}

}  // namespace korbi
