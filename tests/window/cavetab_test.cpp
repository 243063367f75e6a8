// The Cave tab driven as a surveyor drives it: the real QML, offscreen, with the folder, open and
// save dialogs answered by the test. What the tab shows is checked against what the cave's folder
// holds after each change, undo and redo.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <memory>

#include "base/fileio.h"
#include "session/cavesession.h"
#include "session/myhomepagestate.h"
#include "support/simfixture.h"
#include "support/truecave.h"
#include "support/windowdriver.h"
#include "window/caveplot.h"
#include "window/cavesectionview.h"
#include "window/window.h"

using namespace korbi;
using namespace korbi::testing;

namespace {

// What a cave folder holds, as one line: its sections with their water levels, its ties and its
// fix ("A01 120, A02 120 | A01.4=A02.0 | A01.0").
QString folderState(const QString& folder) {
  const CaveFolder read = openCaveFolder(folder.toStdString());
  QStringList sections;
  for (const CaveSection& section : read.cave.sections) {
    sections << QStringLiteral("%1 %2")
                    .arg(QString::fromStdString(section.survey))
                    .arg(section.details.waterLevel);
  }
  QStringList ties;
  for (const CaveTie& tie : read.cave.ties) {
    ties << QString::fromStdString(stationText(tie.first) + "=" + stationText(tie.second));
  }
  QString fix;
  if (read.cave.fix) {
    fix = QString::fromStdString(stationText(read.cave.fix->station));
    if (const auto& at = read.cave.fix->at) {
      fix += QStringLiteral(" at %1 %2 %3").arg(at->east).arg(at->north).arg(at->up);
    }
  }
  return sections.join(QStringLiteral(", ")) + QStringLiteral(" | ") +
         ties.join(QStringLiteral(", ")) + QStringLiteral(" | ") + fix;
}

// One run of the program with the Cave tab shown and its dialogs answered by the test.
class Session : public WindowDriver {
 public:
  Session() : WindowDriver(QSize(1280, 900)) {
    cave().setFolderDialog(&folderDialog);
    cave().setOpenFileDialog(&openDialog);
    cave().setSaveFileDialog(&saveDialog);
    waitIdle();
    showTab(QStringLiteral("caveTabButton"));
  }

  CaveSession& cave() const { return view->cave(); }
  CavePlot* plan() const { return qobject_cast<CavePlot*>(item(QStringLiteral("cavePlan"))); }

  // Until the cave's work is done and its view shows the folder's state.
  bool waitCave() const {
    if (!QTest::qWaitFor([&] { return !cave().busy() && !cave().updating(); }, 20000)) {
      return false;
    }
    QTest::qWait(1);
    return settle();
  }

  QObject* dialog(const char* name) const { return objectOf(QStringLiteral("caveTab"), name); }
  // The card of the survey at `index` in the list, made and scrolled into view.
  QQuickItem* card(int index) const {
    QQuickItem* found = nullptr;
    const QString name = QStringLiteral("caveSection_%1").arg(index);
    if (!QTest::qWaitFor([&] { return (found = item(name)) != nullptr; }, 2000)) return nullptr;
    reveal(found);
    return found;
  }
  // Clicks the control named `name` on the card at `index`.
  bool clickOnCard(int index, const char* name) const {
    QQuickItem* on = card(index);
    QQuickItem* control = on ? findItem(on, QLatin1String(name)) : nullptr;
    if (!control || !control->isVisible()) return false;
    return clickAt(control, QPointF(control->width() / 2, control->height() / 2));
  }
  bool accept(const char* name, const QString& okButton) const {
    return acceptDialog(dialog(name), okButton);
  }

  AnsweringFolderDialog folderDialog;
  AnsweringOpenDialog openDialog;
  AnsweringSaveDialog saveDialog;
};

}  // namespace

class CaveTabTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> configHome;
  std::unique_ptr<QTemporaryDir> work;
  QStringList trips;

  QString cavePath() const { return work->filePath(QStringLiteral("cave")); }

  // A cave of the trips added and tied through the session, as the tab's controls do it.
  void buildTrueCave(Session& session) {
    QVERIFY(session.cave().create(cavePath(), QStringLiteral("Moulin")));
    QVERIFY(session.waitCave());
    const double waterLevels[] = {120, 120.6, 119.8};
    for (int i = 0; i < trips.size(); ++i) {
      QVERIFY(session.cave().addTransferFile(trips[i], waterLevels[i], kTrueDeclination, ""));
    }
    for (qsizetype i = 0; i < kTrueTies.size(); i += 2) {
      QVERIFY(session.cave().tie(kTrueTies[i], kTrueTies[i + 1]));
    }
    QVERIFY(session.waitCave());
  }

 private slots:
  void initTestCase() { configureWindowLook(); }

  void init() {
    standIn().reset();
    configHome = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome->path());
    work = std::make_unique<QTemporaryDir>();
    // An archive of this case's own, so the recent transfers are this case's reads.
    qputenv("XDG_DATA_HOME", work->filePath(QStringLiteral("data")).toLocal8Bit());
    trips = writeTrueTrips(work->path());
  }

  // New through its dialog, a .dmp added through the Add menu, a tie picked on the plan and in a
  // section's page, then Ctrl+Z and Ctrl+Shift+Z; the folder holds each state as it is shown.
  void newAddPickTieUndoRedo() {
    Session session;
    QVERIFY(session.shown("caveEmpty"));
    QVERIFY(!session.cave().isOpen());

    session.folderDialog.answer = cavePath();
    QVERIFY(session.click("caveEmptyNew"));
    QTRY_VERIFY(session.dialog("newCaveDialog")->property("opened").toBool());
    QVERIFY(!session.item("newCaveOk")->isEnabled());
    session.item("newCaveName")->setProperty("text", QStringLiteral("Moulin"));
    QVERIFY(session.accept("newCaveDialog", "newCaveOk"));
    QVERIFY(session.waitCave());
    QCOMPARE(session.folderDialog.titles, QStringList{"Folder for the new cave"});
    QVERIFY(session.cave().isOpen());
    QCOMPARE(session.text("caveName"), QStringLiteral("Moulin"));
    QVERIFY(session.shown("caveBody"));
    QCOMPARE(folderState(cavePath()), QStringLiteral(" |  | "));

    session.openDialog.answer = trips[0];
    QVERIFY(session.pick("caveAddButton", "caveAddMenu", "caveAddDump"));
    QTRY_VERIFY(session.dialog("caveDetailsDialog")->property("opened").toBool());
    session.item("caveWaterLevelField")->setProperty("text", QStringLiteral("120"));
    QVERIFY(session.accept("caveDetailsDialog", "caveDetailsOk"));
    QVERIFY(session.waitCave());
    QCOMPARE(folderState(cavePath()), QStringLiteral("A01 120, A02 120 |  | "));
    QVERIFY2(session.text("caveMessage").contains("2 sections added"),
             qPrintable(session.text("caveMessage")));
    QCOMPARE(session.cave().sectionCount(), 2);
    // Until tied, A02 is apart from the fix and says so.
    QVERIFY(findItem(session.item("caveSection_1"), "caveSectionJoined")->isVisible());
    QVERIFY(!findItem(session.item("caveSection_0"), "caveSectionJoined")->isVisible());

    // The first station picked on the plan, with its name shown on the way.
    CavePlot* plan = session.plan();
    const QPointF a4 = plan->stationPoint("A01.4");
    QTest::mouseMove(session.window(), plan->mapToScene(a4).toPoint());
    QTRY_COMPARE(plan->hoveredStation(), QStringLiteral("A01.4"));
    QVERIFY(session.clickAt(plan, a4));
    QCOMPARE(session.cave().pickedStation(), QStringLiteral("A01.4"));
    QVERIFY(session.text("cavePickText").startsWith("A01.4 picked"));

    // The second in A02's page: its first leg's start.
    QVERIFY(session.click("caveSection_1"));
    QTRY_VERIFY(session.shown("caveSectionPage"));
    QVERIFY(session.text("sectionPageTitle").startsWith("A02"));
    QVERIFY(session.click("shotRow_0"));
    QCOMPARE(session.text("pickLegStart"), QStringLiteral("Pick A02.0"));
    QVERIFY(session.click("pickLegStart"));
    QTRY_VERIFY(session.shown("caveBody"));
    QCOMPARE(session.text("cavePickText"), QStringLiteral("Tie A01.4 = A02.0?"));
    QVERIFY(session.click("cavePickTie"));
    QVERIFY(session.waitCave());
    const QString tied = QStringLiteral("A01 120, A02 120 | A01.4=A02.0 | ");
    QCOMPARE(folderState(cavePath()), tied);
    QVERIFY(!findItem(session.item("caveSection_1"), "caveSectionJoined")->isVisible());
    QCOMPARE(session.objectOf("caveMoreButton", "caveUndoItem")->property("text").toString(),
             QStringLiteral("Undo tie A01.4 = A02.0"));

    QTest::keyClick(session.window(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(session.waitCave());
    QCOMPARE(folderState(cavePath()), QStringLiteral("A01 120, A02 120 |  | "));
    QCOMPARE(session.objectOf("caveMoreButton", "caveRedoItem")->property("text").toString(),
             QStringLiteral("Redo tie A01.4 = A02.0"));
    QCOMPARE(session.objectOf("caveMoreButton", "caveUndoItem")->property("text").toString(),
             QStringLiteral("Undo add trip2019.dmp (2 sections)"));
    QCOMPARE(session.cave().tieRows().size(), 0);

    QTest::keyClick(session.window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(session.waitCave());
    QCOMPARE(folderState(cavePath()), tied);
    QCOMPARE(session.cave().tieRows().size(), 1);
    QVERIFY(!session.cave().canRedo());

    // A station picked alone made the fix at a surveyed position.
    QVERIFY(session.clickAt(plan, plan->stationPoint("A02.2")));
    QVERIFY(session.click("cavePickFix"));
    QTRY_VERIFY(session.dialog("caveFixDialog")->property("opened").toBool());
    QVERIFY(session.click("caveFixSurveyed"));
    QVERIFY(!session.item("caveFixOk")->isEnabled());
    session.item("caveFixEast")->setProperty("text", QStringLiteral("10"));
    session.item("caveFixNorth")->setProperty("text", QStringLiteral("20"));
    session.item("caveFixAltitude")->setProperty("text", QStringLiteral("100.5"));
    QVERIFY(session.accept("caveFixDialog", "caveFixOk"));
    QVERIFY(session.waitCave());
    QCOMPARE(folderState(cavePath()),
             QStringLiteral("A01 120, A02 120 | A01.4=A02.0 | A02.2 at 10 20 100.5"));
    QCOMPARE(session.cave().pickedStation(), QString());
    QVERIFY2(session.text("caveFixText").contains("A02.2 at east 10.00 m"),
             qPrintable(session.text("caveFixText")));
  }

  // Each kind of change written to the folder, then undone back to the empty cave and redone,
  // the folder holding every state on the way; a refused change is shown and changes nothing.
  void everyChangeUndoesAndRedoesThroughTheFolder() {
    Session session;
    QVERIFY(session.cave().create(cavePath(), QStringLiteral("Moulin")));
    QVERIFY(session.waitCave());
    CaveSession& cave = session.cave();
    const struct {
      std::function<bool()> change;
      const char* label;
      const char* state;
    } steps[] = {
        {[&] { return cave.addTransferFile(trips[0], 120, 2.5, "Ana"); },
         "add trip2019.dmp (2 sections)", "A01 120, A02 120 |  | "},
        {[&] { return cave.addTransferFile(trips[1], 120.6, 2.5, "Bo"); },
         "add trip2021.dmp (2 sections)", "A01 120, A02 120, B01 120.6, B02 120.6 |  | "},
        {[&] { return cave.tie("a02.0", "A01.4"); }, "tie A01.4 = A02.0",
         "A01 120, A02 120, B01 120.6, B02 120.6 | A01.4=A02.0 | "},
        {[&] { return cave.tie("B01.0", "A01.12"); }, "tie A01.12 = B01.0",
         "A01 120, A02 120, B01 120.6, B02 120.6 | A01.4=A02.0, A01.12=B01.0 | "},
        {[&] { return cave.untie("A01.4", "A02.0"); }, "untie A01.4 = A02.0",
         "A01 120, A02 120, B01 120.6, B02 120.6 | A01.12=B01.0 | "},
        {[&] { return cave.fix("B01.2", false, 10, 20, 100); }, "fix B01.2 at 10.00, 20.00, 100.00",
         "A01 120, A02 120, B01 120.6, B02 120.6 | A01.12=B01.0 | B01.2 at 10 20 100"},
        {[&] { return cave.changeDetails("b01", 121, 3, "Bo, Cy"); }, "details of B01",
         "A01 120, A02 120, B01 121, B02 120.6 | A01.12=B01.0 | B01.2 at 10 20 100"},
        {[&] { return cave.remove("B02"); }, "remove B02",
         "A01 120, A02 120, B01 121 | A01.12=B01.0 | B01.2 at 10 20 100"},
    };
    QStringList states{folderState(cavePath())};
    for (const auto& step : steps) {
      QVERIFY2(step.change(), step.label);
      QVERIFY(session.waitCave());
      QCOMPARE(folderState(cavePath()), QLatin1String(step.state));
      QCOMPARE(cave.undoText(), QStringLiteral("Undo ") + QLatin1String(step.label));
      states << QLatin1String(step.state);
    }

    // Refused: nothing is written or recorded, and the tab says why.
    QVERIFY(!cave.tie("A01.4", "A01.99"));
    QVERIFY(session.settle());
    QVERIFY2(session.text("caveProblem").contains("A01.99"),
             qPrintable(session.text("caveProblem")));
    QCOMPARE(folderState(cavePath()), states.back());
    QCOMPARE(cave.undoText(), QStringLiteral("Undo remove B02"));

    for (qsizetype i = std::size(steps) - 1; i >= 0; --i) {
      QVERIFY(cave.undo());
      QVERIFY(session.waitCave());
      QCOMPARE(folderState(cavePath()), states[i]);
      QCOMPARE(cave.redoText(), QStringLiteral("Redo ") + QLatin1String(steps[i].label));
    }
    QVERIFY(!cave.canUndo());
    QCOMPARE(session.cave().sectionCount(), 0);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      QVERIFY(cave.redo());
      QVERIFY(session.waitCave());
      QCOMPARE(folderState(cavePath()), states[i + 1]);
    }
    QVERIFY(!cave.canRedo());
    QCOMPARE(session.cave().sectionCount(), 3);

    // A change after an undo drops what could be redone.
    QVERIFY(cave.undo());
    QVERIFY(cave.tie("A02.0", "A01.4"));
    QVERIFY(session.waitCave());
    QVERIFY(!cave.canRedo());
    QCOMPARE(cave.undoText(), QStringLiteral("Undo tie A01.4 = A02.0"));

    // cave.json changed behind the window's back: the undo is not written over it, and the
    // history stays where it was.
    QFile json(cavePath() + "/cave.json");
    QVERIFY(json.open(QIODevice::Append));
    json.write("\n");
    json.close();
    QVERIFY(!cave.undo());
    QVERIFY(session.settle());
    QVERIFY(session.shown("caveProblem"));
    QCOMPARE(cave.undoText(), QStringLiteral("Undo tie A01.4 = A02.0"));
    QVERIFY(!cave.canRedo());
    QVERIFY(folderState(cavePath()).contains("A01.4=A02.0"));
  }

  // Changes made in one turn of the event loop notify each group once, after the turn.
  void changesNotifyOncePerTurn() {
    Session session;
    buildTrueCave(session);
    CaveSession& cave = session.cave();
    QSignalSpy history(&cave, &CaveSession::historyChanged);
    QSignalSpy ties(&cave, &CaveSession::tiesChanged);
    QVERIFY(cave.untie("A01.4", "A02.0"));
    QVERIFY(cave.untie("A01.9", "A02.6"));
    QVERIFY(cave.tie("A01.4", "A02.0"));
    QCOMPARE(history.count(), 0);
    QCOMPARE(ties.count(), 0);
    QVERIFY(session.waitCave());
    QCOMPARE(history.count(), 1);
    // Once for the changes, once more when the view of the last one is worked out.
    QVERIFY2(ties.count() >= 1 && ties.count() <= 2, qPrintable(QString::number(ties.count())));
    QCOMPARE(cave.tieRows().size(), std::size_t(kTrueTies.size() / 2 - 1));
  }

  // Adding the survey just read, then the same transfer from the recent ones: the second add finds
  // nothing new and records no change.
  void theSurveyJustReadIsAddedOnce() {
    Session session;
    QVERIFY(session.click("dataTabButton"));
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    QVERIFY(session.cave().latestReadFile().startsWith(work->path()));
    QVERIFY(session.click("caveTabButton"));
    QVERIFY(session.cave().create(cavePath(), QStringLiteral("Sample")));
    QVERIFY(session.waitCave());

    QVERIFY(session.pick("caveAddButton", "caveAddMenu", "caveAddLatest"));
    QVERIFY(session.accept("caveDetailsDialog", "caveDetailsOk"));
    QVERIFY(session.waitCave());
    // The same transfer again, from the archive's listing.
    QObject* recent = session.objectOf("caveAddButton", "caveAddRecentMenu");
    QVERIFY(session.click("caveAddButton"));
    QMetaObject::invokeMethod(recent, "open");
    QTRY_VERIFY(recent->property("opened").toBool());
    QString entry;
    for (int i = 0; entry.isEmpty() && session.item(QStringLiteral("caveAddRecent_%1").arg(i));
         ++i) {
      const QString name = QStringLiteral("caveAddRecent_%1").arg(i);
      if (session.item(name)->property("path").toString() == session.cave().latestReadFile()) {
        entry = name;
      }
    }
    QVERIFY(!entry.isEmpty());
    QVERIFY(session.click(entry));
    QVERIFY(session.accept("caveDetailsDialog", "caveDetailsOk"));
    QVERIFY(session.waitCave());
    const int sections = static_cast<int>(sim::sampleSurvey().size());
    QCOMPARE(session.cave().sectionCount(), sections);
    QVERIFY2(session.text("caveMessage")
                 .contains(QStringLiteral("0 sections added, %1 already").arg(sections)),
             qPrintable(session.text("caveMessage")));
    QVERIFY(session.cave().undoText().startsWith("Undo add "));
    QVERIFY(session.cave().undo());
    QVERIFY(!session.cave().canUndo());
  }

  // The loop report of a cave with one bad leg: worst loop first and drawn on the plan, the
  // blunder leg first among the suspects and marked in red; another loop chosen is drawn instead.
  // A cave without loops says so.
  void loopReportDrawsTheWorstLoop() {
    trips = writeTrueTrips(work->path(), 4, 40);
    Session session;
    buildTrueCave(session);
    QCOMPARE(session.text("caveLoopSummary"), QStringLiteral("3 independent loops, 2 close badly"));
    const std::vector<CaveLoopRow>& loops = session.cave().loopRows();
    QCOMPARE(loops.size(), std::size_t{3});
    QCOMPARE(loops[0].surveys, QStringLiteral("B01, B02"));
    QVERIFY(loops[0].bad);
    QVERIFY(!loops[2].bad);
    QCOMPARE(session.cave().selectedLoop(), 0);
    const std::vector<CaveSuspectRow>& suspects = session.cave().suspectRows();
    QVERIFY(!suspects.empty());
    QVERIFY2(suspects[0].text.startsWith("B01 leg 4 "), qPrintable(suspects[0].text));

    CavePlot* plan = session.plan();
    const QImage drawn = plan->window()->grabWindow();
    const auto pixelAt = [&](const QImage& image, const QString& from, const QString& to,
                             double along) {
      const QPointF a = plan->stationPoint(from);
      const QPointF b = plan->stationPoint(to);
      const QPointF at = plan->mapToScene(a + (b - a) * along) * image.devicePixelRatio();
      return image.pixelColor(at.toPoint());
    };
    // The blunder leg in red; a leg of the worst loop under its amber band, just off the leg.
    const QColor blunder = pixelAt(drawn, "B01.4", "B01.5", 0.5);
    QVERIFY2(blunder.red() > 180 && blunder.green() < 60, qPrintable(blunder.name()));
    const auto nearLeg = [&](const QImage& image, const QString& from, const QString& to) {
      const QPointF a = plan->stationPoint(from);
      const QPointF b = plan->stationPoint(to);
      const QPointF side =
          QPointF(-(b - a).y(), (b - a).x()) / std::hypot((b - a).x(), (b - a).y());
      const QPointF at = plan->mapToScene((a + b) / 2 + 3 * side) * image.devicePixelRatio();
      return image.pixelColor(at.toPoint());
    };
    const auto amber = [](const QColor& c) {
      return c.red() > 220 && c.blue() < 200 && c.green() > 170;
    };
    QVERIFY2(amber(nearLeg(drawn, "B02.2", "B02.3")),
             qPrintable(nearLeg(drawn, "B02.2", "B02.3").name()));

    QVERIFY(session.click("caveLoop_2"));
    QVERIFY(session.waitCave());
    QCOMPARE(session.cave().selectedLoop(), 2);
    const QImage redrawn = plan->window()->grabWindow();
    QVERIFY(!amber(nearLeg(redrawn, "B02.2", "B02.3")));
    // A loop that closes well is drawn in green.
    const QColor good = nearLeg(redrawn, "A02.1", "A02.2");
    QVERIFY2(
        good.green() > 150 && good.green() > good.red() + 20 && good.green() > good.blue() + 20,
        qPrintable(good.name()));

    // A cave of one section has no loops.
    QVERIFY(session.cave().create(work->filePath("single"), QStringLiteral("Single")));
    QVERIFY(session.waitCave());
    QVERIFY(session.cave().addTransferFile(trips[0], 120, 2.5, ""));
    QVERIFY(session.waitCave());
    QVERIFY(session.cave().loopRows().empty());
    QVERIFY(session.shown("caveNoLoops"));
    QVERIFY2(session.text("caveNoLoops").contains("no loop", Qt::CaseInsensitive),
             qPrintable(session.text("caveNoLoops")));
    QCOMPARE(session.cave().selectedLoop(), -1);
  }

  // A damaged or newer cave.json is refused with the reason, and left as it was.
  void damagedCaveIsRefused_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not json") << QByteArray("{\"format\": \"korbi-cave\",") << "cave.json";
    QTest::newRow("newer") << QByteArray() << "newer";
  }
  void damagedCaveIsRefused() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    createCaveFolder(cavePath().toStdString(), "Moulin");
    QFile file(cavePath() + "/cave.json");
    if (content.isEmpty()) {
      // The same cave written by a later version of the program.
      QVERIFY(file.open(QIODevice::ReadOnly));
      content = file.readAll();
      file.close();
      const qsizetype at = content.indexOf("\"version\": ");
      QVERIFY(at >= 0);
      content.replace(at, 12, "\"version\": 9");
    }
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();

    Session session;
    session.folderDialog.answer = cavePath();
    QVERIFY(session.click("caveEmptyOpen"));
    QVERIFY(session.waitCave());
    QVERIFY(!session.cave().isOpen());
    QVERIFY(session.shown("caveProblem"));
    const QString shown = session.text("caveProblem");
    QVERIFY2(shown.startsWith("Could not open the cave") && shown.contains(reason),
             qPrintable(shown));
    QVERIFY(session.page.cliOutput().join('\n').contains(shown.section(':', 1).trimmed()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    // Its lock was let go: the command line can take it.
    CaveLock lock(cavePath().toStdString(), CaveLock::Wait::No);
  }

  // B01's blunder, a heading 40 degrees off, corrected from its section page with Ctrl+H: the
  // reading shows as corrected with the recorded one on hover, the loops close, and Ctrl+Z and
  // Ctrl+Shift+Z take the correction out of cave.json and put it back.
  void aHeadingCorrectedOnTheSectionPageClosesTheLoops() {
    trips = writeTrueTrips(work->path(), 4, 40);
    Session session;
    session.cave().setClock([] { return LocalDateTime{2026, 12, 16, 14, 20, 0}; });
    buildTrueCave(session);
    QCOMPARE(session.text("caveLoopSummary"), QStringLiteral("3 independent loops, 2 close badly"));
    const Shot recorded = session.cave().sectionOf("B01")->shots[4];
    const QString heading =
        QString::number(std::fmod(recorded.headingOut / 10.0 - 40 + 360, 360), 'f', 1);

    QVERIFY(session.click("caveSection_2"));
    QTRY_VERIFY(session.shown("caveSectionPage"));
    QVERIFY(session.click("shotRow_4"));
    QTest::keyClick(session.window(), Qt::Key_H, Qt::ControlModifier);
    QObject* dialog = session.dialog("caveCorrectionDialog");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(),
             QStringLiteral("Replace the heading of leg B01.4"));
    session.item("caveCorrectionValue")->setProperty("text", heading);
    session.item("caveCorrectionReason")
        ->setProperty("text", QStringLiteral("read 40 degrees off"));
    QVERIFY(session.click("caveCorrectionOk"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(session.waitCave());

    const auto storedCorrections = [&] {
      return openCaveFolder(cavePath().toStdString()).cave.sections[2].corrections;
    };
    const std::vector<CaveCorrection> stored = storedCorrections();
    QCOMPARE(stored.size(), std::size_t{1});
    QCOMPARE(stored[0].kind, CorrectionKind::Heading);
    QCOMPARE(stored[0].at, std::size_t{4});
    QCOMPARE(QString::number(stored[0].value, 'f', 1), heading);
    QCOMPARE(stored[0].reason, std::string("read 40 degrees off"));
    QCOMPARE(stored[0].time, (LocalDateTime{2026, 12, 16, 14, 20, 0}));
    QCOMPARE(session.cave().undoText(), QStringLiteral("Undo replace heading of B01.4"));
    QCOMPARE(session.text("caveLoopSummary"), QStringLiteral("3 independent loops, 0 close badly"));

    // Shown corrected: both headings replaced and marked, the flags saying so, and on hover the
    // reading as recorded with the reason and the time.
    const auto row = [&] { return session.item("shotRow_4"); };
    QTRY_VERIFY(row()->property("corrected").toBool());
    QCOMPARE(row()->property("correctedColumns").toList(),
             (QVariantList{int(ShotColumn::HeadingIn), int(ShotColumn::HeadingOut)}));
    QCOMPARE(findItem(row(), "shotCell_HeadingOut")->property("text").toString(), heading);
    QVERIFY(findItem(row(), "shotCell_HeadingOut")->property("replaced").toBool());
    QVERIFY(!findItem(row(), "shotCell_Length")->property("replaced").toBool());
    QVERIFY2(
        findItem(row(), "shotCell_Flags")
            ->property("text")
            .toString()
            .contains("corrected: heading " + QString::number(recorded.headingOut / 10.0, 'f', 1)),
        qPrintable(findItem(row(), "shotCell_Flags")->property("text").toString()));
    // The count of corrections leads to the corrected leg.
    session.view->caveSectionView().setSelectedLeg(0);
    QVERIFY(session.click("sectionCorrectionCount"));
    QCOMPARE(session.view->caveSectionView().selectedLeg(), 4);
    QTest::mouseMove(session.window(),
                     row()->mapToScene(QPointF(row()->width() / 3, row()->height() / 2)).toPoint());
    QObject* tip = row()->findChild<QObject*>("shotRowTip");
    QTRY_VERIFY(tip->property("visible").toBool());
    const QString hover = tip->property("text").toString();
    QVERIFY2(
        hover.contains(QStringLiteral("As recorded: heading %1 (in %2) -> %3 (read 40 degrees off)")
                           .arg(recorded.headingOut / 10.0, 0, 'f', 1)
                           .arg(recorded.headingIn / 10.0, 0, 'f', 1)
                           .arg(heading)) &&
            hover.contains("2026-12-16 14:20"),
        qPrintable(hover));

    // Asked again, the dialog says the reading as recorded, not the one that replaced it.
    QTest::keyClick(session.window(), Qt::Key_H, Qt::ControlModifier);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("currentValue").toString(),
             QStringLiteral("%1 (in %2) \u00b0")
                 .arg(recorded.headingOut / 10.0, 0, 'f', 1)
                 .arg(recorded.headingIn / 10.0, 0, 'f', 1));
    QVERIFY(session.click("caveCorrectionCancel"));
    QTRY_VERIFY(!dialog->property("visible").toBool());

    QTest::keyClick(session.window(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(session.waitCave());
    QVERIFY(storedCorrections().empty());
    QCOMPARE(session.text("caveLoopSummary"), QStringLiteral("3 independent loops, 2 close badly"));
    QTRY_VERIFY(!row()->property("corrected").toBool());
    QCOMPARE(findItem(row(), "shotCell_HeadingOut")->property("text").toString(),
             QString::number(recorded.headingOut / 10.0, 'f', 1));
    QCOMPARE(session.cave().redoText(), QStringLiteral("Redo replace heading of B01.4"));

    QTest::keyClick(session.window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(session.waitCave());
    QCOMPARE(storedCorrections(), stored);
    QCOMPARE(session.text("caveLoopSummary"), QStringLiteral("3 independent loops, 0 close badly"));
    QTRY_VERIFY(row()->property("corrected").toBool());
  }

  // A leg dropped and taken back through the Correct menu, refused values shown in the dialog
  // with nothing written, a split at a station, and a lead noted on a station drawn on the plan.
  void dropSplitAndNoteThroughTheSectionPage() {
    Session session;
    buildTrueCave(session);
    CaveSession& cave = session.cave();
    const auto json = [&] { return readWholeFile(cavePath().toStdString() + "/cave.json"); };
    const auto fill = [&](const char* name, const QString& text) {
      session.item(QLatin1String(name))->setProperty("text", text);
    };
    // The page's dialog, made anew each time the page opens.
    const auto dialog = [&] { return session.dialog("caveCorrectionDialog"); };

    // A02's leg 2 dropped from the menu.
    QVERIFY(session.click("caveSection_1"));
    QTRY_VERIFY(session.shown("caveSectionPage"));
    QVERIFY(session.click("shotRow_2"));
    QVERIFY(session.pick("correctButton", "correctionMenu", "correctDrop"));
    QTRY_VERIFY(dialog()->property("opened").toBool());
    fill("caveCorrectionReason", "a repeated shot");
    QVERIFY(session.click("caveCorrectionOk"));
    QTRY_VERIFY(!dialog()->property("visible").toBool());
    QVERIFY(session.waitCave());
    QCOMPARE(cave.undoText(), QStringLiteral("Undo drop leg A02.2"));
    QVERIFY(json().find("\"drop\"") != std::string::npos);
    QTRY_VERIFY(session.item("shotRow_2")->property("dropped").toBool());
    QVERIFY(findItem(session.item("shotRow_2"), "shotCell_Length")
                ->property("font")
                .value<QFont>()
                .strikeOut());

    // Refused: the reason shown in the dialog, which stays open; nothing written or recorded.
    const std::string before = json();
    QVERIFY(session.click("shotRow_3"));
    QTest::keyClick(session.window(), Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(dialog()->property("opened").toBool());
    const struct {
      const char* value;
      const char* reason;
      const char* problem;
    } refusals[] = {
        {"0", "r", "the length 0 is not more than 0"},
        {"4,2", "r", "the length '4,2' is not a number"},
        {"5", " ", "the reason is empty"},
    };
    for (const auto& refused : refusals) {
      fill("caveCorrectionValue", QLatin1String(refused.value));
      fill("caveCorrectionReason", QLatin1String(refused.reason));
      QVERIFY(session.click("caveCorrectionOk"));
      QVERIFY2(session.text("caveCorrectionProblem").contains(QLatin1String(refused.problem)),
               qPrintable(session.text("caveCorrectionProblem")));
      QVERIFY(dialog()->property("visible").toBool());
      QVERIFY(json() == before);
      QCOMPARE(cave.undoText(), QStringLiteral("Undo drop leg A02.2"));
    }
    QVERIFY(session.click("caveCorrectionCancel"));
    QTRY_VERIFY(!dialog()->property("visible").toBool());

    // Taken back from the same menu.
    QVERIFY(session.click("shotRow_2"));
    QVERIFY(session.pick("correctButton", "correctionMenu", "correctTakeBack_0"));
    QVERIFY(session.waitCave());
    QCOMPARE(cave.undoText(), QStringLiteral("Undo take back the drop of A02.2"));
    QVERIFY(json().find("\"drop\"") == std::string::npos);
    QTRY_VERIFY(!session.item("shotRow_2")->property("dropped").toBool());
    QVERIFY(session.click("sectionBackButton"));
    QTRY_VERIFY(session.shown("caveBody"));

    // B01 split at the end of its leg 5, the station the dialog offers first.
    QVERIFY(session.click("caveSection_2"));
    QTRY_VERIFY(session.shown("caveSectionPage"));
    QVERIFY(session.click("shotRow_5"));
    QTest::keyClick(session.window(), Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY(dialog()->property("opened").toBool());
    QCOMPARE(dialog()->property("station").toString(), QStringLiteral("B01.6"));
    fill("caveCorrectionName", "B01end");
    fill("caveCorrectionReason", "the diver did not close the section");
    QVERIFY(session.click("caveCorrectionOk"));
    QTRY_VERIFY(!dialog()->property("visible").toBool());
    QVERIFY(session.waitCave());
    QCOMPARE(cave.undoText(), QStringLiteral("Undo split B01 at B01.6"));
    QVERIFY(json().find("\"B01end\"") != std::string::npos);
    // The page names the stations moved by their new survey (the one split at keeps its name).
    QVERIFY(session.click("shotRow_6"));
    QTRY_COMPARE(session.text("pickLegEnd"), QStringLiteral("Pick B01end.1"));
    QCOMPARE(session.text("pickLegStart"), QStringLiteral("Pick B01.6"));
    QVERIFY(session.click("sectionBackButton"));
    QTRY_VERIFY(session.shown("caveBody"));

    // A lead on B02.2, drawn on the plan with its text on hover. B01end, split off B01, has the
    // card after B01's.
    QVERIFY(session.click("caveSection_4"));
    QTRY_VERIFY(session.text("sectionPageTitle").startsWith("B02"));
    QVERIFY(session.click("shotRow_2"));
    QTest::keyClick(session.window(), Qt::Key_N, Qt::ControlModifier);
    QTRY_VERIFY(dialog()->property("opened").toBool());
    QCOMPARE(dialog()->property("station").toString(), QStringLiteral("B02.2"));
    QVERIFY(session.click("caveNoteLead"));
    fill("caveNoteField", "low arch, going on");
    QVERIFY(session.click("caveCorrectionOk"));
    QTRY_VERIFY(!dialog()->property("visible").toBool());
    QVERIFY(session.waitCave());
    QCOMPARE(cave.undoText(), QStringLiteral("Undo note at B02.2"));
    QTRY_VERIFY(session.text("legNotes").contains("B02.2 lead: low arch, going on"));
    QVERIFY(session.click("sectionBackButton"));
    QTRY_VERIFY(session.shown("caveBody"));
    QVERIFY(session.waitCave());

    CavePlot* plan = session.plan();
    QCOMPARE(plan->noteKindAt("B02.2"), QStringLiteral("lead"));
    QCOMPARE(plan->noteKindAt("B02.3"), QString());
    const QPointF noted = plan->stationPoint("B02.2");
    const QImage drawn = plan->window()->grabWindow();
    const QColor marker = drawn.pixelColor(
        (plan->mapToScene(noted + QPointF(-9, -9)) * drawn.devicePixelRatio()).toPoint());
    QVERIFY2(marker.green() > 140 && marker.red() < 60, qPrintable(marker.name()));
    QTest::mouseMove(session.window(), plan->mapToScene(QPointF(2, 2)).toPoint());
    QTest::mouseMove(session.window(), plan->mapToScene(noted).toPoint());
    QTRY_COMPARE(plan->hoveredStation(), QStringLiteral("B02.2"));
    QCOMPARE(plan->hoveredNote(), QStringLiteral("lead: low arch, going on"));
    // The tab's list counts them: the split on B01, the lead on B02.
    QCOMPARE(cave.surveyRows()[2].marks, QStringLiteral("1 correction"));
    QCOMPARE(cave.surveyRows()[4].marks, QStringLiteral("1 note"));

    // Undone, the plan has no marker left; redone and then removed, none either.
    QVERIFY(cave.undo());
    QVERIFY(session.waitCave());
    QCOMPARE(plan->noteKindAt("B02.2"), QString());
    QVERIFY(cave.redo());
    QVERIFY(session.waitCave());
    QCOMPARE(plan->noteKindAt("B02.2"), QStringLiteral("lead"));
    QVERIFY(cave.removeNote("b02.2"));
    QVERIFY(session.waitCave());
    QCOMPARE(cave.undoText(), QStringLiteral("Undo remove the note at B02.2"));
    QCOMPARE(plan->noteKindAt("B02.2"), QString());
    QVERIFY(json().find("low arch") == std::string::npos);
  }

  // With no instrument connected the Cave tab is still at hand.
  void caveWithoutInstrument() {
    standIn().ports() = {{"/dev/ttyS0", "Some Other Device", "X1"}};
    Session session;
    QVERIFY(!session.page.korbiDetected());
    QVERIFY(session.showTab("caveTabButton"));
    QTRY_VERIFY(session.shown("caveEmpty"));
    QVERIFY(session.cave().create(cavePath(), QStringLiteral("Moulin")));
    QVERIFY(session.waitCave());
    QCOMPARE(session.text("caveName"), QStringLiteral("Moulin"));
  }

  // The cave open last is open again at the next start, and held under its lock while open.
  void lastCaveReopensAtStart() {
    {
      Session first;
      first.folderDialog.answer = cavePath();
      QVERIFY(first.cave().create(cavePath(), QStringLiteral("Moulin")));
      QVERIFY(first.waitCave());
      QVERIFY(first.cave().isOpen());
      QVERIFY_THROWS_EXCEPTION(CaveError, CaveLock(cavePath().toStdString(), CaveLock::Wait::No));
    }
    Session later;
    QVERIFY(later.waitCave());
    QVERIFY(later.cave().isOpen());
    QCOMPARE(later.text("caveName"), QStringLiteral("Moulin"));

    // Closed through the menu, it lets go of the folder; Open takes it again.
    QVERIFY(later.pick("caveMoreButton", "caveMoreMenu", "caveCloseItem"));
    QVERIFY(later.waitCave());
    QVERIFY(later.shown("caveEmpty"));
    CaveLock(cavePath().toStdString(), CaveLock::Wait::No);
    later.folderDialog.answer = cavePath();
    QVERIFY(later.click("caveOpenButton"));
    QVERIFY(later.waitCave());
    QCOMPARE(later.folderDialog.titles, QStringList{"Open cave"});
    QCOMPARE(later.text("caveName"), QStringLiteral("Moulin"));
  }

  // A survey split off a section and no longer tied to it: at the next start, where the window
  // opens that cave first, every survey has its card with its join said right, the split-off
  // one's details can be changed on its own card, and tied again it joins.
  void everySurveyHasItsCardAtStart() {
    {
      Session first;
      CaveSession& cave = first.cave();
      QVERIFY(cave.create(cavePath(), QStringLiteral("Moulin")));
      QVERIFY(first.waitCave());
      QVERIFY(cave.addTransferFile(trips[2], 120, kTrueDeclination, "Ana"));
      QVERIFY(cave.tie("A02.0", "A01.4"));
      QVERIFY(cave.tie("B01.0", "A01.12"));
      QVERIFY(cave.tie("B02.0", "B01.3"));
      QVERIFY(cave.split("B01.5", "B01b", "a second dive"));
      QVERIFY(cave.untie("B01.5", "B01b.0"));
      QVERIFY(first.waitCave());
    }
    Session later;
    QVERIFY(later.waitCave());
    QVERIFY(later.cave().isOpen());
    const struct {
      const char* survey;
      bool apart;
    } cards[] = {{"A01", false}, {"A02", false}, {"B01", false},
                 {"B01b", true}, {"B02", false}, {"C01", true}};
    for (int i = 0; i < static_cast<int>(std::size(cards)); ++i) {
      QQuickItem* card = later.card(i);
      QVERIFY(card);
      QCOMPARE(findItem(card, "caveSectionSurvey")->property("text").toString(),
               QLatin1String(cards[i].survey));
      QCOMPARE(findItem(card, "caveSectionJoined")->isVisible(), cards[i].apart);
    }
    QVERIFY(!later.item("caveSection_6"));
    QVERIFY2(later.text("caveFolder").endsWith("not joined to the fix: B01b, C01"),
             qPrintable(later.text("caveFolder")));
    QCOMPARE(later.text("caveTie_0"), QStringLiteral("A01.4 = A02.0"));

    // B01b's own card: where it comes from, no bin (its split is taken back instead), and its
    // details, changed there, go into its split in cave.json.
    QQuickItem* split = later.card(3);
    QCOMPARE(findItem(split, "caveSectionOrigin")->property("text").toString(),
             QStringLiteral("Split off B01 at B01.5 (a second dive)"));
    QVERIFY(!findItem(split, "caveSectionRemove")->isVisible());
    QVERIFY(later.clickOnCard(3, "caveSectionEdit"));
    QObject* details = later.dialog("caveDetailsDialog");
    QTRY_VERIFY(details->property("opened").toBool());
    QCOMPARE(details->property("title").toString(), QStringLiteral("Details of B01b"));
    QCOMPARE(later.text("caveTeamField"), QStringLiteral("Ana"));
    later.item("caveTeamField")->setProperty("text", QStringLiteral("Bo"));
    QVERIFY(later.accept("caveDetailsDialog", "caveDetailsOk"));
    QVERIFY(later.waitCave());
    const CaveSection b01 = openCaveFolder(cavePath().toStdString()).cave.sections[2];
    QCOMPARE(b01.details.team, std::string("Ana"));
    QCOMPARE(b01.corrections.back().details.team, std::string("Bo"));
    QVERIFY2(
        findItem(later.card(3), "caveSectionDetails")->property("text").toString().endsWith("Bo"),
        qPrintable(findItem(later.card(3), "caveSectionDetails")->property("text").toString()));

    // Its card opens the section it is part of.
    QVERIFY(later.click("caveSection_3"));
    QTRY_VERIFY(later.shown("caveSectionPage"));
    QVERIFY(later.text("sectionPageTitle").startsWith("B01"));
    QVERIFY(later.click("sectionBackButton"));
    QTRY_VERIFY(later.shown("caveBody"));

    // Tied again, it joins the fix.
    QVERIFY(later.cave().pickStation("B01.5"));
    QVERIFY(later.cave().pickStation("B01b.0"));
    QVERIFY(later.settle());
    QCOMPARE(later.text("cavePickText"), QStringLiteral("Tie B01.5 = B01b.0?"));
    QVERIFY(later.click("cavePickTie"));
    QVERIFY(later.waitCave());
    QVERIFY(!findItem(later.card(3), "caveSectionJoined")->isVisible());
    QVERIFY(later.text("caveFolder").endsWith("not joined to the fix: C01"));
  }

  // A cave whose cave.json never answers, open last: at start the window says it is opening it
  // while New and Open work, and a new cave made meanwhile is the one that stays open.
  void aCaveThatNeverOpensBlocksNothing() {
    {
      Session first;
      QVERIFY(first.cave().create(cavePath(), QStringLiteral("Moulin")));
      QVERIFY(first.waitCave());
    }
    const QString fifo = cavePath() + "/cave.json";
    QVERIFY(QFile::remove(fifo));
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    Session later;
    QVERIFY(later.settle());
    if (later.cave().opening()) {
      QVERIFY(later.shown("caveStopOpening"));
      QVERIFY2(later.text("caveBusyText").startsWith("Opening the cave in " + cavePath()),
               qPrintable(later.text("caveBusyText")));
      QTRY_VERIFY_WITH_TIMEOUT(later.text("caveBusyText").startsWith("Still opening the cave"),
                               10000);
    }
    QVERIFY(later.flag("caveEmptyNew", "enabled"));
    QVERIFY(later.flag("caveEmptyOpen", "enabled"));
    QVERIFY(later.flag("caveNewButton", "enabled"));
    QVERIFY(later.flag("caveOpenButton", "enabled"));

    later.folderDialog.answer = work->filePath("other");
    QVERIFY(later.click("caveEmptyNew"));
    QTRY_VERIFY(later.dialog("newCaveDialog")->property("opened").toBool());
    later.item("newCaveName")->setProperty("text", QStringLiteral("Other"));
    QVERIFY(later.accept("newCaveDialog", "newCaveOk"));
    QTRY_VERIFY_WITH_TIMEOUT(later.text("caveName") == QStringLiteral("Other"), 10000);
    QVERIFY(!later.shown("caveStopOpening"));

    // The file answers at last (empty): what that open read is dropped.
    const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    QTest::qWait(200);
    QVERIFY(later.waitCave());
    QCOMPARE(later.text("caveName"), QStringLiteral("Other"));
  }

  // The bin asks first, naming the corrections with their reasons, the notes and the survey split
  // off the section; Cancel keeps it all, Remove takes it out, and Ctrl+Z writes back cave.json
  // as it was.
  void removeAsksFirstAndUndoRestoresAll() {
    Session session;
    session.cave().setClock([] { return LocalDateTime{2026, 12, 16, 14, 20, 0}; });
    buildTrueCave(session);
    CaveSession& cave = session.cave();
    QVERIFY(cave.correctLeg("B02.1", CaveSession::Correction::Length, "5.5", "tape slipped"));
    QVERIFY(cave.note("B02.2", CaveSession::Note::Lead, "low arch, going on"));
    QVERIFY(cave.split("B02.4", "B02b", "a second dive"));
    QVERIFY(session.waitCave());
    const auto json = [&] { return readWholeFile(cavePath().toStdString() + "/cave.json"); };
    const std::string before = json();

    // A01, A02, B01, B02, B02b, C01.
    QVERIFY(session.clickOnCard(3, "caveSectionRemove"));
    QObject* dialog = session.dialog("caveRemoveDialog");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Remove B02 from the cave?"));
    QVERIFY2(session.text("caveRemoveCorrection_0").contains("B02.1: length ") &&
                 session.text("caveRemoveCorrection_0").endsWith("-> 5.50 (tape slipped)"),
             qPrintable(session.text("caveRemoveCorrection_0")));
    QCOMPARE(session.text("caveRemoveNote_0"),
             QStringLiteral("\u2022 B02.2 lead: low arch, going on"));
    QVERIFY2(session.text("caveRemoveSplit_0").startsWith("\u2022 B02b, split off at B02.4"),
             qPrintable(session.text("caveRemoveSplit_0")));
    QVERIFY(session.click("caveRemoveCancel"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(session.settle());
    QVERIFY(json() == before);

    QVERIFY(session.clickOnCard(3, "caveSectionRemove"));
    QVERIFY(session.accept("caveRemoveDialog", "caveRemoveOk"));
    QVERIFY(session.waitCave());
    QCOMPARE(cave.sectionCount(), 4);
    QCOMPARE(cave.undoText(), QStringLiteral("Undo remove B02"));
    QVERIFY(json().find("B02b") == std::string::npos);

    QTest::keyClick(session.window(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(session.waitCave());
    QVERIFY(json() == before);
    QCOMPARE(cave.surveyRows().size(), std::size_t{6});
    QCOMPARE(cave.surveyRows()[3].marks, QStringLiteral("2 corrections  \u00b7  1 note"));
  }

  // A transfer the archive keeps as incomplete is added only once the user says so, with the
  // sections that arrived; Cancel adds nothing.
  void anIncompleteTransferAsksFirst() {
    Session session;
    QVERIFY(session.cave().create(cavePath(), QStringLiteral("Moulin")));
    QVERIFY(session.waitCave());
    const QString cut = work->filePath("000003_2019-05-10_180000_KRB-0001_incomplete.dmp");
    QVERIFY(QFile::copy(trips[0], cut));
    session.openDialog.answer = cut;
    QObject* question = session.dialog("caveIncompleteDialog");
    for (const bool add : {false, true}) {
      QVERIFY(session.pick("caveAddButton", "caveAddMenu", "caveAddDump"));
      QVERIFY(session.accept("caveDetailsDialog", "caveDetailsOk"));
      QTRY_VERIFY(question->property("opened").toBool());
      QVERIFY2(session.text("caveIncompleteQuestion").contains("is incomplete") &&
                   session.text("caveIncompleteQuestion").endsWith("(A01, A02)?"),
               qPrintable(session.text("caveIncompleteQuestion")));
      QCOMPARE(folderState(cavePath()), QStringLiteral(" |  | "));
      QVERIFY(session.click(add ? "caveIncompleteOk" : "caveIncompleteCancel"));
      QTRY_VERIFY(!question->property("visible").toBool());
      QVERIFY(session.waitCave());
    }
    QCOMPARE(folderState(cavePath()), QStringLiteral("A01 0, A02 0 |  | "));
  }

  // The merged exports go where the save dialog says, each with the cave's ties; one that cannot
  // be written says why.
  void exportsWriteTheWholeCave_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("tie");
    QTest::addColumn<int>("format");
    using Format = CaveSession::ExportFormat;
    // clang-format off
    QTest::newRow("svx") << "caveExportSvx" << "moulin.svx" << "*equate" << int(Format::Survex);
    QTest::newRow("th") << "caveExportTh" << "moulin.th" << "equate" << int(Format::Therion);
    QTest::newRow("csv") << "caveExportCsv" << "moulin.csv" << "B01" << int(Format::Csv);
    // Made by cavern.
    QTest::newRow("3d") << "caveExport3d" << "moulin.3d" << "Survex 3D Image File"
                        << int(Format::Model);
    // clang-format on
  }
  void exportsWriteTheWholeCave() {
    QFETCH(QString, entry);
    QFETCH(QString, file);
    QFETCH(QString, tie);
    QFETCH(int, format);
    if (file.endsWith(".3d") && QStandardPaths::findExecutable("cavern").isEmpty()) {
      QSKIP("cavern (Debian package survex) is not installed");
    }
    Session session;
    buildTrueCave(session);
    session.saveDialog.answer = work->filePath(file);
    QVERIFY(session.pick("caveExportButton", "caveExportMenu", entry));
    QVERIFY(session.waitCave());
    QFile written(work->filePath(file));
    QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(session.text("caveProblem")));
    const QByteArray text = written.readAll();
    QVERIFY(text.contains(tie.toUtf8()));
    QVERIFY(text.contains("C01") || text.contains("c01"));
    QVERIFY(session.text("caveMessage").startsWith("Wrote "));

    // Inside a file, where no folder can be made: the reason is shown, and goes to the console.
    const QString nowhere = trips[0] + "/" + file;
    QVERIFY(session.cave().exportTo(static_cast<CaveSession::ExportFormat>(format), nowhere));
    QVERIFY(session.waitCave());
    QVERIFY2(session.text("caveProblem").contains(trips[0]),
             qPrintable(session.text("caveProblem") + "|" + session.text("caveMessage")));
    QVERIFY(session.page.cliOutput().join('\n').contains(trips[0] + "/"));
  }
};

QTEST_MAIN(CaveTabTest)
#include "cavetab_test.moc"
