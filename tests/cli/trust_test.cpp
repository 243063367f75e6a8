// What the command line does with transfers that are cut, misread or already kept: the real
// program against the simulated instrument.
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <fstream>

#include "sim/samplesurvey.h"
#include "support/programrun.h"
#include "support/survey_fixture.h"
#include "survey/dmpformat.h"

using namespace korbi;
using korbi::testing::Outcome;
using korbi::testing::runProgram;

namespace {

// Reads in binary, so the CR LF ends and raw bytes compared below stay as written. A file that
// cannot be opened gives an empty string, not an error.
std::string readFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unnamed stream is flushed and closed at the end of the statement, so a program started next
// sees the whole text. An older file is replaced, the folder must already exist, and a failed
// write goes unreported.
void writeText(const QString& path, const std::string& text) {
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// Several tests count on this survey's five sections, as in "Decoded 5 sections" and the last
// sketch, 005.svg.
std::vector<std::uint8_t> sampleTransfer() { return sim::encodeTransfer(sim::sampleSurvey()); }

// Starts the real program with NAME=VALUE entries added to this process's environment.
void startProgram(QProcess& process, const QStringList& arguments, const QStringList& environment) {
  // Starts from the full environment, so that PATH and the rest still reach the program; an entry
  // with the same name replaces the inherited value.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Only the first '=' divides an entry: "A=b=c" sets A to "b=c".
  for (const QString& entry : environment)
    env.insert(entry.section('=', 0, 0), entry.section('=', 1));
  process.setProcessEnvironment(env);
  process.start(KORBI_LINK_BINARY, arguments);
  // A failed QVERIFY would only return from this helper and let the test go on without a process;
  // qFatal ends the whole test program.
  if (!process.waitForStarted()) qFatal("korbi-link did not start");
}

// Hidden files a write leaves while it runs (".NAME.XXXXXX"), the archive's index aside.
QStringList temporaryFilesIn(const QString& folder) {
  // entryList leaves out dot files unless QDir::Hidden is given; the pattern then keeps those
  // alone. A folder that does not exist gives an empty list too.
  QStringList found =
      QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\."));
  // The index is hidden as well but is meant to stay, so it must not count as a leftover.
  found.removeAll(".index");
  return found;
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row its _data slot adds. Every download
// or transfers run here sets XDG_DATA_HOME below the test's own temporary folder, so runs share an
// archive only inside one test and the user's archive is left alone. A new test that downloads has
// to do the same.
class TrustTest : public QObject {
  Q_OBJECT

 private slots:
  // Silence, a cut, a stall, a vanished instrument or an error text never become the survey.
  void downloadNeverSavesACutTransfer_data() {
    // The faults are environment entries for the simulated instrument; stderrPart is the text that
    // tells one kind of failure from another.
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("stderrPart");
    QTest::newRow("silent") << QStringList{"KORBI_SIM_SILENT=1"} << "incomplete transfer: 0 bytes";
    QTest::newRow("no marker") << QStringList{"KORBI_SIM_NO_MARKER=1"} << "incomplete transfer";
    QTest::newRow("disconnect") << QStringList{"KORBI_SIM_DISCONNECT_AFTER=500"} << "Port error";
    // 300 bytes arrive, then nothing for 3.5 s. The expected count of 300 shows that the program
    // gives up during the pause, so the pause must stay longer than the silence it puts up with.
    QTest::newRow("stall") << QStringList{"KORBI_SIM_PAUSE_AFTER=300", "KORBI_SIM_PAUSE_MS=3500"}
                           << "incomplete transfer: 300 bytes";
    // The same 3.5 s, but before the answer begins, so the wait for its start is tried as well.
    QTest::newRow("late answer") << QStringList{"KORBI_SIM_ANSWER_DELAY_MS=3500"}
                                 << "incomplete transfer";
  }
  void downloadNeverSavesACutTransfer() {
    QFETCH(QStringList, faults);
    QFETCH(QString, stderrPart);
    QTemporaryDir dir;
    // An output from an earlier run. Its short text is compared after the failed download, to show
    // that the file was neither emptied nor replaced.
    writeText(dir.filePath("prev.dmp"), "2;23;");
    const Outcome outcome =
        runProgram({"download", "--simulate", "--dmp", dir.filePath("prev.dmp"), "--xlsx",
                    dir.filePath("prev.xlsx")},
                   faults + QStringList{"XDG_DATA_HOME=" + dir.filePath("data")});
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains(stderrPart), qPrintable(outcome.err));
    QCOMPARE(readFile(dir.filePath("prev.dmp")), std::string("2;23;"));
    // The workbook did not exist before, so here the rule is that none appears.
    QVERIFY(!QFile::exists(dir.filePath("prev.xlsx")));
  }

  void anAnswerWithoutASurveyIsNotOne() {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("answers"));
    // The file is named after the command it answers, getdata. This answer is expected to count as
    // complete but to hold no survey, hence a message other than "incomplete transfer".
    writeText(dir.filePath("answers/getdata"), "ERROR: memory busyKO2Over");
    const Outcome outcome = runProgram(
        {"download", "--simulate", "--dmp", dir.filePath("s.dmp")},
        {"KORBI_SIM_ANSWER_DIR=" + dir.filePath("answers"), "XDG_DATA_HOME=" + dir.filePath("d")});
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains("No survey in the answer to getdata"), qPrintable(outcome.err));
    QVERIFY(!QFile::exists(dir.filePath("s.dmp")));
  }

