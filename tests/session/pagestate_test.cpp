// The page state against the simulated instrument: discovery, command execution and its console
// entries, the survey read and the files made from answers.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "base/fileio.h"
#include "session/chosenpath.h"
#include "sim/samplesurvey.h"
#include "support/simfixture.h"
#include "survey/dmpformat.h"

using namespace korbi;
using namespace korbi::testing;

namespace {

// The length is taken from the view, so a std::string with a zero byte inside comes through whole,
// as the readfile test needs. A plain literal would end at its first zero byte.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Opens in binary mode so that CR LF and bytes above 0x7F come back unchanged. A file that can't
// be opened gives an empty string, so callers compare with text that isn't empty.
std::string readFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Qt Test runs the private slots as tests and calls a slot whose name ends in _data first, to fill
// the table for its namesake. Pages are local to a test, but the simulated instrument behind
// standIn() and instrument() is shared by them all.
class PageStateTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every test function and every data row. The tests set faults, canned
  // answers and ports and don't undo them, so they depend on this reset to start fresh.
  void init() { standIn().reset(); }

  void defaultsBeforeAnyRead() {
    MyHomePageState page;
    // A new page already holds one empty console entry. That is why other tests find the command
    // at index 1 and compare from mid(1).
    QCOMPARE(page.cliOutput(), QStringList{QString()});
    QCOMPARE(page.korbiAddress(), QString());
    QVERIFY(!page.korbiDetected());
    QCOMPARE(page.settings().value(MyHomePageState::Setting::ClickThreshold), 30);
    QCOMPARE(page.settings().value(MyHomePageState::Setting::BmClickDurationFactor), 100);
    QCOMPARE(page.settings().value(MyHomePageState::Setting::SafetySwitchOn), -1);
    QCOMPARE(page.settings().value(MyHomePageState::Setting::CalMode), -1);
    QCOMPARE(page.settings().pickerColor(), 0xFF443A49u);
    QCOMPARE(page.settings().colour(MyHomePageState::ColourState::Ready), 0u);
    QVERIFY(page.settings().lock(MyHomePageState::Lock::CompassLock) &&
            page.settings().lock(MyHomePageState::Lock::DoubleTapLock) &&
            page.settings().lock(MyHomePageState::Lock::StabilizationLock));
    QVERIFY(page.sectionList().sections.empty());
  }

  void discoveryTakesTheFirstExactProductMatch_data() {
    QTest::addColumn<QString>("ports");
    QTest::addColumn<QString>("expected");
    // Ports are parted by ';', and within a port '|' parts the path from the USB product name. An
    // entry without '|', such as /dev/y below, is a port that reports no product.
    QTest::newRow("first of two") << "/dev/a|Nano RP2040 Connect;/dev/b|Nano RP2040 Connect"
                                  << "/dev/a";
    QTest::newRow("other ports first") << "/dev/x|Arduino;/dev/y;/dev/z|Nano RP2040 Connect"
                                       << "/dev/z";
    QTest::newRow("letter case differs") << "/dev/a|nano rp2040 connect"
                                         << "";
    // The product name is compared as it comes, without trimming, so one blank at the end is
    // enough for the port to be passed over.
    QTest::newRow("trailing blank") << "/dev/a|Nano RP2040 Connect "
                                    << "";
    QTest::newRow("no ports") << ""
                              << "";
  }
  void discoveryTakesTheFirstExactProductMatch() {
    QFETCH(QString, ports);
    QFETCH(QString, expected);
    standIn().ports().clear();
    // Splitting an empty string yields one empty entry, not none. Without this check the "no
    // ports" row would add a port with an empty path.
    if (!ports.isEmpty()) {
      for (const QString& entry : ports.split(';')) {
        const QStringList fields = entry.split('|');
        // The product starts as nullopt and is filled in only when the entry has a second field,
        // which keeps "no product" apart from "empty product".
        sim::PortInfo port{fields[0].toStdString(), std::nullopt, std::string("SN1")};
        if (fields.size() > 1) port.usbProduct = fields[1].toStdString();
        standIn().ports().push_back(port);
      }
    }
    MyHomePageState page;
    page.initKorbiPort();
    QCOMPARE(page.korbiAddress(), expected);
    QCOMPARE(page.korbiDetected(), !expected.isEmpty());
    if (expected.isEmpty()) {
      // Nothing is ever sent without an instrument.
      QTRY_VERIFY_WITH_TIMEOUT(!page.commandRunning(), 100);
      QCOMPARE(page.cliOutput(), QStringList{QString()});
      QVERIFY(instrument().transcript().empty());
    } else {
      // A detected instrument is asked for its name at once, so the test lets that command end
      // before the page goes out of scope.
      QTRY_VERIFY_WITH_TIMEOUT(!page.commandRunning(), 5000);
    }
  }

