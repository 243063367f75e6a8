#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <filesystem>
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
#include "session/cavemodels.h"
#include "session/detachedtask.h"
#include "session/turnnotifier.h"

namespace korbi {

class FolderDialog;
class MyHomePageState;
class OpenFileDialog;
class SaveFileDialog;

// Everything shown of one state of the open cave, worked out once from it away from the window's
// thread: its joined survey, where its stations lie, its loops, and the rows the window lists.
// The surveys are those of `survey.survey.sections` (a split section gives one per part), never
// the cave's sections: `joined` and `surveyRows` follow them.
struct CaveView {
  Cave cave;
  CaveSurvey survey;
  CavePlacement placement;
  LoopReport loops;
  std::vector<bool> joined;  // by survey: joined to the fix (false too for one without legs)

  std::vector<CaveSurveyRow> surveyRows;
  std::vector<CaveTieRow> tieRows;
  QString fixText;
  QString summary;
  QString loopSummary;  // "3 independent loops, 2 close badly", or the word that there are none
  QString suspectsTitle;
  QString suspectsMore;  // "and 44 more legs in these loops, less likely"
  std::vector<CaveLoopRow> loopRows;
  std::vector<CaveSuspectRow> suspectRows;
};

// The rows the window lists for a loop report, each made from the report's records by the
// functions that make `cave loops`'s lines (looptext.h), so a row says what the line says: the
// loops worst first, and the likely blunders the report names, most likely first.
std::vector<CaveLoopRow> loopRowsOf(const LoopReport& report);
std::vector<CaveSuspectRow> suspectRowsOf(const LoopReport& report);

// What removing a section would take out of the cave with it, for the window to ask first: the
// typed work (corrections with their reasons, notes, the surveys split off it with their own
// details) and its ties and fix. Undo brings all of it back.
class CaveRemoval : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString survey READ survey NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QAbstractListModel* corrections READ corrections CONSTANT)
  Q_PROPERTY(QAbstractListModel* notes READ notes CONSTANT)
  // "A01_2, split off at A01.15: the stations 15 to 23 of A01, team Ana"
  Q_PROPERTY(QStringList splits READ splits NOTIFY changed)
  // "the tie A01.5 = A02.0", "the fix on A02.3"
  Q_PROPERTY(QStringList ties READ ties NOTIFY changed)

 public:
  using QObject::QObject;

  // Asks about removing the section of the survey `section` of `cave`; `recorded` is the section
  // as its transfer records it (nullptr: the corrections' readings are not said).
  void ask(const Cave& cave, std::size_t section, const Section* recorded);

  QString survey() const { return survey_; }
  QString title() const { return title_; }
  QString text() const { return text_; }
  QAbstractListModel* corrections() { return &corrections_; }
  QAbstractListModel* notes() { return &notes_; }
  const CaveCorrectionModel& correctionRows() const { return corrections_; }
  const CaveNoteModel& noteRows() const { return notes_; }
  QStringList splits() const { return splits_; }
  QStringList ties() const { return ties_; }

 signals:
  void changed();

 private:
  QString survey_;
  QString title_;
  QString text_;
  CaveCorrectionModel corrections_;
  CaveNoteModel notes_;
  QStringList splits_;
  QStringList ties_;
};

