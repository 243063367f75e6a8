#pragma once

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "cave/cave.h"
#include "window/sectionviewmodel.h"

namespace korbi {

class CaveSession;

// The page of one section of the open cave, as the Data tab shows its own sections, with the
// cave's names for its stations, its corrections over the readings as recorded, and its notes.
// It follows the cave: a change, undo or redo shows the section as the cave then has it.
class CaveSectionView : public SectionViewModel {
  Q_OBJECT
  // The survey name of the section shown, "" when none is.
  Q_PROPERTY(QString survey READ survey NOTIFY sectionChanged)
  // What can be corrected on the selected leg: {isLeg, leg ("A01.5", as `cave correct` names it),
  // start, end (its stations), dropped, replaced (["heading", ...]), corrections ([{what,
  // target, text}] that can be taken back: the leg's own and a split at either station),
  // startNote and endNote ({kind, text}, empty when none)}; {isLeg: false} when no leg is.
  Q_PROPERTY(QVariantMap selected READ selected NOTIFY selectionChanged)
  // Corrections and notes of the section shown.
  Q_PROPERTY(int correctionCount READ correctionCount NOTIFY sectionChanged)
  Q_PROPERTY(int noteCount READ noteCount NOTIFY sectionChanged)

 public:
  CaveSectionView(const SectionCardModel& cards, CaveSession& session, QObject* parent = nullptr);

  // Shows the cave's section of that survey name (a survey split off it too); false when the
  // cave has none.
  Q_INVOKABLE bool openSurvey(const QString& survey);
  // "A01.3" for a station of the section shown as the cave names it now (a station after a split
  // by its new survey), "" when it has no station `number`.
  Q_INVOKABLE QString stationName(int number) const;
  QString survey() const { return isOpen() ? survey_ : QString(); }
  QVariantMap selected() const;
  int correctionCount() const;
  int noteCount() const;

 signals:
  void selectionChanged();

 private:
  // Shows the section as the cave has it now; false when the cave no longer has it.
  bool refresh();
  const CaveSection* shownSection() const;

  QPointer<CaveSession> session_;
  QString survey_;
  std::string block_;  // the section shown, by its block's hash
  CaveSection shown_;  // as last shown
  int stations_ = 0;
};

}  // namespace korbi
