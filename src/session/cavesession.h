#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cave/cave.h"
#include "cave/caveedit.h"
#include "cave/cavefolder.h"
#include "cave/cavehistory.h"
#include "cave/caveloops.h"
#include "cave/caveplan.h"
#include "cave/cavesurvey.h"
#include "session/detachedtask.h"
#include "session/turnnotifier.h"

template <typename T>
class QFutureWatcher;

namespace korbi {

class FolderDialog;
class MyHomePageState;
class OpenFileDialog;
class SaveFileDialog;

// Everything shown of one state of the open cave, worked out once from it away from the window's
// thread: its joined survey, where its stations lie, its loops, and the rows the window lists.
struct CaveView {
  Cave cave;
  CaveSurvey survey;
  CavePlacement placement;
  LoopReport loops;
  std::vector<bool> joined;  // by section: joined to the fix (false too for one without legs)

  QVariantList sectionRows;
  QVariantList tieRows;
  QString fixText;
  QString summary;
  QString loopSummary;  // "3 independent loops, 2 close badly", or the word that there are none
  QString suspectsTitle;
  QString suspectsMore;  // "and 44 more legs in these loops, less likely"
  QVariantList loopRows;
  QVariantList suspectRows;
};

// The rows the window lists for a loop report, each made from the report's records by the
// functions that make `cave loops`'s lines (looptext.h), so a row says what the line says.
// Loops, worst first: [{number, text, heading, surveys, path, bad}], `text` the line after
// "Loop N: ".
QVariantList loopRowsOf(const LoopReport& report);
// The likely blunders the report names, most likely first: [{text, survey, leg, what, recorded,
// suggested}]: the line, the leg by its survey and first station, and the correction that would
// take the error out (`what` as correctLeg takes it, the reading now and the value suggested).
QVariantList suspectRowsOf(const LoopReport& report);

// The open cave of the window: a cave folder held under its lock while it is open, changed only
// through the cave library and written after each change, with an undo history of its states.
// Its properties change in groups (the sections and the state of the work, the ties and the fix,
// the loops, the history), each notifying once per turn of the event loop. Failures leave
// through the page's reportFailure and stay shown in `problem`; a request the cave refuses is
// shown there only.
class CaveSession : public QObject {
  Q_OBJECT
  // The cave and its sections, and the state of the work on it.
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY sectionsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY sectionsChanged)
  Q_PROPERTY(QString busyText READ busyText NOTIFY sectionsChanged)
  Q_PROPERTY(bool updating READ updating NOTIFY sectionsChanged)
  Q_PROPERTY(QString caveName READ caveName NOTIFY sectionsChanged)
  Q_PROPERTY(QString folder READ folder NOTIFY sectionsChanged)
  Q_PROPERTY(QString summary READ summary NOTIFY sectionsChanged)
  // [{survey, name, date, legs, waterLevel, declination, team, joined, hasLegs, detailsText,
  //   corrections, notes}]
  Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
  Q_PROPERTY(int sectionCount READ sectionCount NOTIFY sectionsChanged)
  // What the last change said, and why the last request failed or was refused.
  Q_PROPERTY(QString message READ message NOTIFY sectionsChanged)
  Q_PROPERTY(QString problem READ problem NOTIFY sectionsChanged)
  // The details the Add dialog starts from: the latest section's.
  Q_PROPERTY(QVariantMap suggestedDetails READ suggestedDetails NOTIFY sectionsChanged)
  // The ties ([{first, second, text}]), the fix, and the stations picked to tie or fix.
  Q_PROPERTY(QVariantList ties READ ties NOTIFY tiesChanged)
  Q_PROPERTY(QString fixText READ fixText NOTIFY tiesChanged)
  Q_PROPERTY(QString pickedStation READ pickedStation NOTIFY tiesChanged)
  Q_PROPERTY(QString pickedSecond READ pickedSecond NOTIFY tiesChanged)
  Q_PROPERTY(bool pickedTied READ pickedTied NOTIFY tiesChanged)
  // The loop report: its rows (loopRowsOf) worst first, and the likely blunders (suspectRowsOf)
  // most likely first.
  Q_PROPERTY(QString loopSummary READ loopSummary NOTIFY loopsChanged)
  Q_PROPERTY(QVariantList loops READ loops NOTIFY loopsChanged)
  Q_PROPERTY(QString suspectsTitle READ suspectsTitle NOTIFY loopsChanged)
  Q_PROPERTY(QVariantList suspects READ suspects NOTIFY loopsChanged)
  Q_PROPERTY(QString suspectsMore READ suspectsMore NOTIFY loopsChanged)
  Q_PROPERTY(int selectedLoop READ selectedLoop WRITE selectLoop NOTIFY loopsChanged)
  Q_PROPERTY(int selectedSuspect READ selectedSuspect WRITE selectSuspect NOTIFY loopsChanged)
  // The history: "Undo tie A01.3 = B01.0", "Redo remove B02".
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY historyChanged)
  Q_PROPERTY(bool canRedo READ canRedo NOTIFY historyChanged)
  Q_PROPERTY(QString undoText READ undoText NOTIFY historyChanged)
  Q_PROPERTY(QString redoText READ redoText NOTIFY historyChanged)
  // The lowest and highest value each number may take.
  Q_PROPERTY(QVariantList declinationRange READ declinationRange CONSTANT)
  Q_PROPERTY(QVariantList waterLevelRange READ waterLevelRange CONSTANT)
  Q_PROPERTY(QVariantList coordinateRange READ coordinateRange CONSTANT)
  // The same ranges in words, as every text says a range: "from -180 to 180 degrees".
  Q_PROPERTY(QString declinationRangeText READ declinationRangeText CONSTANT)
  Q_PROPERTY(QString waterLevelRangeText READ waterLevelRangeText CONSTANT)
  Q_PROPERTY(QString coordinateRangeText READ coordinateRangeText CONSTANT)

 public:
  enum class ExportFormat { Survex, Therion, Compass, Csv, Model };
  Q_ENUM(ExportFormat)

  enum Group : unsigned {
    SectionsGroup = 1,
    TiesGroup = 2,
    LoopsGroup = 4,
    HistoryGroup = 8,
    ViewGroup = 16,  // the geometry and what is drawn over it
  };

  explicit CaveSession(MyHomePageState& page, QObject* parent = nullptr);
  ~CaveSession() override;

  void setFolderDialog(FolderDialog* dialog) { folderDialog_ = dialog; }
  void setOpenFileDialog(OpenFileDialog* dialog) { openDialog_ = dialog; }
  void setSaveFileDialog(SaveFileDialog* dialog) { saveDialog_ = dialog; }
  // The time a correction or note is made at: the local time now unless set (tests set it).
  void setClock(std::function<LocalDateTime()> clock) { clock_ = std::move(clock); }

  // Opening and making caves. Opening reads the folder away from the window's thread; `busy`
  // tells while it does, and `opened` or `problem` tells how it ended.
  Q_INVOKABLE void open(const QString& folder);
  Q_INVOKABLE void openFromWindow();
  // Makes a cave named `name` in a folder the folder dialog asks for, and opens it.
  Q_INVOKABLE void createFromWindow(const QString& name);
  Q_INVOKABLE bool create(const QString& folder, const QString& name);
  // Lets go of the cave and its folder's lock.
  Q_INVOKABLE void close();

  // The changes. Each is written to the folder and recorded in the history; false, with the
  // reason in `problem`, when it was refused or failed.
  Q_INVOKABLE bool addTransferFile(const QString& path, double waterLevel, double declination,
                                   const QString& team);
  // The archived file of the last survey read, or "" when there is none.
  Q_INVOKABLE QString latestReadFile() const;
  // Adds the survey read last from the instrument as the read returned it, without reading its
  // archived file (which the words name, as an add from that file would).
  Q_INVOKABLE bool addLatestRead(double waterLevel, double declination, const QString& team);
  // Asks for a .dmp with the open dialog; `dumpChosen` gives it.
  Q_INVOKABLE void chooseDumpFromWindow();
  Q_INVOKABLE bool tie(const QString& first, const QString& second);
  Q_INVOKABLE bool untie(const QString& first, const QString& second);
  // Hangs the cave from the station: at the position given, or with `atDefault` at east 0,
  // north 0 and its section's water level minus its depth there.
  Q_INVOKABLE bool fix(const QString& station, bool atDefault, double east, double north,
                       double altitude);
  Q_INVOKABLE bool remove(const QString& survey);
  Q_INVOKABLE bool changeDetails(const QString& survey, double waterLevel, double declination,
                                 const QString& team);
  // The corrections over the readings, as `cave correct` makes them. A leg is named by the station
  // it starts from ("A01.5"); `what` is "drop", "length", "heading", "depth-in" or "depth-out";
  // `value` is the new reading as typed (none for a drop).
  Q_INVOKABLE bool correctLeg(const QString& leg, const QString& what, const QString& value,
                              const QString& reason);
  // Splits the survey at the station: `name` names the new survey, "" for SURVEY_2, ...
  Q_INVOKABLE bool split(const QString& station, const QString& name, const QString& reason);
  // Takes a correction back: `target` is the leg, or for a split the survey it made.
  Q_INVOKABLE bool takeBack(const QString& what, const QString& target);
  // A note on a station: `kind` is "lead", "tie-off" or "text".
  Q_INVOKABLE bool note(const QString& station, const QString& kind, const QString& text);
  Q_INVOKABLE bool removeNote(const QString& station);
  // Lets go of the shown message or problem.
  Q_INVOKABLE void dismissMessage();
  Q_INVOKABLE bool undo();
  Q_INVOKABLE bool redo();

  // Picking stations on the plan or in a section's page: the first pick, then a second one to
  // tie it to. Picking the first again lets go of both.
  Q_INVOKABLE bool pickStation(const QString& station);
  // A station of the survey `view` drew, picked on its plan.
  bool pickStation(const CaveView& view, const SurveyStation& station);
  Q_INVOKABLE void clearPick();
  Q_INVOKABLE bool tiePicked();
  Q_INVOKABLE bool untiePicked();

  // The merged exports, written where the save dialog says, away from the window's thread; the
  // .3d model through cavern.
  Q_INVOKABLE void exportFromWindow(korbi::CaveSession::ExportFormat format);
  // True once the writing is under way: it is done when `busy` goes false again, and `message`
  // or `problem` says how it ended.
  bool exportTo(ExportFormat format, const QString& path);

  // The loop drawn on the plan, and the likely blunder highlighted there; -1 for none.
  void selectLoop(int index);
  void selectSuspect(int index);

  bool isOpen() const { return folder_.has_value(); }
  bool busy() const { return !busyText_.isEmpty(); }
  QString busyText() const { return busyText_; }
  bool updating() const { return updating_; }
  QString caveName() const;
  QString folder() const;
  QString summary() const;
  QVariantList sections() const;
  int sectionCount() const;
  QString message() const { return message_; }
  QString problem() const { return problem_; }
  QVariantMap suggestedDetails() const;
  QVariantList ties() const;
  QString fixText() const;
  QString pickedStation() const;
  QString pickedSecond() const;
  bool pickedTied() const;
  QString loopSummary() const;
  QVariantList loops() const;
  QString suspectsTitle() const;
  QVariantList suspects() const;
  QString suspectsMore() const { return view_ ? view_->suspectsMore : QString(); }
  int selectedLoop() const { return selectedLoop_; }
  int selectedSuspect() const { return selectedSuspect_; }
  bool canUndo() const { return isOpen() && history_.canUndo(); }
  bool canRedo() const { return isOpen() && history_.canRedo(); }
  QString undoText() const;
  QString redoText() const;
  static QVariantList declinationRange();
  static QVariantList waterLevelRange();
  static QVariantList coordinateRange();
  static QString declinationRangeText();
  static QString waterLevelRangeText();
  static QString coordinateRangeText();
  // What a replaced reading may be, as describeRange says it: "from 0 to 360 degrees", "more
  // than 0 and less than 1000 metres"; "" for what is no reading.
  Q_INVOKABLE static QString readingRange(const QString& what);

  // The drawn state: the latest view worked out (null while none), and the picked stations in
  // its survey.
  std::shared_ptr<const CaveView> view() const { return view_; }
  std::vector<SurveyStation> pickedStations() const;
  // A section of the open cave by its survey name, for its page; null when there is none.
  std::shared_ptr<const Section> sectionOf(const QString& survey) const;
  // The cave as the folder holds it (the view may still be worked out).
  const CaveFolder* caveFolder() const { return folder_ ? &*folder_ : nullptr; }
  // Number of notifications so far (tests count them).
  int rebuildCount() const { return turns_.turns(); }

 signals:
  void sectionsChanged();
  void tiesChanged();
  void loopsChanged();
  void historyChanged();
  void viewChanged();
  // A cave was opened or made in the folder (the window remembers it).
  void opened(const QString& folder);
  void dumpChosen(const QString& path);

 private:
  struct Opened;
  // Makes the request for the cave as it is, from what the window was given.
  using Request = std::function<CaveRequest(const Cave&)>;

  // Applies the request through the cave library and writes the cave; records it in the history
  // under the request's label unless it changed nothing.
  bool edit(const Request& request);
  void pick(const CaveStation& station);
  // False, with the reason shown, while no cave is open or other work on it is under way.
  bool readyForWork();
  bool writeState(const Cave& state);
  // An undo (`back`) or a redo, the history moved back when the folder cannot be written.
  bool step(bool back);
  void fail(const QString& message, bool refused);
  void failWith(const std::exception& error);
  void say(const QString& message);
  void takeOpened(const std::shared_ptr<Opened>& opened);
  void recompute();
  void showView(std::shared_ptr<const CaveView> view);
  void setBusy(const QString& text);
  void notify(unsigned groups);
  QCoro::Task<> openFromDialog();
  QCoro::Task<> createFromDialog(QString name);
  QCoro::Task<> chooseDump();
  QCoro::Task<> exportFromDialog(ExportFormat format);
  MyHomePageState* page_;
  FolderDialog* folderDialog_ = nullptr;
  OpenFileDialog* openDialog_ = nullptr;
  SaveFileDialog* saveDialog_ = nullptr;
  std::function<LocalDateTime()> clock_ = &LocalDateTime::now;
  std::unique_ptr<CaveLock> lock_;
  std::optional<CaveFolder> folder_;
  CaveHistory history_{Cave{}};
  std::shared_ptr<const CaveView> view_;
  quint64 generation_ = 0;
  bool updating_ = false;
  QString busyText_;
  QString message_;
  QString problem_;
  std::optional<CaveStation> picked_;
  std::optional<CaveStation> pickedSecond_;
  int selectedLoop_ = -1;
  int selectedSuspect_ = -1;
  TurnNotifier turns_;
};

// Works out everything shown of one state of a cave (caveSurveyOf throws for a section missing
// from `sections`).
std::shared_ptr<const CaveView> caveViewOf(const Cave& cave, const SectionsByBlock& sections);

}  // namespace korbi
