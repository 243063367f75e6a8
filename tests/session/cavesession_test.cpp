// The open cave without a window: opening, changes, undo and redo through the folder, the rows of
// every list the Cave tab shows, what a pick does next, what Remove and an incomplete Add ask
// first, and an open that never ends.
#include "session/cavesession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <functional>

#include "base/fileio.h"
#include "cave/looptext.h"
#include "sim/samplesurvey.h"
#include "support/programrun.h"
#include "support/simfixture.h"
#include "support/truecave.h"
#include "survey/dmpformat.h"

using namespace korbi;
using namespace korbi::testing;
namespace fs = std::filesystem;

namespace {

bool waitCave(const CaveSession& cave) {
  return QTest::qWaitFor([&] { return cave.isOpen() && !cave.busy() && !cave.updating(); }, 20000);
}

// The surveys as the list shows them, "+" joined to the fix, "-" not: "A01 +, A01_2 -".
QString surveysText(const CaveSession& cave) {
  QStringList rows;
  for (const CaveSurveyRow& row : cave.surveyRows()) {
    rows << row.survey + (row.joined ? QStringLiteral(" +") : QStringLiteral(" -"));
  }
  return rows.join(QStringLiteral(", "));
}

const CaveSurveyRow* rowOf(const CaveSession& cave, const QString& survey) {
  for (const CaveSurveyRow& row : cave.surveyRows()) {
    if (row.survey == survey) return &row;
  }
  return nullptr;
}

// A model's value of the role named `role` at `row`, as QML reads it.
QVariant roleValue(QAbstractListModel* model, int row, const QByteArray& role) {
  return model->data(model->index(row), model->roleNames().key(role, -1));
}

// The sections of the true cave's last trip, with its three first ties.
void addTrueSections(CaveSession& cave, const QString& trip) {
  QVERIFY(cave.addTransferFile(trip, 120, kTrueDeclination, "Ana"));
  QVERIFY(cave.tie("A02.0", "A01.4"));
  QVERIFY(cave.tie("B01.0", "A01.12"));
  QVERIFY(cave.tie("B02.0", "B01.3"));
  QVERIFY(waitCave(cave));
}

// Lets a reader blocked on the FIFO go on: it reads an empty file.
void release(const QString& fifo) {
  const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}

}  // namespace

class CaveSessionTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> work;
  QStringList trips;
  std::unique_ptr<MyHomePageState> page;

  QString path(const QString& name) const { return work->filePath(name); }

 private slots:
  void init() {
    work = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toLocal8Bit());
    trips = writeTrueTrips(work->path());
    page = std::make_unique<MyHomePageState>();
  }

  // Surveys and sections kept apart: a split gives one row per survey, each joined to the fix or
  // not as the joined survey has it, through the split's tie taken out and made again, and reopened
  // from the folder as it was left.
  void everySurveyHasItsRowAndItsJoin() {
    CaveSession cave(*page);
    QVERIFY(cave.create(path("cave"), "Moulin"));
    QVERIFY(waitCave(cave));
    addTrueSections(cave, trips[2]);
    QVERIFY(cave.split("B01.5", "B01b", "a second dive"));
    QVERIFY(waitCave(cave));

    const struct {
      std::function<bool()> change;
      const char* surveys;
      const char* apart;  // as the summary names them
    } steps[] = {
        {[] { return true; }, "A01 +, A02 +, B01 +, B01b +, B02 +, C01 -", "C01"},
        {[&] { return cave.untie("B01.5", "B01b.0"); }, "A01 +, A02 +, B01 +, B01b -, B02 +, C01 -",
         "B01b, C01"},
        {[&] { return cave.tie("B01b.0", "B01.5"); }, "A01 +, A02 +, B01 +, B01b +, B02 +, C01 -",
         "C01"},
        {[&] { return cave.untie("B01.5", "B01b.0"); }, "A01 +, A02 +, B01 +, B01b -, B02 +, C01 -",
         "B01b, C01"},
    };
    for (const auto& step : steps) {
      QVERIFY(step.change());
      QVERIFY(waitCave(cave));
      QCOMPARE(surveysText(cave), QLatin1String(step.surveys));
      QVERIFY2(cave.summary().endsWith(QStringLiteral("; not joined to the fix: ") +
                                       QLatin1String(step.apart)),
               qPrintable(cave.summary()));
      QCOMPARE(cave.sectionCount(), 5);
      QCOMPARE(cave.view()->joined.size(), std::size_t{6});
    }
    const CaveSurveyRow* split = rowOf(cave, "B01b");
    QVERIFY(split && split->splitOff);
    QCOMPARE(split->section, QStringLiteral("B01"));
    QCOMPARE(split->origin, QStringLiteral("Split off B01 at B01.5 (a second dive)"));
    QCOMPARE(split->apart, QStringLiteral("\u26a0 Not joined to the fix: tie it to the cave"));
    QCOMPARE(rowOf(cave, "B01")->marks, QStringLiteral("1 correction"));
    QVERIFY(rowOf(cave, "B02")->apart.isEmpty());

    // The split-off survey's own details, changed through its row's name alone.
    QVERIFY(cave.changeDetails("B01b", 121.5, 3, "Bo"));
    QVERIFY(waitCave(cave));
    QCOMPARE(rowOf(cave, "B01b")->details,
             QStringLiteral("water 121.50 m  \u00b7  decl. 3\u00b0  \u00b7  Bo"));
    QCOMPARE(rowOf(cave, "B01")->team, QStringLiteral("Ana"));

    // As the folder keeps it, opened again; asked twice (the window's start and its Open), the
    // second open waits for the first, which holds the folder's lock.
    cave.close();
    cave.open(path("cave"));
    cave.open(path("cave"));
    QVERIFY(waitCave(cave));
    QVERIFY(cave.problem().isEmpty());
    QCOMPARE(surveysText(cave), QLatin1String(steps[3].surveys));
    QCOMPARE(rowOf(cave, "B01b")->team, QStringLiteral("Bo"));
  }

  // The models give QML what the rows hold, by the role names the tab binds to; a change that
  // keeps the number of rows changes those rows only, so a list keeps its place.
  void modelsCarryTheRowsByRole() {
    CaveSession cave(*page);
    QVERIFY(cave.create(path("cave"), "Moulin"));
    QVERIFY(waitCave(cave));
    addTrueSections(cave, trips[2]);

    QAbstractListModel* surveys = cave.surveys();
    QCOMPARE(surveys->rowCount(), 5);
    QCOMPARE(surveys->property("count").toInt(), 5);
    QCOMPARE(roleValue(surveys, 1, "survey").toString(), QStringLiteral("A02"));
    QCOMPARE(roleValue(surveys, 1, "facts").toString(),
             QStringLiteral("2019-05-10 11:30  \u00b7  6 legs"));
    QCOMPARE(roleValue(surveys, 4, "apart").toString(),
             QStringLiteral("\u26a0 Not joined to the fix: tie it to the cave"));
    QCOMPARE(roleValue(surveys, 4, "joined").toBool(), false);
    QCOMPARE(roleValue(cave.ties(), 0, "text").toString(), QStringLiteral("A01.4 = A02.0"));
    QCOMPARE(roleValue(cave.ties(), 2, "second").toString(), QStringLiteral("B02.0"));

    QSignalSpy reset(surveys, &QAbstractItemModel::modelReset);
    QSignalSpy changed(surveys, &QAbstractItemModel::dataChanged);
    QVERIFY(cave.changeDetails("A02", 118, 2.5, "Ana"));
    QVERIFY(waitCave(cave));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].value<QModelIndex>().row(), 1);
    QVERIFY(roleValue(surveys, 1, "details").toString().startsWith("water 118.00 m"));

    QVERIFY(cave.remove("C01"));
    QVERIFY(waitCave(cave));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(surveys->property("count").toInt(), 4);
  }

  // Changes written and recorded, undone and redone through the folder; a request the cave
  // refuses is shown in the library's words and neither written nor recorded.
  void changesUndoRedoAndRefusals() {
    CaveSession cave(*page);
    QVERIFY(cave.create(path("cave"), "Moulin"));
    QVERIFY(waitCave(cave));
    addTrueSections(cave, trips[2]);
    const auto json = [&] { return readWholeFile(path("cave/cave.json").toStdString()); };

    const std::string tied = json();
    QVERIFY(!cave.tie("A01.4", "A01.99"));
    std::string words;
    try {
      parseStation(cave.caveFolder()->cave, "A01.99");
    } catch (const CaveRefusal& refusal) {
      words = refusal.what();
    }
    QCOMPARE(cave.problem(), QString::fromStdString(words));
    QCOMPARE(cave.undoText(), QStringLiteral("Undo tie B01.3 = B02.0"));
    QVERIFY(json() == tied);

    QVERIFY(cave.fix("A02.2", false, 10, 20, 100));
    QVERIFY(waitCave(cave));
    QVERIFY2(cave.fixText().startsWith("A02.2 at east 10.00 m"), qPrintable(cave.fixText()));
    QVERIFY(cave.undo());
    QVERIFY(waitCave(cave));
    QVERIFY(json() == tied);
    QVERIFY2(cave.fixText().endsWith("(the first section's first station)"),
             qPrintable(cave.fixText()));
    QVERIFY(cave.undo());
    QVERIFY(waitCave(cave));
    QCOMPARE(cave.tieRows().size(), std::size_t{2});
    QVERIFY(cave.redo());
    QVERIFY(cave.redo());
    QVERIFY(waitCave(cave));
    QCOMPARE(cave.tieRows().size(), std::size_t{3});
    QVERIFY(cave.fixText().startsWith("A02.2"));
    QVERIFY(!cave.canRedo());

    // Corrections and notes by their kinds, and taken back by them.
    cave.setClock([] { return LocalDateTime{2026, 1, 2, 3, 4, 0}; });
    QVERIFY(cave.correctLeg("A01.2", CaveSession::Correction::DepthOut, "3.5", "gauge"));
    QVERIFY(cave.correctLeg("A02.1", CaveSession::Correction::Drop, "", "repeated"));
    QVERIFY(cave.note("B01.2", CaveSession::Note::TieOff, "rope"));
    QVERIFY(!cave.correctLeg("A01.3", CaveSession::Correction::Split, "", "x"));
    QVERIFY(cave.problem().contains("a split is made at a station"));
    const Cave& corrected = cave.caveFolder()->cave;
    QCOMPARE(corrected.sections[0].corrections[0].kind, CorrectionKind::DepthOut);
    QCOMPARE(corrected.sections[0].corrections[0].value, 3.5);
    QCOMPARE(corrected.sections[1].corrections[0].kind, CorrectionKind::Drop);
    QCOMPARE(corrected.sections[2].notes[0].kind, NoteKind::TieOff);
    QVERIFY(cave.takeBack(CaveSession::Correction::DepthOut, "a01.2"));
    QVERIFY(cave.caveFolder()->cave.sections[0].corrections.empty());
  }

  // What the next click on a station does, and the prompt that says so.
  void thePickSaysWhatTheNextClickDoes() {
    CaveSession cave(*page);
    QVERIFY(cave.create(path("cave"), "Moulin"));
    QVERIFY(waitCave(cave));
    addTrueSections(cave, trips[2]);
    using State = CaveSession::PickState;
    const struct {
      std::function<void()> act;
      State state;
      const char* prompt;
      bool hint;
      const char* survey;
    } steps[] = {
        {[] {}, State::NothingPicked, "Click a station to tie it or make it the fix", true, ""},
        {[&] { cave.setHoveredStation("C01.3"); }, State::NothingPicked, "C01.3", false, ""},
        {[&] { cave.pickStation("c01.0"); }, State::OnePicked,
         "C01.0 picked: click the station it is one point with", false, "C01"},
        {[&] { cave.pickStation("A02.3"); }, State::PairPicked, "Tie C01.0 = A02.3?", false, "C01"},
        {[&] { cave.pickStation("A02.3"); }, State::OnePicked,
         "C01.0 picked: click the station it is one point with", false, "C01"},
        {[&] {
           cave.clearPick();
           cave.pickStation("A01.4");
           cave.pickStation("A02.0");
         },
         State::TiePicked, "A01.4 = A02.0 is a tie", false, "A01"},
        {[&] { cave.untiePicked(); }, State::NothingPicked, "C01.3", false, ""},
    };
    for (const auto& step : steps) {
      step.act();
      QCOMPARE(cave.pickState(), step.state);
      QCOMPARE(cave.pickPrompt(), QLatin1String(step.prompt));
      QCOMPARE(cave.pickHint(), step.hint);
      QCOMPARE(cave.pickedSurvey(), QLatin1String(step.survey));
    }
    QVERIFY(waitCave(cave));
    QCOMPARE(cave.tieRows().size(), std::size_t{2});
  }

  // `cave loops` prints its lines from the same records as the window's loop and blunder rows,
  // and the plan draws the records the selected rows stand for: a cave with bad and good loops
  // and likely blunders.
  void loopRowsAndThePlanComeFromTheRecordsCaveLoopsPrints() {
    trips = writeTrueTrips(work->path(), 4, 40);
    CaveSession cave(*page);
    QVERIFY(cave.create(path("cave"), "Moulin"));
    QVERIFY(waitCave(cave));
    for (const QString& trip : trips) QVERIFY(cave.addTransferFile(trip, 120, 2.5, ""));
    for (qsizetype i = 0; i < kTrueTies.size(); i += 2) {
      QVERIFY(cave.tie(kTrueTies[i], kTrueTies[i + 1]));
    }
    QVERIFY(waitCave(cave));

    const Outcome printed = runProgram({"cave", "loops", path("cave")});
    QCOMPARE(printed.status, 0);
    const QStringList lines = printed.out.split('\n');
    const std::vector<CaveLoopRow>& loops = cave.loopRows();
    const std::vector<CaveSuspectRow>& suspects = cave.suspectRows();
    QCOMPARE(loops.size(), std::size_t{3});
    QVERIFY(loops[0].bad && !loops[2].bad);
    QVERIFY(!suspects.empty());
    QVERIFY2(lines[0].startsWith(cave.loopSummary()), qPrintable(lines[0]));

    const auto runsText = [](const Loop& loop) {
      QStringList runs;
      for (const LoopRun& run : loop.runs) {
        runs << QStringLiteral("%1.%2-%1.%3")
                    .arg(QString::fromStdString(run.survey))
                    .arg(run.from)
                    .arg(run.to);
      }
      return runs;
    };
    for (std::size_t i = 0; i < loops.size(); ++i) {
      QCOMPARE(lines[static_cast<qsizetype>(i) + 1],
               QStringLiteral("Loop %1: ").arg(loops[i].number) + loops[i].text);
      QVERIFY(lines[static_cast<qsizetype>(i) + 1].contains(loops[i].path));
      cave.selectLoop(static_cast<int>(i));
      const Loop* drawn = cave.shownLoop();
      QVERIFY(drawn);
      QCOMPARE(drawn->bad, loops[i].bad);
      // Each run the plan draws is one of the path's, in order.
      qsizetype at = 0;
      for (const QString& run : runsText(*drawn)) {
        at = loops[i].path.indexOf(run, at);
        QVERIFY2(at >= 0, qPrintable(run + " not in " + loops[i].path));
      }
    }
    const qsizetype title = lines.indexOf(cave.suspectsTitle());
    QVERIFY2(title > 0, qPrintable(printed.out));
    for (std::size_t i = 0; i < suspects.size(); ++i) {
      QCOMPARE(lines[title + 1 + static_cast<qsizetype>(i)],
               QStringLiteral("  ") + suspects[i].text);
      cave.selectSuspect(static_cast<int>(i));
      const SuspectLeg* marked = cave.shownSuspect();
      QVERIFY(marked);
      QCOMPARE(QString::fromStdString(marked->survey), suspects[i].survey);
      QCOMPARE(static_cast<int>(marked->from), suspects[i].leg);
      QCOMPARE(marked->correction, suspects[i].correction);
    }
    QVERIFY(suspects[0].text.startsWith("B01 leg 4 "));
    QCOMPARE(roleValue(cave.suspects(), 0, "correction").toInt(),
             static_cast<int>(CaveSession::Correction::Heading));
    QCOMPARE(roleValue(cave.loops(), 0, "verdict").toString(), QStringLiteral("BAD"));
    QCOMPARE(roleValue(cave.loops(), 2, "verdict").toString(), QStringLiteral("good"));
    cave.selectLoop(-1);
    cave.selectSuspect(-1);
    QVERIFY(!cave.shownLoop() && !cave.shownSuspect());
  }

  // Remove names what it would take with the section before it is made: its corrections with
  // their reasons, its notes, the survey split off it with its details, its ties and the fix;
  // undo writes back cave.json as it was.
  void removeNamesWhatGoesAndUndoBringsItBack() {
    CaveSession cave(*page);
    cave.setClock([] { return LocalDateTime{2026, 1, 2, 3, 4, 0}; });
    QVERIFY(cave.create(path("cave"), "Moulin"));
    QVERIFY(waitCave(cave));
    addTrueSections(cave, trips[2]);
    QVERIFY(cave.correctLeg("B01.1", CaveSession::Correction::Heading, "45", "read off"));
    QVERIFY(cave.note("B01.2", CaveSession::Note::Lead, "low arch, going on"));
    QVERIFY(cave.split("B01.5", "B01b", "a second dive"));
    QVERIFY(cave.changeDetails("B01b", 120, 2.5, "Bo"));
    QVERIFY(cave.fix("B01b.1", true, 0, 0, 0));
    QVERIFY(waitCave(cave));
    const auto json = [&] { return readWholeFile(path("cave/cave.json").toStdString()); };
    const std::string before = json();

    QVERIFY(!cave.askToRemove("Z01"));
    QVERIFY(cave.problem().contains("Z01"));
    QVERIFY(cave.askToRemove("b01"));
    CaveRemoval& removal = *cave.removal();
    QCOMPARE(removal.survey(), QStringLiteral("B01"));
    QCOMPARE(removal.title(), QStringLiteral("Remove B01 from the cave?"));
    QVERIFY2(removal.text().startsWith("B01 leaves the cave with its 8 legs, and with them"),
             qPrintable(removal.text()));
    const auto& corrections = removal.correctionRows().rows();
    QCOMPARE(corrections.size(), std::size_t{1});
    QVERIFY2(corrections[0].line.startsWith("B01.1: heading ") &&
                 corrections[0].line.endsWith(" -> 45.0 (read off)"),
             qPrintable(corrections[0].line));
    QCOMPARE(removal.noteRows().rows().size(), std::size_t{1});
    QCOMPARE(removal.noteRows().rows()[0].line, QStringLiteral("B01.2 lead: low arch, going on"));
    QCOMPARE(removal.splits().size(), 1);
    QVERIFY2(removal.splits()[0].startsWith("B01b, split off at B01.5 (a second dive): 3 legs;") &&
                 removal.splits()[0].contains("\"Bo\""),
             qPrintable(removal.splits()[0]));
    QCOMPARE(
        removal.ties(),
        (QStringList{"the tie A01.12 = B01.0", "the tie B01.3 = B02.0", "the tie B01.5 = B01b.0",
                     "the fix on B01b.1 (the cave then hangs from its first section's first "
                     "station)"}));
    // Asking writes nothing.
    QVERIFY(json() == before);

    QVERIFY(cave.remove(removal.survey()));
    QVERIFY(waitCave(cave));
    QCOMPARE(surveysText(cave), QStringLiteral("A01 +, A02 +, B02 -, C01 -"));
    QVERIFY(cave.undo());
    QVERIFY(waitCave(cave));
    QVERIFY(json() == before);
    QCOMPARE(surveysText(cave), QStringLiteral("A01 +, A02 +, B01 +, B01b +, B02 +, C01 -"));

    // A section with nothing typed on it still says what goes.
    QVERIFY(cave.askToRemove("C01"));
    QCOMPARE(removal.text(), QStringLiteral("C01 leaves the cave with its 8 legs."));
    QVERIFY(removal.correctionRows().rows().empty() && removal.splits().isEmpty() &&
            removal.ties().isEmpty());
  }

  // A transfer that did not arrive whole is added only when the user says so, naming what it
  // lacks; until then nothing is written, and a cancel adds nothing.
  void anIncompleteTransferIsAddedOnlyWhenTold_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("cutAt");  // bytes kept of the transfer, 0 for all
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("added");
    QTest::newRow("cut read") << "000007_2024-05-01_134502_KRB-0001_incomplete.dmp" << 0
                              << "It was cut short (the archive keeps it as incomplete): the "
                                 "sections after its section 2, A02 did not arrive."
                              << 2;
    QTest::newRow("decoding stopped")
        << "stopped.dmp" << -40 << "Its section 2 and any after it could not be decoded: " << 1;
  }
  void anIncompleteTransferIsAddedOnlyWhenTold() {
    QFETCH(QString, file);
    QFETCH(int, cutAt);
    QFETCH(QString, says);
    QFETCH(int, added);
    const std::vector<Section> sections = sim::sampleSurvey();
    std::vector<std::uint8_t> bytes =
        sim::encodeTransfer(std::vector<Section>(sections.begin(), sections.begin() + 2));
    if (cutAt < 0) bytes.resize(bytes.size() - static_cast<std::size_t>(-cutAt));
    const QString dump = path(file);
    writeFileAtomically(dump.toStdString(), toDmpText(bytes));

    CaveSession cave(*page);
    QVERIFY(cave.create(path("cave"), "Moulin"));
    QVERIFY(waitCave(cave));
    const auto json = [&] { return readWholeFile(path("cave/cave.json").toStdString()); };
    const std::string empty = json();
    QSignalSpy asked(&cave, &CaveSession::incompleteAddAsked);

    QVERIFY(!cave.addTransferFile(dump, 120, 0, ""));
    QCOMPARE(asked.count(), 1);
    const QString question = cave.incompleteQuestion();
    QVERIFY2(question.startsWith(file + " is incomplete.") && question.contains(says) &&
                 question.endsWith(QStringLiteral("Add the %1 that arrived whole (%2)?")
                                       .arg(added == 1 ? "1 section" : "2 sections",
                                            added == 1 ? "A01" : "A01, A02")),
             qPrintable(question));
    QVERIFY(cave.problem().isEmpty());
    QVERIFY(json() == empty);
    cave.cancelIncompleteAdd();
    QVERIFY(cave.incompleteQuestion().isEmpty());
    QVERIFY(!cave.confirmIncompleteAdd());
    QVERIFY(json() == empty);

    QVERIFY(!cave.addTransferFile(dump, 120, 0, ""));
    QVERIFY(cave.confirmIncompleteAdd());
    QVERIFY(waitCave(cave));
    QCOMPARE(cave.sectionCount(), added);
    QVERIFY(cave.incompleteQuestion().isEmpty());
    QVERIFY2(cave.message().contains(
                 QStringLiteral("%1 added")
                     .arg(countText(static_cast<std::size_t>(added), "section", "sections"))),
             qPrintable(cave.message()));
  }

  // The survey just read, cut when the instrument fell silent before its end marker, is asked
  // about as a cut file is.
  void aCutReadIsAskedAbout() {
    page->setArchiveFolder(fs::path(path("archive").toStdString()));
    connectPage(*page);
    instrument().faults().omitMarker = true;
    const SurveyRead read = run(page->readSurvey());
    instrument().faults().omitMarker = false;
    QVERIFY(!read.answer.complete());

    CaveSession cave(*page);
    QVERIFY(cave.create(path("cave"), "Moulin"));
    QVERIFY(waitCave(cave));
    QVERIFY(!cave.addLatestRead(120, 0, ""));
    QVERIFY2(cave.incompleteQuestion().contains(
                 "It was cut short (the instrument fell silent before the end of the transfer)"),
             qPrintable(cave.incompleteQuestion()));
    QCOMPARE(cave.sectionCount(), 0);
    QVERIFY(cave.confirmIncompleteAdd());
    QVERIFY(waitCave(cave));
    QCOMPARE(cave.sectionCount(), static_cast<int>(sim::sampleSurvey().size()));
  }

  // A cave.json that never answers (a FIFO no one writes) holds the open on its own thread: the
  // state says so, and a new cave, another open or Stop go ahead without it. When the file
  // answers at last, what that open found is dropped.
  void anOpenThatNeverEndsHoldsNothing() {
    createCaveFolder(path("stuck").toStdString(), "Stuck");
    const QString fifo = path("stuck/cave.json");
    QVERIFY(QFile::remove(fifo));
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    CaveSession cave(*page);
    cave.setSlowOpening(50);
    cave.open(path("stuck"));
    QVERIFY(cave.opening());
    QVERIFY(cave.busyText().startsWith("Opening the cave in " + path("stuck")));
    // Either the folder refuses such a file at once, or the open goes on waiting and says so.
    QVERIFY(QTest::qWaitFor(
        [&] { return !cave.opening() || cave.busyText().startsWith("Still opening the cave in "); },
        5000));

    QVERIFY(cave.create(path("other"), "Other"));
    QVERIFY(waitCave(cave));
    QCOMPARE(cave.caveName(), QStringLiteral("Other"));
    QVERIFY(!cave.opening());

    // Opened again and stopped: the cave open before stays open and usable.
    cave.open(path("stuck"));
    if (cave.opening()) {
      cave.stopOpening();
      QVERIFY(!cave.opening() && !cave.busy());
      QCOMPARE(cave.caveName(), QStringLiteral("Other"));
      QVERIFY(cave.addTransferFile(trips[0], 120, 0, ""));
    }
    cave.dismissMessage();
    release(fifo);
    release(fifo);
    QTest::qWait(200);
    QVERIFY(waitCave(cave));
    QCOMPARE(cave.caveName(), QStringLiteral("Other"));
    QVERIFY(!cave.opening());
  }
};

QTEST_GUILESS_MAIN(CaveSessionTest)
#include "cavesession_test.moc"
