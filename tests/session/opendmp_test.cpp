// Reopening a saved .dmp dump in the page, and the cave-survey exports of what it holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <fstream>
#include <thread>

#include "presentation/caveexport.h"
#include "session/opendialog.h"
#include "sim/samplesurvey.h"
#include "support/programrun.h"
#include "support/simfixture.h"
#include "survey/dmpformat.h"

using namespace korbi;
using namespace korbi::testing;

namespace {

// Binary mode keeps the bytes as they are, so comparisons are exact. A file that cannot be opened
// gives an empty string.
std::string readFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement, so the file is complete when the
// caller goes on to open it. An existing file is overwritten.
void writeFile(const QString& path, const std::string& text) {
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

QStringList sectionNames(const MyHomePageState& page) {
  QStringList names;
  for (const auto& section : page.sectionList().sections) {
    names << QString::fromStdString(section->name);
  }
  return names;
}

// The dump of the sample survey's third section, B01, alone.
std::string oneSectionDump() {
  // The span refers to the vector's memory, so the sample needs a name that lives until the
  // encoding is done. subspan(2, 1) takes the section at index 2 and needs a sample of at least
  // three.
  const std::vector<Section> sample = sim::sampleSurvey();
  return toDmpText(sim::encodeTransfer(std::span<const Section>(sample).subspan(2, 1)));
}

// One section, S01, of one leg whose depth change (3 m) exceeds its length (1 m).
std::string steepLegDump() {
  std::vector<Section> steep(1);
  steep[0].name = "S01";
  steep[0].date = LocalDateTime{2020, 1, 2, 3, 4, 0};
  Shot leg;
  // With a length of 1 m and a depth change of 5 - 2 = 3 m, the horizontal part would be the root
  // of 1 - 9, which does not exist. An exporter therefore has to treat this leg specially.
  leg.length = 1.0;
  leg.depthIn = 2.0;
  leg.depthOut = 5.0;
  steep[0].shots = {leg};
  return toDmpText(sim::encodeTransfer(steep));
}

// A page whose list, cards and buffer hold the sample survey, opened from a dump.
void openSample(MyHomePageState& page, const QString& path) {
  // A QVERIFY that fails in here marks the test as failed but returns from this helper alone; the
  // calling test continues.
  const std::vector<Section> sample = sim::sampleSurvey();
  writeFile(path, toDmpText(sim::encodeTransfer(sample)));
  QVERIFY(page.openDmpFrom(path));
}

}  // namespace

class OpenDmpTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { standIn().reset(); }

  void savedDumpReopensLikeARead() {
    QTemporaryDir dir;
    MyHomePageState reader;
    connectPage(reader);
    run(reader.executeCLIAsync("getdata"));
    // An empty read would make the comparisons below pass with nothing in them.
    QVERIFY(reader.sectionCount() > 0);
    QVERIFY(reader.saveDmpTo(dir.filePath("survey.dmp")));

    // This page is never connected to an instrument, so whatever it shows comes from the file.
    MyHomePageState page;
    AnsweringOpenDialog dialog;
    dialog.answer = dir.filePath("survey.dmp");
    page.setOpenFileDialog(&dialog);
    // The spies must exist before the dump is opened, as they record just the signals emitted
    // after their creation.
    QSignalSpy rebuilds(&page, &MyHomePageState::stateChanged);
    QSignalSpy appended(&page, &MyHomePageState::sectionAppended);
    run(page.onOpenDMP());
    QCOMPARE(dialog.titles, QStringList{"Open DMP"});
    QCOMPARE(page.transferBuffer(), reader.transferBuffer());
    QCOMPARE(sectionNames(page), sectionNames(reader));
    // Each section is announced once, in order, for whoever shows cards.
    QCOMPARE(appended.count(), page.sectionCount());
    // The first argument of the signal is the section's index, so the n-th announcement must carry
    // n.
    for (int i = 0; i < appended.count(); ++i) QCOMPARE(appended[i].at(0).toInt(), i);
    for (int i = 0; i < page.sectionCount(); ++i) {
      const Section& opened = *page.sectionList().sections[i];
      const Section& read = *reader.sectionList().sections[i];
      QCOMPARE(opened.date, read.date);
      QCOMPARE(opened.shots.size(), read.shots.size());
    }
    // The rebuild may be signalled later, from the event loop, so this waits for it instead of
    // looking once.
    QTRY_VERIFY(rebuilds.count() > 0);

    // Saved again, the dump is the same file; the exports hold what the list holds.
    QVERIFY(page.saveDmpTo(dir.filePath("again.dmp")));
    QCOMPARE(readFile(dir.filePath("again.dmp")), readFile(dir.filePath("survey.dmp")));
    // A name without an extension gets that of its format, so the same stem gives survey.svx and
    // survey.th. survey.CSV already has one, and its capitals are kept.
    QVERIFY(page.exportCaveFormatTo(CaveFormat::Survex, dir.filePath("survey")));
    QVERIFY(page.exportCaveFormatTo(CaveFormat::Therion, dir.filePath("survey")));
    QVERIFY(page.exportCaveFormatTo(CaveFormat::Csv, dir.filePath("survey.CSV")));
    // The files are held against the text functions applied to the opened list, which checks that
    // each format reaches its own file unchanged.
    QCOMPARE(readFile(dir.filePath("survey.svx")), survexText(page.sectionList()));
    QCOMPARE(readFile(dir.filePath("survey.th")), therionText(page.sectionList()));
    QCOMPARE(readFile(dir.filePath("survey.CSV")), csvText(page.sectionList()));
  }

