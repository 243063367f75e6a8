// What a cave folder holds stays whole and said as it is, whatever the folder or the user does to
// the program: the real program run as a child, watched with strace where the order of its calls
// matters, signalled at the moment a change becomes durable.
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <fstream>

#include "sim/samplesurvey.h"
#include "support/programrun.h"
#include "survey/dmpformat.h"

using namespace korbi;
using korbi::testing::Outcome;
using korbi::testing::runProgram;

namespace {

std::string readFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const QString& path, const std::string& text) {
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

std::vector<std::uint8_t> sampleTransfer(std::size_t sections = 5) {
  const std::vector<Section> sample = sim::sampleSurvey();
  return sim::encodeTransfer(std::span<const Section>(sample).subspan(0, sections));
}

Outcome cave(const QStringList& arguments) { return runProgram(QStringList{"cave"} + arguments); }

#define CAVE_DONE(...)                                              \
  do {                                                              \
    const Outcome done_ = cave(__VA_ARGS__);                        \
    QVERIFY2(done_.status == 0, qPrintable(done_.err + done_.out)); \
  } while (false)

// A cave of the simulated instrument's five sections in `dir`/cave, with A02 tied to A01.
QString sampleCave(const QTemporaryDir& dir) {
  const QString folder = dir.filePath("cave");
  writeText(dir.filePath("trip.dmp"), toDmpText(sampleTransfer()));
  if (cave({"new", folder, "--name", "Sample"}).status != 0 ||
      cave({"add", folder, dir.filePath("trip.dmp")}).status != 0 ||
      cave({"tie", folder, "A02.0", "A01.3"}).status != 0) {
    qWarning("the sample cave could not be made");
  }
  return folder;
}

QString strace() { return QStandardPaths::findExecutable("strace"); }

}  // namespace

class CaveTrustTest : public QObject {
  Q_OBJECT

