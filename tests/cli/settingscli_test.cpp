// The settings subcommands: the real program run against the simulated instrument, and the
// "set" path in process, where the stand-in shows the lines on the wire.
#include "cli/settingscli.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "cli/commandline.h"
#include "cli/headless.h"
#include "session/settingsrestore.h"
#include "support/programrun.h"
#include "support/simfixture.h"

using namespace korbi;
using namespace korbi::testing;

namespace {

using CellValues = QMap<int, int>;

// The order matters: it is compared with the order of the printed lines, joined into the expected
// error text, and cut after the first eleven names to leave out the five colours.
const QStringList kFields{"timeFormat",
                          "dateFormat",
                          "stabilizationFactor",
                          "clickThreshold",
                          "bmClickDurationFactor",
                          "safetySwitchOn",
                          "doubleTap",
                          "xCompass",
                          "yCompass",
                          "zCompass",
                          "calMode",
                          "colorReadingA",
                          "colorReadingB",
                          "colorStandBy",
                          "colorReady",
                          "colorStabilize"};

// A folder of raw answers for the simulated instrument, one file per command line.
void writeAnswer(const QTemporaryDir& dir, const QString& commandLine, const std::string& body) {
  // The marker closes an answer. A test that wants an answer cut short writes its file directly,
  // without this helper.
  std::ofstream(dir.filePath(commandLine).toStdString(), std::ios::binary) << body << "KO2Over";
}

}  // namespace

