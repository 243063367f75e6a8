// The cave-survey exports from the command line: numbers no reader takes and Compass names its
// project cannot carry are refused before anything is read or written; the rest reaches every
// file.
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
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

// A folder holding the simulated survey as trip.dmp.
void writeDump(const QTemporaryDir& dir) {
  // The dump is the sample survey encoded as a transfer and then turned into dump text, so the
  // tests need no stored survey file beside them.
  writeFileAtomically(dir.filePath("trip.dmp").toStdString(),
                      toDmpText(sim::encodeTransfer(sim::sampleSurvey())));
}

}  // namespace

// Each test runs the real program in a temporary folder of its own and judges it by exit status,
// error text and the files left behind.
class ExportsTest : public QObject {
  Q_OBJECT

 private slots:
  // A row holds the arguments added to an otherwise valid command line and a part of the expected
  // error. A leading '@' marks a file name that belongs in the temporary folder, which does not
  // exist yet when the rows are built.
  void refusedBeforeAnythingIsReadOrWritten_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("stderrPart");
    const QString declination = "--declination takes a number from -180 to 180 degrees";
    const QString waterLevel = "--water-level takes a number from -1000 to 10000 metres";
    // This row also checks that the message quotes the value as typed; the other number rows stop
    // at the range.
    QTest::newRow("huge declination")
        << QStringList{"--declination", "1e308"} << declination + ", not '1e308'";
    QTest::newRow("declination 400") << QStringList{"--declination", "400"} << declination;
    QTest::newRow("declination -181") << QStringList{"--declination", "-181"} << declination;
    // NaN compares false with both limits, so a check that only asks "below -180 or above 180"
    // would let it through.
    QTest::newRow("declination nan") << QStringList{"--declination=nan"} << declination;
    QTest::newRow("huge water level") << QStringList{"--water-level", "1e62"} << waterLevel;
    QTest::newRow("water level in words") << QStringList{"--water-level", "five"} << waterLevel;
    QTest::newRow("a comma in the .dat name")
        << QStringList{"--dat", "@trip,1"} << "may not hold , ; [ ] #";
    QTest::newRow("a semicolon") << QStringList{"--dat", "@a;b"} << "may not hold";
    QTest::newRow("brackets") << QStringList{"--dat", "@x[1]"} << "may not hold";
    QTest::newRow("a hash") << QStringList{"--dat", "@#1"} << "may not hold";
    QTest::newRow("outside ASCII")
        << QStringList{"--dat", "@Zo\u00EB"} << "outside printable ASCII";
  }
  // The same bad arguments go to convert and then to download, because both take the export
  // options and must refuse them equally early.
  void refusedBeforeAnythingIsReadOrWritten() {
    QFETCH(QStringList, given);
    QFETCH(QString, stderrPart);
    QTemporaryDir dir;
    writeDump(dir);
    for (QString& arg : given) {
      if (arg.startsWith('@')) arg = dir.filePath(arg.mid(1));
    }
    // These two exports are valid, so the refusal can only come from the row's arguments, and a
    // program that wrote before checking would leave files here.
    const QStringList outputs{"--svx", dir.filePath("out"), "--csv", dir.filePath("out")};
    const Outcome converted =
        runProgram(QStringList{"convert", dir.filePath("trip.dmp")} + outputs + given);
    // Status 2 stands for a refused command line, as in the tests of the set subcommand; failures
    // while running give 1.
    QCOMPARE(converted.status, 2);
    QVERIFY2(converted.err.contains(stderrPart), qPrintable(converted.err));
    // The instrument is never asked, and the archive gets nothing.
    const Outcome downloaded = runProgram(
        QStringList{"download", "--simulate", "--dmp", dir.filePath("out")} + outputs + given,
        {"XDG_DATA_HOME=" + dir.filePath("data")});
    QCOMPARE(downloaded.status, 2);
    QVERIFY2(downloaded.err.contains(stderrPart), qPrintable(downloaded.err));
    QVERIFY2(!downloaded.out.contains("getdata"), qPrintable(downloaded.out));
    // The data folder given to download lies inside this folder and directories are listed too, so
    // even an empty archive folder would fail the comparison.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"trip.dmp"});
  }

  // The numbers at the ends of their ranges, and every detail in the files that carry it.
  void theDetailsReachEveryFile() {
    // One convert run writes all five formats. The limits -180 and 10000 themselves must be
    // accepted, and the accented cave name and the comma in the team show how each format encodes
    // or quotes them.
    QTemporaryDir dir;
    writeDump(dir);
    const Outcome outcome = runProgram({"convert",       dir.filePath("trip.dmp"),
                                        "--svx",         dir.filePath("t"),
                                        "--th",          dir.filePath("t"),
                                        "--dat",         dir.filePath("my trip"),
                                        "--csv",         dir.filePath("t"),
                                        "--3d",          dir.filePath("t"),
                                        "--cave",        "Cueva Zo\u00EB",
                                        "--team",        "Ana, Bo",
                                        "--declination", "-180",
                                        "--water-level", "10000"});
    QCOMPARE(outcome.status, 0);
    QVERIFY2(outcome.err.isEmpty(), qPrintable(outcome.err));
    // Searches the raw bytes of a file, so line endings and the UTF-8 encoding count in each text
    // looked for.
    const auto holds = [&](const char* file, const std::string& text) {
      return readWholeFile(dir.filePath(file).toStdString()).find(text) != std::string::npos;
    };
    QVERIFY(holds("t.svx", "*title \"Cueva Zo\xC3\xAB\"\n"));
    QVERIFY(holds("t.th", "survey A01 -title \"Cueva Zo\xC3\xAB\"\n"));
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test. The .dat file gets the name in plain ASCII, Zoe, where the Survex file keeps
    // the accent.
    QVERIFY(readWholeFile(dir.filePath("my trip.dat").toStdString())
                .rfind("Cueva Zoe\r\nSURVEY NAME: A01\r\n", 0) == 0);
    QVERIFY(holds("my trip.dat", "\r\nAna, Bo\r\nDECLINATION: -180.00 "));
    // The height 9997.20 is 2.80 below the water level of 10000 given above. The .mak file names
    // its .dat with the blank kept.
    QVERIFY(holds("my trip.mak", "\r\n#my trip.dat,\r\n A01_0[M,0.00,0.00,9997.20]"));
    // Only the team is quoted, since its comma would otherwise split the column.
    QVERIFY(holds("t.csv", ",A01,0,1,Cueva Zo\xC3\xAB,\"Ana, Bo\",-180,10000.00\r\n"));
    // The .3d model is read back through Survex's own tool. This stands last because a skip ends
    // the function, and the checks above must run without the tool.
    const QString dump3d = QStandardPaths::findExecutable("dump3d");
    if (dump3d.isEmpty()) QSKIP("Survex's dump3d is not installed");
    QProcess process;
    process.start(dump3d, {dir.filePath("t.3d")});
    QVERIFY(process.waitForFinished(30000));
    const QString model = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(model.startsWith("TITLE \"Cueva Zo\u00EB\"\n"), qPrintable(model.left(200)));
  }
};

QTEST_GUILESS_MAIN(ExportsTest)
#include "exports_test.moc"
