// The window driven as a user drives it: the real QML, offscreen, clicking and typing, against
// the simulated instrument behind the stand-in serial library.
#include "window/window.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/fileio.h"
#include "geometry/legchecks.h"
#include "presentation/caveexport.h"
#include "presentation/compassexport.h"
#include "presentation/sectionsvg.h"
#include "session/myhomepagestate.h"
#include "session/settingstable.h"
#include "sim/samplesurvey.h"
#include "support/simfixture.h"
#include "support/windowdriver.h"
#include "survey/dmpformat.h"
#include "window/commandhistory.h"
#include "window/qmlconsolemodel.h"
#include "window/sectioncardmodel.h"
#include "window/sectionviewmodel.h"
#include "window/settingsbackup.h"
#include "window/surveyplot.h"
#include "window/transferarchivemodel.h"
#include "window/windowmemory.h"

using namespace korbi;
using namespace korbi::testing;

namespace {

// The file the last survey read was archived as, as the console tells it.
QString archivedAs(const korbi::MyHomePageState& page) {
  const QString told = QStringLiteral("Transfer archived as ");
  for (auto entry = page.cliOutput().crbegin(); entry != page.cliOutput().crend(); ++entry)
    if (entry->startsWith(told)) return entry->mid(told.size());
  return {};
}

// Every control a user can act on: buttons of every kind and text fields.
// The Cave tab is left out: it never talks to the instrument, and its controls follow the cave.
void collectControls(QQuickItem* root, QList<QQuickItem*>& controls) {
  if (root->objectName() == QLatin1String("caveTab")) return;
  if (root->inherits("QQuickAbstractButton") || root->inherits("QQuickTextInput"))
    controls.append(root);
  for (QQuickItem* child : root->childItems()) collectControls(child, controls);
}

// Controls that never talk to the instrument, so they stay enabled while a command runs.
bool isQuietControl(const QString& name) {
  static const QStringList quiet{"dataTabButton",      "settingsTabButton", "cliTabButton",
                                 "caveTabButton",      "commandField",      "wifiNameField",
                                 "wifiPasswordField",  "saveSettingsFile",  "saveConsoleButton",
                                 "consoleTimesSwitch", "surveyMessageClose"};
  return quiet.contains(name) || name.endsWith(QLatin1String("CardLock")) ||
         name.startsWith(QLatin1String("pickerFamily_")) ||
         name.startsWith(QLatin1String("pickerShade_"));
}

const char* const kLockableCards[] = {"stabilizationCard", "sliderButtonCard", "basicModeCard",
                                      "safetySwitchCard",  "doubleTapCard",    "compassCard"};

// One run of the program: the page, its detection, and its window, tall enough to show every
// settings card without scrolling.
class Session : public WindowDriver {
 public:
  Session() : WindowDriver(QSize(1280, 2600)) {}

  bool unlockAll() const {
    for (const char* card : kLockableCards)
      if (!click(QLatin1String(card) + QLatin1String("Lock"))) return false;
    return true;
  }
};

void typeText(QWindow* window, const char* text) {
  for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
}

// The file dialog the window opened, while it is shown.
QFileDialog* shownFileDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
      return dialog;
  return nullptr;
}

std::size_t commandCount() { return instrument().commandLines().size(); }
std::string lastCommand() {
  const auto& lines = instrument().commandLines();
  return lines.empty() ? std::string() : lines.back();
}

