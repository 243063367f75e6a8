// The settings operations of the page against the simulated instrument: the lines each one puts
// on the wire, the conversion of the answers into fields, and the order of chained commands.
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "session/settingstable.h"
#include "support/simfixture.h"

using namespace korbi;
using namespace korbi::testing;

namespace {

using Lines = std::vector<std::string>;

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Appends the end mark, so a body that is refused is refused for its text and not for a missing
// end. The mark reaches neither the parser nor the console: the tests expect entries such as
// "ERROR: busy\r\n" without it. toStdString keeps NUL bytes, which the row with "12\0" in
// answerParsing_data depends on.
std::vector<std::uint8_t> answer(const QByteArray& body) {
  return bytesOf(body.toStdString() + "KO2Over");
}

// One numeric parameter: its two operations, its field and its two command lines.
struct NumericSetting {
  const char* name;
  // Pointers to members of InstrumentSettings, called through page.settings(), so one test body
  // serves every row of the table.
  SettingsOperation (InstrumentSettings::*getter)();
  SettingsOperation (InstrumentSettings::*setter)(qint64);
  InstrumentSettings::Setting field;
  // Used twice: as the line expected on the wire and as the key under which a test replaces the
  // instrument's answer.
  const char* readLine;
  // Ends in a blank because the value is appended directly: "eepromwrite 32 " and -1 give
  // "eepromwrite 32 -1".
  const char* writePrefix;
  qint64 written;   // a value the card offers
  qint64 readBack;  // what the simulated instrument then reports
};

using P = InstrumentSettings;
// The numeric tests take their data rows from this table, so an entry added here is covered by the
// getter, the setter and the failed read-back test. In the last entry written and readBack differ:
// -1 goes out as "-1", the cell keeps one byte, and -1 modulo 256 comes back as 255.
const NumericSetting kNumericSettings[] = {
    {"stabilization", &P::getCurrentStabilizationFactor, &P::setStabilizationFactor,
     P::Setting::StabilizationFactor, "getstabilizationfactor", "setstabilizationfactor ", 20, 20},
    {"click threshold", &P::getCurrentClickThreshold, &P::setClickThreshold,
     P::Setting::ClickThreshold, "getclickthreshold", "setclickthreshold ", 25, 25},
    {"click duration", &P::getCurrentBMClickDurationFactor, &P::setBMDurationFactor,
     P::Setting::BmClickDurationFactor, "getBMclickfactor", "setBMclickfactor ", 150, 150},
    {"safety switch", &P::getCurrentsafetySwitchON, &P::setCurrentsafetySwitchON,
     P::Setting::SafetySwitchOn, "eepromread 57", "eepromwrite 57 ", 0, 0},
    {"double tap", &P::getCurrentDoubleTap, &P::setCurrentDoubleTap, P::Setting::DoubleTap,
     "eepromread 56", "eepromwrite 56 ", 1, 1},
    {"compass X", &P::getCurrentXCompass, &P::setXCompass, P::Setting::XCompass, "eepromread 32",
     "eepromwrite 32 ", 255, 255},
    {"compass Y", &P::getCurrentYCompass, &P::setYCompass, P::Setting::YCompass, "eepromread 33",
     "eepromwrite 33 ", 255, 255},
    {"compass Z", &P::getCurrentZCompass, &P::setZCompass, P::Setting::ZCompass, "eepromread 34",
     "eepromwrite 34 ", 255, 255},
    {"calibration mode", &P::getCurrentCalMode, &P::setCalMode, P::Setting::CalMode,
     "eepromread 37", "eepromwrite 37 ", 0, 0},
    {"time format", &P::getCurrentTimeFormat, &P::setTimeFormat, P::Setting::TimeFormat,
     "eepromread 35", "eepromwrite 35 ", 1, 1},
    {"date format", &P::getCurrentDateFormat, &P::setDateFormat, P::Setting::DateFormat,
     "eepromread 36", "eepromwrite 36 ", 1, 1},
    // A value outside the byte the cell holds: the read-back, not the request, decides.
    {"compass X as -1", &P::getCurrentXCompass, &P::setXCompass, P::Setting::XCompass,
     "eepromread 32", "eepromwrite 32 ", -1, 255},
};

// Finds the field name that the page puts into its "Could not read" message. The comparison goes
// through string_view so that it compares characters and not the addresses of two literals. A line
// that is in no row gives a null string.
QString fieldReadBy(const char* readLine) {
  for (const SettingRow& row : settingsTable())
    if (std::string_view(row.readCommand) == readLine) return QString::fromLatin1(row.field);
  return {};
}

// A format write completes before its read-back has ended; every test waits for the page to
// settle before it looks at the fields.
void settle(MyHomePageState& page) {
  // The macro keeps the event loop turning while it polls, which the page needs to receive
  // answers. On a time-out it records the failure and returns from this helper alone.
  QTRY_VERIFY_WITH_TIMEOUT(!page.commandRunning(), 5000);
  // Delivers what was still queued at the moment commandRunning() turned false.
  QCoreApplication::processEvents();
}

// Inside this file the bare name means this struct; the enumeration of the same name is always
// written with its class in front.
struct ColourState {
  // The word used in the getcolor and setcolor lines, and also the key into the simulated
  // instrument's colour map.
  const char* name;
  SettingsOperation (InstrumentSettings::*setter)();
  InstrumentSettings::ColourState field;
};

// The order is that of the reads in kColourReads. The tests use one index for both lists, so a
// state must stand at the same position in each.
const ColourState kColourStates[] = {
    {"readinga", &P::setCurrentColorSchemeReadingA, P::ColourState::ReadingA},
    {"readingb", &P::setCurrentColorSchemeReadingB, P::ColourState::ReadingB},
    {"standby", &P::setCurrentColorSchemeStandBy, P::ColourState::StandBy},
    {"ready", &P::setCurrentColorSchemeReady, P::ColourState::Ready},
    {"stabilize", &P::setCurrentColorSchemeStabilize, P::ColourState::Stabilize},
};

const Lines kColourReads{"getcolor readinga", "getcolor readingb", "getcolor standby",
                         "getcolor ready", "getcolor stabilize"};

// Collects the five fields in table order, so that one comparison checks every state by its
// position.
std::vector<std::uint32_t> colours(const MyHomePageState& page) {
  std::vector<std::uint32_t> result;
  for (const ColourState& state : kColourStates)
    result.push_back(page.settings().colour(state.field));
  return result;
}

}  // namespace