  void startUpAsksTheNameAndTrimsIt() {
    instrument().state().name = "  Korbi 7 \r\n";
    // The delay keeps the name query open long enough for commandRunning() to be seen as true
    // right after initKorbiPort() returns.
    instrument().faults().answerDelay = std::chrono::milliseconds(50);
    MyHomePageState page;
    page.initKorbiPort();
    // The name query starts before the first frame.
    QVERIFY(page.commandRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!page.commandRunning(), 5000);
    // Blanks and the line end go from both ends, while the blank inside "Korbi 7" stays.
    QCOMPARE(page.deviceName(), QString("Korbi 7"));
    // The three entries are the empty one a page starts with, the command and its answer.
    QCOMPARE(page.cliOutput().size(), 3);
    QCOMPARE(page.cliOutput()[1], QString("getname"));
    QCOMPARE(page.korbiSerialNumber(), QString("KRB-0001"));
  }

  void nameThatIsNotUtf8KeepsThePreviousName() {
    // The bytes 0xFF and 0xFE can't occur in UTF-8, so decoding must fail. The name to keep is the
    // empty one of a page that has read nothing yet.
    instrument().faults().answerOverrides["getname"] = bytesOf("\xFF\xFEKO2Over");
    MyHomePageState page;
    connectPage(page);
    run(page.getCurrentName());
    QCOMPARE(page.deviceName(), QString());
  }

