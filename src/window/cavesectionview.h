#pragma once

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "cave/cave.h"
#include "session/cavemodels.h"
#include "session/cavesession.h"
#include "window/sectionviewmodel.h"

namespace korbi {

// The page of one section of the open cave, as the Data tab shows its own sections, with the
// cave's names for its stations, its corrections over the readings as recorded, and its notes.
// It follows the cave: a change, undo or redo shows the section as the cave then has it.
class CaveSectionView : public SectionViewModel {
  Q_OBJECT
  // The survey name of the section shown, "" when none is.
  Q_PROPERTY(QString survey READ survey NOTIFY sectionChanged)
  // What can be corrected on the selected leg: {isLeg, leg ("A01.5", as `cave correct` names it),
  // start, end (its stations), dropped, replaced (["heading", ...]), noteStation and note (the
  // station a note is written on, its first unless only its last has one, and that station's
  // note: {kind (CaveSession.Note), text}, empty when none), notesText (the notes on both,
  // "B02.2 lead: low arch")}; {isLeg: false} when no leg is.
  Q_PROPERTY(QVariantMap selected READ selected NOTIFY selectionChanged)
  // The corrections of the selected leg that can be taken back (its own and a split at either
  // station), and the notes on its two stations.
  Q_PROPERTY(QAbstractListModel* legCorrections READ legCorrections CONSTANT)
  Q_PROPERTY(QAbstractListModel* legNotes READ legNotes CONSTANT)
  // Corrections and notes of the section shown, and both in words: "1 correction, 2 notes".
  Q_PROPERTY(int correctionCount READ correctionCount NOTIFY sectionChanged)
  Q_PROPERTY(int noteCount READ noteCount NOTIFY sectionChanged)
  Q_PROPERTY(QString countsText READ countsText NOTIFY sectionChanged)

 public:
  CaveSectionView(const SectionCardModel& cards, CaveSession& session, QObject* parent = nullptr);

  // Shows the cave's section of that survey name (a survey split off it too); false when the
  // cave has none.
  Q_INVOKABLE bool openSurvey(const QString& survey);
  // "A01.3" for a station of the section shown as the cave names it now (a station after a split
  // by its new survey), "" when it has no station `number`.
  Q_INVOKABLE QString stationName(int number) const override;
  // The selected leg's reading that a correction of that kind replaces, as its transfer records
  // it (whatever replaced it since), with its unit: "123.4 (in 120.3) °", "5.20 m"; "" for none.
  Q_INVOKABLE QString recordedReading(korbi::CaveSession::Correction kind) const;
  QString survey() const { return isOpen() ? survey_ : QString(); }
  QVariantMap selected() const;
  QAbstractListModel* legCorrections() { return &legCorrections_; }
  QAbstractListModel* legNotes() { return &legNotes_; }
  const CaveCorrectionModel& legCorrectionRows() const { return legCorrections_; }
  const CaveNoteModel& legNoteRows() const { return legNotes_; }
  int correctionCount() const;
  int noteCount() const;
  QString countsText() const;

 signals:
  void selectionChanged();

 private:
  // Shows the section as the cave has it now; false when the cave no longer has it.
  bool refresh();
  // The lists of the selected leg, after the leg or the section changed.
  void refreshLeg();
  const CaveSection* shownSection(std::size_t* index = nullptr) const;
  // Every station's name in the cave as it is now, whether or not the section is shown yet.
  QStringList namesNow() const;

  QPointer<CaveSession> session_;
  QString survey_;
  std::string block_;  // the section shown, by its block's hash
  CaveSection shown_;  // as last shown
  int stations_ = 0;
  CaveCorrectionModel legCorrections_;
  CaveNoteModel legNotes_;
};

}  // namespace korbi
