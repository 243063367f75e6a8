// The command line: parsing, and the real program run headless against the simulated instrument.
#include "cli/commandline.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "base/fileio.h"
#include "presentation/sectionsvg.h"
#include "sim/samplesurvey.h"
#include "support/programrun.h"
#include "survey/dmpformat.h"
#include "survey/transferdecoder.h"

using namespace korbi;
using korbi::testing::Outcome;
using korbi::testing::runProgram;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison with the expected bytes, not as an error here. Binary mode keeps carriage returns and
// null bytes as they are.
std::string readFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data runs first and fills a
// table, then the slot of the same name runs once per row and fetches the columns by name. The
// parsing, help-and-version and output-table tests call parseCommandLine in this process; the
// others start the built program and judge it by exit status, output and the files it leaves.
class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  // In a row whose last column is true, only the presence of an error is checked: parsing()
  // returns before it compares the command, port, flag and operands, so those columns prove
  // nothing there.
  void parsing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("command");  // "" for the window
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("wrong");
    QTest::newRow("window") << QStringList{} << ""
                            << "" << false << QStringList{} << false;
    QTest::newRow("window on a port") << QStringList{"--port", "/dev/ttyACM0"} << ""
                                      << "/dev/ttyACM0" << false << QStringList{} << false;
    // An option may follow the operands, and each operand is one whole console line: "eepromread
    // 36" stays a single argument, space included.
    QTest::newRow("options after the lines")
        << QStringList{"send", "getname", "eepromread 36", "--simulate"} << "send"
        << "" << true << QStringList{"getname", "eepromread 36"} << false;
    QTest::newRow("option before the command")
        << QStringList{"--port=/dev/x", "send", "getname"} << "send"
        << "/dev/x" << false << QStringList{"getname"} << false;
    // After "--" nothing is read as an option, so simulate stays false and "--simulate" becomes a
    // line to send.
    QTest::newRow("a line that looks like an option")
        << QStringList{"send", "--", "--simulate"} << "send"
        << "" << false << QStringList{"--simulate"} << false;
    QTest::newRow("download") << QStringList{"download", "--dmp", "a", "--xlsx", "b", "--svg", "c"}
                              << "download"
                              << "" << false << QStringList{} << false;
    QTest::newRow("convert") << QStringList{"convert", "x.dmp", "--xlsx", "x"} << "convert"
                             << "" << false << QStringList{"x.dmp"} << false;
    // The values of output options must not leak into the operands: of the eight words, only x.dmp
    // is left as an argument.
    QTest::newRow("cave files") << QStringList{"convert", "x.dmp", "--svx", "a",
                                               "--th",    "b",     "--csv", "c"}
                                << "convert"
                                << "" << false << QStringList{"x.dmp"} << false;
    QTest::newRow("set") << QStringList{"set", "xCompass", "255", "--simulate"} << "set"
                         << "" << true << QStringList{"xCompass", "255"} << false;
    QTest::newRow("send needs a line") << QStringList{"send", "--simulate"} << "send"
                                       << "" << true << QStringList{} << true;
    QTest::newRow("convert needs a file") << QStringList{"convert"} << ""
                                          << "" << false << QStringList{} << true;
    QTest::newRow("convert takes no instrument")
        << QStringList{"convert", "x.dmp", "--port", "/dev/x"} << "convert"
        << "" << false << QStringList{"x.dmp"} << true;
    QTest::newRow("unknown command") << QStringList{"fly"} << ""
                                     << "" << false << QStringList{} << true;
    QTest::newRow("unknown option") << QStringList{"download", "--pdf", "x"} << "download"
                                    << "" << false << QStringList{} << true;
    QTest::newRow("missing value") << QStringList{"download", "--dmp"} << ""
                                   << "" << false << QStringList{} << true;
    // A command word right after an option is refused as its value, since the value was more
    // likely forgotten. The next row shows the form that does pass such a value, with an equals
    // sign.
    QTest::newRow("a command word taken as a value") << QStringList{"--port", "send"} << ""
                                                     << "" << false << QStringList{} << true;
    QTest::newRow("a port named like a command")
        << QStringList{"--port=send", "send", "getname"} << "send"
        << "send" << false << QStringList{"getname"} << false;
    // A word that is itself an option is not swallowed as the value of --port, so this line is
    // wrong and not a port named "--simulate".
    QTest::newRow("an option as a value")
        << QStringList{"send", "--port", "--simulate", "x"} << "send"
        << "" << false << QStringList{} << true;
    // Behind "--" the word --help loses its meaning and stands where a command is expected, so the
    // line fails instead of showing help.
    QTest::newRow("help after -- is an operand") << QStringList{"--", "--help"} << ""
                                                 << "" << false << QStringList{} << true;
    // A repeated option is an error; neither the first nor the last value silently wins. The next
    // row holds flags to the same rule, even with one before the command and one after it.
    QTest::newRow("option given twice")
        << QStringList{"send", "--port", "a", "--port", "b", "x"} << "send"
        << "" << false << QStringList{} << true;
    QTest::newRow("flag given twice")
        << QStringList{"--simulate", "send", "x", "--simulate"} << "send"
        << "" << true << QStringList{} << true;
    // The leading dash of "-1" does not make it an option, otherwise a negative value could not be
    // given to set without "--".
    QTest::newRow("negative number operand")
        << QStringList{"set", "xCompass", "-1", "--simulate"} << "set"
        << "" << true << QStringList{"xCompass", "-1"} << false;
    QTest::newRow("download flags")
        << QStringList{"download", "--check", "--no-archive"} << "download"
        << "" << false << QStringList{} << false;
    QTest::newRow("a flag the command lacks")
        << QStringList{"convert", "x.dmp", "--no-archive"} << "convert"
        << "" << false << QStringList{} << true;
    QTest::newRow("window takes no operand") << QStringList{"survey.dmp"} << ""
                                             << "" << false << QStringList{} << true;
    QTest::newRow("set needs two") << QStringList{"set", "xCompass"} << "set"
                                   << "" << false << QStringList{"xCompass"} << true;
  }
  // The list handed to the parser holds only the words after the program name.
  void parsing() {
    QFETCH(QStringList, args);
    QFETCH(QString, command);
    QFETCH(QString, port);
    QFETCH(bool, simulate);
    QFETCH(QStringList, arguments);
    QFETCH(bool, wrong);
    std::vector<std::string> list;
    for (const QString& arg : args) list.push_back(arg.toStdString());
    const CommandLineOptions options = parseCommandLine(list);
    // This has to come before the early return: it catches both a wrong line that was accepted and
    // a good line that was refused.
    QCOMPARE(!options.error.empty(), wrong);
    if (wrong) return;
    // The command is a null pointer when the line asks for the window, which the table writes as
    // an empty string. The name is copied by pointer and length, so it need not end in a null
    // byte.
    QCOMPARE(options.command
                 ? QString::fromUtf8(options.command->name.data(),
                                     static_cast<qsizetype>(options.command->name.size()))
                 : QString(),
             command);
    // An absent port and an empty one compare equal here, so this check cannot tell them apart.
    QCOMPARE(QString::fromStdString(options.port.value_or("")), port);
    QCOMPARE(options.simulate, simulate);
    QStringList got;
    for (const std::string& a : options.arguments) got << QString::fromStdString(a);
    QCOMPARE(got, arguments);
  }

  // --help and --version stand for the whole line, whatever else it holds; --help wins.
  void helpAndVersionTakeTheWholeLine() {
    const struct {
      std::vector<std::string> args;
      bool help;
      bool version;
    } cases[] = {
        {{"--help"}, true, false},
        {{"send", "getname", "-h"}, true, false},
        {{"download", "--version", "--dmp", "x"}, false, true},
        {{"--version", "--help"}, true, false},
        {{"--help", "--version"}, true, false},
    };
    for (const auto& c : cases) {
      const CommandLineOptions options = parseCommandLine(c.args);
      QVERIFY2(options.error.empty(), options.error.c_str());
      // No command is kept even when the line names one, as in "send getname -h", so nothing can
      // be run by a line that asks for help or the version.
      QVERIFY(options.command == nullptr);
      QCOMPARE(options.help, c.help);
      QCOMPARE(options.version, c.version);
      // A null command alone also describes the window, so opensWindow() has to take help and
      // version into account. The empty line after the loop is the contrasting case.
      QVERIFY(!options.opensWindow());
    }
    QVERIFY(parseCommandLine({}).opensWindow());
  }

  // Every output of the table is an option some subcommand takes, and its value lands in the
  // table's field; the survey outputs are what "nothing to write" looks for.
  void everyOutputParsesIntoItsField() {
    // Walking the table itself means an output added to it is tested without a change here, and
    // fails if no subcommand takes its flag.
    for (const OutputOption& output : outputOptions()) {
      const auto takes =
          std::find_if(subcommands().begin(), subcommands().end(), [&](const Subcommand& c) {
            return std::find(c.options.begin(), c.options.end(), output.flag) != c.options.end();
          });
      QVERIFY2(takes != subcommands().end(), output.flag.data());
      std::vector<std::string> args{std::string(takes->name)};
      // Placeholder operands bring the line up to the subcommand's minimum, or the parser would
      // report a wrong number of arguments before the output could be checked. With a minimum of
      // one, the words are the name, "x", the flag and "out".
      for (std::size_t i = 0; i < takes->minArguments; ++i) args.push_back("x");
      args.insert(args.end(), {std::string(output.flag), "out"});
      const CommandLineOptions options = parseCommandLine(args);
      QVERIFY2(options.error.empty(), options.error.c_str());
      // The field is a pointer to a member of the options, so this reads whichever member the
      // table ties to the flag; a row tied to the wrong member fails here.
      QCOMPARE(options.*(output.field), std::optional<std::string>("out"));
      // With this one output set, asksForOutputs must say yes exactly when the output counts as a
      // survey output, so a wrong yes fails as much as a wrong no.
      QCOMPARE(asksForOutputs(options, &OutputOption::surveyOutput), output.surveyOutput());
    }
  }

  void sendPrintsEveryConsoleEntry() {
    const Outcome outcome = runProgram({"send", "--simulate", "getname", "eepromread 36"});
    QCOMPARE(outcome.status, 0);
    // Each entry is the line sent and a newline, the answer with its own carriage return and
    // newline, then one more newline. For getname that is "getname\n", "KORBI-SIM\r\n" and "\n".
    QCOMPARE(outcome.out, QString("getname\nKORBI-SIM\r\n\neepromread 36\n0\r\n\n"));
  }

  // An empty stdoutText means that nothing at all may be printed to standard output; any other
  // value is only the start that the output must have.
  void sendWithoutInstrumentOrPort_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("stdoutText");
    QTest::addColumn<QString>("stderrPart");
    QTest::newRow("no instrument")
        << QStringList{"send", "--simulate", "getname"} << QStringList{"KORBI_SIM_PORTS="} << ""
        << "instrument not found";
    QTest::newRow("no such port") << QStringList{"send", "--simulate", "--port", "/dev/none",
                                                 "getname"}
                                  << QStringList{} << "Cannot use the serial port /dev/none"
                                  << "/dev/none";
    QTest::newRow("port will not open")
        << QStringList{"send", "--simulate", "getname", "getname"}
        << QStringList{"KORBI_SIM_FAIL_OPEN=1"} << "Error Opening Port\n"
        << "Error Opening Port";
    // The one row without --simulate: it needs the real serial library, and the path given for it
    // does not exist, so the run fails on any machine, whatever is plugged in.
    QTest::newRow("serial library missing")
        << QStringList{"send", "getname"}
        << QStringList{"LIBSERIALPORT_PATH=/nonexistent/libnothing.so"}
        << "Cannot search the serial ports"
        << "libnothing";
  }
  void sendWithoutInstrumentOrPort() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, environment);
    QFETCH(QString, stdoutText);
    QFETCH(QString, stderrPart);
    const Outcome outcome = runProgram(args, environment);
    // A failure of the instrument or its port exits with 1, which keeps it apart from the 2 of a
    // wrong command line.
    QCOMPARE(outcome.status, 1);
    QVERIFY2(stdoutText.isEmpty() ? outcome.out.isEmpty() : outcome.out.startsWith(stdoutText),
             qPrintable(outcome.out));
    QVERIFY2(outcome.err.contains(stderrPart), qPrintable(outcome.err));
  }

  void sendSavesTheReadfileAnswer() {
    QTemporaryDir dir;
    // The five bytes are a letter, a null, 0xFF, a carriage return and a newline, which text
    // handling would cut short or alter. The length is given because a plain literal would end at
    // the null. The stream is a temporary, so the file is flushed and closed before the program
    // starts.
    std::ofstream(dir.filePath("content").toStdString(), std::ios::binary)
        << std::string("a\0\xFF\r\n", 5);
    const Outcome outcome =
        runProgram({"send", "--simulate", "readfile", "--output", dir.filePath("saved")},
                   {"KORBI_SIM_READFILE=" + dir.filePath("content")});
    QCOMPARE(outcome.status, 0);
    QCOMPARE(readFile(dir.filePath("saved")), std::string("a\0\xFF\r\n", 5));
  }

  void downloadWritesEveryOutput() {
    QTemporaryDir dir;
    // The names are given without an extension; the checks below expect s.dmp and s.xlsx, so the
    // program must add them.
    const Outcome outcome =
        runProgram({"download", "--simulate", "--dmp", dir.filePath("s"), "--xlsx",
                    dir.filePath("s"), "--svg", dir.filePath("sketches")});
    QCOMPARE(outcome.status, 0);
    QVERIFY2(outcome.out.startsWith("getdata\n") && outcome.out.contains("archived as"),
             qPrintable(outcome.out));
    QVERIFY(outcome.err.contains("Received"));
    QVERIFY(outcome.err.contains("archived as ", Qt::CaseInsensitive));
    // The dump holds exactly the simulated transfer, and each sketch is the section's SVG text.
    const std::vector<Section> sample = sim::sampleSurvey();
    const std::vector<std::uint8_t> transfer = sim::encodeTransfer(sample);
    // The dump is parsed back and compared as bytes, so the check does not depend on how the text
    // is laid out.
    QCOMPARE(parseDmpText(readFile(dir.filePath("s.dmp"))), transfer);
    QVERIFY(QFile::exists(dir.filePath("s.xlsx")));
    // Sorting by name makes the first entry predictable: files are numbered from 001, and 001.svg
    // belongs to the first section of the sample.
    const QStringList svgs = QDir(dir.filePath("sketches")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(svgs.size(), static_cast<int>(sample.size()));
    QCOMPARE(svgs.first(), QString("001.svg"));
    QCOMPARE(readFile(dir.filePath("sketches/001.svg")), sectionSvgText(sample.front()));
  }

  void downloadReportsAnOutputItCannotWrite() {
    QTemporaryDir dir;
    // A directory that already has the output's name cannot be replaced by a file, which makes the
    // write fail even for a user whom file permissions would not stop.
    QDir(dir.path()).mkdir("taken.dmp");
    const Outcome outcome =
        runProgram({"download", "--simulate", "--dmp", dir.filePath("taken.dmp")});
    QCOMPARE(outcome.status, 2);
    QVERIFY2(outcome.err.contains("taken.dmp"), qPrintable(outcome.err));
  }

  void convertDecodesASavedDump() {
    QTemporaryDir dir;
    const std::vector<std::uint8_t> transfer = sim::encodeTransfer(sim::sampleSurvey());
    writeFileAtomically(dir.filePath("trip.dmp").toStdString(), toDmpText(transfer));
    Outcome outcome = runProgram({"convert", dir.filePath("trip.dmp"), "--xlsx",
                                  dir.filePath("trip"), "--svg", dir.filePath("svg")});
    QCOMPARE(outcome.status, 0);
    QVERIFY(QFile::exists(dir.filePath("trip.xlsx")));
    QCOMPARE(QDir(dir.filePath("svg")).entryList(QDir::Files).size(),
             static_cast<int>(sim::sampleSurvey().size()));
    // Without any output option convert still succeeds and prints a listing of the sections
    // instead.
    outcome = runProgram({"convert", dir.filePath("trip.dmp")});
    QCOMPARE(outcome.status, 0);
    QVERIFY(outcome.out.startsWith("001 A01 2019-08-24 10:42:00 SURVEY_IN"));
  }

  // Entries are counted from 1, and the message must name the offending one: in "2;23;x;" that is
  // the third. An entry without its closing semicolon is refused even if its number is fine, so a
  // cut-off dump is noticed, and 256 is one more than a byte can hold.
  void convertRefusesWhatItCannotRead_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("stderrPart");
    QTest::newRow("not an entry") << QByteArray("2;23;x;") << "entry 3";
    QTest::newRow("no final semicolon") << QByteArray("2;23") << "entry 2";
    QTest::newRow("out of range") << QByteArray("2;256;") << "entry 2";
  }
  void convertRefusesWhatItCannotRead() {
    QFETCH(QByteArray, content);
    QFETCH(QString, stderrPart);
    QTemporaryDir dir;
    QFile file(dir.filePath("bad.dmp"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the content, so the child process reads the complete file.
    file.close();
    const Outcome outcome = runProgram({"convert", file.fileName(), "--xlsx", dir.filePath("out")});
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains(stderrPart), qPrintable(outcome.err));
    // A refused dump must leave no spreadsheet behind that could pass for a result.
    QVERIFY(!QFile::exists(dir.filePath("out.xlsx")));
    QCOMPARE(runProgram({"convert", dir.filePath("missing.dmp")}).status, 1);
  }

  // A wrong command line says what is wrong, then the usage of the subcommand it names and
  // where its help is; one that names none points to the whole usage.
  void usageErrorsExitWithTwo_data() {
    // Both texts are compared whole, so a change to a usage line, its wrapping or its indentation
    // has to be made here too.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    QTest::newRow("too few operands")
        << QStringList{"convert"}
        << "korbi-link: wrong number of arguments for 'convert'\n"
           "Usage: korbi-link convert DUMP.dmp [--xlsx FILE] [--svg DIR] [EXPORTS] [DETAILS]\n"
           "see korbi-link convert --help\n";
    QTest::newRow("an option the subcommand lacks")
        << QStringList{"download", "--nope", "x"}
        << "korbi-link: unknown option --nope for download\n"
           "Usage: korbi-link download [--port PATH] [--simulate] [--no-archive] [--check] "
           "[--dmp FILE]\n"
           "                     [--xlsx FILE] [--svg DIR] [EXPORTS] [DETAILS]\n"
           "see korbi-link download --help\n";
    // The command is two words, and the message and usage name both. It wants a folder and two
    // stations, and the line gives only one station.
    QTest::newRow("a cave subcommand") << QStringList{"cave", "tie", "dir", "A01.0"}
                                       << "korbi-link: wrong number of arguments for 'cave tie'\n"
                                          "Usage: korbi-link cave tie DIR STATION STATION\n"
                                          "see korbi-link cave tie --help\n";
    QTest::newRow("a value out of range")
        << QStringList{"convert", "x.dmp", "--declination", "400"}
        << "korbi-link: --declination takes a number from -180 to 180 degrees, not '400'\n"
           "Usage: korbi-link convert DUMP.dmp [--xlsx FILE] [--svg DIR] [EXPORTS] [DETAILS]\n"
           "see korbi-link convert --help\n";
    QTest::newRow("unknown command") << QStringList{"fly"}
                                     << "korbi-link: unknown command 'fly'\n"
                                        "see korbi-link --help\n";
    // Because "send" is refused as the port's value, the line counts as naming no subcommand and
    // gets the pointer to the whole usage, not the usage of send.
    QTest::newRow("a command word as a value")
        << QStringList{"--port", "send"}
        << "korbi-link: --port needs a value: 'send' is a command (write --port=send for a value "
           "of that name)\n"
           "see korbi-link --help\n";
    QTest::newRow("help after --") << QStringList{"--", "--help"}
                                   << "korbi-link: unknown command '--help'\n"
                                      "see korbi-link --help\n";
  }
  void usageErrorsExitWithTwo() {
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const Outcome outcome = runProgram(args);
    QCOMPARE(outcome.status, 2);
    QCOMPARE(outcome.err, err);
    // Errors go to standard error alone, so a script reading standard output never takes one for
    // data.
    QCOMPARE(outcome.out, QString());
  }

  // --help alone gives the whole usage; with a subcommand, that one's usage and what it does.
  void helpOfOneSubcommand() {
    const Outcome all = runProgram({"--help"});
    QCOMPARE(all.status, 0);
    QVERIFY(all.out.startsWith("Usage:\n") && all.out.contains("korbi-link cave loops"));
    // The operands are missing, which would otherwise be a usage error with exit 2; asking for
    // help takes precedence and exits with 0.
    const Outcome tie = runProgram({"cave", "tie", "--help"});
    QCOMPARE(tie.status, 0);
    QCOMPARE(tie.out, QString("Usage: korbi-link cave tie DIR STATION STATION\n"
                              "  make two stations (SURVEY.N, as in A01.0) one point\n"));
    const Outcome convert = runProgram({"convert", "-h"});
    QCOMPARE(convert.status, 0);
    QVERIFY(convert.out.startsWith("Usage: korbi-link convert DUMP.dmp"));
    // The usage line shortens two groups of options to EXPORTS and DETAILS, so the help has to
    // spell out both.
    QVERIFY(convert.out.contains("\nEXPORTS: [--svx FILE]") &&
            convert.out.contains("\nDETAILS: [--cave NAME]"));
  }

  void windowWithoutADisplayPointsToTheCommandLine() {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well as the two display variables, since it could select a Qt
    // platform that needs no display, and the window would then open and keep running.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    process.setProcessEnvironment(env);
    // An option without a command still asks for the window.
    process.start(QStringLiteral(KORBI_LINK_BINARY), {"--simulate"});
    QVERIFY(process.waitForFinished(60000));
    // Qt itself aborts the process when it cannot reach a display, so a normal exit shows that the
    // program noticed the lack first and ended on its own.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QString("no display found; the command line works without one: korbi-link --help\n"));
  }
};

// The guiless main creates only a core application, so these tests run without a display
// themselves.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "commandline_test.moc"
