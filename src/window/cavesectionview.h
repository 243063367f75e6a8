#pragma once

#include <QPointer>
#include <QString>

#include "sectionviewmodel.h"

namespace korbi {

class CaveSession;

// The page of one section of the open cave, as the Data tab shows its own sections, with the
// cave's names for its stations.
class CaveSectionView : public SectionViewModel {
  Q_OBJECT
  // The survey name of the section shown, "" when none is.
  Q_PROPERTY(QString survey READ survey NOTIFY sectionChanged)

 public:
  CaveSectionView(const SectionCardModel& cards, CaveSession& session, QObject* parent = nullptr);

  // Shows the cave's section of that survey name; false when the cave has none.
  Q_INVOKABLE bool openSurvey(const QString& survey);
  // "A01.3" for a station of the section shown, "" when it has no station `number`.
  Q_INVOKABLE QString stationName(int number) const;
  QString survey() const { return isOpen() ? survey_ : QString(); }

 private:
  QPointer<CaveSession> session_;
  QString survey_;
  int stations_ = 0;
};

}  // namespace korbi