// Most tests start the program as a process and steer its simulated instrument through environment
// variables. The others drive a page in this process, where the instrument's cells, colours and
// received command lines can be inspected directly.
class SettingsCliTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before each test function and each data row, so cells changed or commands
  // recorded by one row cannot leak into the next.
  void init() { standIn().reset(); }

  // Compares the names in order first, then samples a few values, then the network lines that
  // follow the fields.
  void settingsListsEveryFieldInOrder() {
    const Outcome outcome = runProgram({"settings", "--simulate"});
    QCOMPARE(outcome.status, 0);
    QStringList lines = outcome.out.split('\n');
    // The output ends in a newline, so the split leaves an empty last element. Taking it off
    // checks that newline and keeps it out of the names.
    QCOMPARE(lines.takeLast(), QString());
    QStringList names;
    for (const QString& line : lines) names << line.section('=', 0, 0);
    QCOMPARE(names, kFields + QStringList({"wifiList", "wifiList"}));
    // The simulated instrument's factory values, converted as the page converts them.
    QVERIFY2(lines.contains("xCompass=1"), qPrintable(outcome.out));
    QVERIFY2(lines.contains("clickThreshold=40"), qPrintable(outcome.out));
    // Colours are printed as eight hex digits with the alpha byte in front.
    QVERIFY2(lines.contains("colorStandBy=0xFF443A49"), qPrintable(outcome.out));
    QCOMPARE(lines.mid(kFields.size()),
             (QStringList{"wifiList=CaveBase", "wifiList=Dive Shop Guest"}));
  }

  // A slow instrument: every answer waits in the event loop, the network list included.
  void settingsOfASlowInstrument() {
    // Each answer is held back 30 ms, so it cannot be there at once when the program starts to
    // wait for it. The network list is the last thing printed, so its lines at the very end show
    // that the run waited for everything.
    const Outcome outcome =
        runProgram({"settings", "--simulate"}, {"KORBI_SIM_ANSWER_DELAY_MS=30"});
    QCOMPARE(outcome.status, 0);
    QVERIFY2(outcome.out.endsWith("wifiList=CaveBase\nwifiList=Dive Shop Guest\n"),
             qPrintable(outcome.out));
  }

  // Mixes four kinds of answer in one run: valid, refused, cut short and empty. Commands without a
  // file here keep the simulated instrument's usual answer, as colorStandBy shows.
  void settingsPrintsOnlyWhatTheInstrumentAnswered() {
    QTemporaryDir answers;
    // Cell 32 is xCompass. The -1 is expected in the output as it was answered, not turned into
    // 255.
    writeAnswer(answers, "eepromread 32", "-1\r\n");
    // 4282661449 is 0xFF443A49. The expected 0xFE443A49 is that number plus 0xFF000000, kept to 32
    // bits.
    writeAnswer(answers, "getcolor readinga", "4282661449\r\n");
    writeAnswer(answers, "getcolor readingb", "ERROR\r\n");
    // cut: no marker
    std::ofstream(answers.filePath("getstabilizationfactor").toStdString(), std::ios::binary)
        << "1";
    // A complete answer with nothing in it: there are no networks, which is not an error, so
    // wifiList is missing from the output and from the complaint.
    writeAnswer(answers, "listwifinet", "");
    const Outcome outcome =
        runProgram({"settings", "--simulate"}, {"KORBI_SIM_ANSWER_DIR=" + answers.path()});
    // Two fields without a value are enough for status 1, though the remaining values are still
    // printed.
    QCOMPARE(outcome.status, 1);
    const QStringList lines = outcome.out.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.contains("xCompass=-1"), qPrintable(outcome.out));
    QVERIFY2(lines.contains("colorReadingA=0xFE443A49"), qPrintable(outcome.out));
    // A refused or cut answer gives no line, never a default or a digit of the cut value.
    for (const char* field : {"colorReadingB=", "stabilizationFactor="})
      QVERIFY2(!outcome.out.contains(field), qPrintable(outcome.out));
    QVERIFY2(lines.contains("colorStandBy=0xFF443A49"), qPrintable(outcome.out));
    // The fields are named in the order of the list, not in the order the answer files were
    // written.
    QVERIFY2(outcome.err.contains("stabilizationFactor, colorReadingB"), qPrintable(outcome.err));
    // Sixteen fields less the two without a valid answer leaves fourteen lines.
    QCOMPARE(lines.size(), kFields.size() - 2);  // no network either: the list is empty
  }

  // Saved as JSON, written back: what did not take is named, and a network whose password the
  // file cannot hold is pointed out.
  void settingsSavedAsJsonAreRestored() {
    // Takes the program's own JSON output, edits three entries and feeds it to restore, so both
    // subcommands must agree on the format.
    QTemporaryDir dir;
    const Outcome saved = runProgram({"settings", "--simulate", "--json"});
    QCOMPARE(saved.status, 0);
    QJsonObject object = QJsonDocument::fromJson(saved.out.toUtf8()).object();
    QCOMPARE(object.value("clickThreshold").toInteger(), 40);
    QCOMPARE(object.value("wifiList").toArray().size(), 2);
    QVERIFY(!saved.out.contains("password", Qt::CaseInsensitive));
    object.insert("clickThreshold", 25);
    object.insert("calMode", 0);
    // CaveBase is among the networks the simulated instrument already lists; Sump Camp is not, so
    // only that one is expected in the complaint.
    object.insert("wifiList", QJsonArray{"CaveBase", "Sump Camp"});
    QFile file(dir.filePath("s.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson());
    file.close();
    // This fixed answer replaces every read of cell 37, so the 0 written for calMode reads back as
    // 1 whatever the write did.
    writeAnswer(dir, "eepromread 37", "1\r\n");  // calMode does not take
    // The folder serves both as the place of the settings file and as the folder of answers.
    const Outcome restored = runProgram({"restore", file.fileName(), "--simulate"},
                                        {"KORBI_SIM_ANSWER_DIR=" + dir.path()});
    QCOMPARE(restored.status, 1);
    QVERIFY2(restored.err.contains("calMode: wrote 0, reads back 1"), qPrintable(restored.err));
    // The changed threshold took, so it must not appear among the complaints.
    QVERIFY2(!restored.err.contains("clickThreshold"), qPrintable(restored.err));
    QVERIFY2(restored.err.contains("Sump Camp needs its password"), qPrintable(restored.err));
    QVERIFY2(restored.out.contains("values written and read back, 1 did not take"),
             qPrintable(restored.out));
    // Text that is not JSON at all ends with status 1, like a value that did not take.
    QFile broken(dir.filePath("broken.json"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("[1, 2");
    broken.close();
    QCOMPARE(runProgram({"restore", broken.fileName(), "--simulate"}).status, 1);
  }

  // The window and the command line read a settings file through one loader: an object, or one
  // line naming the file and why it holds none.
  void settingsFileIsAnObjectOrOneLineWhyNot() {
    QTemporaryDir dir;
    // Writes a file and returns its path. The file is closed when the helper returns, so the
    // loader called afterwards sees the whole text.
    const auto file = [&](const char* name, const QByteArray& text) {
      QFile out(dir.filePath(name));
      out.open(QIODevice::WriteOnly);
      out.write(text);
      return out.fileName();
    };
    const SettingsFile good = loadSettingsFile(file("good.json", R"({"xCompass": 1})"));
    QVERIFY(good.values && good.values->value("xCompass").toInt() == 1);
    // Three ways to fail: no such file, text that does not parse, and valid JSON that is an array
    // instead of an object.
    const struct {
      QString path;
      QString problem;
    } cases[] = {
        {dir.filePath("missing.json"), "Cannot open " + dir.filePath("missing.json")},
        {file("broken.json", "[1, 2"), dir.filePath("broken.json") + ": not a settings file ("},
        {file("list.json", "[1, 2]"),
         dir.filePath("list.json") + ": not a settings file (no JSON object)"},
    };
    // Only the start of the message is compared, because the parser's own reason follows the
    // opening bracket in the second case.
    for (const auto& c : cases) {
      const SettingsFile loaded = loadSettingsFile(c.path);
      QVERIFY(!loaded.values);
      QVERIFY2(loaded.problem.startsWith(c.problem), qPrintable(loaded.problem));
    }
  }

  // The whole file is checked against the values "set" takes before anything is written: one
  // refused value leaves every cell as it was, and nothing reaches the instrument.
  void restoreChecksTheWholeFileFirst_data() {
    // The refused names are given in alphabetical order, since the test sorts the reported ones
    // before comparing.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<CellValues>("cellsWritten");  // cell: value, when nothing is refused
    QTest::newRow("values set refuses")
        << QByteArray(
               R"({"xCompass":7,"calMode":9,"safetySwitchOn":2,"stabilizationFactor":99999999,)"
               R"("doubleTap":255,"timeFormat":300,"dateFormat":-5})")
        << QStringList{"calMode",        "dateFormat",          "doubleTap",
                       "safetySwitchOn", "stabilizationFactor", "timeFormat",
                       "xCompass"}
        << CellValues{};
    // calMode and xCompass are acceptable here, yet they must stay unwritten because of the one
    // fraction.
    QTest::newRow("one fraction among good values")
        << QByteArray(R"({"calMode":0,"xCompass":-1,"doubleTap":1.5})") << QStringList{"doubleTap"}
        << CellValues{};
    QTest::newRow("a colour name, a list that is not one")
        << QByteArray(R"({"calMode":0,"colorReady":"red","wifiList":"CaveBase"})")
        << QStringList{"colorReady", "wifiList"} << CellValues{};
    QTest::newRow("booleans and numbers as text")
        << QByteArray(R"({"calMode":true,"yCompass":"2"})") << QStringList{"calMode", "yCompass"}
        << CellValues{};
    // Six entries but five cells: the sixth is a colour, which is kept apart from the cells. The
    // label "fast" becomes 1 in cell 37, -1 becomes 255 in cell 32, and the text "255" is taken as
    // a number in cell 33.
    QTest::newRow("labels, -1 and numbers as text are taken")
        << QByteArray(
               R"({"calMode":"fast","xCompass":-1,"yCompass":"255","timeFormat":"12AM/12PM",)"
               R"("dateFormat":0,"colorReady":4280391411})")
        << QStringList{} << CellValues{{32, 255}, {33, 255}, {35, 1}, {36, 0}, {37, 1}};
  }
  // Runs the restore in this process and compares the instrument's whole state before and after,
  // so a stray write to an unrelated cell is noticed as well.
  void restoreChecksTheWholeFileFirst() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, refused);
    QFETCH(CellValues, cellsWritten);
    instrument().state().cells[37] = 0;  // so that "fast" changes it
    // Copied after the line above has set cell 37, since this map is the expected state: as it is
    // when something is refused, or with the row's cells laid over it.
    std::map<int, int> cells = instrument().state().cells;
    const auto colours = instrument().state().colors;
    MyHomePageState page;
    connectPage(page);
    // Runs the event loop until the restore has finished, so the report and the instrument's state
    // are final below.
    const RestoreReport report =
        QCoro::waitFor(page.settings().restoreSettings(QJsonDocument::fromJson(file).object()));
    QStringList named = report.fields(SettingOutcome::Kind::Refused);
    named.sort();
    QCOMPARE(named, refused);
    // Each refusal must also say what the field would accept.
    for (const SettingOutcome& o : report.outcomes)
      if (o.kind == SettingOutcome::Kind::Refused)
        QVERIFY2(!o.accepted.isEmpty(), qPrintable(o.field));
    if (!refused.isEmpty()) {
      QCOMPARE(instrument().state().cells, cells);
      QCOMPARE(instrument().state().colors, colours);
      // Reads count as well as writes, so the check of the file may not ask the instrument
      // anything. Connecting the page must not send a command either.
      QCOMPARE(instrument().commandLines().size(), std::size_t{0});
      return;
    }
    // The expected values go over the earlier copy, and the full maps are then compared, which
    // covers the untouched cells too.
    for (auto cell = cellsWritten.begin(); cell != cellsWritten.end(); ++cell)
      cells[cell.key()] = cell.value();
    QCOMPARE(instrument().state().cells, cells);
    // 4280391411 is 0xFF2196F3; the instrument keeps it without the alpha byte.
    QCOMPARE(instrument().state().colors.at("ready"), 0x2196F3u);
    QCOMPARE(report.count(SettingOutcome::Kind::Taken), 6);
    QVERIFY(report.complete());
  }

  // The summary counts writes: values read back equal, values that did not take, values never
  // attempted once the instrument was lost, and keys that name no setting.
  void restoreCountsWhatWasWritten() {
    // Four outcomes are told apart in three runs of the program, each with a settings file that
    // replaces the one before.
    QTemporaryDir dir;
    // The helper returns a result, so QVERIFY, which leaves the function with a plain return,
    // cannot be used inside it; qFatal stops the test program instead.
    const auto restore = [&](const QByteArray& json, const QStringList& environment) {
      QFile file(dir.filePath("s.json"));
      if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write the settings file");
      file.write(json);
      file.close();
      return runProgram({"restore", file.fileName(), "--simulate"}, environment);
    };
    // With both values refused there is no summary on standard output, only the reasons and a
    // closing line on standard error.
    Outcome outcome = restore(R"({"xCompass":7,"calMode":9})", {});
    QCOMPARE(outcome.status, 1);
    QCOMPARE(outcome.out, QString());
    QVERIFY2(outcome.err.contains("xCompass: 7 is refused: it takes 1 or 255 (-1)") &&
                 outcome.err.contains("calMode: 9 is refused: it takes 0 (SLOW) or 1 (FAST)") &&
                 outcome.err.contains("nothing was written: 2 values are refused"),
             qPrintable(outcome.err));

    // Unknown names are skipped instead of refused, so the summary is printed, but the status is
    // still 1.
    outcome = restore(R"({"foo":1,"bar":2})", {});
    QCOMPARE(outcome.status, 1);
    QCOMPARE(outcome.out, QString("0 values written and read back, 0 did not take, 2 skipped\n"));
    QVERIFY2(outcome.err.contains("foo: no such setting, skipped"), qPrintable(outcome.err));

    // Each answer to a write ("OK") and to a read ("0") is 11 and 10 bytes with the marker: the
    // instrument is gone while the second value is written.
    QJsonObject all;
    // The eleven fields before the colours. The compass axes get 1 because 0 is not among the
    // values they take; the three inserts below replace zeros in the same way with values that
    // suit their fields.
    for (const QString& field : kFields.mid(0, 11))
      all.insert(field, field.endsWith("Compass") ? 1 : 0);
    all.insert("stabilizationFactor", 5);
    all.insert("clickThreshold", 50);
    all.insert("bmClickDurationFactor", 25);
    // The first value uses 11 + 10 = 21 bytes. The answer to the second write would end at byte
    // 32, so a connection lost after 25 cuts it four bytes in.
    outcome = restore(QJsonDocument(all).toJson(), {"KORBI_SIM_DISCONNECT_AFTER=25"});
    QCOMPARE(outcome.status, 1);
    // One written, one failed and nine never tried add up to the eleven fields in the file.
    QCOMPARE(outcome.out,
             QString("1 value written and read back, 1 did not take, 9 not attempted\n"));
    // The second value is dateFormat, because the restore follows the program's field order; a
    // JSON object holds its keys sorted by name.
    QVERIFY2(outcome.err.contains("dateFormat: wrote 0, no value read back"),
             qPrintable(outcome.err));
    QVERIFY2(outcome.err.contains("not attempted: stabilizationFactor, clickThreshold, "
                                  "bmClickDurationFactor, safetySwitchOn, doubleTap, xCompass, "
                                  "yCompass, zCompass, calMode"),
             qPrintable(outcome.err));
  }

  // The printed text is what the instrument holds after the write, so rows that fail can still
  // print a value.
  void setPrintsTheValueReadBack_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("answers");  // command line=answer body, for the instrument
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("stderrPart");
    QTest::newRow("compass -1") << QStringList{"xCompass", "255"} << "" << 0 << "255\n"
                                << "";
    QTest::newRow("negative value") << QStringList{"yCompass", "-1"} << "" << 0 << "255\n"
                                    << "";
    QTest::newRow("format read-back") << QStringList{"dateFormat", "1"} << "" << 0 << "1\n"
                                      << "";
    QTest::newRow("factor") << QStringList{"bmClickDurationFactor", "150"} << "" << 0 << "150\n"
                            << "";
    // The write goes through, but the read is refused, so there is no value to print.
    QTest::newRow("read-back refused")
        << QStringList{"calMode", "0"} << "eepromread 37=ERROR" << 1 << ""
        << "no valid value for calMode";
    QTest::newRow("unknown command")
        << QStringList{"doubleTap", "1"} << "eepromread 56=Unknown command" << 1 << ""
        << "no valid value for doubleTap";
    // The read answers 0 after 1 was written. The 0 is printed all the same, and the status tells
    // that the two differ.
    QTest::newRow("value did not take")
        << QStringList{"safetySwitchOn", "1"} << "eepromread 57=0\r\n"
        << 1 << "0\n"
        << "did not take";
    QTest::newRow("colour in hex")
        << QStringList{"colorReady", "0xFF2196F3"} << "" << 0 << "0xFF2196F3\n"
        << "";
    QTest::newRow("colour in decimal")
        << QStringList{"colorStabilize", "4280391411"} << "" << 0 << "0xFF2196F3\n"
        << "";
    // Alpha 00 goes in and FF comes back. This counts as taken, so the comparison must leave the
    // alpha byte out.
    QTest::newRow("colour alpha is not kept")
        << QStringList{"colorReady", "0x002196F3"} << "" << 0 << "0xFF2196F3\n"
        << "";
    // The answer file is named after the command alone, without its arguments. The refused write
    // leaves the old colour, which is then read back and printed.
    QTest::newRow("colour refused")
        << QStringList{"colorStandBy", "0x00000001"} << "setcolor=ERROR" << 1 << "0xFF443A49\n"
        << "did not take";
  }
  void setPrintsTheValueReadBack() {
    QFETCH(QStringList, args);
    QFETCH(QString, answers);
    QFETCH(int, status);
    QFETCH(QString, printed);
    QFETCH(QString, stderrPart);
    QTemporaryDir dir;
    // The text before the first '=' names the command line to answer; everything after it is the
    // body, to which the helper adds the marker.
    if (!answers.isEmpty())
      writeAnswer(dir, answers.section('=', 0, 0), answers.section('=', 1).toStdString());
    const Outcome outcome = runProgram(QStringList{"set"} + args + QStringList{"--simulate"},
                                       {"KORBI_SIM_ANSWER_DIR=" + dir.path()});
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.out, printed);
    QVERIFY2(outcome.err.contains(stderrPart), qPrintable(outcome.err));
  }

  // All these rows must fail while the arguments are checked, so each expects part of the message
  // and none a value.
  void setRefusesUnknownFieldsAndValues_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("problem");
    QTest::newRow("unknown field") << QStringList{"nosuch", "1"} << "unknown field 'nosuch'";
    // Field names are matched with their letter case, unlike the radio labels, where lower-case
    // "fast" is taken.
    QTest::newRow("field letter case") << QStringList{"XCompass", "1"} << "unknown field";
    QTest::newRow("letters") << QStringList{"xCompass", "abc"}
                             << "'abc' is not a value of xCompass: it takes 1 or 255 (-1)";
    QTest::newRow("empty") << QStringList{"xCompass", ""} << "is not a value of";
    QTest::newRow("decimal point") << QStringList{"calMode", "1.5"} << "is not a value of";
    QTest::newRow("hex for a number") << QStringList{"calMode", "0x1"} << "is not a value of";
    QTest::newRow("leading blank") << QStringList{"calMode", " 1"} << "is not a value of";
    QTest::newRow("trailing blank") << QStringList{"calMode", "1 "} << "is not a value of";
    // Twenty nines are more than 64 bits can hold, so the number must be refused and not wrapped
    // or clamped into range.
    QTest::newRow("too large") << QStringList{"calMode", "99999999999999999999"}
                               << "is not a value of";
    QTest::newRow("a number no radio offers")
        << QStringList{"calMode", "2"} << "it takes 0 (SLOW) or 1 (FAST)";
    QTest::newRow("colour name") << QStringList{"colorReady", "red"} << "is not a colour";
    // 0x1FFFFFFFF needs 33 bits. Dropping the top one would leave 0xFFFFFFFF, which looks like a
    // proper colour.
    QTest::newRow("colour beyond 32 bits")
        << QStringList{"colorReady", "0x1FFFFFFFF"} << "is not a colour";
    QTest::newRow("negative colour") << QStringList{"colorReady", "-1"} << "is not a colour";
    QTest::newRow("hex prefix alone") << QStringList{"colorReady", "0x"} << "is not a colour";
    // A parser given only the part after the prefix would see +5 and could take the sign for part
    // of a number.
    QTest::newRow("signed hex") << QStringList{"colorReady", "0x+5"} << "is not a colour";
  }
  void setRefusesUnknownFieldsAndValues() {
    QFETCH(QStringList, args);
    QFETCH(QString, problem);
    const Outcome outcome = runProgram(QStringList{"set"} + args + QStringList{"--simulate"});
    // Status 2 is for arguments that were refused; status 1 is for a value the instrument did not
    // take.
    QCOMPARE(outcome.status, 2);
    QVERIFY(outcome.out.isEmpty());
    QVERIFY2(outcome.err.contains(problem), qPrintable(outcome.err));
    // The message lists all the field names, even when the field was right and only its value was
    // wrong.
    QVERIFY2(outcome.err.contains(kFields.join(", ")), qPrintable(outcome.err));
  }

  void withoutAnInstrumentBothFail() {
    for (const QStringList& args : {QStringList{"settings", "--simulate"},
                                    QStringList{"set", "xCompass", "1", "--simulate"}}) {
      // The arguments are valid in both cases, so the port that will not open is the only cause of
      // the failure.
      const Outcome outcome = runProgram(args, {"KORBI_SIM_FAIL_OPEN=1"});
      QCOMPARE(outcome.status, 1);
      QVERIFY(outcome.out.isEmpty());
      QVERIFY2(outcome.err.contains("Error Opening Port"), qPrintable(outcome.err));
    }
  }

  // In process, the stand-in shows the exact lines "set" puts on the wire.
  void setPutsTheSettersLinesOnTheWire_data() {
    // Each row lists the complete traffic for one setting: the write, then the read that confirms
    // it.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("compass") << "xCompass"
                             << "255" << QStringList{"eepromwrite 32 255", "eepromread 32"};
    QTest::newRow("compass -1 names 255")
        << "xCompass"
        << "-1" << QStringList{"eepromwrite 32 255", "eepromread 32"};
    // The label is translated before sending, so the instrument only sees the number 1.
    QTest::newRow("a radio label") << "calMode"
                                   << "fast" << QStringList{"eepromwrite 37 1", "eepromread 37"};
    QTest::newRow("time format") << "timeFormat"
                                 << "0" << QStringList{"eepromwrite 35 0", "eepromread 35"};
    // This field has a pair of commands of its own and does not go through a numbered cell.
    QTest::newRow("stabilization")
        << "stabilizationFactor"
        << "5" << QStringList{"setstabilizationfactor 5", "getstabilizationfactor"};
    // The hex colour goes out as a decimal number with its alpha byte included: 0xFF443A49 is
    // 4282661449.
    QTest::newRow("colour") << "colorReady"
                            << "0xFF443A49"
                            << QStringList{"setcolor ready 4282661449", "getcolor ready"};
  }
  void setPutsTheSettersLinesOnTheWire() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QStringList, lines);
    MyHomePageState page;
    connectPage(page);
    // The arguments go through the program's own parser, so the writer gets the options in the
    // form the real command line gives it.
    const CommandLineOptions options =
        parseCommandLine({"set", field.toStdString(), value.toStdString()});
    QVERIFY2(options.error.empty(), options.error.c_str());
    QCOMPARE(writeOneSetting(page, options), 0);
    std::fflush(stdout);
    QStringList sent;
    // The recording was emptied before this row, so comparing the full list also proves that
    // connecting and writing sent nothing extra.
    for (const std::string& line : instrument().commandLines())
      sent << QString::fromStdString(line);
    QCOMPARE(sent, lines);
    // The page must be idle again, or a later command would find it still busy with this one.
    QVERIFY(!page.commandRunning());
  }
};

QTEST_GUILESS_MAIN(SettingsCliTest)
#include "settingscli_test.moc"