std::string readFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The section cards the Data tab shows, top to bottom.
QList<QQuickItem*> shownCards(const Session& session) {
  QList<QQuickItem*> cards;
  QQuickItem* list = session.item("sectionList");
  for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems())
    if (child->objectName() == QLatin1String("sectionCard")) cards.append(child);
  std::sort(cards.begin(), cards.end(),
            [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
  return cards;
}

// Each shown card as its name, subtitle and date.
QStringList shownCardTexts(const Session& session) {
  QStringList texts;
  for (QQuickItem* card : shownCards(session)) {
    QStringList parts;
    for (const char* field : {"sectionName", "sectionSubtitle", "sectionDate"})
      parts << findItem(card, QLatin1String(field))->property("text").toString();
    texts << parts.join(QLatin1Char(' '));
  }
  return texts;
}

// One run of the program that reads the instrument's survey and saves it as a dump; `cards`
// receives what the Data tab showed of the read.
bool readAndSaveDump(const QString& path, QStringList& cards) {
  Session reader;
  if (!reader.waitIdle() || !reader.click("readDataButton") || !reader.waitIdle()) return false;
  cards = shownCardTexts(reader);
  return !cards.isEmpty() && reader.page.saveDmpTo(path);
}

// The Data tab's export menu; its entries are in the window only while it is open.
QObject* exportMenu(const Session& session) {
  return session.objectOf("exportCaveButton", "exportCaveMenu");
}
const char* const kExportEntries[] = {"exportSvxItem", "exportThItem", "exportCsvItem",
                                      "exportDatItem"};
QQuickItem* exportEntry(const Session& session, const char* name) {
  QObject* menu = exportMenu(session);
  return menu ? menu->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
}

bool badgeShown(QQuickItem* card) { return findItem(card, "sectionNewBadge")->isVisible(); }

std::filesystem::path localPath(const QTemporaryDir& folder) {
  return std::filesystem::path(folder.path().toStdString());
}

// The plot's pixel at a point of the plot, as the window shows it.
QColor plotPixel(const Session& session, QQuickItem* plot, QPointF at) {
  const QImage shown = session.window()->grabWindow();
  const QPointF scene = plot->mapToScene(at);
  const qreal ratio = shown.devicePixelRatio();
  return shown.pixelColor((scene * ratio).toPoint());
}

bool isAmber(const QColor& colour) {
  return colour.red() > 200 && colour.green() > 150 && colour.green() < 220 && colour.blue() < 80;
}

QPointF legMiddle(SurveyPlot* plot, int leg) {
  return (plot->stationPoint(leg) + plot->stationPoint(leg + 1)) / 2;
}

// A point 3 pixels to the side of a leg's middle: on its highlight, off its line.
QPointF besideLeg(SurveyPlot* plot, int leg) {
  const QPointF along = plot->stationPoint(leg + 1) - plot->stationPoint(leg);
  const double length = std::hypot(along.x(), along.y());
  const QPointF side = length > 0 ? QPointF(-along.y(), along.x()) / length : QPointF(1, 0);
  return legMiddle(plot, leg) + 3 * side;
}

void turnWheel(QQuickWindow* window, QPointF scenePoint, int steps) {
  QWheelEvent wheel(scenePoint, window->mapToGlobal(scenePoint), QPoint(), QPoint(0, 120 * steps),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &wheel);
}

// Opens the Data tab's export menu and picks one of its entries.
bool exportThroughMenu(const Session& session, const QString& entry) {
  if (!session.openMenu("exportCaveButton", "exportCaveMenu")) return false;
  QObject* menu = exportMenu(session);
  if (!session.click(entry)) return false;
  return QTest::qWaitFor([&] { return !menu->property("visible").toBool(); });
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> configHome;

 private slots:
  void initTestCase() { configureWindowLook(); }

  // Each case starts with nothing remembered from earlier runs.
  void init() {
    qunsetenv("KORBI_SIM_PORTS");
    standIn().reset();
    configHome = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome->path());
  }

  // Without the instrument the window still opens on its tabs: the app bar says so with a
  // Retry, the Data tab offers the dumps and the archive, and nothing that would talk to the
  // instrument can be pressed. Plugged in and retried, the instrument is found and all of it
  // comes alive.
  void noInstrumentAtStartThenRetry() {
    standIn().ports() = {{"/dev/ttyS0", "Some Other Device", "X1"}};
    Session session;
    QVERIFY(session.window());
    QVERIFY(session.settle());

    QCOMPARE(session.window()->title(), QStringLiteral("KOrbi Link"));
    QCOMPARE(session.text("appBarTitle"), QStringLiteral("KOrbi Link"));
    QVERIFY(session.flag("notDetectedStatus", "visible"));
    QCOMPARE(session.text("notDetectedStatus"), QStringLiteral("No instrument connected"));
    QVERIFY(session.shown("retryButton"));
    QVERIFY(session.item("tabBar"));
    QVERIFY(!session.flag("connectionStatus", "visible"));
    QVERIFY(!session.flag("busyIndicator", "visible"));
    QVERIFY(!standIn().callNames().empty());
    for (const std::string& call : standIn().callNames()) QVERIFY(call != "sp_open");
    QVERIFY(session.text("noSurveyText").startsWith("No instrument connected."));
    for (const char* offered : {"noSurveyOpenDmp", "noSurveyRecent", "openDmpButton",
                                "recentTransfersButton", "exportCaveButton"})
      QVERIFY2(session.flag(offered, "enabled"), offered);
    for (const char* refused : {"readDataButton", "saveDmpButton", "exportXlsButton"})
      QVERIFY2(!session.flag(refused, "enabled"), refused);
    QVERIFY(session.showTab("settingsTabButton"));
    QVERIFY(!session.flag("readAllSettings", "enabled"));
    QVERIFY(session.showTab("dataTabButton"));
    // The archive is at hand from the empty page too.
    QObject* recent = session.objectOf("recentTransfersButton", "recentTransfersMenu");
    QVERIFY(recent && session.click("noSurveyRecent"));
    QTRY_VERIFY(recent->property("opened").toBool());
    QTest::keyClick(session.window(), Qt::Key_Escape);
    QTRY_VERIFY(!recent->property("visible").toBool());

    // A Retry that finds nothing says so.
    QVERIFY(session.click("retryButton"));
    QVERIFY(session.text("notDetectedStatus").startsWith("Still no instrument"));

    standIn().ports().push_back({"/dev/ttyKORBI0", "Nano RP2040 Connect", "KRB-0001"});
    QVERIFY(session.click("retryButton"));
    QVERIFY(session.waitIdle());
    QVERIFY(!session.flag("notDetectedStatus", "visible"));
    QVERIFY(!session.flag("retryButton", "visible"));
    QCOMPARE(session.text("connectionStatus"),
             QStringLiteral("[KORBI-SIM] Connected on /dev/ttyKORBI0"));
    QVERIFY(session.flag("readDataButton", "enabled"));
    QVERIFY(session.text("noSurveyText").startsWith("No survey shown yet."));
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    QVERIFY(session.page.sectionCount() > 0);
    QVERIFY(session.flag("saveDmpButton", "enabled"));
    QVERIFY(session.showTab("settingsTabButton"));
    QVERIFY(session.flag("readAllSettings", "enabled"));
  }

  // An instrument plugged in later is found on its own when a port appears.
  void aPortThatAppearsIsLookedAt() {
    standIn().ports() = {};
    QTemporaryDir devices;
    Session session;
    session.page.watchPorts(devices.path());
    QVERIFY(session.settle());
    QVERIFY(!session.page.korbiDetected());
    standIn().ports() = {{"/dev/ttyKORBI0", "Nano RP2040 Connect", "KRB-0001"}};
    QFile(devices.filePath("ttyACM0")).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(session.page.korbiDetected(), 5000);
    QVERIFY(session.waitIdle());
    QCOMPARE(session.page.deviceName(), QStringLiteral("KORBI-SIM"));
  }

  // A port that will not open drops the instrument: the app bar offers Retry again, the tabs
  // stay, and the read can no longer be pressed.
  void portThatFailsToOpenSwitchesToNotDetected() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.item("tabBar"));

    instrument().faults().failOpen = true;
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());

    QVERIFY(session.item("tabBar"));
    QVERIFY(session.item("dataTab"));
    QVERIFY(session.flag("notDetectedStatus", "visible"));
    QVERIFY(session.shown("retryButton"));
    QVERIFY(!session.flag("readDataButton", "enabled"));
  }

  void detectedViewTexts() {
    instrument().faults().answerDelay = std::chrono::milliseconds(300);
    Session session;
    // The first frame comes while "getname" is under way: no name yet, the page busy.
    QCOMPARE(session.text("connectionStatus"), QStringLiteral("[] Connected on /dev/ttyKORBI0"));
    QVERIFY(session.flag("busyIndicator", "visible"));
    QVERIFY(!session.flag("notDetectedStatus", "visible"));

    QVERIFY(session.waitIdle());
    QCOMPARE(session.text("connectionStatus"),
             QStringLiteral("[KORBI-SIM] Connected on /dev/ttyKORBI0"));
    QCOMPARE(session.text("serialNumberStatus"), QStringLiteral(" SN KRB-0001"));
    QVERIFY(!session.flag("busyIndicator", "visible"));

    const QStringList tabs{"dataTabButton", "settingsTabButton", "cliTabButton", "caveTabButton"};
    const QStringList titles{"Data", "Settings", "CLI", "Cave"};
    for (int i = 0; i < tabs.size(); ++i) {
      QCOMPARE(session.text(tabs[i]), titles[i]);
      QCOMPARE(session.item(tabs[i])->width(), session.item(tabs[0])->width());
    }
    QVERIFY(session.item(tabs[0])->width() * 4 > session.item("tabBar")->width() - 5);
    // The Data tab's buttons, left to right.
    const QStringList buttons{"openDmpButton", "readDataButton", "saveDmpButton", "exportXlsButton",
                              "exportCaveButton"};
    const QStringList tooltips{"Open DMP (Ctrl+O)", "Read Data from Device (Ctrl+R)",
                               "Save as DMP (Ctrl+S)", "Export as XLS",
                               "Export for cave-survey software (Ctrl+E)"};
    const QStringList glyphs{QStringLiteral("\ue2c8"), QStringLiteral("\ue5d5"),
                             QStringLiteral("\ue161"), QStringLiteral("\ue171"),
                             QStringLiteral("\ue5d4")};
    for (int i = 0; i < buttons.size(); ++i) {
      QCOMPARE(session.item(buttons[i])->property("tooltip").toString(), tooltips[i]);
      QCOMPARE(session.text(buttons[i]), glyphs[i]);
      if (i > 0) QVERIFY(session.item(buttons[i])->x() > session.item(buttons[i - 1])->x());
    }
    const QStringList labels{"Survex (.svx)", "Therion (.th)", "CSV (.csv)", "Compass (.dat)"};
    for (int i = 0; i < labels.size(); ++i) {
      QQuickItem* entry = exportEntry(session, kExportEntries[i]);
      QVERIFY2(entry, kExportEntries[i]);
      QCOMPARE(entry->property("text").toString(), labels[i]);
    }
  }

  void portWithoutSerialNumberShowsTheBarePrefix() {
    standIn().ports() = {{"/dev/ttyACM3", "Nano RP2040 Connect", std::nullopt}};
    Session session;
    QVERIFY(session.waitIdle());
    QCOMPARE(session.text("connectionStatus"),
             QStringLiteral("[KORBI-SIM] Connected on /dev/ttyACM3"));
    QCOMPARE(session.text("serialNumberStatus"), QStringLiteral(" SN "));
  }

  // While a command runs, every control that would send one is disabled and nothing else is:
  // tabs, typing, locks and the colour picker stay available.
  void commandInFlightDisablesExactlyTheSendingControls() {
    Session session;
    QVERIFY(session.waitIdle());
    // A survey on show: its saves and exports can be pressed too.
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("settingsTabButton"));
    QVERIFY(session.unlockAll());
    QVERIFY(session.click("readWifiList"));
    QVERIFY(session.waitIdle());
    QCOMPARE(session.page.settings().wifiList().size(), 2);
    QVERIFY(session.showTab("dataTabButton"));

    QList<QQuickItem*> all;
    collectControls(session.window()->contentItem(), all);
    int sending = 0;
    for (QQuickItem* control : all) {
      QVERIFY2(!control->objectName().isEmpty(), control->metaObject()->className());
      QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
      if (!isQuietControl(control->objectName())) ++sending;
    }
    // 6 Data buttons (Open DMP and the recent transfers send nothing but must not mix a dump
    // into a read) and the 2 of its empty page (hidden while a survey is shown); the app bar's
    // Retry (hidden while the instrument is connected); Read all and Restore; 7 + 4 + 7
    // controls on the first three cards; 4 + 5 + 5 + 3 + 3 + 12 on the six lockable ones. The
    // export menu's entries, outside the window while it is closed, follow its button.
    QCOMPARE(sending, 61);
    for (const char* entry : kExportEntries) QVERIFY(exportEntry(session, entry)->isEnabled());

    instrument().faults().answerDelay = std::chrono::milliseconds(1500);
    const std::size_t sentBefore = commandCount();
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.page.commandRunning());
    for (QQuickItem* control : all) {
      const QString name = control->objectName();
      QVERIFY2(control->isEnabled() == isQuietControl(name), qPrintable(name));
    }
    for (const char* entry : kExportEntries) QVERIFY(!exportEntry(session, entry)->isEnabled());
    QVERIFY(session.flag("busyIndicator", "visible"));

    // Tabs switch, the command field takes typing, Enter sends nothing.
    QVERIFY(session.showTab("cliTabButton"));
    QCOMPARE(session.item("tabPages")->property("currentIndex").toInt(), 2);
    QQuickItem* field = session.item("commandField");
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(session.window(), "getname");
    QCOMPARE(field->property("text").toString(), QStringLiteral("getname"));
    QTest::keyClick(session.window(), Qt::Key_Return);
    // A lock still toggles.
    QVERIFY(session.showTab("settingsTabButton"));
    QVERIFY(session.click("compassCardLock"));
    QVERIFY(session.page.settings().lock(MyHomePageState::Lock::CompassLock));

    QVERIFY(session.waitIdle());
    QCOMPARE(commandCount(), sentBefore + 1);
    QCOMPARE(lastCommand(), std::string("getdata"));
    QVERIFY(session.item("readDataButton")->isEnabled());
    QVERIFY(session.item("readWifiList")->isEnabled());
  }

  void readDataShowsOneCardPerSection() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());

    const auto& sections = session.page.sectionList().sections;
    QVERIFY(sections.size() >= 2);
    QCOMPARE(session.item("sectionList")->property("count").toInt(),
             static_cast<int>(sections.size()));
    const QList<QQuickItem*> cards = shownCards(session);
    QCOMPARE(cards.size(), static_cast<int>(sections.size()));
    for (std::size_t i = 0; i < sections.size(); ++i) {
      QQuickItem* card = cards[static_cast<int>(i)];
      const Section& section = *sections[i];
      QCOMPARE(
          findItem(card, "sectionName")->property("text").toString(),
          QString::fromLatin1(section.name.data(), static_cast<qsizetype>(section.name.size())));
      QCOMPARE(findItem(card, "sectionSubtitle")->property("text").toString(),
               QStringLiteral("#%1").arg(section.shots.size() - 1));
      QCOMPARE(findItem(card, "sectionDate")->property("text").toString(),
               QString::fromStdString(section.date.isoDate()));
      QQuickItem* sketch = findItem(card, "sectionSketch");
      QTRY_COMPARE(sketch->property("status").toInt(), 1);  // Image.Ready
      QCOMPARE(sketch->width(), 200.0);
      QCOMPARE(sketch->height(), 200.0);
    }
  }

  // Each save and export says on the Data tab which file it wrote, or why it could not; a name
  // ending in a dot gets one extension.
  void saveAndExportWriteTheChosenFiles() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    QVERIFY(session.shown("surveyMessageBar"));
    QVERIFY2(session.text("surveyMessage").startsWith("Read 5 sections (") &&
                 session.text("surveyMessage").contains("archived as " + archivedAs(session.page)),
             qPrintable(session.text("surveyMessage")));
    // Closed, the message stays away until the next one.
    QVERIFY(session.click("surveyMessageClose"));
    QVERIFY(!session.shown("surveyMessageBar"));
    QTemporaryDir folder;
    AnsweringSaveDialog dialog;
    session.page.setSaveFileDialog(&dialog);

    dialog.answer = folder.filePath("survey");
    QVERIFY(session.click("saveDmpButton"));
    QTRY_VERIFY(QFile::exists(folder.filePath("survey.dmp")));
    QVERIFY(QFileInfo(folder.filePath("survey.dmp")).size() > 0);
    QVERIFY(session.settle());
    QVERIFY(session.shown("surveyMessageBar"));
    QCOMPARE(session.text("surveyMessage"),
             QStringLiteral("Saved %1 as %2")
                 .arg(amountText(static_cast<double>(session.page.transferBuffer().size())),
                      folder.filePath("survey.dmp")));
    QVERIFY(!session.page.surveyMessageFailed());

    dialog.answer = folder.filePath("first-dive.");
    QVERIFY(session.click("exportXlsButton"));
    QTRY_VERIFY(QFile::exists(folder.filePath("first-dive.xlsx")));
    QFile workbook(folder.filePath("first-dive.xlsx"));
    QVERIFY(workbook.open(QIODevice::ReadOnly));
    QCOMPARE(workbook.read(2), QByteArray("PK"));
    QCOMPARE(dialog.titles, (QStringList{"Save as DMP", "Export as XLS"}));
    QCOMPARE(dialog.requests[1].name, QStringLiteral("A01-B03.xlsx"));
    QVERIFY(session.settle());
    QCOMPARE(session.text("surveyMessage"),
             "Exported 5 sections to " + folder.filePath("first-dive.xlsx"));

    // A file that cannot be written says why, in red, and the console has it too.
    QDir(folder.path()).mkdir("taken.dmp");
    dialog.answer = folder.filePath("taken.dmp");
    QVERIFY(session.click("saveDmpButton"));
    QTRY_VERIFY(session.page.surveyMessageFailed());
    QVERIFY(session.settle());
    QVERIFY2(
        session.text("surveyMessage").startsWith("Could not save " + folder.filePath("taken.dmp")),
        qPrintable(session.text("surveyMessage")));
    QCOMPARE(session.page.cliOutput().last().trimmed(), session.text("surveyMessage"));
    session.page.setSaveFileDialog(nullptr);
  }

  // The window's own dialog: the page's request opens it in save mode with its title, a new
  // file name chosen in it reaches the page, and cancelling writes nothing.
  void saveDialogAnswersThePage() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    QTemporaryDir folder;

    QVERIFY(session.click("saveDmpButton"));
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shownFileDialog()));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Save as DMP"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->nameFilters(), (QStringList{"Survey dumps (*.dmp)", "All files (*)"}));
    // The name offered: the survey's first and last sections, with the format's extension.
    auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(fileName);
    QCOMPARE(fileName->text(), QStringLiteral("A01-B03.dmp"));
    dialog->setDirectory(folder.path());
    // The name typed into the dialog's file name field, then "Save".
    fileName->setText(QStringLiteral("raw"));
    static_cast<QDialog*>(dialog)->accept();
    QTRY_VERIFY(QFile::exists(folder.filePath("raw.dmp")));

    QTRY_VERIFY(!shownFileDialog());
    QVERIFY(session.click("exportXlsButton"));
    QTRY_VERIFY((dialog = shownFileDialog()));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Export as XLS"));
    QCOMPARE(dialog->nameFilters(), (QStringList{"Workbooks (*.xlsx)", "All files (*)"}));
    dialog->reject();
    QTRY_VERIFY(!shownFileDialog());
    QVERIFY(session.settle());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"raw.dmp"});
  }

  // A dump saved from a read reopens in a later run as the read showed it, without a command,
  // and each entry of the export menu writes its file from it. A malformed dump afterwards adds
  // a console entry naming it and leaves the cards.
  void savedDumpReopensAndExportsThroughTheMenu() {
    QTemporaryDir folder;
    const QString dump = folder.filePath("survey.dmp");
    QStringList readCards;
    QVERIFY(readAndSaveDump(dump, readCards));

    Session session;
    QVERIFY(session.waitIdle());
    QCOMPARE(session.page.sectionCount(), 0);
    AnsweringOpenDialog opener;
    AnsweringSaveDialog saver;
    session.page.setOpenFileDialog(&opener);
    session.page.setSaveFileDialog(&saver);
    const std::size_t sent = commandCount();
    opener.answer = dump;
    QVERIFY(session.click("openDmpButton"));
    QTRY_COMPARE(shownCardTexts(session), readCards);
    QCOMPARE(opener.titles, QStringList{"Open DMP"});
    QCOMPARE(commandCount(), sent);

    QCOMPARE(session.text("surveyMessage"), "Opened " + dump + ": 5 sections");
    // Each format's dialog offers the survey's name with its own extension and its own filter.
    const char* const offered[][2] = {{"A01-B03.svx", "Survex files (*.svx)"},
                                      {"A01-B03.th", "Therion files (*.th)"},
                                      {"A01-B03.csv", "CSV tables (*.csv)"},
                                      {"A01-B03.dat", "Compass files (*.dat)"}};
    for (const char* entry : kExportEntries) {
      saver.answer = folder.filePath("cave");
      QVERIFY2(exportThroughMenu(session, QLatin1String(entry)), entry);
    }
    QCOMPARE(saver.titles, (QStringList{"Export as Survex", "Export as Therion", "Export as CSV",
                                        "Export as Compass"}));
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(saver.requests[static_cast<std::size_t>(i)].name, QLatin1String(offered[i][0]));
      QCOMPARE(saver.requests[static_cast<std::size_t>(i)].filters,
               QStringList{QLatin1String(offered[i][1])});
    }
    QTRY_COMPARE(session.text("surveyMessage"), "Exported 5 sections to " +
                                                    folder.filePath("cave.dat") + " and " +
                                                    folder.filePath("cave.mak"));
    QTRY_VERIFY(QFile::exists(folder.filePath("cave.dat")));
    const SectionList& sections = session.page.sectionList();
    QCOMPARE(readFile(folder.filePath("cave.svx")), survexText(sections));
    QCOMPARE(readFile(folder.filePath("cave.th")), therionText(sections));
    QCOMPARE(readFile(folder.filePath("cave.csv")), csvText(sections));
    QCOMPARE(readFile(folder.filePath("cave.dat")), compassDatText(sections));

    // The Survex name given to the Therion export is the Therion file.
    saver.answer = folder.filePath("mydive.svx");
    QVERIFY(exportThroughMenu(session, "exportThItem"));
    QTRY_VERIFY(QFile::exists(folder.filePath("mydive.th")));
    QVERIFY(!QFile::exists(folder.filePath("mydive.svx.th")));

    const QString broken = folder.filePath("broken.dmp");
    std::ofstream(broken.toStdString()) << "2;23;x;";
    const qsizetype entries = session.page.cliOutput().size();
    opener.answer = broken;
    QVERIFY(session.click("openDmpButton"));
    QTRY_COMPARE(session.page.cliOutput().size(), entries + 1);
    QVERIFY2(session.page.cliOutput().last().contains(broken),
             qPrintable(session.page.cliOutput().last()));
    QVERIFY(session.settle());
    QCOMPARE(shownCardTexts(session), readCards);
    QVERIFY(session.page.surveyMessageFailed());
    QVERIFY(session.text("surveyMessage").contains(broken));
  }

  // The window's open dialog: an existing file in open mode, dumps offered first; cancelling
  // changes nothing, and the file chosen in it is opened.
  void openDialogAnswersThePage() {
    QTemporaryDir folder;
    QStringList readCards;
    QVERIFY(readAndSaveDump(folder.filePath("survey.dmp"), readCards));
    Session session;
    QVERIFY(session.waitIdle());

    QVERIFY(session.click("openDmpButton"));
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shownFileDialog()));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Open DMP"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog->nameFilters(), (QStringList{"Survey dumps (*.dmp)", "All files (*)"}));
    QVERIFY(dialog->isModal());
    dialog->reject();
    QTRY_VERIFY(!shownFileDialog());
    QVERIFY(session.settle());
    QCOMPARE(session.page.sectionCount(), 0);

    QVERIFY(session.click("openDmpButton"));
    QTRY_VERIFY((dialog = shownFileDialog()));
    dialog->setDirectory(folder.path());
    auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(fileName);
    fileName->setText(QStringLiteral("survey.dmp"));
    static_cast<QDialog*>(dialog)->accept();
    QTRY_COMPARE(shownCardTexts(session), readCards);
    QTRY_VERIFY(!shownFileDialog());
  }

  void commandFieldSendsAndKeepsItsText() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("cliTabButton"));
    QQuickItem* field = session.item("commandField");
    QTRY_VERIFY(field->hasActiveFocus());
    QCOMPARE(field->property("placeholderText").toString(),
             QStringLiteral("[Enter Command or type listcommands]"));
    QCOMPARE(session.text("commandFieldLabel"), QStringLiteral("Command"));

    typeText(session.window(), "eepromread 36");
    QTest::keyClick(session.window(), Qt::Key_Return);
    QVERIFY(session.waitIdle());
    QCOMPARE(lastCommand(), std::string("eepromread 36"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("eepromread 36"));

    const std::size_t sent = commandCount();
    QTest::keyClick(session.window(), Qt::Key_Return);
    QVERIFY(session.waitIdle());
    QCOMPARE(commandCount(), sent + 1);
    QCOMPARE(lastCommand(), std::string("eepromread 36"));
  }

  void consoleStartsWithOneEmptyCardAndShowsEveryLine() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("cliTabButton"));
    QQuickItem* console = session.item("console");
    session.page.onExecuteCLICommand(QStringLiteral("listcommands"));
    QVERIFY(session.waitIdle());

    QList<QQuickItem*> lines;
    for (QQuickItem* card : console->property("contentItem").value<QQuickItem*>()->childItems())
      if (card->objectName() == QLatin1String("consoleCard"))
        lines.append(findItem(card, "consoleLine"));
    std::sort(lines.begin(), lines.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->mapToScene({}).y() < b->mapToScene({}).y();
    });
    const QStringList expected = session.page.cliOutput();
    QCOMPARE(expected.first(), QString());
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i)
      QCOMPARE(lines[i]->property("text").toString(), expected[i]);
    // A multi-line answer keeps its line breaks.
    QVERIFY(expected.last().count('\n') > 5);
    QVERIFY(lines.last()->property("lineCount").toInt() > 5);
  }

  // Each answer is brought into view as it arrives; scrolled back, the console stays where the
  // user put it until the next answer.
  void consoleShowsEachAnswer() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("cliTabButton"));
    session.window()->resize(1280, 600);
    QQuickItem* console = session.item("console");
    for (int i = 0; i < 3; ++i) {
      session.page.onExecuteCLICommand(QStringLiteral("listcommands"));
      QVERIFY(session.waitIdle());
      QTRY_VERIFY(console->property("atYEnd").toBool());
      QVERIFY(!session.page.scrollToEnd());
    }
    const qreal end = console->property("contentY").toReal();
    QVERIFY(end > 0);

    console->setProperty("contentY", end / 2);
    QVERIFY(session.settle());
    QTest::qWait(100);
    QCOMPARE(console->property("contentY").toReal(), end / 2);

    session.page.onExecuteCLICommand(QStringLiteral("getname"));
    QVERIFY(session.waitIdle());
    QTRY_VERIFY(console->property("atYEnd").toBool());
    QVERIFY(console->property("contentY").toReal() > end);
  }

  void locksToggleAndHideTheControls() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("settingsTabButton"));
    for (const char* name : kLockableCards) {
      const QString card = QLatin1String(name);
      QCOMPARE(session.text(card + "Lock"), QStringLiteral("\ue897"));
      QVERIFY(!session.flag(card + "Actions", "active"));
      QCOMPARE(session.item(card + "Tint")->property("color").value<QColor>(),
               QColor::fromRgbF(0, 0, 0, 0.12));
    }
    QVERIFY(!session.item("stabilizationFactorGet"));

    QVERIFY(session.click("stabilizationCardLock"));
    QVERIFY(!session.page.settings().lock(MyHomePageState::Lock::StabilizationLock));
    QCOMPARE(session.text("stabilizationCardLock"), QStringLiteral("\ue898"));
    QVERIFY(session.item("stabilizationFactorGet"));
    QVERIFY(session.item("stabilizationFactor_10"));
    QCOMPARE(session.item("stabilizationCardTint")->property("color").value<QColor>().alpha(), 0);
    QVERIFY(!session.item("doubleTapGet"));

    QVERIFY(session.click("stabilizationCardLock"));
    QVERIFY(session.page.settings().lock(MyHomePageState::Lock::StabilizationLock));
    QVERIFY(!session.item("stabilizationFactorGet"));
    QVERIFY(!session.item("stabilizationFactor_10"));
    // The cards that never lock have no lock button and show their controls.
    QVERIFY(!session.item("dateTimeCardLock") || !session.flag("dateTimeCardLock", "visible"));
    QVERIFY(session.item("syncDateTime"));
  }

  void radioSendsOnlyAValueOtherThanTheSelectedOne() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("settingsTabButton"));
    QVERIFY(session.click("sliderButtonCardLock"));
    QVERIFY(session.flag("clickThreshold_30", "checked"));

    const std::size_t sent = commandCount();
    QVERIFY(session.click("clickThreshold_30"));
    QVERIFY(!session.page.commandRunning());
    QCOMPARE(commandCount(), sent);
    QVERIFY(session.flag("clickThreshold_30", "checked"));

    instrument().faults().answerDelay = std::chrono::milliseconds(300);
    QVERIFY(session.click("clickThreshold_50"));
    // The selection waits for the instrument's answer.
    QVERIFY(session.page.commandRunning());
    QVERIFY(!session.flag("clickThreshold_50", "checked"));
    QVERIFY(session.flag("clickThreshold_30", "checked"));
    QVERIFY(session.waitIdle());
    QCOMPARE(instrument().commandLines().at(sent), std::string("setclickthreshold 50"));
    QCOMPARE(lastCommand(), std::string("getclickthreshold"));
    QVERIFY(session.flag("clickThreshold_50", "checked"));
    QVERIFY(!session.flag("clickThreshold_30", "checked"));
  }

  // Each control calls its own setting's operation: the lines a click puts on the wire.
  void everySettingsControlSendsItsOwnLines() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("settingsTabButton"));
    QVERIFY(session.unlockAll());
    using Lines = std::vector<std::string>;
    const auto linesOfClick = [&](const QString& control) {
      const std::size_t before = commandCount();
      if (!session.click(control) || !session.waitIdle())
        return Lines{"<no " + control.toStdString() + ">"};
      const auto& lines = instrument().commandLines();
      return Lines(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    };
    for (const SettingRow& row : settingsTable()) {
      const QString field = QLatin1String(row.field);
      QCOMPARE(linesOfClick(field + "Get"), Lines{row.readCommand});
      // A radio not selected yet: the first whose value differs from the one read.
      const qint64 shown = session.page.settings().value(row.id);
      const auto other =
          std::find_if(row.choices.begin(), row.choices.end(),
                       [&](const SettingChoice& choice) { return choice.value != shown; });
      QVERIFY(other != row.choices.end());
      const std::string value = std::to_string(other->value);
      QCOMPARE(linesOfClick(field + "_" + QString::fromStdString(value)),
               (Lines{row.writePrefix + value, row.readCommand}));
    }
    const std::string picked = std::to_string(session.page.settings().pickerColor());
    Lines colourReads;
    for (const ColourRow& row : colourTable()) {
      QCOMPARE(linesOfClick(QLatin1String(row.field) + "Set"),
               Lines{std::string("setcolor ") + row.stateWord + " " + picked});
      colourReads.push_back(std::string("getcolor ") + row.stateWord);
    }
    QCOMPARE(linesOfClick("readColours"), colourReads);
    colourReads.insert(colourReads.begin(), "defaultcolorscheme");
    QCOMPARE(linesOfClick("resetColours"), colourReads);
    QCOMPARE(linesOfClick("readWifiList"), Lines{"listwifinet"});
    QCOMPARE(linesOfClick("syncDateTime"), Lines{"syncdatetime"});
  }

  void radioListsSelectOnlyAValueTheyOffer() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("settingsTabButton"));
    QVERIFY(session.unlockAll());
    // Before any read only the two lists whose defaults they offer show a choice.
    const QStringList radios{"timeFormat_0",
                             "timeFormat_1",
                             "dateFormat_0",
                             "dateFormat_1",
                             "stabilizationFactor_5",
                             "stabilizationFactor_10",
                             "stabilizationFactor_20",
                             "clickThreshold_30",
                             "bmClickDurationFactor_100",
                             "safetySwitchOn_0",
                             "safetySwitchOn_1",
                             "doubleTap_0",
                             "doubleTap_1",
                             "xCompass_1",
                             "xCompass_255",
                             "calMode_0",
                             "calMode_1"};
    for (const QString& radio : radios) {
      QVERIFY2(session.item(radio), qPrintable(radio));
      QCOMPARE(session.flag(radio, "checked"),
               radio == "clickThreshold_30" || radio == "bmClickDurationFactor_100");
    }

    instrument().state().stabilizationFactor = 15;
    QVERIFY(session.click("stabilizationFactorGet"));
    QVERIFY(session.waitIdle());
    QCOMPARE(session.page.settings().value(MyHomePageState::Setting::StabilizationFactor),
             qint64(15));
    for (const char* radio :
         {"stabilizationFactor_5", "stabilizationFactor_10", "stabilizationFactor_20"})
      QVERIFY(!session.flag(radio, "checked"));

    instrument().state().stabilizationFactor = 20;
    QVERIFY(session.click("stabilizationFactorGet"));
    QVERIFY(session.waitIdle());
    QVERIFY(session.flag("stabilizationFactor_20", "checked"));
  }

  void addNewSendsTheFieldsAsTypedAndEmptiesThem() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("settingsTabButton"));

    QVERIFY(session.click("addToWifiList"));
    QVERIFY(session.waitIdle());
    const auto& lines = instrument().commandLines();
    QVERIFY(std::find(lines.begin(), lines.end(), "addwifinet") != lines.end());
    QCOMPARE(lastCommand(), std::string("listwifinet"));

    // What was typed survives every rebuild, a lock toggle as well as a command.
    QVERIFY(session.click("wifiNameField"));
    typeText(session.window(), "Sump");
    QVERIFY(session.click("wifiPasswordField"));
    typeText(session.window(), "two words");
    QVERIFY(session.click("compassCardLock"));
    QVERIFY(session.click("readWifiList"));
    QVERIFY(session.waitIdle());
    QCOMPARE(session.text("wifiNameField"), QStringLiteral("Sump"));
    QCOMPARE(session.text("wifiPasswordField"), QStringLiteral("two words"));

    QVERIFY(session.click("addToWifiList"));
    QVERIFY(session.waitIdle());
    QVERIFY(std::find(lines.begin(), lines.end(), "addwifinet Sump two words") != lines.end());
    QVERIFY(session.item("removeFromWifiList_Sump"));
    QCOMPARE(session.text("wifiNameField"), QString());
    QCOMPARE(session.text("wifiPasswordField"), QString());

    QVERIFY(session.click("removeFromWifiList_Sump"));
    QVERIFY(session.waitIdle());
    QVERIFY(std::find(lines.begin(), lines.end(), "removewifinet Sump") != lines.end());
    QVERIFY(!session.item("removeFromWifiList_Sump"));
  }

  void pickedColourIsSentBySetReady() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("settingsTabButton"));
    QCOMPARE(session.item("colorReadySwatch")->property("color").value<QColor>().alpha(), 0);

    QVERIFY(session.click("pickerFamily_green"));
    QVERIFY(session.click("pickerShade_500"));
    QCOMPARE(session.page.settings().pickerColor(), 0xFF4CAF50u);
    QVERIFY(!session.page.commandRunning());

    QVERIFY(session.click("colorReadySet"));
    QVERIFY(session.waitIdle());
    QCOMPARE(lastCommand(), "setcolor ready " + std::to_string(0xFF4CAF50u));
    QCOMPARE(session.item("colorReadySwatch")->property("color").value<QColor>(),
             QColor(0x4C, 0xAF, 0x50));
  }

  // Every read is archived; the menu lists the archive newest first with the incomplete transfer
  // marked, reopens a chosen one without a command, and shows the folder.
  void recentTransfersListTheArchiveAndReopenOne() {
    QTemporaryDir archive;
    Session session;
    session.page.setArchiveFolder(localPath(archive));
    QVERIFY(session.waitIdle());
    QVERIFY(session.openMenu("recentTransfersButton", "recentTransfersMenu"));
    // The archive is listed on a worker; the menu fills in when it is done.
    session.view->recentTransfers().refresh();
    QVERIFY(session.view->recentTransfers().loading());
    QTRY_VERIFY(!session.view->recentTransfers().loading());
    QVERIFY(session.flag("noRecentTransfers", "visible"));
    QVERIFY(!session.item("recentTransfer_0"));
    QTest::keyClick(session.window(), Qt::Key_Escape);

    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    const QStringList complete = shownCardTexts(session);
    instrument().faults().omitMarker = true;
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    instrument().faults().omitMarker = false;
    QVERIFY(session.flag("incompleteBanner", "visible"));
    QCOMPARE(session.text("incompleteBannerText"), session.page.incompleteTransfer());

    QVERIFY(session.openMenu("recentTransfersButton", "recentTransfersMenu"));
    QTRY_VERIFY(!session.view->recentTransfers().loading());
    QVERIFY(session.settle());
    const auto& rows = session.view->recentTransfers().rows();
    QCOMPARE(rows.size(), std::size_t{2});
    QVERIFY(rows[0].incomplete);
    QVERIFY(!rows[1].incomplete);
    QCOMPARE(rows[0].path, archivedAs(session.page));
    const QString newest = session.text("recentTransfer_0");
    QVERIFY2(newest.contains("KRB-0001") && newest.endsWith("incomplete"), qPrintable(newest));
    const QString older = session.text("recentTransfer_1");
    QVERIFY2(older.contains(QStringLiteral("%1 sections").arg(complete.size())) &&
                 older.contains(" KB") && !older.contains("incomplete"),
             qPrintable(older));
    QVERIFY(!session.flag("noRecentTransfers", "visible"));

    const std::size_t sent = commandCount();
    QVERIFY(session.click("recentTransfer_1"));
    QTRY_COMPARE(shownCardTexts(session), complete);
    QCOMPARE(commandCount(), sent);
    QVERIFY(!session.flag("incompleteBanner", "visible"));

    QList<QUrl> opened;
    session.view->recentTransfers().setUrlOpener([&](const QUrl& url) {
      opened << url;
      return true;
    });
    QVERIFY(session.openMenu("recentTransfersButton", "recentTransfersMenu"));
    QVERIFY(session.click("openTransfersFolderItem"));
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(archive.path())});
  }

  // A read the archive cannot keep is a failure the Data tab shows until the next read.
  void anArchiveFailureIsShown() {
    QTemporaryDir folder;
    const QString blocked = folder.filePath("file");
    QFile(blocked).open(QIODevice::WriteOnly);
    Session session;
    session.page.setArchiveFolder(localPath(folder) / "file" / "transfers");
    QVERIFY(session.waitIdle());
    QSignalSpy failures(&session.page, &MyHomePageState::failureReported);
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    QVERIFY(session.settle());
    QCOMPARE(failures.size(), 1);
    QVERIFY(session.flag("archiveFailureBanner", "visible"));
    QVERIFY2(session.text("archiveFailureBannerText").startsWith("Could not archive the transfer"),
             qPrintable(session.text("archiveFailureBannerText")));
    session.page.setArchiveFolder(localPath(folder) / "transfers");
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    QVERIFY(session.settle());
    QVERIFY(!session.flag("archiveFailureBanner", "visible"));
  }

  // Only the sections missing from the previous complete transfer carry the badge, and only
  // once there is a previous transfer.
  void newSectionsCarryABadge() {
    QTemporaryDir archive;
    std::vector<Section> sections = sim::sampleSurvey();
    const Section last = sections.back();
    sections.pop_back();
    instrument().state().surveyTransfer = sim::encodeTransfer(sections);
    Session session;
    session.page.setArchiveFolder(localPath(archive));
    QVERIFY(session.waitIdle());
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    for (QQuickItem* card : shownCards(session)) QVERIFY(!badgeShown(card));

    sections.push_back(last);
    instrument().state().surveyTransfer = sim::encodeTransfer(sections);
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    const QList<QQuickItem*> cards = shownCards(session);
    QCOMPARE(cards.size(), static_cast<int>(sections.size()));
    for (int i = 0; i < cards.size(); ++i)
      QVERIFY2(badgeShown(cards[i]) == (i + 1 == cards.size()), qPrintable(QString::number(i)));
  }

  // A long read shows its progress in the Data and CLI tabs; Cancel ends it, keeps what arrived
  // and puts the incomplete banner above the cards.
  void cancelEndsAReadAndKeepsWhatArrived() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(!session.item("dataCancelButton"));
    instrument().faults().chunkSize = 64;
    instrument().faults().chunkDelay = std::chrono::milliseconds(60);
    QVERIFY(session.click("readDataButton"));
    // The bytes are counted from the first chunk on, a rate beside them.
    const QRegularExpression counted(
        "^Reading survey\\.\\.\\. (\\d+) bytes, [\\d.]+ (bytes|KB)/s$");
    QTRY_VERIFY(counted.match(session.text("dataProgressText")).hasMatch());
    QVERIFY(counted.match(session.text("dataProgressText")).captured(1).toInt() >= 64);
    QVERIFY(session.item("dataProgressBar")->property("indeterminate").toBool());
    QVERIFY(session.showTab("cliTabButton"));
    QVERIFY(session.item("cliCancelButton"));
    QVERIFY(session.showTab("dataTabButton"));
    QVERIFY(!session.flag("incompleteBanner", "visible"));

    QVERIFY(session.click("dataCancelButton"));
    QVERIFY(session.waitIdle());
    QVERIFY(session.page.cliOutput().join('\n').contains("Cancelled: "));
    QVERIFY(!session.item("dataCancelButton"));
    QVERIFY(session.page.transferBuffer().size() < sim::encodeTransfer(sim::sampleSurvey()).size());
    QVERIFY(session.flag("incompleteBanner", "visible"));
    QVERIFY(session.text("incompleteBannerText").startsWith("Incomplete transfer: "));
    // What arrived is archived as an incomplete transfer, and no temporary file is left there.
    const QFileInfo kept(archivedAs(session.page));
    QVERIFY2(kept.fileName().endsWith("_incomplete.dmp"), qPrintable(kept.filePath()));
    QCOMPARE(korbi::parseDmpText(korbi::readWholeFile(kept.filePath().toStdString())),
             session.page.transferBuffer());
    QCOMPARE(kept.dir().entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\.")),
             QStringList{".index"});
  }

  // A read cancelled while a survey is shown leaves that survey on show, bytes and all, and says
  // it is the one from before; the cut transfer is in the archive.
  void aCancelledReadKeepsThePreviousSurvey() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    const QStringList shown = shownCardTexts(session);
    const std::vector<std::uint8_t> bytes = session.page.transferBuffer();
    QVERIFY(!shown.isEmpty());

    instrument().faults().chunkSize = 64;
    instrument().faults().chunkDelay = std::chrono::milliseconds(40);
    QVERIFY(session.click("readDataButton"));
    QTRY_VERIFY(session.text("dataProgressText").contains(" bytes, "));
    // While it reads, the survey stays on show.
    QCOMPARE(shownCardTexts(session), shown);
    QVERIFY(session.click("dataCancelButton"));
    QVERIFY(session.waitIdle());

    QCOMPARE(shownCardTexts(session), shown);
    QCOMPARE(session.page.transferBuffer(), bytes);
    const QFileInfo cut(archivedAs(session.page));
    QVERIFY2(cut.fileName().endsWith("_incomplete.dmp"), qPrintable(cut.filePath()));
    QVERIFY(session.flag("incompleteBanner", "visible"));
    const QString banner = session.text("incompleteBannerText");
    QVERIFY2(
        banner.startsWith("Incomplete transfer: ") && banner.contains(cut.filePath()) &&
            banner.endsWith("The survey shown is the previous one, as it was before the read."),
        qPrintable(banner));
    QVERIFY(session.page.surveyMessageFailed());
    QVERIFY(session.text("surveyMessage").startsWith("Incomplete read: "));
  }

  // The trip details entered in their dialog reach the exports and the next run, which offers
  // them again.
  void exportDetailsAreKeptAcrossRuns() {
    {
      Session session;
      QVERIFY(session.waitIdle());
      QVERIFY(session.openMenu("exportCaveButton", "exportCaveMenu"));
      QVERIFY(session.click("exportDetailsItem"));
      QObject* dialog = session.objectOf("dataTab", "exportDetailsDialog");
      QVERIFY(dialog);
      QTRY_VERIFY(dialog->property("opened").toBool());
      const std::pair<const char*, const char*> typed[] = {{"exportCaveField", "Emergence"},
                                                           {"exportTeamField", "Ana, Bo"},
                                                           {"exportDeclinationField", "2.5"},
                                                           {"exportWaterLevelField", "-1.25"}};
      for (const auto& [field, text] : typed) {
        QVERIFY2(session.item(field), field);
        session.item(field)->setProperty("text", QString::fromUtf8(text));
      }
      QMetaObject::invokeMethod(dialog, "accept");
      QVERIFY(session.settle());
      const ExportDetails& details = session.page.exportDetails();
      QCOMPARE(details.cave, std::string("Emergence"));
      QCOMPARE(details.team, std::string("Ana, Bo"));
      QCOMPARE(details.declination, 2.5);
      QCOMPARE(details.waterLevel, -1.25);
    }
    Session later;
    QVERIFY(later.waitIdle());
    QCOMPARE(later.page.exportCave(), QStringLiteral("Emergence"));
    QCOMPARE(later.page.exportTeam(), QStringLiteral("Ana, Bo"));
    QCOMPARE(later.page.exportDeclination(), 2.5);
    QCOMPARE(later.page.exportWaterLevel(), -1.25);
    QVERIFY(later.openMenu("exportCaveButton", "exportCaveMenu"));
    QVERIFY(later.click("exportDetailsItem"));
    QTRY_COMPARE(later.text("exportCaveField"), QStringLiteral("Emergence"));
    QCOMPARE(later.text("exportWaterLevelField"), QStringLiteral("-1.25"));
  }

  // Enter in the dialog accepts it as OK does, Escape cancels it as Cancel does.
  void exportDetailsTakeEnterAndEscape() {
    Session session;
    QVERIFY(session.waitIdle());
    QObject* dialog = session.objectOf("dataTab", "exportDetailsDialog");
    QVERIFY(dialog);
    const auto openDialog = [&] {
      return session.openMenu("exportCaveButton", "exportCaveMenu") &&
             session.click("exportDetailsItem") &&
             QTest::qWaitFor([&] { return dialog->property("opened").toBool(); });
    };
    QVERIFY(openDialog());
    QTRY_VERIFY(session.item("exportCaveField")->hasActiveFocus());
    typeText(session.window(), "Emergence");
    QTest::keyClick(session.window(), Qt::Key_Return);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(session.page.exportCave(), QStringLiteral("Emergence"));

    QVERIFY(openDialog());
    QTRY_VERIFY(session.item("exportCaveField")->hasActiveFocus());
    typeText(session.window(), "X");
    QTest::keyClick(session.window(), Qt::Key_Escape);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(session.page.exportCave(), QStringLiteral("Emergence"));

    // A number out of range: Enter leaves the dialog open and changes nothing.
    QVERIFY(openDialog());
    QVERIFY(session.click("exportDeclinationField"));
    session.item("exportDeclinationField")->setProperty("text", QString());
    typeText(session.window(), "400");
    QTest::keyClick(session.window(), Qt::Key_Return);
    QVERIFY(session.settle());
    QVERIFY(dialog->property("visible").toBool());
    QCOMPARE(session.page.exportDeclination(), 0.0);
    QTest::keyClick(session.window(), Qt::Key_Escape);
    QTRY_VERIFY(!dialog->property("visible").toBool());
  }

  // The Data tab's keys: Ctrl+R reads, Ctrl+S saves, Ctrl+O opens, Ctrl+E opens the export menu;
  // Tab reaches the section cards and Enter opens one.
  void dataTabKeys() {
    Session session;
    QVERIFY(session.waitIdle());
    AnsweringSaveDialog saver;
    AnsweringOpenDialog opener;
    session.page.setSaveFileDialog(&saver);
    session.page.setOpenFileDialog(&opener);
    session.window()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(session.window()));
    QCOMPARE(session.page.sectionCount(), 0);
    QTest::keyClick(session.window(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(session.waitIdle());
    QVERIFY(session.page.sectionCount() > 0);
    QTest::keyClick(session.window(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(session.window(), Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(saver.titles, QStringList{"Save as DMP"});
    QTRY_COMPARE(opener.titles, QStringList{"Open DMP"});
    QObject* menu = exportMenu(session);
    QTest::keyClick(session.window(), Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(menu->property("opened").toBool());
    QTest::keyClick(session.window(), Qt::Key_Escape);
    QTRY_VERIFY(!menu->property("visible").toBool());

    QQuickItem* focused = nullptr;
    for (int i = 0; i < 40 && !(focused && focused->objectName() == "sectionCard"); ++i) {
      QTest::keyClick(session.window(), Qt::Key_Tab);
      focused = session.window()->activeFocusItem();
    }
    QVERIFY2(focused && focused->objectName() == "sectionCard",
             focused ? qPrintable(focused->objectName()) : "nothing focused");
    QVERIFY(findItem(focused, "sectionCardFocus")->isVisible());
    QTest::keyClick(session.window(), Qt::Key_Return);
    QVERIFY(session.settle());
    QVERIFY(session.view->sectionView().isOpen());
    QCOMPARE(session.view->sectionView().cardIndex(), 0);
    session.page.setSaveFileDialog(nullptr);
    session.page.setOpenFileDialog(nullptr);
  }

  // A number outside its range cannot be accepted: the dialog names the range, OK stays
  // disabled, and the page keeps the details it had.
  void exportDetailsRefuseNumbersOutOfRange() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.page.setExportDetails("Emergence", "", 1.5, 2));
    QVERIFY(session.openMenu("exportCaveButton", "exportCaveMenu"));
    QVERIFY(session.click("exportDetailsItem"));
    QObject* dialog = session.objectOf("dataTab", "exportDetailsDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    const struct {
      const char* field;
      const char* text;
      const char* problem;  // empty when the dialog takes the number
    } cases[] = {
        {"exportDeclinationField", "400", "The declination must be a number from -180 to 180"},
        {"exportDeclinationField", "-181", "The declination must be a number from -180 to 180"},
        {"exportDeclinationField", "1e308", "The declination must be a number from -180 to 180"},
        {"exportDeclinationField", "-180", ""},
        {"exportWaterLevelField", "1e62", "The water level must be a number from -1000 to 10000"},
        {"exportWaterLevelField", "10000", ""},
    };
    for (const auto& c : cases) {
      session.item("exportDeclinationField")->setProperty("text", "1.5");
      session.item("exportWaterLevelField")->setProperty("text", "2");
      session.item(c.field)->setProperty("text", QString::fromUtf8(c.text));
      QVERIFY(session.settle());
      const bool refused = *c.problem != 0;
      QCOMPARE(session.flag("exportDetailsOk", "enabled"), !refused);
      QCOMPARE(session.flag("exportDetailsProblem", "visible"), refused);
      if (refused) {
        QVERIFY2(session.text("exportDetailsProblem").startsWith(c.problem),
                 qPrintable(session.text("exportDetailsProblem")));
      }
    }
    // Accepted anyway (as Enter might), the out-of-range number changes nothing.
    session.item("exportWaterLevelField")->setProperty("text", "1e62");
    QMetaObject::invokeMethod(dialog, "accept");
    QVERIFY(session.settle());
    QCOMPARE(session.page.exportDeclination(), 1.5);
    QCOMPARE(session.page.exportWaterLevel(), 2.0);
    QVERIFY(!session.page.setExportDetails("Emergence", "", 0, 1e62));
    QCOMPARE(session.page.exportWaterLevel(), 2.0);
  }

  // Without Survex's viewer installed the Data tab and the console say how to get it.
  void openInAvenWithoutAvenSaysHowToInstallIt() {
    if (!QStandardPaths::findExecutable(QStringLiteral("aven")).isEmpty())
      QSKIP("aven is installed; the entry would start it");
    QTemporaryDir folder;
    QStringList cards;
    QVERIFY(readAndSaveDump(folder.filePath("survey.dmp"), cards));
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.page.openDmpFrom(folder.filePath("survey.dmp")));
    QVERIFY(session.openMenu("exportCaveButton", "exportCaveMenu"));
    QVERIFY(session.click("openInAvenItem"));
    QTRY_VERIFY(session.page.cliOutput().last().contains("apt install survex-aven"));
    QVERIFY(session.settle());
    QVERIFY(session.page.surveyMessageFailed());
    QCOMPARE(session.text("surveyMessage"), session.page.cliOutput().last());
  }

  // A card opens its section: header, flags, plan, profile and table; a row and a leg select
  // each other, and Escape, Back and the mouse's back button return to the list where it was.
  void sectionPageShowsTheSectionAndSelectsLegs() {
    Session session;
    // Tall enough for the plan to draw a short leg apart from its stations.
    session.window()->resize(1280, 960);
    QVERIFY(session.waitIdle());
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    const auto& sections = session.page.sectionList().sections;
    const QList<QQuickItem*> cards = shownCards(session);
    for (int i = 0; i < cards.size(); ++i) {
      const Section& section = *sections[static_cast<std::size_t>(i)];
      const int flagged = static_cast<int>(checkLegs(section).size());
      QCOMPARE(findItem(cards[i], "sectionFlagMark")->isVisible(), flagged > 0);
      if (flagged > 0)
        QCOMPARE(findItem(cards[i], "sectionFlagCount")->property("text").toString(),
                 QString::number(flagged));
    }
    const Section& b01 = *sections[2];
    const std::vector<LegFlag> flags = checkLegs(b01);
    QCOMPARE(flags.size(), std::size_t{1});
    const int flaggedLeg = static_cast<int>(flags.front().shot) - 1;

    QQuickItem* list = session.item("sectionList");
    list->setProperty("contentY", list->property("contentY").toReal() + 150);
    QVERIFY(session.settle());
    const qreal scrolled = list->property("contentY").toReal();
    const QPointF centre = cards[2]->mapToScene(QPointF(cards[2]->width() / 2, 40));
    QTest::mouseClick(session.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QVERIFY(session.settle());
    QVERIFY(session.item("sectionPage"));
    QVERIFY(!list->isVisible());
    QCOMPARE(session.text("sectionPageTitle"), QStringLiteral("B01"));
    QCOMPARE(session.text("sectionFact_0"), QStringLiteral("2023-06-17 09:05"));
    QCOMPARE(session.text("sectionFact_1"), QStringLiteral("Direction in"));
    QCOMPARE(session.text("sectionFact_2"), QStringLiteral("%1 shots").arg(b01.shots.size()));
    QVERIFY(session.text("sectionFact_5").startsWith("Depth "));
    QCOMPARE(session.text("sectionFlagged"), QStringLiteral("1 flagged leg"));

    SectionViewModel& view = session.view->sectionView();
    QCOMPARE(view.rowCount(), static_cast<int>(b01.shots.size()));
    const QStringList cells =
        view.data(view.index(flaggedLeg), SectionViewModel::CellsRole).toStringList();
    QCOMPARE(cells.at(SectionViewModel::Flags),
             QString::fromStdString(joinedReasons(flags.front())));
    QVERIFY(cells.last().contains("differs from the previous depth out"));
    QCOMPARE(cells.at(SectionViewModel::HeadingIn),
             QString::number(b01.shots[flaggedLeg].headingIn / 10.0, 'f', 1));
    // A leg is named by its stations; the index counts rows from 1. Pitches are degrees, the
    // value as received in the cell's tip.
    QCOMPARE(cells.at(SectionViewModel::Index), QString::number(flaggedLeg + 1));
    QCOMPARE(cells.at(SectionViewModel::From), QStringLiteral("B01.%1").arg(flaggedLeg));
    QCOMPARE(cells.at(SectionViewModel::To), QStringLiteral("B01.%1").arg(flaggedLeg + 1));
    QCOMPARE(cells.at(SectionViewModel::PitchIn),
             QString::number(b01.shots[flaggedLeg].pitchIn / 10.0, 'f', 1));
    const QStringList tips =
        view.data(view.index(flaggedLeg), SectionViewModel::TipsRole).toStringList();
    QCOMPARE(
        tips.at(SectionViewModel::PitchIn),
        QStringLiteral("As received: %1 (tenths of a degree)").arg(b01.shots[flaggedLeg].pitchIn));
    QCOMPARE(tips.at(SectionViewModel::Flags), cells.at(SectionViewModel::Flags));
    QVERIFY(session.text("kindLegend").contains("CSA: a cross-section shot"));
    QCOMPARE(session.text("shotHeading_From"), QStringLiteral("From"));
    QCOMPARE(session.text("shotHeading_PitchIn"), QStringLiteral("Pitch in (\u00b0)"));

    // "1 flagged leg" leads to the leg, whose checks are read in full below the plots.
    QVERIFY(session.click("sectionFlagged"));
    QCOMPARE(view.selectedLeg(), flaggedLeg);
    QCOMPARE(session.text("legDetail"),
             QStringLiteral("Leg B01.%1-B01.%2: ").arg(flaggedLeg).arg(flaggedLeg + 1) +
                 cells.at(SectionViewModel::Flags));
    view.setSelectedLeg(-1);

    // A row selects its leg, which the plan and the profile highlight.
    auto* plan = qobject_cast<SurveyPlot*>(session.item("planPlot"));
    auto* profile = qobject_cast<SurveyPlot*>(session.item("profilePlot"));
    QVERIFY(plan && profile);
    QTRY_VERIFY(session.item(QStringLiteral("shotRow_%1").arg(flaggedLeg)));
    QVERIFY(session.click(QStringLiteral("shotRow_%1").arg(flaggedLeg)));
    QCOMPARE(view.selectedLeg(), flaggedLeg);
    QVERIFY(session.flag(QStringLiteral("shotRow_%1").arg(flaggedLeg), "selected"));
    QVERIFY(!isAmber(plotPixel(session, plan, besideLeg(plan, 3))));
    QVERIFY(isAmber(plotPixel(session, plan, besideLeg(plan, flaggedLeg))));
    QVERIFY(isAmber(plotPixel(session, profile, besideLeg(profile, flaggedLeg))));

    // A leg clicked on the plan selects its row.
    QTest::mouseClick(session.window(), Qt::LeftButton, Qt::NoModifier,
                      plan->mapToScene(legMiddle(plan, 3)).toPoint());
    QVERIFY(session.settle());
    QCOMPARE(view.selectedLeg(), 3);
    QVERIFY(session.flag("shotRow_3", "selected"));

    // The wheel zooms around the pointer; Fit shows the whole section again.
    const double fitted = plan->scale();
    const QPointF anchor = plan->stationPoint(10);
    turnWheel(session.window(), plan->mapToScene(anchor), 2);
    QVERIFY(plan->scale() > fitted * 1.5);
    QVERIFY(QLineF(plan->stationPoint(10), anchor).length() < 0.5);
    QVERIFY(session.click("planPanelFit"));
    QCOMPARE(plan->scale(), fitted);

    QTest::keyClick(session.window(), Qt::Key_Escape);
    QVERIFY(session.settle());
    QVERIFY(!session.item("sectionPage"));
    QVERIFY(list->isVisible());
    QCOMPARE(list->property("contentY").toReal(), scrolled);

    // The card's flag mark opens the section on its flagged leg.
    QQuickItem* mark = findItem(shownCards(session)[2], "sectionFlagMark");
    QVERIFY(mark && mark->isVisible());
    QVERIFY(session.clickAt(mark, QPointF(mark->width() / 2, mark->height() / 2)));
    QVERIFY(session.item("sectionPage"));
    QCOMPARE(session.text("sectionPageTitle"), QStringLiteral("B01"));
    QCOMPARE(view.selectedLeg(), flaggedLeg);
    QTest::keyClick(session.window(), Qt::Key_Escape);
    QVERIFY(session.settle());

    view.open(2);
    QVERIFY(session.settle());
    QVERIFY(session.click("sectionBackButton"));
    QVERIFY(!session.item("sectionPage"));
    view.open(2);
    QVERIFY(session.settle());
    QTest::mouseClick(session.window(), Qt::BackButton, Qt::NoModifier, QPoint(640, 300));
    QVERIFY(session.settle());
    QVERIFY(!session.item("sectionPage"));
    QCOMPARE(list->property("contentY").toReal(), scrolled);
  }

  // From 800x600 to 1920x1080, and a 1920x1080 screen at twice the scale (960x540): the shot
  // table keeps eight rows and a header, every column can be scrolled to, and the page scrolls
  // to whatever does not fit.
  void sectionPageFitsEveryWindow_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("800x600") << QSize(800, 600);
    QTest::newRow("960x540") << QSize(960, 540);
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
  }
  void sectionPageFitsEveryWindow() {
    QFETCH(QSize, size);
    Session session;
    session.window()->resize(size);
    QVERIFY(session.waitIdle());
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    session.view->sectionView().open(2);
    QVERIFY(session.settle());
    QQuickItem* table = session.item("shotTable");
    QVERIFY(table);
    QVERIFY2(table->height() >= 30 + 8 * 26, qPrintable(QString::number(table->height())));
    // Every toolbar button is inside the window.
    for (const char* button : {"recentTransfersButton", "openDmpButton", "readDataButton",
                               "saveDmpButton", "exportXlsButton", "exportCaveButton"}) {
      QQuickItem* shown = session.item(QLatin1String(button));
      QVERIFY2(shown->mapToScene(QPointF(shown->width(), 0)).x() <= size.width(), button);
    }
    // The page reaches below the window only with its scroll bar, which then shows its end.
    QQuickItem* page = session.item("sectionPage");
    const QRectF tableOnPage = table->mapRectToItem(page, table->boundingRect());
    const bool scrolls = session.shown("sectionPageScroll");
    QVERIFY(scrolls || tableOnPage.bottom() <= page->height());
    if (scrolls) {
      session.item("sectionPageScroll")->setProperty("position", 1.0);
      QVERIFY(session.settle());
      QVERIFY(table->mapRectToItem(page, table->boundingRect()).bottom() <= page->height());
    }
    // The last column can be scrolled into view.
    const qreal contentWidth = table->property("contentWidth").toReal();
    QCOMPARE(session.shown("shotTableSideways"), contentWidth > table->width());
    table->setProperty("contentX", std::max(0.0, contentWidth - table->width()));
    QVERIFY(session.settle());
    QQuickItem* flags = session.item("shotHeading_Flags");
    QVERIFY(flags);
    const QRectF flagsInTable = flags->mapRectToItem(table, flags->boundingRect());
    QVERIFY2(flagsInTable.left() >= 0 && flagsInTable.left() < table->width() - 100,
             qPrintable(QStringLiteral("%1 in %2").arg(flagsInTable.left()).arg(table->width())));
  }

  // Station numbers never cover one another, nor a station; those with no room are left out. The
  // profile of a dive far longer than deep stretches its depths to fill the plot's height.
  void plotNumbersStandApart() {
    Session session;
    session.window()->resize(1280, 800);
    QVERIFY(session.waitIdle());
    QVERIFY(session.click("readDataButton"));
    QVERIFY(session.waitIdle());
    session.view->sectionView().open(2);
    QVERIFY(session.settle());
    session.window()->grabWindow();
    for (const char* name : {"planPlot", "profilePlot"}) {
      auto* plot = qobject_cast<SurveyPlot*>(session.item(QLatin1String(name)));
      QVERIFY(plot);
      const std::vector<QRectF>& places = plot->numberPlaces();
      const int stations = static_cast<int>(places.size());
      QCOMPARE(stations,
               static_cast<int>(session.page.sectionList().sections[2]->shots.size()) + 1);
      int numbered = 0;
      for (int i = 0; i < stations; ++i) {
        const QRectF& place = places[static_cast<std::size_t>(i)];
        if (place.isEmpty()) continue;
        ++numbered;
        for (int j = 0; j < stations; ++j) {
          QVERIFY2(!place.contains(plot->stationPoint(j)),
                   qPrintable(QStringLiteral("%1: %2 on %3").arg(name).arg(i).arg(j)));
          if (j > i)
            QVERIFY2(!place.intersects(places[static_cast<std::size_t>(j)]),
                     qPrintable(QStringLiteral("%1: %2 and %3").arg(name).arg(i).arg(j)));
        }
      }
      // Most stations still have their number, the first always.
      QVERIFY2(numbered * 2 > stations,
               qPrintable(QStringLiteral("%1: %2 of %3").arg(name).arg(numbered).arg(stations)));
      QVERIFY(!places.front().isEmpty());
    }
    auto* profile = qobject_cast<SurveyPlot*>(session.item("profilePlot"));
    QVERIFY(profile->depthStretch() > 1);
    QVERIFY(session.text("profilePanelTitle")
                .contains(QString::number(profile->depthStretch()) + " times larger"));
    double top = 1e9, bottom = -1e9;
    for (int i = 0; i < static_cast<int>(profile->numberPlaces().size()); ++i) {
      top = std::min(top, profile->stationPoint(i).y());
      bottom = std::max(bottom, profile->stationPoint(i).y());
    }
    QVERIFY2(bottom - top > 0.4 * profile->height(),
             qPrintable(QStringLiteral("%1 of %2").arg(bottom - top).arg(profile->height())));
  }

  // The plan has north up and east right; a leg whose depth change exceeds its length has no
  // horizontal extent in the plan or the profile, where depth grows downward.
  void plansAreTrueAndImpossibleLegsVertical() {
    auto section = std::make_shared<Section>();
    Shot north;
    north.length = 10.0;
    Shot east;
    east.length = 5.0;
    east.headingIn = east.headingOut = 900;
    east.depthIn = 0.0;
    east.depthOut = 3.0;
    Shot impossible;
    impossible.length = 2.0;
    impossible.headingIn = impossible.headingOut = 900;
    impossible.depthIn = 3.0;
    impossible.depthOut = 6.0;
    section->shots = {north, east, impossible};
    SectionCardModel cards;
    SectionViewModel view(cards);
    view.show(section);
    const auto& plan = view.planStations();
    const auto& profile = view.profileStations();
    QCOMPARE(plan.size(), std::size_t{4});
    QVERIFY(plan[1].y() < plan[0].y() - 9.99 && std::abs(plan[1].x()) < 1e-9);
    QVERIFY(plan[2].x() > plan[1].x() + 3.99 && std::abs(plan[2].y() - plan[1].y()) < 1e-9);
    QCOMPARE(plan[3], plan[2]);
    QCOMPARE(profile[2], QPointF(14.0, 3.0));
    QCOMPARE(profile[3], QPointF(14.0, 6.0));
    QVERIFY(view.legs()[2].impossible && view.legs()[2].flagged);
    QCOMPARE(view.flaggedText(), QStringLiteral("1 flagged leg"));
    QCOMPARE(view.data(view.index(2), SectionViewModel::CellsRole)
                 .toStringList()
                 .at(SectionViewModel::Horizontal),
             QStringLiteral("0.00"));
  }

  // Read all reads every setting, colour and the WIFI list; the file keeps what was read, network
  // names but no password; restoring writes each value back, reads it again and names what did
  // not take and the networks that need their passwords.
  void readAllSaveAndRestoreTheSettings() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("settingsTabButton"));
    SettingsBackup& backup = session.view->settingsBackup();
    instrument().faults().answerDelay = std::chrono::milliseconds(100);
    QVERIFY(session.click("readAllSettings"));
    QVERIFY(backup.running());
    QVERIFY(session.flag("settingsFileProgress", "visible"));
    QVERIFY(backup.statusText().startsWith("Reading "));
    instrument().faults().answerDelay = std::chrono::milliseconds(0);
    QTRY_VERIFY_WITH_TIMEOUT(!backup.running(), 20000);
    QVERIFY(session.settle());
    QCOMPARE(session.text("settingsFileStatus"), QStringLiteral("Read all 17 settings."));
    QCOMPARE(session.page.settings().value(MyHomePageState::Setting::StabilizationFactor),
             instrument().state().stabilizationFactor);
    QCOMPARE(session.page.settings().colour(MyHomePageState::ColourState::Ready) & 0xFFFFFFu,
             instrument().state().colors.at("ready"));

    QTemporaryDir folder;
    const QString file = folder.filePath("settings.json");
    QVERIFY(backup.saveTo(file));
    const std::string text = readFile(file);
    for (const auto& [network, password] : instrument().state().wifiPasswords) {
      QVERIFY2(text.find(network) != std::string::npos, network.c_str());
      QVERIFY2(text.find(password) == std::string::npos, password.c_str());
    }
    const QJsonObject saved = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    QCOMPARE(saved.size(), 11 + 5 + 1);  // the settings, the colours and the network names
    QCOMPARE(saved["stabilizationFactor"].toInteger(), instrument().state().stabilizationFactor);

    // The instrument changed since: one value differs, one network is gone, and the slider's
    // threshold reads back wrong whatever is sent.
    const std::int64_t factor = instrument().state().stabilizationFactor;
    instrument().state().stabilizationFactor = factor == 5 ? 20 : 5;
    instrument().state().wifiNetworks.erase(instrument().state().wifiNetworks.begin());
    const std::string gone = instrument().state().wifiPasswords.begin()->first;
    const std::string wrong = "99\r\nKO2Over";
    instrument().faults().answerOverrides["getclickthreshold"] =
        std::vector<std::uint8_t>(wrong.begin(), wrong.end());
    const std::size_t sent = commandCount();
    AnsweringOpenDialog opener;
    opener.answer = file;
    backup.setOpenFileDialog(&opener);
    QVERIFY(session.click("restoreSettingsFile"));
    QTRY_VERIFY_WITH_TIMEOUT(!backup.running() && !session.page.commandRunning(), 20000);
    QCOMPARE(instrument().state().stabilizationFactor, factor);
    QCOMPARE(backup.notTaken(),
             QStringList{QStringLiteral("clickThreshold: wrote %1, reads back 99")
                             .arg(saved["clickThreshold"].toInteger())});
    QVERIFY(backup.networksNeedingPasswords().contains(QString::fromStdString(gone)));
    QVERIFY(commandCount() > sent + 30);
    QVERIFY(session.settle());
    QVERIFY(session.text("settingsFileStatus").contains(QString::fromStdString(gone)));

    // A file with a value the instrument must not hold writes nothing, and says which.
    QFile refused(folder.filePath("refused.json"));
    QVERIFY(refused.open(QIODevice::WriteOnly));
    refused.write(R"({"calMode":0,"xCompass":7})");
    refused.close();
    opener.answer = refused.fileName();
    const std::size_t before = commandCount();
    QVERIFY(session.click("restoreSettingsFile"));
    QTRY_VERIFY_WITH_TIMEOUT(!backup.running() && !session.page.commandRunning(), 20000);
    QCOMPARE(commandCount(), before);
    QVERIFY(session.settle());
    QVERIFY2(session.text("settingsFileStatus").startsWith("Nothing was written") &&
                 session.text("settingsFileStatus").contains("xCompass 7 (takes 1 or 255 (-1))"),
             qPrintable(session.text("settingsFileStatus")));
    backup.setOpenFileDialog(nullptr);
  }

  // A port failure ends Read all at once: nothing further is asked.
  void readAllStopsAtThePortFailure() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("settingsTabButton"));
    instrument().faults().failOpen = true;
    SettingsBackup& backup = session.view->settingsBackup();
    QVERIFY(session.click("readAllSettings"));
    QTRY_VERIFY_WITH_TIMEOUT(!backup.running(), 20000);
    QVERIFY(!session.page.korbiDetected());
    QCOMPARE(session.page.cliOutput().count(QStringLiteral("Error Opening Port")), 1);
    QVERIFY2(backup.statusText().startsWith("Stopped at timeFormat: the port failed."),
             qPrintable(backup.statusText()));
  }

  // Up and Down recall the lines sent, in this run and the next; a line adding a WIFI network is
  // never kept.
  void consoleRecallsTheLinesSentAcrossRuns() {
    {
      Session session;
      QVERIFY(session.waitIdle());
      QVERIFY(session.showTab("cliTabButton"));
      QTRY_VERIFY(session.item("commandField")->hasActiveFocus());
      for (const char* line : {"getname", "AddWifiNet Sump secret", "eepromread 36"}) {
        session.item("commandField")->setProperty("text", QString());
        typeText(session.window(), line);
        QTest::keyClick(session.window(), Qt::Key_Return);
        QVERIFY(session.waitIdle());
      }
      QCOMPARE(session.view->commandHistory().lines(), (QStringList{"getname", "eepromread 36"}));
    }
    Session later;
    QVERIFY(later.waitIdle());
    // The window starts on the tab it showed last.
    QCOMPARE(later.item("tabPages")->property("currentIndex").toInt(), 2);
    QQuickItem* field = later.item("commandField");
    QVERIFY(later.click("commandField"));
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(later.window(), "draft");
    QTest::keyClick(later.window(), Qt::Key_Up);
    QCOMPARE(field->property("text").toString(), QStringLiteral("eepromread 36"));
    QTest::keyClick(later.window(), Qt::Key_Up);
    QCOMPARE(field->property("text").toString(), QStringLiteral("getname"));
    QTest::keyClick(later.window(), Qt::Key_Up);
    QCOMPARE(field->property("text").toString(), QStringLiteral("getname"));
    QTest::keyClick(later.window(), Qt::Key_Down);
    QTest::keyClick(later.window(), Qt::Key_Down);
    QCOMPARE(field->property("text").toString(), QStringLiteral("draft"));
  }

  // Only the last 200 lines are kept.
  void consoleHistoryKeepsTheLast200Lines() {
    MyHomePageState page;
    WindowMemory memory(page);
    CommandHistory history(memory);
    for (int i = 0; i < 205; ++i) history.record(QStringLiteral("eepromread %1").arg(i));
    // The instrument gets the line trimmed of a byte-order mark too: it is never kept.
    history.record(QStringLiteral("\ufeffaddwifinet\tNet s3cret"));
    CommandHistory next(memory);
    QCOMPARE(next.lines().size(), 200);
    QCOMPARE(next.lines().first(), QStringLiteral("eepromread 5"));
    QCOMPARE(next.lines().last(), QStringLiteral("eepromread 204"));
  }

  // Each entry keeps the time it arrived, shown on demand and written with the saved console.
  void consoleShowsTimesAndSaves() {
    Session session;
    QVERIFY(session.waitIdle());
    QVERIFY(session.showTab("cliTabButton"));
    session.page.onExecuteCLICommand(QStringLiteral("getname"));
    QVERIFY(session.waitIdle());
    QVERIFY(!session.flag("consoleTime", "visible"));
    QVERIFY(session.click("consoleTimesSwitch"));
    QVERIFY(session.view->console().showTimes());
    QVERIFY(session.flag("consoleTime", "visible"));
    const QRegularExpression clock("^\\d\\d:\\d\\d:\\d\\d$");
    QVERIFY(clock.match(session.text("consoleTime")).hasMatch());

    QTemporaryDir folder;
    AnsweringSaveDialog saver;
    saver.answer = folder.filePath("console.txt");
    session.view->console().setSaveFileDialog(&saver);
    QVERIFY(session.click("saveConsoleButton"));
    QTRY_VERIFY(QFile::exists(folder.filePath("console.txt")));
    const QString saved = QString::fromStdString(readFile(folder.filePath("console.txt")));
    QCOMPARE(saved, session.view->console().text());
    QVERIFY(saved.contains(
        QRegularExpression("^\\d\\d:\\d\\d:\\d\\d ", QRegularExpression::MultilineOption)));
    QVERIFY(saved.contains("KORBI-SIM"));
    session.view->console().setSaveFileDialog(nullptr);
  }

  // The window comes back at its size and place, on the tab it showed.
  void windowPlaceAndTabAreKept() {
    {
      Session session;
      QVERIFY(session.waitIdle());
      session.window()->setGeometry(QRect(40, 30, 700, 500));
      QVERIFY(session.showTab("cliTabButton"));
    }
    MyHomePageState page;
    page.initKorbiPort();
    KorbiWindow later(page);
    QCOMPARE(later.window()->geometry(), QRect(40, 30, 700, 500));
    QVERIFY(QTest::qWaitFor([&] { return !page.commandRunning(); }));
    QCoreApplication::processEvents();
    QQuickItem* tabs = findItem(later.window()->contentItem(), "tabPages");
    QVERIFY(tabs);
    QCOMPARE(tabs->property("currentIndex").toInt(), 2);
  }

  // The window never opens larger than its screen leaves room for, nor outside it: not at its
  // first start, and not when it was left larger or elsewhere (a screen that shrank, a scale
  // factor that grew).
  void windowOpensWithinTheScreen() {
    const auto within = [](const KorbiWindow& shown) {
      const QRect available = shown.window()->screen()->availableGeometry();
      return available.contains(shown.window()->geometry());
    };
    {
      MyHomePageState page;
      KorbiWindow first(page);
      QVERIFY2(
          within(first),
          qPrintable(
              QStringLiteral("%1x%2").arg(first.window()->width()).arg(first.window()->height())));
      first.window()->setGeometry(QRect(300, 200, 3000, 2000));
    }
    MyHomePageState page;
    KorbiWindow later(page);
    QVERIFY(within(later));
    QVERIFY(later.window()->width() > 600 && later.window()->height() > 400);
  }

  // A sketch whose later stations have no coordinates: the image leaves those stations out
  // instead of drawing them at the origin.
  void sketchWithoutCoordinatesShowsItsValidStations() {
    auto section = std::make_shared<Section>();
    Shot first;
    first.length = 10.0;
    Shot tooSteep;
    tooSteep.length = 5.0;
    tooSteep.depthOut = 6.0;
    tooSteep.headingOut = 900;
    Shot end;
    end.typeShot = TypeShot::EOC;
    section->shots = {first, tooSteep, end};
    QVERIFY(sectionSvgText(*section).find("NaN") != std::string::npos);
    SectionCardModel cards;
    cards.append(section);

    const QString shown = QString::fromUtf8(cards.sketchDocumentFor(cards.cards()[0].sketchKey));
    QVERIFY(!shown.contains("NaN"));
    QVERIFY(shown.contains("<polyline points=\"131.0,3.0 131.0,259.0\" style = "));
    QCOMPARE(shown.count("<circle"), 2);
    QVERIFY(shown.endsWith("</svg>"));
  }

  // A card keeps no sketch until it is shown, then draws exactly what an image of its SVG
  // document shows at the card's source size. A later read's cards never answer to an earlier
  // card's image.
  void cardSketchesAreDrawnWhenShownAsTheirDocument() {
    SectionCardModel cards;
    for (const Section& section : sim::sampleSurvey())
      cards.append(std::make_shared<const Section>(section));
    for (const SectionCardData& card : cards.cards()) QVERIFY(card.sketch.empty());

    SectionSketchProvider provider(cards);
    for (const SectionCardData& card : cards.cards()) {
      QByteArray document = QByteArray::fromStdString(sectionSvgText(*card.section));
      QBuffer file(&document);
      QImageReader reader(&file, "svg");
      reader.setScaledSize(QSize(200, 200));
      const QImage expected = reader.read();
      QVERIFY(!expected.isNull());

      QSize natural;
      const std::unique_ptr<QQuickTextureFactory> texture(
          provider.requestTexture(QString::number(card.sketchKey), &natural, QSize(200, 200)));
      QVERIFY(texture);
      const QImage drawn = texture->image();
      QCOMPARE(natural, QSize(260, 260));
      QCOMPARE(drawn.size(), QSize(200, 200));
      QVERIFY(drawn == expected.convertToFormat(drawn.format()));
      QVERIFY(!card.sketch.empty());
    }

    const quint64 earlier = cards.cards().back().sketchKey;
    cards.clear();
    cards.append(std::make_shared<const Section>(sim::sampleSurvey().front()));
    QVERIFY(cards.cards().front().sketchKey > earlier);
    QSize natural;
    QVERIFY(!provider.requestTexture(QString::number(earlier), &natural, QSize(200, 200)));
    QVERIFY(!provider.requestTexture(QStringLiteral("x"), &natural, QSize(200, 200)));
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