// The pattern of a test: prepare the simulated instrument, connect a new page, run an operation,
// then compare the lines the instrument received with the page's fields and console. A slot ending
// in _data supplies the rows for the slot of the same name without that ending, and the columns
// are fetched there by name and type.
class SettingsTest : public QObject {
  Q_OBJECT

  static void addNumericRows() {
    // A row carries an index, which keeps the struct with its member pointers out of QTest's
    // column types.
    QTest::addColumn<int>("index");
    for (int i = 0; i < static_cast<int>(std::size(kNumericSettings)); ++i)
      QTest::newRow(kNumericSettings[i].name) << i;
  }

 private slots:
  // QTest calls init before every test function and again before each data row, so a row starts
  // from a reset simulation even if the one before it failed half way.
  void init() { standIn().reset(); }

  void getterSendsItsReadLineAndTheRebuildShowsTheValue_data() { addNumericRows(); }
  void getterSendsItsReadLineAndTheRebuildShowsTheValue() {
    QFETCH(int, index);
    const NumericSetting& setting = kNumericSettings[index];
    // No entry of the table has -7 as a value, so a field that shows it can only have taken it
    // from this answer.
    instrument().faults().answerOverrides[setting.readLine] = answer("-7\r\n");
    MyHomePageState page;
    connectPage(page);
    // The value must be in the field when the command's last rebuild happens.
    qint64 shownAtRebuild = 0;
    // Each emission overwrites the number, so after settle it holds what the last one saw. A field
    // stored after the last signal would leave an older value here, and no signal at all would
    // leave 0. Connecting the slot after connectPage keeps the signals of the connection itself
    // out.
    connect(&page, &MyHomePageState::stateChanged,
            [&] { shownAtRebuild = page.settings().value(setting.field); });
    run((page.settings().*setting.getter)());
    settle(page);
    QCOMPARE(instrument().commandLines(), Lines{setting.readLine});
    QCOMPARE(page.settings().value(setting.field), -7);
    QCOMPARE(shownAtRebuild, -7);
  }