// The open cave of the window: a cave folder held under its lock while it is open, changed only
// through the cave library and written after each change, with an undo history of its states.
// Its properties change in groups (the sections and the state of the work, the ties and the fix,
// the stations picked, the loops, the history), each notifying once per turn of the event loop;
// its lists are models whose rows change with the view of each state. Failures leave through the
// page's reportFailure and stay shown in `problem`; a request the cave refuses is shown there
// only.
class CaveSession : public QObject {
  Q_OBJECT
  // The cave and its sections, and the state of the work on it.
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY sectionsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY sectionsChanged)
  Q_PROPERTY(QString busyText READ busyText NOTIFY sectionsChanged)
  // A cave is being opened: New, Open and Stop may abandon it.
  Q_PROPERTY(bool opening READ opening NOTIFY sectionsChanged)
  Q_PROPERTY(bool updating READ updating NOTIFY sectionsChanged)
  Q_PROPERTY(QString caveName READ caveName NOTIFY sectionsChanged)
  Q_PROPERTY(QString folder READ folder NOTIFY sectionsChanged)
  Q_PROPERTY(QString summary READ summary NOTIFY sectionsChanged)
  // One row per survey, split-off ones included (CaveSurveyRow).
  Q_PROPERTY(QAbstractListModel* surveys READ surveys CONSTANT)
  Q_PROPERTY(int sectionCount READ sectionCount NOTIFY sectionsChanged)
  // What the last change said, and why the last request failed or was refused.
  Q_PROPERTY(QString message READ message NOTIFY sectionsChanged)
  Q_PROPERTY(QString problem READ problem NOTIFY sectionsChanged)
  // The details the Add dialog starts from: the latest section's.
  Q_PROPERTY(QVariantMap suggestedDetails READ suggestedDetails NOTIFY sectionsChanged)
  // What a transfer about to be added lacks ("" when no add waits for an answer): it is added
  // only through confirmIncompleteAdd.
  Q_PROPERTY(QString incompleteQuestion READ incompleteQuestion NOTIFY sectionsChanged)
  // What Remove asks about, filled by askToRemove.
  Q_PROPERTY(korbi::CaveRemoval* removal READ removal CONSTANT)
  // The ties (CaveTieRow) and the fix.
  Q_PROPERTY(QAbstractListModel* ties READ ties CONSTANT)
  Q_PROPERTY(QString fixText READ fixText NOTIFY tiesChanged)
  // The stations picked to tie or fix: what the next click does, and the words that say so.
  Q_PROPERTY(korbi::CaveSession::PickState pickState READ pickState NOTIFY pickChanged)
  Q_PROPERTY(QString pickPrompt READ pickPrompt NOTIFY pickChanged)
  // The prompt is only the hint of what a click does (nothing picked, no station pointed at).
  Q_PROPERTY(bool pickHint READ pickHint NOTIFY pickChanged)
  Q_PROPERTY(QString pickedStation READ pickedStation NOTIFY pickChanged)
  Q_PROPERTY(QString pickedSecond READ pickedSecond NOTIFY pickChanged)
  // The survey of the station picked first, "" for none.
  Q_PROPERTY(QString pickedSurvey READ pickedSurvey NOTIFY pickChanged)
  // The station the pointer is on in the plan, as the plan tells it.
  Q_PROPERTY(QString hoveredStation READ hoveredStation WRITE setHoveredStation NOTIFY pickChanged)
  // The loop report: its loops (CaveLoopRow, loopRowsOf) worst first, and the likely blunders
  // (CaveSuspectRow, suspectRowsOf) most likely first.
  Q_PROPERTY(QString loopSummary READ loopSummary NOTIFY loopsChanged)
  Q_PROPERTY(QAbstractListModel* loops READ loops CONSTANT)
  Q_PROPERTY(QString suspectsTitle READ suspectsTitle NOTIFY loopsChanged)
  Q_PROPERTY(QAbstractListModel* suspects READ suspects CONSTANT)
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
  // What a correction does, as the cave library's CorrectionKind.
  enum class Correction { Drop, Length, Heading, DepthIn, DepthOut, Split };
  Q_ENUM(Correction)
  // What a note marks, as the cave library's NoteKind.
  enum class Note { Text, Lead, TieOff };
  Q_ENUM(Note)
  // What the stations picked are: none, one (the next click picks the second), two that a tie
  // would join, or two that a tie joins already.
  enum class PickState { NothingPicked, OnePicked, PairPicked, TiePicked };
  Q_ENUM(PickState)

  enum Group : unsigned {
    SectionsGroup = 1,
    TiesGroup = 2,
    LoopsGroup = 4,
    HistoryGroup = 8,
    ViewGroup = 16,  // the geometry and what is drawn over it
    PickGroup = 32,
  };

  explicit CaveSession(MyHomePageState& page, QObject* parent = nullptr);
  ~CaveSession() override;

  void setFolderDialog(FolderDialog* dialog) { folderDialog_ = dialog; }
  void setOpenFileDialog(OpenFileDialog* dialog) { openDialog_ = dialog; }
  void setSaveFileDialog(SaveFileDialog* dialog) { saveDialog_ = dialog; }
  // The time a correction or note is made at: the local time now unless set (tests set it).
  void setClock(std::function<LocalDateTime()> clock) { clock_ = std::move(clock); }
  // How long an open waits before it says that the folder does not answer (tests shorten it).
  void setSlowOpening(int milliseconds) { slowOpeningMs_ = milliseconds; }

  // Opening and making caves. Opening reads the folder on a thread of its own; `opening` tells
  // while it does, and `opened` or `problem` tells how it ended. Another open, a new cave, Stop
  // or Close abandon it: whatever the folder does, the window is never held by it.
  Q_INVOKABLE void open(const QString& folder);
  Q_INVOKABLE void openFromWindow();
  // Makes a cave named `name` in a folder the folder dialog asks for, and opens it.
  Q_INVOKABLE void createFromWindow(const QString& name);
  Q_INVOKABLE bool create(const QString& folder, const QString& name);
  // Abandons the open under way; the cave open before stays open.
  Q_INVOKABLE void stopOpening();
  // Lets go of the cave and its folder's lock, and of an open under way.
  Q_INVOKABLE void close();

  // The changes. Each is written to the folder and recorded in the history; false, with the
  // reason in `problem`, when it was refused or failed.
  // A transfer that is incomplete (cut before its end, or whose decoding stopped early) is not
  // added yet: false, with `incompleteQuestion` saying what it lacks and `incompleteAddAsked`.
  Q_INVOKABLE bool addTransferFile(const QString& path, double waterLevel, double declination,
                                   const QString& team);
  // The archived file of the last survey read, or "" when there is none.
  Q_INVOKABLE QString latestReadFile() const;
  // Whether a survey was read from the instrument since the program started.
  Q_INVOKABLE bool hasLatestRead() const;
  // Adds the survey read last from the instrument as the read returned it, without reading its
  // archived file (which the words name, as an add from that file would); asked first when it is
  // incomplete, as addTransferFile.
  Q_INVOKABLE bool addLatestRead(double waterLevel, double declination, const QString& team);
  // The incomplete transfer asked about is added with what arrived, or not at all.
  Q_INVOKABLE bool confirmIncompleteAdd();
  Q_INVOKABLE void cancelIncompleteAdd();
  // Asks for a .dmp with the open dialog; `dumpChosen` gives it.
  Q_INVOKABLE void chooseDumpFromWindow();
  Q_INVOKABLE bool tie(const QString& first, const QString& second);
  Q_INVOKABLE bool untie(const QString& first, const QString& second);
  // Hangs the cave from the station: at the position given, or with `atDefault` at east 0,
  // north 0 and its section's water level minus its depth there.
  Q_INVOKABLE bool fix(const QString& station, bool atDefault, double east, double north,
                       double altitude);
  // Fills `removal` with what removing the section of that survey would take with it; false,
  // with the reason shown, when there is no such section.
  Q_INVOKABLE bool askToRemove(const QString& survey);
  // Removes the section with everything on it (askToRemove says what): undo brings it back.
  Q_INVOKABLE bool remove(const QString& survey);
  Q_INVOKABLE bool changeDetails(const QString& survey, double waterLevel, double declination,
                                 const QString& team);
  // The corrections over the readings, as `cave correct` makes them. A leg is named by the station
  // it starts from ("A01.5"); `value` is the new reading as typed (none for a drop).
  Q_INVOKABLE bool correctLeg(const QString& leg, korbi::CaveSession::Correction what,
                              const QString& value, const QString& reason);
  // Splits the survey at the station: `name` names the new survey, "" for SURVEY_2, ...
  Q_INVOKABLE bool split(const QString& station, const QString& name, const QString& reason);
  // Takes a correction back: `target` is the leg, or for a split the survey it made.
  Q_INVOKABLE bool takeBack(korbi::CaveSession::Correction what, const QString& target);
  Q_INVOKABLE bool note(const QString& station, korbi::CaveSession::Note kind, const QString& text);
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
  bool busy() const { return !busyText().isEmpty(); }
  QString busyText() const { return openingText_.isEmpty() ? workText_ : openingText_; }
  bool opening() const { return !openingText_.isEmpty(); }
  bool updating() const { return updating_; }
  QString caveName() const;
  QString folder() const;
  QString summary() const;
  QAbstractListModel* surveys() { return &surveys_; }
  int sectionCount() const;
  QString message() const { return message_; }
  QString problem() const { return problem_; }
  QVariantMap suggestedDetails() const;
  QString incompleteQuestion() const;
  CaveRemoval* removal() { return &removal_; }
  QAbstractListModel* ties() { return &ties_; }
  QString fixText() const;
  PickState pickState() const;
  QString pickPrompt() const;
  bool pickHint() const;
  QString pickedStation() const;
  QString pickedSecond() const;
  QString pickedSurvey() const;
  QString hoveredStation() const { return hovered_; }
  void setHoveredStation(const QString& station);
  QString loopSummary() const;
  QAbstractListModel* loops() { return &loops_; }
  QString suspectsTitle() const;
  QAbstractListModel* suspects() { return &suspects_; }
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
  Q_INVOKABLE static QString readingRange(korbi::CaveSession::Correction what);
  // The words of the correction dialog: its title ("Replace the heading of leg B01.4"), the
  // label of the new reading ("New heading (°)"), and its button ("Replace").
  Q_INVOKABLE static QString correctionTitle(korbi::CaveSession::Correction what,
                                             const QString& leg);
  Q_INVOKABLE static QString readingLabel(korbi::CaveSession::Correction what);
  Q_INVOKABLE static QString correctionAction(korbi::CaveSession::Correction what);
  // Whether a correction of that kind replaces a reading of a leg.
  Q_INVOKABLE static bool replacesReading(korbi::CaveSession::Correction what);

  // The rows shown, for the window's C++ and the tests.
  const std::vector<CaveSurveyRow>& surveyRows() const { return surveys_.rows(); }
  const std::vector<CaveTieRow>& tieRows() const { return ties_.rows(); }
  const std::vector<CaveLoopRow>& loopRows() const { return loops_.rows(); }
  const std::vector<CaveSuspectRow>& suspectRows() const { return suspects_.rows(); }

  // The drawn state: the latest view worked out (null while none), the picked stations in its
  // survey, and the records of the loop and the likely blunder selected (null for none), which
  // the plan draws.
  std::shared_ptr<const CaveView> view() const { return view_; }
  std::vector<SurveyStation> pickedStations() const;
  const Loop* shownLoop() const;
  const SuspectLeg* shownSuspect() const;
  // A section of the open cave by the name of one of its surveys, split-off ones too, as its
  // transfer records it; null when there is none.
  std::shared_ptr<const Section> sectionOf(const QString& survey) const;
  // The cave as the folder holds it (the view may still be worked out).
  const CaveFolder* caveFolder() const { return folder_ ? &*folder_ : nullptr; }
  // Number of notifications so far (tests count them).
  int rebuildCount() const { return turns_.turns(); }

 signals:
  void sectionsChanged();
  void tiesChanged();
  void pickChanged();
  void loopsChanged();
  void historyChanged();
  void viewChanged();
  // A cave was opened or made in the folder (the window remembers it).
  void opened(const QString& folder);
  // `label` names the file as the Add dialog names it.
  void dumpChosen(const QString& path, const QString& label);
  // An add waits for the user to say whether the incomplete transfer goes in.
  void incompleteAddAsked();

 private:
  struct Opened;
  struct PendingAdd;
  // Makes the request for the cave as it is, from what the window was given.
  using Request = std::function<CaveRequest(const Cave&)>;

  // Applies the request through the cave library and writes the cave; records it in the history
  // under the request's label unless it changed nothing.
  bool edit(const Request& request);
  // Adds the transfer, or asks first when it is incomplete.
  bool add(AddTransferRequest request, bool cut, const QString& cutWords);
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
  void setWork(const QString& text);
  void setOpening(const QString& text);
  void notify(unsigned groups);
  QCoro::Task<> openFolder(QString folder);
  QCoro::Task<> workOutView(quint64 generation, Cave cave, SectionsByBlock sections);
  QCoro::Task<> writeExport(QString file, QString apart, std::function<QStringList()> write);
  QCoro::Task<> openFromDialog();
  QCoro::Task<> createFromDialog(QString name);
  QCoro::Task<> chooseDump();
  QCoro::Task<> exportFromDialog(ExportFormat format);
  MyHomePageState* page_;
  FolderDialog* folderDialog_ = nullptr;
  OpenFileDialog* openDialog_ = nullptr;
  SaveFileDialog* saveDialog_ = nullptr;
  std::function<LocalDateTime()> clock_ = &LocalDateTime::now;
  int slowOpeningMs_ = 3000;
  std::unique_ptr<CaveLock> lock_;
  std::optional<CaveFolder> folder_;
  CaveHistory history_{Cave{}};
  std::shared_ptr<const CaveView> view_;
  quint64 generation_ = 0;
  quint64 openings_ = 0;  // the opens started: only the latest one's outcome is taken
  std::filesystem::path openingFolder_;  // the folder of the open under way
  bool updating_ = false;
  QString openingText_;
  QString workText_;
  QString message_;
  QString problem_;
  std::unique_ptr<PendingAdd> pendingAdd_;
  std::optional<CaveStation> picked_;
  std::optional<CaveStation> pickedSecond_;
  QString hovered_;
  int selectedLoop_ = -1;
  int selectedSuspect_ = -1;
  CaveSurveyModel surveys_;
  CaveTieModel ties_;
  CaveLoopModel loops_;
  CaveSuspectModel suspects_;
  CaveRemoval removal_;
  TurnNotifier turns_;
};

// Works out everything shown of one state of a cave (caveSurveyOf throws for a section missing
// from `sections`).
std::shared_ptr<const CaveView> caveViewOf(const Cave& cave, const SectionsByBlock& sections);

}  // namespace korbi