 private slots:
  // A transfer the archive kept as cut between sections, or one whose decoding stops, is not
  // taken as whole: refused with exit 1 saying what did not arrive, added when told, and marked.
  void anIncompleteTransferIsAddedOnlyWhenTold_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("said");
    QTest::newRow("archived incomplete")
        << "000007_2024-05-01_100000_KRB-0001_incomplete.dmp" << false
        << "its read ended before the instrument's end marker: sections 1 to 2 decoded; any "
           "section after section 2 did not arrive; nothing was added (cave add --incomplete "
           "adds the 2 sections that decoded)";
    QTest::newRow("decoding stopped")
        << "trip.dmp" << true
        << "in section 2 (" + QString::number(sampleTransfer(2).size() - sampleTransfer(1).size()) +
               " bytes not decoded): section 1 decoded; section 2 and any after it did not "
               "arrive; nothing was added (cave add --incomplete adds the section that decoded)";
  }
  void anIncompleteTransferIsAddedOnlyWhenTold() {
    QFETCH(QString, file);
    QFETCH(bool, stopped);
    QFETCH(QString, said);
    QTemporaryDir dir;
    std::vector<std::uint8_t> bytes = sampleTransfer(2);
    // The second section's direction byte, after its start, five date bytes and its name.
    if (stopped) bytes[sampleTransfer(1).size() + 9] = 7;
    writeText(dir.filePath(file), toDmpText(bytes));
    const QString folder = dir.filePath("cave");
    CAVE_DONE({"new", folder, "--name", "Cut"});
    const std::string before = readFile(folder + "/cave.json");

    const Outcome refused = cave({"add", folder, dir.filePath(file)});
    QCOMPARE(refused.status, 1);
    QVERIFY2(
        refused.err.contains(dir.filePath(file) + " is incomplete: ") && refused.err.contains(said),
        qPrintable(refused.err));
    QVERIFY2(refused.out.isEmpty(), qPrintable(refused.out));
    QCOMPARE(readFile(folder + "/cave.json"), before);

    const Outcome taken = cave({"add", folder, dir.filePath(file), "--incomplete"});
    QCOMPARE(taken.status, 0);
    QVERIFY2(taken.out.contains(dir.filePath(file) + " is incomplete: "), qPrintable(taken.out));
    const Outcome shown = cave({"show", folder});
    QVERIFY2(shown.out.contains("\nTransfers that arrived incomplete (their sections that "
                                "decoded are in the cave):\n  "),
             qPrintable(shown.out));
  }

  // Removing a section with typed work names every correction, note and split survey it would
  // throw away and refuses; --discard removes it all the same and says what went.
  void aRemovalNamesWhatItWouldDiscard() {
    QTemporaryDir dir;
    const QString folder = sampleCave(dir);
    CAVE_DONE({"correct", folder, "heading", "A02.2", "300", "--reason", "read backwards"});
    CAVE_DONE({"note", folder, "A02.4", "big passage on", "--lead"});
    CAVE_DONE({"correct", folder, "split", "A02.6", "--name", "A02far", "--reason", "new dive"});
    CAVE_DONE({"details", folder, "A02far", "--team", "Zo\u00EB"});
    const std::string before = readFile(folder + "/cave.json");

    const Outcome refused = cave({"remove", folder, "a02"});
    QCOMPARE(refused.status, 2);
    for (const QString& part :
         {QString("korbi-link: removing A02 would discard what was typed into it"),
          QString("\n  A02.2      heading replaced by 300 (read backwards), "),
          QString("\n  A02.4      lead note: big passage on, "),
          QString("\n  A02.6      the survey A02far split off here (new dive), "),
          QString("team \"Zo\u00EB\"\n"),
          QString("nothing was removed (cave remove " + folder +
                  " A02 --discard removes it and all of this)\n")}) {
      QVERIFY2(refused.err.contains(part), qPrintable(part + " not in:\n" + refused.err));
    }
    QCOMPARE(readFile(folder + "/cave.json"), before);

    const Outcome removed = cave({"remove", folder, "A02", "--discard"});
    QCOMPARE(removed.status, 0);
    QVERIFY2(removed.out.startsWith("removed A02 (") &&
                 removed.out.contains("\ndiscarded what was typed into it:\n  A02.2 "),
             qPrintable(removed.out));
    const Outcome shown = cave({"show", folder});
    QVERIFY2(!shown.out.contains("A02"), qPrintable(shown.out));
  }

  // A tie between stations the other ties make one point is refused with the way they are one.
  void aTieBetweenStationsAlreadyOnePointIsRefused() {
    QTemporaryDir dir;
    const QString folder = sampleCave(dir);
    CAVE_DONE({"tie", folder, "B01.0", "A02.0"});
    const std::string before = readFile(folder + "/cave.json");
    const Outcome refused = cave({"tie", folder, "b01.0", "a01.3"});
    QCOMPARE(refused.status, 2);
    QCOMPARE(refused.err,
             QString("korbi-link: B01.0 and A01.3 are one point already: B01.0 = A02.0 = A01.3\n"));
    QCOMPARE(readFile(folder + "/cave.json"), before);
  }

  void aTeamIsClearedWithAnEmptyOne() {
    QTemporaryDir dir;
    const QString folder = sampleCave(dir);
    CAVE_DONE({"details", folder, "A01", "--team", "Ana, Bo"});
    const Outcome cleared = cave({"details", folder, "A01", "--team", ""});
    QCOMPARE(cleared.status, 0);
    QVERIFY2(cleared.out.startsWith("A01: water level 0.00 m, declination 0 deg, team not given\n"),
             qPrintable(cleared.out));
    QVERIFY(readFile(folder + "/cave.json").find("Ana, Bo") == std::string::npos);
  }

  // A wrong command line of a subcommand shows that subcommand's usage and where the rest is,
  // not the usage of every command.
  void aMisusedCaveCommandShowsItsOwnUsage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("command");  // the command whose usage follows; none: no usage
    QTest::newRow("one station too many") << QStringList{"cave", "tie", "DIR", "A.0", "B.0", "C.0"}
                                          << "wrong number of arguments for 'cave tie'"
                                          << "cave tie";
    QTest::newRow("unknown option") << QStringList{"cave", "remove", "DIR", "A01", "--lead"}
                                    << "unknown option --lead for cave remove"
                                    << "cave remove";
    QTest::newRow("unknown cave command")
        << QStringList{"cave", "frob", "DIR"} << "unknown command 'cave frob'" << QString();
  }
  void aMisusedCaveCommandShowsItsOwnUsage() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, command);
    const Outcome outcome = runProgram(arguments);
    QCOMPARE(outcome.status, 2);
    const QStringList lines = outcome.err.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), "korbi-link: " + error);
    if (command.isEmpty()) {
      QCOMPARE(lines.size(), 2);
      QCOMPARE(lines.value(1), QString("see korbi-link --help"));
      return;
    }
    // The usage line of that command alone, then where its help is: never the whole usage.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.value(1).startsWith("Usage: korbi-link " + command + " "),
             qPrintable(outcome.err));
    QCOMPARE(lines.value(2), "see korbi-link " + command + " --help");
  }

  // A named pipe or a device where the cave keeps a file is refused without a read: no command
  // waits on it, none holds the folder's lock.
  void aFolderFileThatIsNoFileNeverBlocks_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("pipe");  // else a link to /dev/zero
    QTest::newRow("cave.json a named pipe") << "cave.json" << true;
    QTest::newRow("cave.json a link to a device") << "cave.json" << false;
    QTest::newRow("a transfer a named pipe") << "transfers/*" << true;
    QTest::newRow("a transfer a link to a device") << "transfers/*" << false;
  }
  void aFolderFileThatIsNoFileNeverBlocks() {
    QFETCH(QString, file);
    QFETCH(bool, pipe);
    QTemporaryDir dir;
    const QString folder = sampleCave(dir);
    if (file == "transfers/*") {
      file = "transfers/" + QDir(folder + "/transfers").entryList(QDir::Files).value(0);
    }
    const QString path = folder + "/" + file;
    QVERIFY(QFile::remove(path));
    QVERIFY(pipe ? ::mkfifo(qPrintable(path), 0600) == 0 : QFile::link("/dev/zero", path));
    const QString kind = pipe ? "a named pipe" : "a device";
    for (const QStringList& command :
         {QStringList{"show", folder}, QStringList{"tie", folder, "A02.5", "A01.6"},
          QStringList{"export", folder, "--svx", dir.filePath("out.svx")}}) {
      QProcess process;
      process.start(QStringLiteral(KORBI_LINK_BINARY), QStringList{"cave"} + command);
      const bool finished = process.waitForFinished(10000);
      if (!finished) process.kill();
      QVERIFY2(finished, qPrintable("cave " + command.first() + " waited on " + file));
      QCOMPARE(process.exitCode(), 1);
      const QString err = QString::fromUtf8(process.readAllStandardError());
      QVERIFY2(err.contains(path + " is not a regular file but " + kind), qPrintable(err));
    }
  }

  // A change is said only once it survives a power cut: cave.json's new name is flushed with its
  // folder before the words are written.
  void aChangeIsFlushedWithItsFolderBeforeItIsSaid() {
    if (strace().isEmpty()) QSKIP("strace is not installed");
    QTemporaryDir dir;
    const QString folder = sampleCave(dir);
    const QString log = dir.filePath("calls");
    QProcess traced;
    traced.start(strace(), {"-f", "-qq", "-o", log, "-e",
                            "trace=openat,rename,renameat,renameat2,fsync,fdatasync,write",
                            KORBI_LINK_BINARY, "cave", "tie", folder, "A02.5", "A01.6"});
    QVERIFY(traced.waitForFinished(30000));
    QCOMPARE(traced.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(traced.readAllStandardOutput()), QString("tied A01.6 = A02.5\n"));
    const QStringList calls = QString::fromStdString(readFile(log)).split('\n');
    const auto first = [&](const QRegularExpression& pattern, qsizetype from) {
      for (qsizetype i = from; i < calls.size(); ++i) {
        if (pattern.match(calls[i]).hasMatch()) return i;
      }
      return qsizetype(-1);
    };
    const qsizetype renamed =
        first(QRegularExpression("rename.*\\.cave\\.json\\..*cave\\.json\""), 0);
    QVERIFY2(renamed >= 0, qPrintable(calls.join('\n')));
    const QRegularExpressionMatch opened =
        QRegularExpression("openat\\(AT_FDCWD, \"" + QRegularExpression::escape(folder) +
                           "\", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)")
            .match(calls.mid(renamed).join('\n'));
    QVERIFY2(opened.hasMatch(), qPrintable(calls.mid(renamed).join('\n')));
    const qsizetype flushed =
        first(QRegularExpression("fsync\\(" + opened.captured(1) + "\\) += 0"), renamed);
    const qsizetype said = first(QRegularExpression("write\\(1, \"tied "), renamed);
    QVERIFY2(flushed > renamed && said > flushed, qPrintable(calls.mid(renamed).join('\n')));
  }

  // A signal that comes once cave.json is replaced lets the change be said: the exit status never
  // calls a change that was made killed.
  void aSignalAsTheChangeIsWrittenLetsItFinish() {
    if (strace().isEmpty()) QSKIP("strace is not installed");
    QTemporaryDir dir;
    const QString folder = sampleCave(dir);
    QProcess traced;
    // The rename of cave.json returns, then the program is held a while: the signal lands there.
    traced.start(strace(), {"-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                            "-e", "inject=rename,renameat,renameat2:delay_exit=1500000",
                            KORBI_LINK_BINARY, "cave", "tie", folder, "A02.5", "A01.6"});
    QVERIFY(traced.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (readFile(folder + "/cave.json").find("\"A01.6\", \"A02.5\"") == std::string::npos &&
           waited.elapsed() < 20000) {
      QThread::msleep(5);
    }
    QVERIFY2(readFile(folder + "/cave.json").find("\"A01.6\", \"A02.5\"") != std::string::npos,
             "cave.json was never replaced");
    const QString children = QString::fromStdString(
        readFile(QString("/proc/%1/task/%1/children").arg(traced.processId())));
    const pid_t program =
        static_cast<pid_t>(children.split(' ', Qt::SkipEmptyParts).value(0).toInt());
    QVERIFY(program > 0);
    QCOMPARE(::kill(program, SIGTERM), 0);
    QVERIFY(traced.waitForFinished(30000));
    QCOMPARE(traced.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(traced.readAllStandardOutput()), QString("tied A01.6 = A02.5\n"));
  }

  // A writer killed before its rename leaves its temporary file; the next change removes it.
  void theNextChangeRemovesWhatAKilledWriterLeft() {
    QTemporaryDir dir;
    const QString folder = sampleCave(dir);
    writeText(folder + "/.cave.json.x7Yq2L", "{\"format\": \"korbi-link cave\"");
    CAVE_DONE({"tie", folder, "A02.5", "A01.6"});
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"cave.json"});
  }
};

QTEST_GUILESS_MAIN(CaveTrustTest)
#include "cavetrust_test.moc"