  void setterWritesThenReadsBack_data() { addNumericRows(); }
  void setterWritesThenReadsBack() {
    QFETCH(int, index);
    const NumericSetting& setting = kNumericSettings[index];
    MyHomePageState page;
    connectPage(page);
    run((page.settings().*setting.setter)(setting.written));
    settle(page);
    const std::string writeLine = setting.writePrefix + std::to_string(setting.written);
    // Compares the raw text and not the split lines, so the line ends and the order of write and
    // read are checked together.
    QCOMPARE(transcriptText(), writeLine + "\n" + setting.readLine + "\n");
    QCOMPARE(page.settings().value(setting.field), setting.readBack);
    // Both answers reach the console, each after its own line.
    const QStringList expected{QString::fromStdString(writeLine), "OK\r\n", setting.readLine,
                               QString("%1\r\n").arg(setting.readBack)};
    // The entry at index 0 is there before the command; the command's own echo starts at index 1.
    QCOMPARE(page.cliOutput().mid(1), expected);
  }

  void failedReadBackKeepsTheValueFromBeforeTheWrite_data() { addNumericRows(); }
  // The write succeeds and only its read-back is refused. The page must then show the value it
  // knew before, neither the requested number nor 0.
  void failedReadBackKeepsTheValueFromBeforeTheWrite() {
    QFETCH(int, index);
    const NumericSetting& setting = kNumericSettings[index];
    MyHomePageState page;
    connectPage(page);
    const qint64 before = page.settings().value(setting.field);
    instrument().faults().answerOverrides[setting.readLine] = answer("ERROR: busy\r\n");
    run((page.settings().*setting.setter)(setting.written));
    settle(page);
    // Exactly two lines: the write and one read. A refused read-back is not tried again.
    QCOMPARE(instrument().commandLines().size(), std::size_t{2});
    QCOMPARE(page.settings().value(setting.field), before);
    // The refused answer is shown as it came, and the explanation naming the field and the read
    // line follows it.
    QCOMPARE(page.cliOutput().mid(page.cliOutput().size() - 2),
             (QStringList{"ERROR: busy\r\n",
                          QString("Could not read %1: no valid answer to \"%2\".")
                              .arg(fieldReadBy(setting.readLine), setting.readLine)}));
  }

