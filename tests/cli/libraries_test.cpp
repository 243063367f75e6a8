// What the real program loads: a subcommand maps neither the window's libraries nor, unless it
// writes a workbook, the workbook's; the window starts from its own library; a private library
// that is missing or broken is a clear error.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "base/fileio.h"
#include "sim/samplesurvey.h"
#include "support/programrun.h"
#include "survey/dmpformat.h"

using namespace korbi;
using korbi::testing::Outcome;
using korbi::testing::runProgram;

namespace {

// The file names the dynamic loader reported loading (LD_DEBUG=files), dlopen included.
QSet<QString> loadedFiles(const QString& loaderLog) {
  static const QRegularExpression file(QStringLiteral("\\bfile=([^ ]+) +\\["));
  QSet<QString> names;
  for (auto match = file.globalMatch(loaderLog); match.hasNext();)
    names.insert(QFileInfo(match.next().captured(1)).fileName());
  return names;
}

bool anyStartsWith(const QSet<QString>& names, const QStringList& prefixes) {
  for (const QString& name : names)
    for (const QString& prefix : prefixes)
      if (name.startsWith(prefix)) return true;
  return false;
}

// The arguments with DUMP standing for a saved dump of the sample survey in `dir`, and OUT for
// `dir` itself.
QStringList withDumpIn(const QTemporaryDir& dir, QStringList arguments) {
  writeFileAtomically(dir.filePath("trip.dmp").toStdString(),
                      toDmpText(sim::encodeTransfer(sim::sampleSurvey())));
  arguments.replaceInStrings(QStringLiteral("DUMP"), dir.filePath("trip.dmp"));
  arguments.replaceInStrings(QStringLiteral("OUT"), dir.path());
  return arguments;
}

const QStringList kWindowLibraries{"libQt6Gui",     "libQt6Quick", "libQt6Qml",
                                   "libQt6Widgets", "libQt6Svg",   "libkorbi-window"};
const QStringList kWorkbookLibraries{"libkorbi-workbook", "libxlsxwriter"};

}  // namespace

class LibrariesTest : public QObject {
  Q_OBJECT

 private slots:
  void subcommandsMapOnlyWhatTheyNeed_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("writesWorkbook");
    QTest::newRow("version") << QStringList{"--version"} << false;
    QTest::newRow("help") << QStringList{"--help"} << false;
    QTest::newRow("check") << QStringList{"check", "DUMP"} << false;
    QTest::newRow("convert to Survex")
        << QStringList{"convert", "DUMP", "--svx", "OUT/trip.svx"} << false;
    QTest::newRow("send") << QStringList{"send", "--simulate", "getname"} << false;
    QTest::newRow("convert to a workbook")
        << QStringList{"convert", "DUMP", "--xlsx", "OUT/trip.xlsx"} << true;
  }
  void subcommandsMapOnlyWhatTheyNeed() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, writesWorkbook);
    QTemporaryDir dir;
    arguments = withDumpIn(dir, arguments);

    const Outcome outcome = runProgram(arguments, {"LD_DEBUG=files"});
    QCOMPARE(outcome.status, 0);
    const QSet<QString> loaded = loadedFiles(outcome.err);
    QVERIFY2(loaded.contains("libQt6Core.so.6") && loaded.contains("libkorbi-common.so"),
             qPrintable(outcome.err.left(2000)));
    QVERIFY2(!anyStartsWith(loaded, kWindowLibraries),
             qPrintable(QStringList(loaded.values()).join(' ')));
    QCOMPARE(anyStartsWith(loaded, kWorkbookLibraries), writesWorkbook);
    if (writesWorkbook) QVERIFY(QFileInfo(dir.filePath("trip.xlsx")).size() > 0);
  }

  // The program's window comes from its library and draws a frame.
  void windowStartsFromItsLibrary() {
    QTemporaryDir config;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KORBI_LINK_BINARY), {"--simulate"});
    QByteArray log;
    while (!log.contains("Frame rendered") && program.waitForReadyRead(20000))
      log += program.readAll();
    program.kill();
    program.waitForFinished();
    QVERIFY2(log.contains("Frame rendered"), log.constData());
  }

  // With the program's shared library in a folder of its own (LD_LIBRARY_PATH comes before the
  // program's search path), the window and the workbook libraries are looked for there.
  void privateLibraryThatWillNotLoadIsAClearError_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QByteArray>("content");  // empty: no such file
    QTest::addColumn<QString>("reason");
    QTest::newRow("window missing")
        << QStringList{} << "libkorbi-window.so" << QByteArray() << "No such file or directory";
    QTest::newRow("window damaged")
        << QStringList{} << "libkorbi-window.so" << QByteArray("not a library") << "file too short";
    QTest::newRow("workbook missing")
        << QStringList{"convert", "DUMP", "--xlsx", "OUT/trip.xlsx"} << "libkorbi-workbook.so"
        << QByteArray() << "No such file or directory";
  }
  void privateLibraryThatWillNotLoadIsAClearError() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, library);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QFile::link(QStringLiteral(KORBI_PRIVATE_LIBRARY_DIR "/libkorbi-common.so"),
                        dir.filePath("libkorbi-common.so")));
    if (!content.isEmpty()) {
      QFile file(dir.filePath(library));
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    arguments = withDumpIn(dir, arguments);

    const Outcome outcome = runProgram(arguments, {"LD_LIBRARY_PATH=" + dir.path()});
    QCOMPARE(outcome.status, 1);
    const QString path = dir.filePath(library);
    QVERIFY2(outcome.err.contains(QStringLiteral(" library %1 could not be loaded: ").arg(path)),
             qPrintable(outcome.err));
    QVERIFY2(outcome.err.contains(reason), qPrintable(outcome.err));
    QVERIFY(!QFile::exists(dir.filePath("trip.xlsx")));
  }
};

QTEST_MAIN(LibrariesTest)
#include "libraries_test.moc"