  // Bytes after the marker are no part of the answer; a settings read still works.
  void bytesAfterTheMarkerAreDropped() {
    // The doubled backslashes hand over the four characters \r\n, which the simulator turns into
    // two bytes, CR and LF. That is the 2 in the expected note.
    const Outcome outcome =
        runProgram({"send", "--simulate", "eepromread 36"}, {"KORBI_SIM_AFTER_MARKER=\\r\\n"});
    QCOMPARE(outcome.status, 0);
    // The CR LF after the 0 belongs to the answer and is kept; only the two bytes behind the end
    // marker are dropped. The status stays 0, because the answer itself was complete.
    QCOMPARE(outcome.out,
             QString("eepromread 36\n0\r\n\n2 bytes after the end marker were dropped.\n"));
  }

  // Two commands run in one call, so the test can tell that a cut first answer does not keep the
  // second from being sent.
  void sendTellsOfIncompleteAnswersAndSavesNone() {
    QTemporaryDir dir;
    // Three bytes, which the message "Incomplete answer: 3 bytes" must count.
    writeText(dir.filePath("content"), "abc");
    Outcome outcome =
        runProgram({"send", "--simulate", "readfile", "getname", "--output", dir.filePath("saved")},
                   {"KORBI_SIM_READFILE=" + dir.filePath("content"), "KORBI_SIM_NO_MARKER=1"});
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.out.contains("Incomplete answer: 3 bytes"), qPrintable(outcome.out));
    // Every line ran, and the cut file was not saved.
    QVERIFY2(outcome.out.contains("getname\n"), qPrintable(outcome.out));
    QVERIFY(!QFile::exists(dir.filePath("saved")));
    // Now the answer is whole, but there is no file to put it in: that alone must fail the run.
    outcome = runProgram({"send", "--simulate", "readfile"},
                         {"KORBI_SIM_READFILE=" + dir.filePath("content")});
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains("no --output FILE"), qPrintable(outcome.err));
  }

  // A decoding that stops before the end is an incomplete result: what decoded is written, what
  // did not is named, and the run fails.
  void decodingStopsAreIncompleteResults() {
    QTemporaryDir dir;
    // Needs a name of its own: a span does not own its sections, and one taken over the returned
    // temporary would dangle.
    const std::vector<Section> sample = sim::sampleSurvey();
    std::vector<std::uint8_t> transfer =
        sim::encodeTransfer(std::span<const Section>(sample).subspan(0, 3));
    // The second section's direction byte (after start, five date bytes and the name) is 2.
    const std::size_t second =
        sim::encodeTransfer(std::span<const Section>(sample).subspan(0, 1)).size();
    // The encoded size of the first section alone is where the second begins, which holds as long
    // as sections follow each other with nothing added at the end. Byte 9 from there is the
    // direction, and the same sum must appear in the message below.
    transfer[second + 9] = 2;
    writeText(dir.filePath("bad.dmp"), toDmpText(transfer));
    const QString stop = QString("Decoding stopped at byte %1 (direction byte 2)").arg(second + 9);

    Outcome outcome =
        runProgram({"convert", dir.filePath("bad.dmp"), "--csv", dir.filePath("out")});
    // Three sections were encoded, but the expected total is 2: the one decoded and the one where
    // decoding stopped. The third lies behind the stop and is not counted.
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains(stop) && outcome.err.contains("1 of 2 sections decoded"),
             qPrintable(outcome.err));
    // The failing status does not hold back the section that did decode.
    QVERIFY(QFile::exists(dir.filePath("out.csv")));
    // Without any output the plain listing must fail as well.
    QCOMPARE(runProgram({"convert", dir.filePath("bad.dmp")}).status, 1);

    // For check the count is part of the result, so it is looked for on standard output and not
    // among the errors.
    outcome = runProgram({"check", dir.filePath("bad.dmp")});
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.out.endsWith(" of 1 section; 1 of 2 sections decoded\n"),
             qPrintable(outcome.out));

    // The same bytes, now served by the simulated instrument: a download must report the same stop
    // at the same byte as a conversion of the file.
    outcome = runProgram(
        {"download", "--simulate", "--check", "--csv", dir.filePath("got")},
        {"KORBI_SIM_DMP=" + dir.filePath("bad.dmp"), "XDG_DATA_HOME=" + dir.filePath("d")});
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains(stop), qPrintable(outcome.err));
    QVERIFY(QFile::exists(dir.filePath("got.csv")));

    // A .dmp cut inside its second section.
    transfer = sim::encodeTransfer(std::span<const Section>(sample).subspan(0, 2));
    // Ten bytes off the end reach only into the second section, so the first still decodes and the
    // count is again 1 of 2.
    transfer.resize(transfer.size() - 10);
    writeText(dir.filePath("cut.dmp"), toDmpText(transfer));
    outcome = runProgram({"check", dir.filePath("cut.dmp")});
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.out.endsWith(" of 1 section; 1 of 2 sections decoded\n"),
             qPrintable(outcome.out));
  }

  // A control byte in a section name must not reach the terminal raw; the listing shows it as
  // readable text.
  void listingEscapesControlCharacters() {
    QTemporaryDir dir;
    std::vector<Section> one{sim::sampleSurvey().front()};
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // "\x01B" would be the single byte 0x1B. The 3 covers A, the control byte and B.
    one.front().name = std::string(
        "A\x01"
        "B",
        3);
    writeText(dir.filePath("ctl.dmp"), toDmpText(sim::encodeTransfer(one)));
    const Outcome outcome = runProgram({"convert", dir.filePath("ctl.dmp")});
    QCOMPARE(outcome.status, 0);
    QVERIFY2(outcome.out.startsWith("001 A\\x01B "), qPrintable(outcome.out));
  }

  // Each row is an argument that can be judged before the instrument is asked for anything.
  void outputsThatAreFoldersAreRefusedBeforeAnyRead_data() {
    QTest::addColumn<QStringList>("args");
    // "out" does not exist here: the trailing slash alone is enough for a refusal.
    QTest::newRow("trailing slash") << QStringList{"--csv", "out/"};
    QTest::newRow("existing folder") << QStringList{"--svx", "folder"};
    // The opposite case: --svg takes a folder, and a regular file already has that name.
    QTest::newRow("svg onto a file") << QStringList{"--svg", "file.txt"};
    QTest::newRow("declination") << QStringList{"--declination", "east"};
  }
  void outputsThatAreFoldersAreRefusedBeforeAnyRead() {
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("folder");
    writeText(dir.filePath("file.txt"), "x");
    QStringList full{"download", "--simulate"};
    // Only path arguments are moved into the temporary folder. Options and the declination value
    // pass as they are, and "out/" keeps its slash.
    for (const QString& arg : args)
      full << (arg.startsWith("--") || arg == "east" ? arg : dir.filePath(arg));
    const Outcome outcome = runProgram(full, {"XDG_DATA_HOME=" + dir.filePath("d")});
    // A refused command line ends with 2; a run that started and failed ends with 1.
    QCOMPARE(outcome.status, 2);
    QVERIFY2(outcome.out.isEmpty(), qPrintable(outcome.out));  // nothing was sent
    // The name that would result from adding the extension to "out/".
    QVERIFY(!QFile::exists(dir.filePath("out/.csv")));
  }

  // The workbook library's own "[ERROR]" lines stay off the terminal; one line names the file.
  void aWorkbookThatCannotBeWrittenIsOneLine() {
    QTemporaryDir dir;
    writeText(dir.filePath("trip.dmp"), toDmpText(sampleTransfer()));
    // No file can be created directly in /proc, not even by root, so the write fails whoever runs
    // the test.
    const Outcome outcome =
        runProgram({"convert", dir.filePath("trip.dmp"), "--xlsx", "/proc/trip.xlsx"});
    QCOMPARE(outcome.status, 1);
    // Exactly one line break, so any extra line from the library fails the test.
    QCOMPARE(outcome.err.count('\n'), 1);
    QVERIFY2(outcome.err.startsWith("korbi-link: Cannot write /proc/trip.xlsx"),
             qPrintable(outcome.err));
  }

  void svgRemovesOnlyOlderSketchesBeyondTheNewCount() {
    QTemporaryDir dir;
    writeText(dir.filePath("trip.dmp"), toDmpText(sampleTransfer()));
    QDir(dir.path()).mkdir("svg");
    // The new survey fills 001 to 005, so 009.svg is a numbered sketch left from a longer one and
    // must go. The other two are not plain numbers; 0x1.svg would pass for one only if the name
    // were read as hexadecimal.
    for (const char* name : {"009.svg", "notes.svg", "0x1.svg"})
      writeText(dir.filePath("svg/") + name, "old");
    const Outcome outcome =
        runProgram({"convert", dir.filePath("trip.dmp"), "--svg", dir.filePath("svg")});
    QCOMPARE(outcome.status, 0);
    QVERIFY(!QFile::exists(dir.filePath("svg/009.svg")));
    QVERIFY(QFile::exists(dir.filePath("svg/notes.svg")));
    QVERIFY(QFile::exists(dir.filePath("svg/0x1.svg")));
    QVERIFY(QFile::exists(dir.filePath("svg/005.svg")));
  }

  // Entries are divided by ';' and each holds port, description and serial number divided by '|'.
  // The first port is used and the others are only named, so the run still succeeds.
  void severalInstrumentsAreNamed() {
    const Outcome outcome = runProgram(
        {"send", "--simulate", "getname"},
        {"KORBI_SIM_PORTS=/dev/ttyACM0|Nano RP2040 Connect|A;/dev/ttyACM1|Nano RP2040 Connect|B"});
    QCOMPARE(outcome.status, 0);
    QVERIFY2(outcome.err.contains("using /dev/ttyACM0; also on /dev/ttyACM1"),
             qPrintable(outcome.err));
  }

  // Every read is kept: a repeat is not stored twice, a cut one is stored marked, and
  // --no-archive keeps none.
  void theArchiveKeepsEveryDistinctTransfer() {
    QTemporaryDir dir;
    // Shared by all runs below, so that each one meets the archive the earlier ones left.
    const QStringList env{"XDG_DATA_HOME=" + dir.filePath("data")};
    const QString folder = dir.filePath("data/korbi-link/transfers");
    // The name has no extension; the program adds .dmp, and the copy is read back as first.dmp
    // further down.
    const Outcome first =
        runProgram({"download", "--simulate", "--dmp", dir.filePath("first")}, env);
    QCOMPARE(first.status, 0);
    const Outcome again = runProgram({"download", "--simulate"}, env);
    QCOMPARE(again.status, 0);
    QVERIFY2(again.out.contains("already archived"), qPrintable(again.out));
    QVERIFY2(again.err.contains("Already archived as " + folder), qPrintable(again.err));
    const Outcome cut =
        runProgram({"download", "--simulate"}, env + QStringList{"KORBI_SIM_NO_MARKER=1"});
    QCOMPARE(cut.status, 1);
    QCOMPARE(runProgram({"download", "--simulate", "--no-archive"}, env).status, 0);
    // Hidden files are not asked for, so the archive's index does not enter the count.
    const QStringList kept = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Four downloads leave two files: the first transfer and the cut one. The repeat added
    // nothing, and --no-archive stored nothing.
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.filter("_incomplete.dmp").size(), 1);
    // The serial must stand right before .dmp, which leaves out the name ending in _incomplete.
    // value(0) gives an empty string when nothing matches, where an index would be out of range.
    const QString complete = kept.filter(QRegularExpression("KRB-0001\\.dmp$")).value(0);
    QCOMPARE(readFile(folder + "/" + complete), readFile(dir.filePath("first.dmp")));
    // Each download names the file of its own read, and what that read decoded.
    QVERIFY2(
        first.err.contains("Archived as " + folder + "/" + complete + "\n") &&
            first.err.contains(
                QStringLiteral("Decoded 5 sections from %1 bytes\n").arg(sampleTransfer().size())),
        qPrintable(first.err));
    // The repeat has to point to the file of the first download, not to a new name.
    QVERIFY2(again.err.contains("Already archived as " + folder + "/" + complete + "\n"),
             qPrintable(again.err));
    QVERIFY2(cut.err.contains("Archived as " + folder + "/" + kept.filter("_incomplete.dmp")[0]),
             qPrintable(cut.err));
    const Outcome listed = runProgram({"transfers"}, env);
    QCOMPARE(listed.status, 0);
    // One line for each stored file, the incomplete one included.
    QCOMPARE(listed.out.count('\n'), 2);
    QVERIFY2(listed.out.contains("5 sections") && listed.out.contains("incomplete"),
             qPrintable(listed.out));
  }

  // Serial numbers that earlier names mixed up are kept apart, and the newest transfer is the one
  // written last, not the one with the latest time in its name.
  void theArchiveKeepsSerialsApartAndKnowsWhatCameLast() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("data/korbi-link/transfers");
    QDir().mkpath(folder);
    // Written when the clock said 2030, by an earlier version.
    writeText(folder + "/2030-01-01_000000_KRB.dmp", "2;23;");
    // Each call sends the same survey, so the serial number is the only thing that differs between
    // the runs.
    const auto download = [&](const QString& serial) {
      return runProgram({"download", "--simulate"},
                        {"XDG_DATA_HOME=" + dir.filePath("data"),
                         "KORBI_SIM_PORTS=/dev/ttyACM0|Nano RP2040 Connect|" + serial});
    };
    QCOMPARE(download("KRB_2").status, 0);
    Outcome outcome = download("KRB");
    QCOMPARE(outcome.status, 0);
    // These bytes are already stored under KRB_2. That must not count as a repeat, since they come
    // from another serial number; the next call, with the same serial, is one.
    QVERIFY2(!outcome.err.contains("Already archived"), qPrintable(outcome.err));
    outcome = download("KRB");
    QVERIFY2(outcome.err.contains("Already archived"), qPrintable(outcome.err));
    outcome = runProgram({"transfers"}, {"XDG_DATA_HOME=" + dir.filePath("data")});
    QCOMPARE(outcome.status, 0);
    const QStringList lines = outcome.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // The newest comes first: KRB was written after KRB_2, and the file dated 2030 stands last
    // although its name has the latest time.
    QVERIFY2(lines[0].contains("_KRB.dmp  ") && lines[0].contains("  KRB  5 sections"),
             qPrintable(lines[0]));
    // Underscores divide the parts of a file name, so the one inside the serial is written as %5F.
    // The listing turns it back into KRB_2.
    QVERIFY2(lines[1].contains("_KRB%5F2.dmp  ") && lines[1].contains("  KRB_2  5 sections"),
             qPrintable(lines[1]));
    QVERIFY2(lines[2].contains("2030-01-01_000000_KRB.dmp"), qPrintable(lines[2]));
  }

  // The listing opens regular files only: a FIFO named like a transfer would wait for a writer.
  void transfersListsAFifoWithoutOpeningIt() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("data/korbi-link/transfers");
    QDir().mkpath(folder);
    QVERIFY(::mkfifo(qPrintable(folder + "/2024-05-01_100000_KRB.dmp"), 0600) == 0);
    // The name is a link to a device, so the check has to look at what the link leads to and not
    // at the link itself.
    QVERIFY(QFile::link("/dev/null", folder + "/000002_2024-05-01_100000_KRB.dmp"));
    QProcess process;
    // Started directly instead of through runProgram, so that the test sets its own time limit and
    // can kill a program that hangs on the pipe.
    startProgram(process, {"transfers"}, {"XDG_DATA_HOME=" + dir.filePath("data")});
    const bool finished = process.waitForFinished(10000);
    // Comes before the check, because a failing QVERIFY2 returns from the test at once.
    if (!finished) process.kill();
    QVERIFY2(finished, "transfers waited on the FIFO");
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(
        out.contains("Not a transfer: a named pipe") && out.contains("Not a transfer: a device"),
        qPrintable(out));
  }

  // An archive that cannot be written fails the run: the other outputs are still written, and
  // without any the survey is said to be saved nowhere.
  void anArchiveThatCannotBeWrittenFailsTheDownload_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("reason");
    // DIR is replaced in the test, since the temporary folder does not exist yet when the rows are
    // made. "file" is a regular file there, so no folder can be created below it.
    QTest::newRow("archive path a file") << QStringList{"XDG_DATA_HOME=DIR/file"} << "file";
    // The 300 characters of the serial alone go beyond the 255 bytes that common Linux file
    // systems allow for a name.
    QTest::newRow("serial too long for a name")
        << QStringList{"XDG_DATA_HOME=DIR/d",
                       "KORBI_SIM_PORTS=/dev/ttyACM0|Nano RP2040 Connect|" + QString(300, 'S')}
        << "File name too long";
  }
  void anArchiveThatCannotBeWrittenFailsTheDownload() {
    QFETCH(QStringList, environment);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    writeText(dir.filePath("file"), "x");
    environment.replaceInStrings("DIR", dir.path());
    Outcome outcome =
        runProgram({"download", "--simulate", "--csv", dir.filePath("out")}, environment);
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains("Could not archive the transfer") && outcome.err.contains(reason),
             qPrintable(outcome.err));
    // The archive's failure changes the status but must not cost the user the output asked for.
    QVERIFY(QFile::exists(dir.filePath("out.csv")));
    outcome = runProgram({"download", "--simulate"}, environment);
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains("the survey was saved nowhere"), qPrintable(outcome.err));
    // The same environment succeeds once the archive is left out, so the archive alone caused the
    // failures above.
    QCOMPARE(runProgram({"download", "--simulate", "--no-archive"}, environment).status, 0);
  }

  // SIGINT, SIGTERM and SIGHUP during a download end the read as Cancel does: the bytes so far
  // are archived as incomplete, no temporary file is left, and the status is 128 + N.
  void aSignalDuringAReadKeepsWhatArrived_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  void aSignalDuringAReadKeepsWhatArrived() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    QProcess process;
    // 32 bytes every 40 ms is 800 bytes a second. The wait of 800 ms below therefore lets at most
    // about 640 bytes through, fewer by the time the program takes to start.
    startProgram(process, {"download", "--simulate", "--dmp", dir.filePath("out.dmp")},
                 {"XDG_DATA_HOME=" + dir.filePath("data"), "KORBI_SIM_CHUNK=32",
                  "KORBI_SIM_CHUNK_DELAY_MS=40"});
    // The survey takes about two seconds at this pace: the signal comes while bytes flow.
    QTest::qWait(800);
    ::kill(static_cast<pid_t>(process.processId()), signal);
    QVERIFY(process.waitForFinished(10000));
    // A process that dies of the signal itself is reported as CrashExit. NormalExit shows that the
    // program caught it, finished its work and left by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // SIGHUP gives 129, SIGINT 130 and SIGTERM 143.
    QCOMPARE(process.exitCode(), 128 + signal);
    const QStringList kept = QDir(dir.filePath("data/korbi-link/transfers")).entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(kept.first().endsWith("_incomplete.dmp"), qPrintable(kept.first()));
    QCOMPARE(temporaryFilesIn(dir.filePath("data/korbi-link/transfers")), QStringList{});
    // Only files are listed, so the data folder does not show. The list must be empty: neither
    // out.dmp nor a hidden beginning of it may remain.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
  }

  // Outside a read a signal ends the program at once, and every temporary file it made goes with
  // it: an output half written, and the folder cavern works in.
  void aSignalWhileOutputsAreWrittenLeavesNoTemporaryFile_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("temporary");  // what stands while the signal comes
    QTest::newRow("workbook, SIGINT") << SIGINT << "--xlsx"
                                      << ".out.xlsx.";
    QTest::newRow("3d model, SIGTERM") << SIGTERM << "--3d"
                                       << "korbi-link-";
  }
  void aSignalWhileOutputsAreWrittenLeavesNoTemporaryFile() {
    QFETCH(int, signal);
    QFETCH(QString, output);
    QFETCH(QString, temporary);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("tmp");
    QDir(dir.path()).mkdir("bin");
    // A large survey keeps the unfinished workbook on disk longer, which gives the loop below time
    // to notice it.
    writeText(dir.filePath("big.dmp"), toDmpText(bench::surveyTransfer(100, 150)));
    // A cavern that works until the program that started it is gone.
    writeText(dir.filePath("bin/cavern"),
              "#!/bin/sh\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.05; done\n");
    // The script must be executable to be run, and PATH below puts its folder first, ahead of an
    // installed cavern. Its kill -0 sends no signal and only asks whether the parent still exists,
    // so it ends by itself once the program is gone.
    QFile::setPermissions(dir.filePath("bin/cavern"), QFile::ReadOwner | QFile::ExeOwner);
    QProcess process;
    startProgram(process, {"download", "--simulate", output, dir.filePath("out")},
                 {"XDG_DATA_HOME=" + dir.filePath("data"),
                  "KORBI_SIM_DMP=" + dir.filePath("big.dmp"), "TMPDIR=" + dir.filePath("tmp"),
                  "PATH=" + dir.filePath("bin") + ":" + qEnvironmentVariable("PATH")});
    // Looks in both places a temporary can stand: the hidden workbook beside the output, and
    // cavern's folder below TMPDIR.
    const auto temporaries = [&] {
      return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) +
             QDir(dir.filePath("tmp"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    QElapsedTimer waited;
    waited.start();
    // Looks about every millisecond, as the temporary name exists only while the output is being
    // made, and gives up after 30 seconds.
    while (temporaries().filter(temporary).isEmpty() && waited.elapsed() < 30000 &&
           process.state() == QProcess::Running)
      QThread::msleep(1);
    // Looks once more just before the signal: if the output was never begun, or is already
    // finished, the test fails instead of passing without having tried anything.
    QVERIFY2(!temporaries().filter(temporary).isEmpty(), "the output was never begun");
    ::kill(static_cast<pid_t>(process.processId()), signal);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 128 + signal);
    // Filtered by name, because the folder also holds tmp, bin, big.dmp and the data folder, which
    // all stay.
    QCOMPARE(temporaries().filter(temporary), QStringList{});
    QCOMPARE(temporaryFilesIn(dir.filePath("data/korbi-link/transfers")), QStringList{});
  }

  void checkListsFlaggedLegs() {
    QTemporaryDir dir;
    std::vector<Section> steep{sim::sampleSurvey().front()};
    // The reference changes the section that is encoded below. With a depth of 5 m and a tape of
    // 10 m the leg would end at 15.12 m: a change of 10.12 m, 0.12 m more than the tape allows.
    Shot& leg = steep.front().shots.front();
    // Beyond the 0.10 m the tape and the depth gauge may disagree by on a plumbed leg.
    leg.depthOut = leg.depthIn + leg.length + 0.12;
    writeText(dir.filePath("steep.dmp"), toDmpText(sim::encodeTransfer(steep)));
    const Outcome outcome = runProgram({"check", dir.filePath("steep.dmp")});
    // A flagged leg is a finding and not a failure, so the status stays 0; a file that is missing
    // gives 1.
    QCOMPARE(outcome.status, 0);
    QVERIFY2(outcome.out.startsWith("001 A01 leg 1: depth change"), qPrintable(outcome.out));
    QVERIFY2(outcome.out.contains("flagged in 1 of 1 section"), qPrintable(outcome.out));
    QCOMPARE(runProgram({"check", dir.filePath("missing.dmp")}).status, 1);
  }

  void compassAndDetailsFromTheCommandLine() {
    QTemporaryDir dir;
    writeText(dir.filePath("trip.dmp"), toDmpText(sampleTransfer()));
    // One --dat name yields two files, trip.dat and the trip.mak looked for below.
    const Outcome outcome =
        runProgram({"convert", dir.filePath("trip.dmp"), "--dat", dir.filePath("trip"), "--cave",
                    "Blue Hole", "--team", "Ana, Bo", "--declination", "2.5"});
    QCOMPARE(outcome.status, 0);
    const std::string dat = readFile(dir.filePath("trip.dat"));
    // rfind with position 0 tests only the start of the text, so the cave name must be the very
    // first line, ended by CR LF.
    QVERIFY(dat.rfind("Blue Hole\r\n", 0) == 0);
    // The 2.5 given on the command line is written with two decimals.
    QVERIFY(dat.find("DECLINATION: 2.50") != std::string::npos);
    QVERIFY(QFile::exists(dir.filePath("trip.mak")));
    // The .3d comes from Survex's own cavern (installed with the test tools).
    const Outcome model =
        runProgram({"convert", dir.filePath("trip.dmp"), "--3d", dir.filePath("trip")});
    QCOMPARE(model.status, 0);
    QVERIFY(readFile(dir.filePath("trip.3d")).rfind("Survex 3D Image File", 0) == 0);
  }
};

// Runs with a QCoreApplication, so no display is needed, while QProcess and qWait still have the
// event handling they depend on.
QTEST_GUILESS_MAIN(TrustTest)
#include "trust_test.moc"