  // Accepted is one signed decimal number that fits 64 bits, with white space around it. Anything
  // else is refused whole: there is no clamping, no reading up to the first bad character and no
  // other number base.
  void answerParsing_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("stored");  // 0 is the field's value before: the answer was refused
    QTest::newRow("line break") << QByteArray("30\r\n") << qint64(30);
    QTest::newRow("plus sign") << QByteArray("+5") << qint64(5);
    QTest::newRow("minus sign") << QByteArray("-12") << qint64(-12);
    QTest::newRow("minus one") << QByteArray("-1\r\n") << qint64(-1);
    QTest::newRow("blanks around") << QByteArray("  7  ") << qint64(7);
    QTest::newRow("tabs and line breaks") << QByteArray("\t\r\n8\n\r") << qint64(8);
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // "\xA05" would be one escape and not the byte A0 followed by the digit 5.
    QTest::newRow("no-break space") << QByteArray(
                                           "\xC2\xA0"
                                           "5")
                                    << qint64(5);
    QTest::newRow("leading zeros") << QByteArray("007") << qint64(7);
    QTest::newRow("largest") << QByteArray("9223372036854775807") << qint64(9223372036854775807);
    // Taken from numeric_limits because the literal 9223372036854775808 does not fit a signed
    // 64-bit type before the minus sign is applied.
    QTest::newRow("smallest") << QByteArray("-9223372036854775808")
                              << std::numeric_limits<qint64>::min();
    QTest::newRow("letters") << QByteArray("abc") << qint64(0);
    QTest::newRow("empty") << QByteArray("") << qint64(0);
    QTest::newRow("blanks only") << QByteArray(" \r\n") << qint64(0);
    QTest::newRow("two numbers") << QByteArray("1 2") << qint64(0);
    QTest::newRow("hexadecimal") << QByteArray("0x10") << qint64(0);
    QTest::newRow("decimal point") << QByteArray("1.0") << qint64(0);
    QTest::newRow("sign alone") << QByteArray("-") << qint64(0);
    QTest::newRow("two signs") << QByteArray("+-5") << qint64(0);
    QTest::newRow("blank after sign") << QByteArray("- 5") << qint64(0);
    QTest::newRow("overflow") << QByteArray("99999999999999999999") << qint64(0);
    QTest::newRow("one past largest") << QByteArray("9223372036854775808") << qint64(0);
    // The explicit length 3 keeps the NUL. Without it QByteArray would stop there and the row
    // would test a plain "12".
    QTest::newRow("NUL after digits") << QByteArray("12\0", 3) << qint64(0);
    QTest::newRow("invalid UTF-8") << QByteArray("5\xFF") << qint64(0);
    // The two bytes spell U+0035, the digit 5, in a longer form than UTF-8 permits. A lenient
    // decoder would store 5.
    QTest::newRow("overlong encoding") << QByteArray("\xC0\xB5") << qint64(0);
    // Valid UTF-8 for U+FF15, which is a digit to Unicode but not one of the ASCII digits the
    // parser takes.
    QTest::newRow("full-width digit") << QByteArray("\xEF\xBC\x95") << qint64(0);
  }
  void answerParsing() {
    QFETCH(QByteArray, body);
    QFETCH(qint64, stored);
    instrument().faults().answerOverrides["eepromread 32"] = answer(body);
    MyHomePageState page;
    connectPage(page);
    // The rows for refused answers expect 0, so the field has to start at 0 for them to mean
    // "unchanged".
    QCOMPARE(page.settings().value(MyHomePageState::Setting::XCompass), 0);
    run(page.settings().getCurrentXCompass());
    QCOMPARE(page.settings().value(MyHomePageState::Setting::XCompass), stored);
  }

  void silenceAndACutAnswer() {
    MyHomePageState page;
    connectPage(page);
    run(page.settings().getCurrentClickThreshold());
    // A first good read moves the field to 40. If a failed read cleared the field, the checks
    // below would then see it.
    QCOMPARE(page.settings().value(MyHomePageState::Setting::ClickThreshold), 40);
    // Nothing within 2 s: the field keeps its value.
    instrument().faults().silent = true;
    run(page.settings().getCurrentClickThreshold());
    QCOMPARE(page.settings().value(MyHomePageState::Setting::ClickThreshold), 40);
    // The first digit of "12", then a pause longer than the wait: a cut answer is no value.
    instrument().faults().silent = false;
    instrument().state().clickThreshold = 12;
    // The instrument sends "1" and stops. Taken as complete, that would be a valid number, so a
    // field showing 1 would mean that the end mark was not waited for.
    instrument().faults().pauseAfter = 1;
    instrument().faults().pauseLength = std::chrono::milliseconds(2500);
    run(page.settings().getCurrentClickThreshold());
    QCOMPARE(page.settings().value(MyHomePageState::Setting::ClickThreshold), 40);
  }

  // A read whose line cannot be written never parses the answer of the command before it.
  void readWhoseLineCannotBeWrittenTakesNoOlderAnswer() {
    MyHomePageState page;
    connectPage(page);
    // The leftover must itself be a valid number: parsed by mistake, it would put 40 into
    // xCompass.
    run(page.settings().getCurrentClickThreshold());  // leaves "40\r\n" in the buffer
    // In libserialport -2 is SP_ERR_FAIL, the result that goes with a system error code and its
    // message. The failure is used up by one write, which is why it is set again before each of
    // the reads below and why addwifinet goes through in between.
    standIn().failNext("sp_blocking_write", -2, EIO, "Input/output error");
    run(page.settings().getCurrentXCompass());
    QCOMPARE(page.settings().value(MyHomePageState::Setting::XCompass), 0);
    QVERIFY(page.cliOutput().at(page.cliOutput().size() - 2).startsWith("Port error: "));
    QVERIFY(page.cliOutput().last().startsWith("Could not read xCompass"));
    run(page.executeCLIAsync("addwifinet Home pw"));  // leaves "Network Home saved\r\n"
    standIn().failNext("sp_blocking_write", -2, EIO, "Input/output error");
    run(page.settings().getCurrentWifiList());
    // Parsed as a list, the leftover text would have given one network called "Network Home
    // saved".
    QCOMPARE(page.settings().wifiList(), QStringList{});
    // The older answer stays in the buffer, as for any command that collects nothing.
    const std::string kept(page.transferBuffer().begin(), page.transferBuffer().end());
    QCOMPARE(kept, std::string("Network Home saved\r\n"));
    standIn().failNext("sp_blocking_write", -2, EIO, "Input/output error");
    run(page.settings().getCurrentColorScheme());
    // One write failed, so a second getcolor line would have reached the instrument. That
    // addwifinet is still the last line shows that the sequence stopped at its first state.
    QCOMPARE(instrument().commandLines().back(), std::string("addwifinet Home pw"));
    QCOMPARE(colours(page), std::vector<std::uint32_t>(5, 0u));
  }

  void colourSchemeReadsFiveStatesInOrder() {
    // Black and white are the two ends of the 24-bit range. The others are distinct, so an answer
    // stored under the wrong state would be noticed.
    instrument().state().colors = {{"readinga", 0x443A49},
                                   {"readingb", 0x000000},
                                   {"standby", 0xFFFFFF},
                                   {"ready", 0x2196F3},
                                   {"stabilize", 0x010203}};
    MyHomePageState page;
    connectPage(page);
    run(page.settings().getCurrentColorScheme());
    QCOMPARE(instrument().commandLines(), kColourReads);
    QCOMPARE(colours(page), (std::vector<std::uint32_t>{0xFF443A49u, 0xFF000000u, 0xFFFFFFFFu,
                                                        0xFF2196F3u, 0xFF010203u}));
  }

  // The field is the answer plus 0xFF000000, kept to 32 bits. It is a sum and not a bitwise OR:
  // 4282661449 is 0xFF443A49, the sum is 0x1FE443A49, and what remains is 0xFE443A49, where an OR
  // would leave 0xFF443A49. In the same way 16777216 carries out of the top byte and gives 0.
  void colourArithmetic_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<uint>("colour");
    QTest::newRow("24-bit value") << QByteArray("4471369\r\n") << 0xFF443A49u;
    QTest::newRow("alpha already there wraps") << QByteArray("4282661449") << 0xFE443A49u;
    QTest::newRow("black") << QByteArray("0") << 0xFF000000u;
    QTest::newRow("just over 24 bits") << QByteArray("16777216") << 0x00000000u;
    QTest::newRow("negative") << QByteArray("-1") << 0xFEFFFFFFu;
    QTest::newRow("large negative") << QByteArray("-4278190081") << 0xFFFFFFFFu;
    QTest::newRow("beyond 32 bits") << QByteArray("+4294967296") << 0xFF000000u;
  }
  void colourArithmetic() {
    QFETCH(QByteArray, body);
    QFETCH(uint, colour);
    instrument().faults().answerOverrides["getcolor readinga"] = answer(body);
    MyHomePageState page;
    connectPage(page);
    run(page.settings().getCurrentColorScheme());
    QCOMPARE(page.settings().colour(MyHomePageState::ColourState::ReadingA), colour);
  }

  void colourReadFailureStopsTheLaterStates_data() {
    QTest::addColumn<int>("failing");  // index of the state whose answer is refused
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("text at readingb") << 1 << QByteArray("ERROR: unknown state\r\n");
    QTest::newRow("invalid UTF-8 at standby") << 2 << QByteArray("12\xFE");
    QTest::newRow("empty at readinga") << 0 << QByteArray();
    QTest::newRow("text at stabilize") << 4 << QByteArray("x");
  }
  // States before the failing one take the instrument's colour, while the failing one and those
  // after it keep 0. An empty answer counts as a failure and not as the number 0, which would have
  // given opaque black, 0xFF000000.
  void colourReadFailureStopsTheLaterStates() {
    QFETCH(int, failing);
    QFETCH(QByteArray, body);
    instrument().faults().answerOverrides[kColourReads[failing]] = answer(body);
    MyHomePageState page;
    connectPage(page);
    run(page.settings().getCurrentColorScheme());
    // The refused read is on the wire as well, hence the + 1: failing at index 1 leaves "getcolor
    // readinga" and "getcolor readingb".
    QCOMPARE(instrument().commandLines(),
             Lines(kColourReads.begin(), kColourReads.begin() + failing + 1));
    const auto factory = sim::InstrumentState::defaultColors();
    for (int i = 0; i < 5; ++i) {
      const std::uint32_t expected =
          i < failing ? 0xFF000000u | factory.at(kColourStates[i].name) : 0u;
      QCOMPARE(page.settings().colour(kColourStates[i].field), expected);
    }
  }

  void resetRestoresAndRereadsTheColours() {
    // Moves the instrument away from its default first. The default colour in the field at the end
    // then shows that the reset took effect before the colours were read.
    instrument().state().colors["ready"] = 0x123456;
    MyHomePageState page;
    connectPage(page);
    run(page.settings().resetColorScheme());
    Lines expected{"defaultcolorscheme"};
    expected.insert(expected.end(), kColourReads.begin(), kColourReads.end());
    QCOMPARE(instrument().commandLines(), expected);
    QCOMPARE(page.settings().colour(MyHomePageState::ColourState::Ready),
             0xFF000000u | sim::InstrumentState::defaultColors().at("ready"));
  }

  // The whole 32-bit colour goes out as an unsigned decimal number, alpha included: 0x80000001
  // becomes 2147483649, beyond the signed range, and 0x00123456 with alpha 0 becomes 1193046.
  // Unlike in the reads, nothing is added.
  void colourWrite_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("picked");  // 0: nothing picked, the picker's start colour is sent
    QTest::addColumn<QString>("line");
    QTest::newRow("ready right after start") << 3 << 0u << "setcolor ready 4282661449";
    QTest::newRow("readinga") << 0 << 0xFF2196F3u << "setcolor readinga 4280391411";
    QTest::newRow("readingb") << 1 << 0xFFFFFFFFu << "setcolor readingb 4294967295";
    QTest::newRow("standby") << 2 << 0x80000001u << "setcolor standby 2147483649";
    QTest::newRow("stabilize transparent") << 4 << 0x00123456u << "setcolor stabilize 1193046";
  }
  // The override key is the bare word "setcolor", which catches the line whatever state and number
  // follow it. The instrument's refusal shows that the field is set from what was sent and does
  // not depend on the answer.
  void colourWrite() {
    QFETCH(int, index);
    QFETCH(uint, picked);
    QFETCH(QString, line);
    const ColourState& state = kColourStates[index];
    // The instrument refuses the colour, and answers late enough to look while it is in flight.
    instrument().faults().answerOverrides["setcolor"] = answer("ERROR: no\r\n");
    instrument().faults().answerDelay = std::chrono::milliseconds(100);
    MyHomePageState page;
    connectPage(page);
    if (picked != 0) page.settings().changeColor(picked);
    const std::uint32_t colour = page.settings().pickerColor();
    QCOMPARE(colour, picked != 0 ? picked : 0xFF443A49u);
    QVERIFY(instrument().transcript().empty());  // picking sends nothing
    // The call itself starts the command. The line is on the wire and the field is set before
    // anything waits, which the next checks look at while the answer is still 100 ms away.
    const SettingsOperation task = (page.settings().*state.setter)();
    QVERIFY(page.commandRunning());
    QCOMPARE(page.settings().colour(state.field), colour);
    QCOMPARE(instrument().commandLines(), Lines{line.toStdString()});
    run(task);
    // No read-back, and the swatch keeps what was sent.
    QCOMPARE(instrument().commandLines(), Lines{line.toStdString()});
    QCOMPARE(page.settings().colour(state.field), colour);
    QCOMPARE(page.cliOutput().mid(1), (QStringList{line, "ERROR: no\r\n"}));
  }

  // The delay holds back the read-back's answer, so the state between the two commands can be
  // observed. The field still has its -1 from before at that point, and -1 differs from the 0
  // being written, so the later change is visible.
  void formatWriteCompletesBeforeItsReadBack() {
    instrument().faults().answerDelay = std::chrono::milliseconds(100);
    MyHomePageState page;
    connectPage(page);
    run(page.settings().setTimeFormat(0));
    // The write is done and its read-back is on its way.
    QVERIFY(page.commandRunning());
    QCOMPARE(instrument().commandLines(), (Lines{"eepromwrite 35 0", "eepromread 35"}));
    QCOMPARE(page.settings().value(MyHomePageState::Setting::TimeFormat), -1);
    settle(page);
    QCOMPARE(page.settings().value(MyHomePageState::Setting::TimeFormat), 0);
  }

  // The separator is the pair CR LF and nothing else: "a\rb\r\r\n" is one name, "a\rb\r". An empty
  // answer is a valid, empty list, but one invalid byte refuses the whole answer, good lines
  // included.
  void wifiListParsing_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("networks");
    const QStringList before{"CaveBase", "Dive Shop Guest"};
    QTest::newRow("two CR LF lines")
        << QByteArray("Net A\r\nNet B\r\n") << QStringList{"Net A", "Net B"};
    QTest::newRow("LF alone") << QByteArray("a\nb\n") << QStringList{"a\nb\n"};
    QTest::newRow("CR alone stays") << QByteArray("a\rb\r\r\n") << QStringList{"a\rb\r"};
    QTest::newRow("empty answer") << QByteArray() << QStringList{};
    QTest::newRow("empty lines dropped") << QByteArray("\r\na\r\n\r\nb") << QStringList{"a", "b"};
    QTest::newRow("blanks kept") << QByteArray(" x \r\n") << QStringList{" x "};
    QTest::newRow("UTF-8 name") << QByteArray("Caf\xC3\xA9\r\n")
                                << QStringList{QString::fromUtf8("Caf\xC3\xA9")};
    QTest::newRow("invalid UTF-8 keeps the list") << QByteArray("a\r\n\xFF\r\n") << before;
  }
  void wifiListParsing() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, networks);
    MyHomePageState page;
    connectPage(page);
    // Fills the list with known names first, so that replaced, emptied and kept lists can be told
    // apart afterwards.
    run(page.settings().getCurrentWifiList());
    QCOMPARE(page.settings().wifiList(), (QStringList{"CaveBase", "Dive Shop Guest"}));
    // A second read replaces the list.
    instrument().faults().answerOverrides["listwifinet"] = answer(body);
    run(page.settings().getCurrentWifiList());
    QCOMPARE(page.settings().wifiList(), networks);
    QCOMPARE(instrument().commandLines(), (Lines{"listwifinet", "listwifinet"}));
  }

  // The line is sent without trailing blanks: two empty fields leave the bare "addwifinet", and
  // the password "a b " loses its last blank, while the leading blank of " Home" stays. The echo
  // masks the password with eight asterisks whatever its length. The list is read again even when
  // the change had no effect.
  void wifiChangesAndTheListAfterThem_data() {
    QTest::addColumn<bool>("add");
    QTest::addColumn<QString>("name");  // the network removed, when not adding
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("echo");
    QTest::addColumn<QStringList>("networks");
    QTest::newRow("add") << true << "Home"
                         << "pw" << QByteArray("addwifinet Home pw\nlistwifinet\n")
                         << "addwifinet Home ********"
                         << QStringList{"CaveBase", "Dive Shop Guest", "Home"};
    QTest::newRow("add with both empty")
        << true << ""
        << "" << QByteArray("addwifinet\nlistwifinet\n") << "addwifinet"
        << QStringList{"CaveBase", "Dive Shop Guest"};
    QTest::newRow("add keeps inner and leading blanks")
        << true << " Home"
        << "a b " << QByteArray("addwifinet  Home a b\nlistwifinet\n")
        << "addwifinet  Home ********" << QStringList{"CaveBase", "Dive Shop Guest"};
    QTest::newRow("remove") << false << "Dive Shop Guest"
                            << "" << QByteArray("removewifinet Dive Shop Guest\nlistwifinet\n")
                            << "removewifinet Dive Shop Guest" << QStringList{"CaveBase"};
    QTest::newRow("remove unknown")
        << false << "Nowhere"
        << "" << QByteArray("removewifinet Nowhere\nlistwifinet\n") << "removewifinet Nowhere"
        << QStringList{"CaveBase", "Dive Shop Guest"};
  }
  void wifiChangesAndTheListAfterThem() {
    QFETCH(bool, add);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QByteArray, wire);
    QFETCH(QString, echo);
    QFETCH(QStringList, networks);
    MyHomePageState page;
    connectPage(page);
    run(add ? page.settings().addToWifiList(name, password)
            : page.settings().removeFromWifiList(name));
    QCOMPARE(QByteArray::fromStdString(transcriptText()), wire);
    QCOMPARE(page.cliOutput().at(1), echo);
    QCOMPARE(page.settings().wifiList(), networks);
    // The password is trimmed because it goes out without its trailing blank, and a search for the
    // untrimmed text could miss it. An empty password is left out, since every string contains the
    // empty one.
    if (!password.isEmpty())
      for (const QString& entry : page.cliOutput())
        QVERIFY2(!entry.contains(password.trimmed()), qPrintable(entry));
  }

  // Each next command of a sequence must already be on the wire at the first turn of the event
  // loop after the previous one ended: nothing (user input included) can come in between.
  void chainedCommandsFollowWithoutAnEventLoopTurn_data() {
    QTest::addColumn<QString>("operation");
    for (const char* name :
         {"setXCompass", "setTimeFormat", "setDateFormat", "getCurrentColorScheme",
          "resetColorScheme", "addToWifiList", "removeFromWifiList"})
      QTest::newRow(name) << QString(name);
  }
  // Worked through for setXCompass: when the write ends the instrument has 1 line, and at the next
  // turn it must have 2, the read-back being already sent. Had the page gone back to the event
  // loop in between, both counts would be 1.
  void chainedCommandsFollowWithoutAnEventLoopTurn() {
    QFETCH(QString, operation);
    // Answers come after a poll, so every command really waits in the event loop.
    instrument().faults().answerDelay = std::chrono::milliseconds(30);
    MyHomePageState page;
    connectPage(page);
    std::vector<std::pair<std::size_t, std::size_t>> linesAtEndAndNextTurn;
    connect(&page, &MyHomePageState::commandFinished, [&] {
      const std::size_t atEnd = instrument().commandLines().size();
      // A zero timer fires at the next turn of the event loop. The count is captured by value
      // because the local variable is gone by then.
      QTimer::singleShot(0, [&, atEnd] {
        linesAtEndAndNextTurn.emplace_back(atEnd, instrument().commandLines().size());
      });
    });
    if (operation == "addToWifiList") {
      run(page.settings().addToWifiList("n", "p"));
    } else if (operation == "removeFromWifiList") {
      run(page.settings().removeFromWifiList("CaveBase"));
    } else if (operation == "setXCompass") {
      // The returned operation is dropped; the command goes on without it, and settle below waits
      // for its end.
      page.settings().setXCompass(1);
    } else if (operation == "setTimeFormat") {
      page.settings().setTimeFormat(1);
    } else if (operation == "setDateFormat") {
      page.settings().setDateFormat(1);
    } else if (operation == "getCurrentColorScheme") {
      page.settings().getCurrentColorScheme();
    } else {
      // Takes whatever name is left, so a new name in the data list needs a branch of its own
      // above.
      page.settings().resetColorScheme();
    }
    settle(page);
    // There is one record for each command. The timer of the last command may still be waiting
    // when settle returns, hence the retry.
    QTRY_COMPARE(linesAtEndAndNextTurn.size(), instrument().commandLines().size());
    // The last record is left out because no command follows it.
    for (std::size_t i = 0; i + 1 < linesAtEndAndNextTurn.size(); ++i)
      QCOMPARE(linesAtEndAndNextTurn[i].second, linesAtEndAndNextTurn[i].first + 1);
    // With fewer than two records the loop above would have compared nothing.
    QVERIFY(linesAtEndAndNextTurn.size() >= 2);
  }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