  void openingReplacesTheSectionsOfAnEarlierRead() {
    QTemporaryDir dir;
    MyHomePageState page;
    connectPage(page);
    run(page.executeCLIAsync("getdata"));
    // With more than one section present beforehand, an open that appended to the list would leave
    // more than the single B01 expected below.
    QVERIFY(page.sectionCount() > 1);
    writeFile(dir.filePath("one.dmp"), oneSectionDump());
    QVERIFY(page.openDmpFrom(dir.filePath("one.dmp")));
    QCOMPARE(sectionNames(page), QStringList{"B01"});
  }

  void malformedDumpLeavesEverythingAsItWas_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");  // not written when empty
    QTest::addColumn<QString>("problem");
    // The offsets count from zero: in 2;23;x; the third entry starts at byte 5, after two digits,
    // a separator and so on. Entries themselves are counted from one.
    QTest::newRow("letter in an entry")
        << "bad.dmp" << QByteArray("2;23;x;") << "entry 3 (at byte 5): expected a digit, found 'x'";
    // 256 is the first value above the range. The offset is that of the entry's start, here byte
    // 2.
    QTest::newRow("value out of range")
        << "big.dmp" << QByteArray("2;256;") << "entry 2 (at byte 2): value outside -128..255";
    // The text ends at byte 4, but the message again points to the start of the unfinished entry.
    QTest::newRow("missing separator") << "cut.dmp" << QByteArray("2;23")
                                       << "entry 2 (at byte 2): missing ';' at the end of the text";
    // With no content the file is not created. The expected text is a part of the message, since
    // the test looks for it with contains.
    QTest::newRow("no such file") << "absent.dmp" << QByteArray() << "Cannot open";
    // A FIFO named like a kept transfer (the Recent menu lists it) is never waited on.
    QTest::newRow("named pipe") << "pipe.dmp" << QByteArray("FIFO") << "is not a regular file";
  }
  void malformedDumpLeavesEverythingAsItWas() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    MyHomePageState page;
    openSample(page, dir.filePath("sample.dmp"));
    // The state is recorded after the sample has been opened, so buffer and list are filled and an
    // open that cleared them before failing would show.
    const std::vector<std::uint8_t> buffer = page.transferBuffer();
    const QStringList names = sectionNames(page);
    // FIFO in the content column is a marker that selects mkfifo; it is not written to a file.
    const bool fifo = content == "FIFO";
    if (fifo) {
      QCOMPARE(::mkfifo(qPrintable(dir.filePath(file)), 0600), 0);
    } else if (!content.isEmpty()) {
      writeFile(dir.filePath(file), content.toStdString());
    }
    // Should the FIFO be opened after all, a writer comes and goes, so the test ends.
    std::atomic<bool> done = false;
    // From here to the join no macro that can return may be used: destroying a thread that is
    // still joinable ends the whole program.
    std::thread unblock([&] {
      while (fifo && !done) {
        // A non-blocking open for writing fails while nobody has the FIFO open for reading, so the
        // loop tries again every 50 ms. Once it succeeds, a reader was waiting, and closing the
        // descriptor gives that reader its end of file. In the other rows the loop ends at once.
        const int fd = ::open(qPrintable(dir.filePath(file)), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          ::close(fd);
          break;
        }
        QThread::msleep(50);
      }
    });

    // Created after the sample was opened, so the count covers the failing open alone.
    QSignalSpy failures(&page, &MyHomePageState::failureReported);
    const bool opened = page.openDmpFrom(dir.filePath(file));
    // Must be set before the join, or the thread would go on polling a FIFO that nobody reads.
    done = true;
    unblock.join();
    QVERIFY(!opened);
    QCOMPARE(failures.count(), 1);
    const QString entry = page.cliOutput().last();
    QVERIFY2(entry.contains(dir.filePath(file)) && entry.contains(problem), qPrintable(entry));
    QCOMPARE(page.transferBuffer(), buffer);
    QCOMPARE(sectionNames(page), names);
  }

  // A cancelled dialog and one closed on an empty name alike.
  void cancelledOpenChangesNothing() {
    // The first answer is no value at all, the second a value holding an empty string.
    for (const std::optional<QString>& answer :
         {std::optional<QString>(), std::optional(QString())}) {
      MyHomePageState page;
      AnsweringOpenDialog dialog;
      dialog.answer = answer;
      page.setOpenFileDialog(&dialog);
      // transferBuffer hands out a reference that can be written to, so a single recognisable byte
      // is enough to show whether the buffer was touched.
      page.transferBuffer() = {7};
      run(page.onOpenDMP());
      QCOMPARE(dialog.titles, QStringList{"Open DMP"});
      QCOMPARE(page.transferBuffer(), std::vector<std::uint8_t>{7});
      // A list of one empty string is the console of a page that has reported nothing.
      QCOMPARE(page.cliOutput(), QStringList{QString()});
    }
  }

  void noOpeningWhileACommandFillsTheBuffer() {
    QTemporaryDir dir;
    const QString path = dir.filePath("one.dmp");
    writeFile(path, oneSectionDump());
    // The delay keeps the read going long enough for the open below to arrive in the middle of it.
    instrument().faults().answerDelay = std::chrono::milliseconds(200);
    MyHomePageState page;
    connectPage(page);
    // Started without run, so control comes back while the command is still under way; the next
    // check confirms that.
    page.onReadData();
    QVERIFY(page.commandRunning());
    QVERIFY(!page.openDmpFrom(path));
    QVERIFY(page.cliOutput().last().endsWith(": a command is running"));
    // The wait keeps the event loop turning, which lets the read finish. Five seconds leave ample
    // room for the delayed answers.
    QTRY_VERIFY_WITH_TIMEOUT(!page.commandRunning(), 5000);
    // The read completes with the instrument's survey alone.
    QCOMPARE(page.sectionCount(), static_cast<int>(sim::sampleSurvey().size()));
  }

  void exportDialogsAndTheirOutcome() {
    QTemporaryDir dir;
    MyHomePageState page;
    AnsweringSaveDialog dialog;
    page.setSaveFileDialog(&dialog);
    // Every file keeps the steep leg, as a vertical leg of its depth change.
    writeFile(dir.filePath("steep.dmp"), steepLegDump());
    QVERIFY(page.openDmpFrom(dir.filePath("steep.dmp")));

    // The answer has no extension and is the same for all three, so the files stay apart just by
    // the extension that each format adds.
    for (const CaveFormat format : {CaveFormat::Survex, CaveFormat::Therion, CaveFormat::Csv}) {
      dialog.answer = dir.filePath("cave");
      run(page.onExportCaveFormat(format));
    }
    QCOMPARE(dialog.titles,
             (QStringList{"Export as Survex", "Export as Therion", "Export as CSV"}));
    for (const char* name : {"cave.svx", "cave.th", "cave.csv"}) {
      QVERIFY2(QFile::exists(dir.filePath(name)), name);
    }
    // The leg is written with 3.00, its depth change, in place of the measured 1.00. In the
    // Therion file the data lines are indented by four spaces; in the Survex file they start at
    // the margin, hence the line break in the search text below.
    QVERIFY(readFile(dir.filePath("cave.th")).find("    0 1 3.00 - ") != std::string::npos);
    QVERIFY(readFile(dir.filePath("cave.svx")).find("\n0 1 3.00 - ") != std::string::npos);
    // The console is still as it was at the start, so neither opening the dump nor exporting the
    // steep leg reported anything.
    QCOMPARE(page.cliOutput(), QStringList{QString()});

    // A target that cannot be written is named in the console.
    QDir(dir.path()).mkdir("folder.svx");
    QSignalSpy failures(&page, &MyHomePageState::failureReported);
    // A folder already has this name, so the write fails whatever rights the user running the test
    // has.
    QVERIFY(!page.exportCaveFormatTo(CaveFormat::Survex, dir.filePath("folder.svx")));
    QCOMPARE(failures.count(), 1);
    QVERIFY2(page.cliOutput().last().startsWith("Could not save " + dir.filePath("folder.svx")),
             qPrintable(page.cliOutput().last()));
  }

  void convertWritesTheCaveFiles() {
    QTemporaryDir dir;
    writeFile(dir.filePath("steep.dmp"), steepLegDump());
    // The folder out does not exist yet, so convert has to create it. The three options share one
    // stem and differ in the extension added.
    const QString out = dir.filePath("out/cave");
    const Outcome done =
        runProgram({"convert", dir.filePath("steep.dmp"), "--svx", out, "--th", out, "--csv", out});
    QCOMPARE(done.status, 0);
    for (const char* extension : {".svx", ".th", ".csv"}) {
      QVERIFY2(QFile::exists(out + extension), extension);
    }
    // Nothing on the error stream means that the steep leg does not lead to a warning.
    QCOMPARE(done.err, QString());

    QDir(dir.path()).mkdir("folder.csv");
    const Outcome failed =
        runProgram({"convert", dir.filePath("steep.dmp"), "--csv", dir.filePath("folder.csv")});
    // A folder given as the output is refused before anything is read.
    QCOMPARE(failed.status, 2);
    // Status 2 sets this refusal apart from the 0 of the run above, and the message must name the
    // folder.
    QVERIFY2(failed.err.contains(dir.filePath("folder.csv")), qPrintable(failed.err));
  }
};

QTEST_GUILESS_MAIN(OpenDmpTest)
#include "opendmp_test.moc"