  void consoleEntries_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("answer");  // empty: the simulated instrument's own answer
    QTest::addColumn<QStringList>("entries");
    // The blanks around the command go before it is shown. The marker KO2Over is cut from the
    // answer, but the line end in front of it stays in the entry.
    QTest::newRow("answer shown") << "  eepromread 36 " << QByteArray("1\r\nKO2Over")
                                  << QStringList{"eepromread 36", "1\r\n"};
    // An answer that is empty once the marker is cut adds no entry of its own, so just the command
    // is listed.
    QTest::newRow("only the marker")
        << "eepromread 36" << QByteArray("KO2Over") << QStringList{"eepromread 36"};
    // Lower-case getdata starts a survey read. In capitals the word is sent like any other
    // command, and its answer is shown as text.
    QTest::newRow("capital GETDATA is ordinary")
        << "GETDATA" << QByteArray("?KO2Over") << QStringList{"GETDATA", "?"};
    // The literals are split because a following "b" would be read as a further hex digit of the
    // escape. The stray 0xFF turns into U+FFFD, which is EF BF BD in UTF-8.
    QTest::newRow("not UTF-8") << "x"
                               << QByteArray(
                                      "a\xFF"
                                      "bKO2Over")
                               << QStringList{"x", QString::fromUtf8("a\xEF\xBF\xBD"
                                                                     "b")};
    // The mask is eight stars whatever the password's length: s3cret has six characters here and
    // s3cretB has seven in the rows below, so the entry doesn't give the length away.
    QTest::newRow("password masked") << "addwifinet cave s3cret" << QByteArray("OKKO2Over")
                                     << QStringList{"addwifinet cave ********", "OK"};
    // The instrument repeats a line it does not know, password and all.
    QTest::newRow("password masked in the answer")
        << "ADDWIFINET Net s3cretB"
        << QByteArray("Unknown command: ADDWIFINET Net s3cretB\r\nKO2Over")
        << QStringList{"ADDWIFINET Net ********", "Unknown command: ADDWIFINET Net ********\r\n"};
    // Both places where the answer repeats the password are masked, not just the first. The tab
    // after the command counts as a word break and is kept as typed.
    QTest::newRow("password after a tab masked in the answer")
        << "addwifinet\tNet s3cretB"
        << QByteArray("ERROR: s3cretB is too short; s3cretB\r\nKO2Over")
        << QStringList{"addwifinet\tNet ********", "ERROR: ******** is too short; ********\r\n"};
  }
  void consoleEntries() {
    QFETCH(QString, line);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, entries);
    // Canned answers are keyed by the first word of the trimmed line, so "  eepromread 36 " is
    // filed under "eepromread".
    instrument().faults().answerOverrides[firstWord(trimWhiteSpace(line.toStdString()))] =
        std::vector<std::uint8_t>(answer.begin(), answer.end());
    MyHomePageState page;
    connectPage(page);
    run(page.executeCLIAsync(line));
    QCOMPARE(page.cliOutput().mid(1), entries);
    QVERIFY(!page.commandRunning());
    // The port is opened for one command and closed after it, so the last library call on record
    // must be the close.
    QCOMPARE(standIn().callNames().back(), std::string("sp_close"));
  }

  void passwordNeverReachesTheConsoleButReachesTheInstrument() {
    MyHomePageState page;
    connectPage(page);
    QStringList seen;
    connect(&page, &MyHomePageState::consoleEntryAppended, [&](const QString& e) { seen << e; });
    run(page.settings().addToWifiList("cave net", "hunter2 x"));
    // Without this check the loop below could pass on the page's initial empty entry alone. It
    // proves that the command did write to the console.
    QVERIFY(!seen.isEmpty());
    for (const QString& entry : page.cliOutput())
      QVERIFY2(!entry.contains("hunter2"), qPrintable(entry));
    // Masking touches just the console. The instrument gets the line unmasked, ended by a single
    // line feed, with the blanks inside the net name and the password as given.
    QVERIFY(transcriptText().find("addwifinet cave net hunter2 x\n") != std::string::npos);
  }

  void shortWriteIsReportedAndTheAnswerStillRead() {
    instrument().faults().shortWrite = 3;
    MyHomePageState page;
    connectPage(page);
    QSignalSpy failures(&page, &MyHomePageState::failureReported);
    const Answer answer = run(page.exchange("eepromread 36"));
    // After a short write the command's entry is replaced by one that starts with "Error", at the
    // index where the plain command would stand.
    QCOMPARE(page.cliOutput()[1], QString("Error eepromread 36"));
    // The instrument took the cut line as it came; its answer is reported, without a marker.
    QCOMPARE(answer.end, Answer::End::Silence);
    // One report is for the cut write, the other for the answer that ended without its marker.
    QCOMPARE(failures.count(), 2);
    QVERIFY(page.cliOutput().last().startsWith("Incomplete answer:"));
  }

  // The settings are their own object: each of its groups notifies once per turn of the event
  // loop, however many changes the turn made, and the page's own groups stay quiet.
  void settingsNotifyOncePerGroupAndTurn() {
    MyHomePageState page;
    QSignalSpy values(&page.settings(), &InstrumentSettings::settingsChanged);
    QSignalSpy locks(&page.settings(), &InstrumentSettings::locksChanged);
    QSignalSpy console(&page, &MyHomePageState::consoleChanged);
    page.settings().changeColor(0xFF102030u);
    page.settings().changeColor(0xFF405060u);
    page.settings().toggleLock(MyHomePageState::Lock::CompassLock);
    page.settings().toggleLock(MyHomePageState::Lock::DoubleTapLock);
    // Nothing is emitted inside the setters. The signals wait for the event loop, which hasn't
    // turned since the changes were made.
    QVERIFY(values.isEmpty() && locks.isEmpty());
    QTRY_COMPARE(values.count(), 1);
    // A further turn gives a late or doubled signal the chance to show up before the remaining
    // counts are compared.
    QCoreApplication::processEvents();
    QCOMPARE(locks.count(), 1);
    QCOMPARE(console.count(), 0);
    QCOMPARE(page.settings().pickerColor(), 0xFF405060u);
    // These two locks start as true, so one toggle each turns them off, while the third lock isn't
    // touched.
    QVERIFY(!page.settings().lockCompass() && !page.settings().lockDoubleTap());
    QVERIFY(page.settings().lockStabilization());
  }

  void failedOpenLeavesThePageLost() {
    MyHomePageState page;
    connectPage(page);
    instrument().faults().failOpen = true;
    // Drops the calls made while connecting, so that the list compared at the end holds the failed
    // command alone.
    standIn().clearCalls();
    // A failed open must leave the previous answer in the buffer. A command that was sent and got
    // silence does empty it, as silenceEndsTheWaitAfterAboutTwoSeconds shows.
    page.transferBuffer() = {1, 2, 3};
    const Answer answer = run(page.readSurvey()).answer;
    QCOMPARE(answer.end, Answer::End::NotSent);
    QVERIFY(answer.bytes.empty());
    // The entry the user knows, then the port, the system's reason and what fixes it.
    QCOMPARE(page.cliOutput().at(page.cliOutput().size() - 2), QString("Error Opening Port"));
    QVERIFY2(page.cliOutput().last().startsWith(
                 "Cannot open /dev/ttyKORBI0: Permission denied (code 13)") &&
                 page.cliOutput().last().contains("dialout"),
             qPrintable(page.cliOutput().last()));
    QVERIFY(!page.korbiDetected());
    QVERIFY(!page.commandRunning());
    QCOMPARE(page.transferBuffer(), (std::vector<std::uint8_t>{1, 2, 3}));
    // The message that sp_last_error_message returns belongs to the caller, so
    // sp_free_error_message has to follow it. There is no write and no sp_close, since the port
    // was never opened.
    QCOMPARE(standIn().callNames(),
             (std::vector<std::string>{"sp_open", "sp_last_error_message", "sp_free_error_message",
                                       "sp_last_error_code", "sp_flush"}));
    QVERIFY(instrument().transcript().empty());
  }

  // Buttons are disabled while a command runs, but the page itself refuses a second one too.
  void aSecondCommandIsRefusedWhileOneRuns() {
    instrument().faults().answerDelay = std::chrono::milliseconds(100);
    MyHomePageState page;
    connectPage(page);
    // A QCoro task runs at once up to its first suspension, so the command is under way before
    // anything awaits it. The task is kept in a variable to be finished below.
    QCoro::Task<> first = page.executeCLIAsync("getname");
    QVERIFY(page.commandRunning());
    QCOMPARE(run(page.exchange("eepromread 36")).end, Answer::End::NotSent);
    QCOMPARE(page.cliOutput().last(),
             QString("A command is running; \"eepromread 36\" was not sent."));
    run(std::move(first));
    // The refusal happens before any byte is sent: the instrument saw the first command's line and
    // nothing of the second.
    QCOMPARE(instrument().commandLines(), std::vector<std::string>{"getname"});
    QVERIFY(!page.commandRunning());
  }

  // Every failure reaches the process-wide sink with its kind and code, start-up ones included.
  void failuresReachTheInstalledSink() {
    QList<Failure> seen;
    // The sink captures a local list by reference and is process-wide. The previous one must be
    // put back before the list goes out of scope, or a later failure would write to a dead object.
    const FailureSink previous =
        installFailureSink([&](const Failure& failure) { seen << failure; });
    {
      MyHomePageState page;
      page.initKorbiPort("/dev/none", false);
      instrument().faults().failOpen = true;
      MyHomePageState other;
      connectPage(other);
      run(other.executeCLIAsync("getname"));
    }
    installFailureSink(previous);
    // One failure comes from the start with an unusable port and two from the failed open: the
    // short "Error Opening Port", then the system's reason with its code.
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0].kind, Failure::Kind::Port);
    QVERIFY(seen[0].message.startsWith("Cannot use the serial port /dev/none"));
    QCOMPARE(seen[1].message, QString("Error Opening Port"));
    QCOMPARE(seen[2].code, EACCES);
  }

  void portErrorEndsTheCommandCleanly() {
    instrument().faults().readErrorCode = EIO;
    MyHomePageState page;
    connectPage(page);
    QSignalSpy failures(&page, &MyHomePageState::failureReported);
    const Answer answer = run(page.readSurvey()).answer;
    QCOMPARE(answer.end, Answer::End::PortFailure);
    QVERIFY(answer.bytes.empty());
    // The port's own error comes first, then what the cut read left: kept, and marked.
    QVERIFY2(page.cliOutput().at(2).startsWith("Port error: "),
             qPrintable(page.cliOutput().join('|')));
    QVERIFY(
        page.cliOutput().last().startsWith("Incomplete answer: 0 bytes received before the port"));
    QCOMPARE(failures.count(), 2);
    QCOMPARE(failures.first().first().value<Failure>().kind, Failure::Kind::Port);
    QVERIFY(!page.korbiDetected());
    // Unlike the failed open, this command had started to read, so the page also marks the
    // transfer itself as incomplete, even with 0 bytes received.
    QVERIFY(page.incompleteTransfer().startsWith("Incomplete transfer: 0 bytes"));
    QVERIFY(!page.commandRunning());
    // An error while reading must not skip the close, or the port would stay open for the next
    // command.
    QCOMPARE(standIn().callNames().back(), std::string("sp_close"));
  }

  void libraryCallsOfOneCommandInOrder() {
    instrument().faults().answerOverrides["eepromread"] = bytesOf("5KO2Over");
    MyHomePageState page;
    connectPage(page);
    standIn().clearCalls();
    run(page.executeCLIAsync("eepromread 36"));
    std::vector<std::string> names = standIn().callNames();
    // The flow control calls are taken out of the list, so neither their number nor their place is
    // checked here.
    names.erase(std::remove(names.begin(), names.end(), "sp_set_xon_xoff"), names.end());
    // The event set is ready before the line is written, and the flush comes before the write so
    // that it can't discard the answer. The set is freed before the port it refers to is closed.
    const std::vector<std::string> expected{
        "sp_open",           "sp_new_event_set", "sp_add_port_events",  "sp_flush",
        "sp_blocking_write", "sp_input_waiting", "sp_nonblocking_read", "sp_free_event_set",
        "sp_close"};
    // The answer is there at once here; a later one is waited for with sp_wait.
    QVERIFY2(names == expected, qPrintable(QString::fromStdString([&] {
               std::string all;
               for (const std::string& name : names) all += name + " ";
               return all;
             }())));
    const auto& calls = standIn().calls();
    const auto write = std::find_if(calls.begin(), calls.end(), [](const sim::Call& c) {
      return c.function == "sp_blocking_write";
    });
    // The count is 14: the 13 characters of "eepromread 36" and the line feed. The last number is
    // the write timeout in milliseconds.
    QCOMPARE(write->text(), std::string("sp_blocking_write /dev/ttyKORBI0 14 1000"));
  }

  void surveyReadOfABlankPaddedLine() {
    MyHomePageState page;
    connectPage(page);
    QSignalSpy rebuilds(&page, &MyHomePageState::stateChanged);
    QSignalSpy appended(&page, &MyHomePageState::sectionAppended);
    QSignalSpy cleared(&page, &MyHomePageState::sectionsCleared);
    run(page.executeCLIAsync("  getdata  "));
    QCOMPARE(transcriptText(), std::string("getdata\n"));
    QCOMPARE(page.cliOutput().at(1), QString("getdata"));
    // A survey isn't printed as text. In place of the answer the console says where the transfer
    // was archived.
    QVERIFY(page.cliOutput().at(2).contains("archived as"));
    QCOMPARE(page.cliOutput().size(), 3);
    QVERIFY(page.sectionList().sections.size() >= 3);
    // Sections are announced one by one after a single clear, so a view that follows the signals
    // ends up with the same number as the list.
    QCOMPARE(appended.count(), static_cast<int>(page.sectionList().sections.size()));
    QCOMPARE(cleared.count(), 1);
    QVERIFY(page.scrollToEnd());
    // A second read replaces the list instead of adding to it.
    const std::size_t count = page.sectionList().sections.size();
    run(page.executeCLIAsync("getdata"));
    QCOMPARE(page.sectionList().sections.size(), count);
    QCOMPARE(cleared.count(), 2);
    QCOMPARE(appended.count(), static_cast<int>(2 * count));
  }

  void markerSplitOverChunks() {
    // The marker is seven characters long, so pieces of three can't carry it whole. The reader has
    // to recognise it across several reads.
    instrument().faults().chunkSize = 3;
    instrument().faults().chunkDelay = std::chrono::milliseconds(30);
    instrument().faults().splitMarker = true;
    instrument().state().cells[36] = 12;
    MyHomePageState page;
    connectPage(page);
    run(page.executeCLIAsync("eepromread 36"));
    QCOMPARE(page.transferBuffer(), bytesOf("12\r\n"));
  }

  // The archive is written while a survey arrives; the start of a split marker must not end up
  // in it.
  void surveyWithASplitMarkerIsArchivedExactly() {
    instrument().faults().chunkSize = 64;
    instrument().faults().chunkDelay = std::chrono::milliseconds(1);
    instrument().faults().splitMarker = true;
    QTemporaryDir archive;
    MyHomePageState page;
    // The archive folder is set before the read, since the file is written while the data arrives.
    // A folder of its own also lets the test count the files left there.
    page.setArchiveFolder(archive.path().toStdString());
    connectPage(page);
    const SurveyRead read = run(page.readSurvey());
    const Answer& answer = read.answer;
    QVERIFY(answer.complete());
    QCOMPARE(answer.bytes, sim::encodeTransfer(sim::sampleSurvey()));
    QCOMPARE(page.transferBuffer(), answer.bytes);
    QVERIFY(!read.archivedFile.isEmpty() && !read.alreadyArchived);
    QCOMPARE(read.decoded.end, DecodeReport::End::Clean);
    // The archive holds DMP text, not raw bytes, so it is parsed back before it is compared with
    // the buffer.
    QCOMPARE(parseDmpText(readWholeFile(read.archivedFile.toStdString())), page.transferBuffer());
    // The transfer and the archive's index; no temporary file.
    QCOMPARE(QDir(archive.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QVERIFY(QFile::exists(archive.filePath(".index")));
  }

  void bytesAfterTheMarker() {
    instrument().faults().afterMarker = bytesOf("zz");
    instrument().state().cells[36] = 12;
    MyHomePageState page;
    connectPage(page);
    run(page.executeCLIAsync("eepromread 36"));
    // The answer ends before the marker; what follows it is not part of it.
    QCOMPARE(page.transferBuffer(), bytesOf("12\r\n"));
  }

  void silenceEndsTheWaitAfterAboutTwoSeconds() {
    instrument().faults().silent = true;
    MyHomePageState page;
    connectPage(page);
    // The old byte shows that the buffer is emptied once a command is sent, even when nothing
    // comes back.
    page.transferBuffer() = {7};
    QElapsedTimer timer;
    timer.start();
    run(page.executeCLIAsync("eepromread 36"));
    // Just the lower bound is checked, with 100 ms of slack below two seconds, so a slow machine
    // can't fail the test.
    QVERIFY(timer.elapsed() >= 1900);
    QVERIFY(page.transferBuffer().empty());
    QCOMPARE(page.cliOutput().mid(1),
             (QStringList{"eepromread 36",
                          "Incomplete answer: 0 bytes received, no end marker "
                          "before the instrument fell silent."}));
  }

  void clockRecordFollowsTheLineAndNoAnswerIsRead() {
    MyHomePageState page;
    connectPage(page);
    const LocalDateTime instant{2024, 5, 1, 13, 7, 9, 123456};
    page.setClock([instant] { return instant; });
    page.transferBuffer() = bytesOf("previous");
    run(page.settings().onSyncDateTime());
    // Five bytes follow the 13 of the text line: 24, 5, 1, 13 and 7, for the year less 2000,
    // month, day, hour and minute. The seconds and their fraction appear in the console entry but
    // not in the record.
    QCOMPARE(transcriptText(), std::string("syncdatetime\n\x18\x05\x01\x0D\x07", 18));
    QCOMPARE(page.cliOutput().mid(1),
             (QStringList{"syncdatetime", "DateTime2024-05-01 13:07:09.123456\n"}));
    QCOMPARE(page.transferBuffer(), bytesOf("previous"));
  }

  void clockRecordShortWrite() {
    MyHomePageState page;
    connectPage(page);
    // Command lines go out through sp_blocking_write, so a failure planted on the non-blocking
    // call hits the clock record and leaves the line before it alone.
    standIn().failNext("sp_nonblocking_write", 2, 0, "");
    run(page.settings().onSyncDateTime());
    QCOMPARE(page.cliOutput().last(), QString("Error in DateTime\n"));
  }

  void rebuildsAreCoalesced() {
    MyHomePageState page;
    // A change in the settings object also reaches the page's own stateChanged, and there too the
    // changes of one turn are merged into one signal.
    QSignalSpy rebuilds(&page, &MyHomePageState::stateChanged);
    page.settings().changeColor(0xFF000001u);
    page.settings().changeColor(0xFF000002u);
    QCOMPARE(rebuilds.count(), 0);  // nothing before the next turn of the event loop
    QTRY_COMPARE(rebuilds.count(), 1);
    QCOMPARE(page.settings().pickerColor(), 0xFF000002u);
  }

  void dmpSaveFollowsTheDialog_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("extension added") << "scan"
                                     << "scan.dmp";
    QTest::newRow("other extension kept") << "scan.txt"
                                          << "scan.txt.dmp";
    QTest::newRow("case kept") << "scan.Dmp"
                               << "scan.Dmp";
  }
  void dmpSaveFollowsTheDialog() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir dir;
    MyHomePageState page;
    AnsweringSaveDialog dialog;
    dialog.answer = dir.filePath(chosen);
    page.setSaveFileDialog(&dialog);
    // The values lie on both sides of the sign change: DMP text writes a byte as a signed number,
    // so 0xC8 (200) becomes 200 - 256 = -56, 0x80 becomes -128 and 0x7F stays 127.
    page.transferBuffer() = {0x02, 0x17, 0x05, 0xC8, 0xFF, 0x80, 0x7F};
    run(page.onSaveDMP());
    QCOMPARE(dialog.titles, QStringList{"Save as DMP"});
    QCOMPARE(readFile(dir.filePath(written)), std::string("2;23;5;-56;-1;-128;127;"));
  }

  // The name typed in a save dialog gets the format's extension once: never after a dot left at
  // the end, never after the extension of another of the program's formats.
  void savedPathFollowsTheFormat_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("saved");
    QTest::newRow("bare") << "/d/first-dive"
                          << ".svx"
                          << "/d/first-dive.svx";
    QTest::newRow("a dot left at the end") << "/d/first-dive."
                                           << ".svx"
                                           << "/d/first-dive.svx";
    QTest::newRow("dots and a blank") << "/d/first-dive. ."
                                      << ".th"
                                      << "/d/first-dive.th";
    QTest::newRow("its own, in any case") << "/d/Cave.SVX"
                                          << ".svx"
                                          << "/d/Cave.SVX";
    QTest::newRow("another format's") << "/d/mydive.svx"
                                      << ".th"
                                      << "/d/mydive.th";
    QTest::newRow("the workbook's") << "/d/mydive.xlsx"
                                    << ".dmp"
                                    << "/d/mydive.dmp";
    // The whole extension is compared, not its start: .th2 isn't .th, so it counts as part of the
    // name and .th is added after it.
    QTest::newRow("a foreign one stays") << "/d/cave.th2"
                                         << ".th"
                                         << "/d/cave.th2.th";
    // The dot in v1.2 belongs to the folder. The extension is looked for in the last part of the
    // path alone.
    QTest::newRow("a folder with a dot") << "/d/v1.2/cave"
                                         << ".csv"
                                         << "/d/v1.2/cave.csv";
    // Here .svx is the entire name. Taking it off as another format's extension would leave
    // nothing to name the file by.
    QTest::newRow("only an extension") << "/d/.svx"
                                       << ".th"
                                       << "/d/.svx.th";
    // Dots at the end are normally dropped, but here that would use up the whole name. The result
    // has two dots in all, counting the one of .dat.
    QTest::newRow("only dots") << "/d/.."
                               << ".dat"
                               << "/d/..dat";
  }
  void savedPathFollowsTheFormat() {
    QFETCH(QString, chosen);
    QFETCH(QString, extension);
    QFETCH(QString, saved);
    QCOMPARE(QString::fromStdString(savedPathFor(chosen.toStdString(), extension.toStdString())),
             saved);
  }

  // The name a dialog offers: the cave of the export details, else the sections' survey names,
  // as a file may be named.
  void surveyFileNameFollowsTheSurvey() {
    MyHomePageState page;
    QCOMPARE(page.surveyFileName(), QStringLiteral("survey"));
    const std::vector<Section> first{sim::sampleSurvey().front()};
    page.transferBuffer() = sim::encodeTransfer(first);
    // Builds the sections from the buffer without a port. The name A01 comes from these sections,
    // so the call must come before the check.
    page.analyzeTransferBuffer();
    QCOMPARE(page.surveyFileName(), QStringLiteral("A01"));
    // The slash becomes an underscore because it would split the path. The colon and the dots
    // inside the name stay.
    QVERIFY(page.setExportDetails("Blue/Hole: ..tunnel", "", 0, 0));
    QCOMPARE(page.surveyFileName(), QStringLiteral("Blue_Hole: ..tunnel"));
    // A cave name of nothing but blanks and dots can't name a file, so the page falls back to the
    // survey name of the sections.
    QVERIFY(page.setExportDetails(" .. ", "", 0, 0));
    QCOMPARE(page.surveyFileName(), QStringLiteral("A01"));
  }

  void cancelledDialogWritesNothing() {
    QTemporaryDir dir;
    MyHomePageState page;
    AnsweringSaveDialog dialog;  // no answer: cancelled
    page.setSaveFileDialog(&dialog);
    run(page.onSaveDMP());
    // Nothing has been read here, yet both dialogs open: the page asks for the path first and
    // looks for data afterwards. A cancelled dialog ends the action without a console entry.
    run(page.onExportXLS());
    QCOMPARE(dialog.titles, (QStringList{"Save as DMP", "Export as XLS"}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    QCOMPARE(page.cliOutput(), QStringList{QString()});
  }

  // With nothing read, a save or an export writes no empty file and says why.
  void nothingReadWritesNothing() {
    QTemporaryDir dir;
    MyHomePageState page;
    QVERIFY(!page.saveDmpTo(dir.filePath("a.dmp")));
    QCOMPARE(page.surveyMessage(),
             QStringLiteral("Nothing to save: read the survey or open a DMP first."));
    QVERIFY(page.surveyMessageFailed());
    QVERIFY(!page.exportXlsTo(dir.filePath("a.xlsx")));
    QVERIFY(!page.exportCaveFormatTo(CaveFormat::Survex, dir.filePath("a.svx")));
    QCOMPARE(page.surveyMessage(),
             QStringLiteral("Nothing to export: read the survey or open a DMP first."));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
  }

  void failedSaveIsReportedAndKeepsTheOldFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.dmp");
    { std::ofstream(path.toStdString()) << "1;2;3;"; }
    // Only the folder loses its write permission; keep.dmp itself could still be written in place.
    // The save fails because it first needs a new file in that folder, and this is what leaves the
    // old content whole.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    MyHomePageState page;
    AnsweringSaveDialog dialog;
    dialog.answer = path;
    page.setSaveFileDialog(&dialog);
    page.transferBuffer() = {9, 9};
    run(page.onSaveDMP());
    // The permission is given back before the checks, since the folder created below and the
    // removal of the temporary directory both need it.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) {
      QVERIFY(page.cliOutput().last().startsWith("Could not save " + path));
      QCOMPARE(readFile(path), std::string("1;2;3;"));
    }
    // Root writes anyway; a target that is a folder fails for everyone.
    dialog.answer = dir.path() + "/folder.dmp";
    QDir(dir.path()).mkdir("folder.dmp");
    run(page.onSaveDMP());
    QVERIFY(page.cliOutput().last().startsWith("Could not save "));
  }

  void readfileAnswerIsSavedByteForByte() {
    // The length is given because the literal holds a zero byte, at which it would otherwise end.
    // The other bytes would suffer from a text conversion: 0xFF and 0x80 aren't valid UTF-8 here,
    // and CR LF could be rewritten.
    const std::string content("a\0b\xFF\r\n\x80z", 8);
    instrument().state().fileContent = bytesOf(content);
    QTemporaryDir dir;
    MyHomePageState page;
    AnsweringSaveDialog dialog;
    dialog.answer = dir.filePath("answer.bin");
    page.setSaveFileDialog(&dialog);
    connectPage(page);
    // The readfile command opens the save dialog by itself once the answer is in, so the dialog
    // has to be set before the command runs.
    run(page.executeCLIAsync("readfile"));
    QCOMPARE(dialog.titles, QStringList{"Save File"});
    QCOMPARE(readFile(dir.filePath("answer.bin")), content);
    QVERIFY(!page.commandRunning());
  }

  void dmpAfterASettingsReadHoldsThatAnswer() {
    QTemporaryDir dir;
    MyHomePageState page;
    AnsweringSaveDialog dialog;
    dialog.answer = dir.filePath("after");
    page.setSaveFileDialog(&dialog);
    connectPage(page);
    run(page.executeCLIAsync("getdata"));
    instrument().faults().answerOverrides["eepromread"] = bytesOf("1KO2Over");
    run(page.executeCLIAsync("eepromread 36"));
    // A DMP is made from the transfer buffer, which the last answer replaces whatever the command
    // was. The survey read before is gone from it, and the single character "1" is saved as its
    // byte value, 49.
    run(page.onSaveDMP());
    QCOMPARE(readFile(dir.filePath("after.dmp")), std::string("49;"));
  }
};

// Runs the tests with a QCoreApplication, which gives the coroutines and deferred signals an event
// loop without needing a display. The .moc file is included after the class because a Q_OBJECT
// class defined in a .cpp file needs its generated code in the same unit.
QTEST_GUILESS_MAIN(PageStateTest)
#include "pagestate_test.moc"
