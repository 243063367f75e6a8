// The instrument's settings: every numeric write is read back, colours are not.
#include <charconv>
#include <map>
#include <string>

#include "myhomepagestate.h"

namespace korbi {
namespace {

// The answer as strict UTF-8, then a decimal integer with white space around it and one
// optional sign; nothing else is accepted.
std::optional<qint64> parseAnswerInteger(const std::vector<std::uint8_t>& answer) {
  std::string text;
  if (!decodeUtf8(answer, text, false)) return std::nullopt;
  const std::string trimmed = trimWhiteSpace(text);
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A sign with nothing after it is no number.
  if (digits.empty()) return std::nullopt;
  // This also refuses a second sign: "+-5" reaches this loop as "-5" and fails on the minus.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // Parse as negative so the most negative value fits, then flip the sign.
  const std::string withSign = "-" + std::string(digits);
  qint64 value = 0;
  const auto [end, error] = std::from_chars(withSign.data(), withSign.data() + withSign.size(), value);
  // Too many digits for 64 bits end here with an error, so a long answer is refused instead of
  // being cut.
  if (error != std::errc() || end != withSign.data() + withSign.size()) return std::nullopt;
  if (!negative) {
    // 9223372036854775808 without a minus parses to the smallest value, whose opposite does not
    // fit in qint64. With a minus the same digits are valid and returned as they are.
    if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

// A read parses only its own answer: a command that ends before collecting one (its line could
// not be written, or the port not opened) leaves an older answer in the buffer, which stays there
// for "Save as DMP" but is not this read's value.
QCoro::Task<bool> executeRead(MyHomePageState& page, const QString& commandLine) {
  // Taken before the command starts, since the comparison afterwards is the only sign that an
  // answer of its own was collected. The command line is held by reference, so the call must be
  // awaited in the expression that makes the string.
  const quint64 before = page.answerCount();
  co_await page.executeCLIAsync(commandLine);
  co_return page.answerCount() != before;
}

}  // namespace

// Returns true only when a number was read and stored. On any failure the field keeps its former
// value, so the page goes on showing the last one known.
QCoro::Task<bool> MyHomePageState::readInteger(const char* command, qint64& field) {
  if (!co_await executeRead(*this, QString::fromLatin1(command))) co_return false;
  const std::optional<qint64> value = parseAnswerInteger(transferBuffer_);
  // Stored outside a notification: the command's own last one shows it.
  if (value) field = *value;
  // An answer that arrived but is no integer counts as a failure too.
  co_return value.has_value();
}

// The field is filled from the read-back and never from the number sent, so it shows what the
// instrument reports. The command line is a reference, often to a temporary of the caller: it
// lives only as long as the caller awaits this call in the same expression. Starting this one
// detached would leave it dangling.
QCoro::Task<> MyHomePageState::writeInteger(const QString& commandLine, const char* readCommand,
                                            qint64& field) {
  // How the write ended is not examined; the read follows in either case.
  co_await executeCLIAsync(commandLine);
  // The read-back starts in the continuation of the write, so nothing comes in between.
  co_await readInteger(readCommand, field);
}

// Defines the getter and setter of one setting around the same field and read command, so the two
// cannot drift apart. The prefix must end in a space: "setclickthreshold " and 12 make
// "setclickthreshold 12". A setter made here ends only after its read-back.
#define KORBI_NUMERIC_SETTING(getter, setter, readCommand, writePrefix, field)   \
  QCoro::Task<> MyHomePageState::getter() { co_await readInteger(readCommand, field); } \
  QCoro::Task<> MyHomePageState::setter(qint64 value) {                           \
    co_await writeInteger(QStringLiteral(writePrefix) + QString::number(value), readCommand, field); \
  }

// Where a setting is reached by number, the read command and the write prefix must carry the same
// one, or the read-back would put another setting's value in the field.
KORBI_NUMERIC_SETTING(getCurrentStabilizationFactor, setStabilizationFactor,
                      "getstabilizationfactor", "setstabilizationfactor ", stabilizationFactor_)
KORBI_NUMERIC_SETTING(getCurrentClickThreshold, setClickThreshold, "getclickthreshold",
                      "setclickthreshold ", clickThreshold_)
KORBI_NUMERIC_SETTING(getCurrentBMClickDurationFactor, setBMDurationFactor, "getBMclickfactor",
                      "setBMclickfactor ", bmClickDurationFactor_)
KORBI_NUMERIC_SETTING(getCurrentsafetySwitchON, setCurrentsafetySwitchON, "eepromread 57",
                      "eepromwrite 57 ", safetySwitchOn_)
KORBI_NUMERIC_SETTING(getCurrentDoubleTap, setCurrentDoubleTap, "eepromread 56",
                      "eepromwrite 56 ", doubleTap_)
KORBI_NUMERIC_SETTING(getCurrentXCompass, setXCompass, "eepromread 32", "eepromwrite 32 ", xCompass_)
KORBI_NUMERIC_SETTING(getCurrentYCompass, setYCompass, "eepromread 33", "eepromwrite 33 ", yCompass_)
KORBI_NUMERIC_SETTING(getCurrentZCompass, setZCompass, "eepromread 34", "eepromwrite 34 ", zCompass_)
KORBI_NUMERIC_SETTING(getCurrentCalMode, setCalMode, "eepromread 37", "eepromwrite 37 ", calMode_)

#undef KORBI_NUMERIC_SETTING

QCoro::Task<> MyHomePageState::getCurrentTimeFormat() { co_await readInteger("eepromread 35", timeFormat_); }
// This and the time format getter are written out by hand because their setters do not wait for
// the read-back, unlike those of the macro.
QCoro::Task<> MyHomePageState::getCurrentDateFormat() { co_await readInteger("eepromread 36", dateFormat_); }

// When this ends, timeFormat_ may still hold the old value. A caller that needs the new one has to
// wait for the detached read as well.
QCoro::Task<> MyHomePageState::setTimeFormat(qint64 value) {
  co_await executeCLIAsync(QStringLiteral("eepromwrite 35 ") + QString::number(value));
  // The read-back starts here and runs on its own; the write is done.
  startDetached(getCurrentTimeFormat());
}

// Follows setTimeFormat(): the write is awaited, the read-back is not, so dateFormat_ may change
// after this has ended.
QCoro::Task<> MyHomePageState::setDateFormat(qint64 value) {
  co_await executeCLIAsync(QStringLiteral("eepromwrite 36 ") + QString::number(value));
  // Started after the awaited write, so the read cannot be sent ahead of it.
  startDetached(getCurrentDateFormat());
}

// Only remembers the colour and notifies; nothing goes to the instrument until one of the colour
// setters runs.
void MyHomePageState::changeColor(std::uint32_t colour) {
  setState([&] { pickerColor_ = colour; });
}

// Shared by the colour setters, which supply the instrument's word for the state and the field of
// the same state. Both outlive the coroutine's suspension: a string literal and a member of the
// page.
QCoro::Task<> MyHomePageState::writeColour(const char* state, std::uint32_t& field) {
  // The swatch shows the colour sent, whatever the instrument answers: nothing is read back.
  setState([&] { field = pickerColor_; });
  // The colour goes out in decimal with its alpha byte: 0xFF00FF00 is sent as 4278255360. The text
  // is complete before the wait begins, so a new pick meanwhile does not alter this command.
  co_await executeCLIAsync(QStringLiteral("setcolor %1 %2").arg(QLatin1String(state)).arg(pickerColor_));
}

// These take no argument so that they fit the table of runOperation(). Each state word must be the
// one getCurrentColorScheme() pairs with the same field.
QCoro::Task<> MyHomePageState::setCurrentColorSchemeReadingA() { co_await writeColour("readinga", colorReadingA_); }
QCoro::Task<> MyHomePageState::setCurrentColorSchemeReadingB() { co_await writeColour("readingb", colorReadingB_); }
QCoro::Task<> MyHomePageState::setCurrentColorSchemeStandBy() { co_await writeColour("standby", colorStandBy_); }
QCoro::Task<> MyHomePageState::setCurrentColorSchemeReady() { co_await writeColour("ready", colorReady_); }
QCoro::Task<> MyHomePageState::setCurrentColorSchemeStabilize() { co_await writeColour("stabilize", colorStabilize_); }

// Asks for the states one after another and shows each colour as it arrives. When one fails, those
// already read stay updated and the rest keep their old values.
QCoro::Task<> MyHomePageState::getCurrentColorScheme() {
  // Lives in the coroutine's frame, so the loop can go on using it after each wait.
  const std::pair<const char*, std::uint32_t*> states[] = {
      {"readinga", &colorReadingA_}, {"readingb", &colorReadingB_}, {"standby", &colorStandBy_},
      {"ready", &colorReady_},       {"stabilize", &colorStabilize_}};
  for (const auto& [state, field] : states) {
    if (!co_await executeRead(*this, QStringLiteral("getcolor ") + QLatin1String(state))) co_return;
    // For example, the answer 65280 (0x00FF00) is stored as 0xFF00FF00.
    const std::optional<qint64> value = parseAnswerInteger(transferBuffer_);
    // A failure stops the sequence: the later states are not asked.
    if (!value) co_return;
    // A 24-bit answer becomes the opaque colour; the addition wraps at 32 bits.
    setState([&] { *field = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value) + 0xFF000000u); });
  }
}

// The default colours are not known here, so the whole scheme is read from the instrument after
// the command.
QCoro::Task<> MyHomePageState::resetColorScheme() {
  co_await executeCLIAsync(QStringLiteral("defaultcolorscheme"));
  co_await getCurrentColorScheme();
}

QCoro::Task<> MyHomePageState::onSyncDateTime() { co_await executeCLIAsync(QStringLiteral("syncdatetime")); }

// Reads the whole list anew. An answer that is missing or not valid UTF-8 ends this early, with
// the former list left in place.
QCoro::Task<> MyHomePageState::getCurrentWifiList() {
  if (!co_await executeRead(*this, QStringLiteral("listwifinet"))) co_return;
  std::string text;
  if (!decodeUtf8(transferBuffer_, text, false)) co_return;
  // Only CR LF separates networks; a lone CR or LF stays inside its line.
  QStringList networks;
  std::size_t start = 0;
  // The start may equal the size when the text ends in CR LF, or is empty. The search then finds
  // nothing, the empty piece is dropped and the loop ends.
  while (start <= text.size()) {
    const std::size_t end = text.find("\r\n", start);
    const std::size_t pieceEnd = end == std::string::npos ? text.size() : end;
    // Empty lines are left out: "home", CR LF, CR LF, "lab" gives pieces at 0, 6 and 8, of which
    // the one at 6 is empty, so two networks remain.
    if (pieceEnd > start) networks.append(QString::fromStdString(text.substr(start, pieceEnd - start)));
    if (end == std::string::npos) break;
    // Two characters, the length of CR LF.
    start = end + 2;
  }
  // Replaced in one step once all pieces are collected, so no half-filled list is ever held.
  wifiList_ = networks;
}

// The strings are taken by value because the coroutine may run on after runAddToWifiList(), whose
// references may be gone by then. The list is then read back, not extended here, so it shows what
// the instrument holds.
QCoro::Task<> MyHomePageState::addToWifiList(QString name, QString password) {
  co_await executeCLIAsync(QStringLiteral("addwifinet ") + name + QStringLiteral(" ") + password);
  co_await getCurrentWifiList();
}

// By value for the same reason as in addToWifiList(), and likewise followed by a fresh read of the
// list.
QCoro::Task<> MyHomePageState::removeFromWifiList(QString network) {
  co_await executeCLIAsync(QStringLiteral("removewifinet ") + network);
  co_await getCurrentWifiList();
}

// Starts an operation by its exact, case-sensitive name and returns without waiting for it to
// finish. A new operation without arguments must be entered in this table to be reachable this
// way; those that take a number belong in runSetter().
void MyHomePageState::runOperation(const QString& operation) {
  using Operation = QCoro::Task<> (MyHomePageState::*)();
  static const std::map<QString, Operation> operations{
      {QStringLiteral("onSyncDateTime"), &MyHomePageState::onSyncDateTime},
      {QStringLiteral("getCurrentTimeFormat"), &MyHomePageState::getCurrentTimeFormat},
      {QStringLiteral("getCurrentDateFormat"), &MyHomePageState::getCurrentDateFormat},
      {QStringLiteral("getCurrentWifiList"), &MyHomePageState::getCurrentWifiList},
      {QStringLiteral("getCurrentColorScheme"), &MyHomePageState::getCurrentColorScheme},
      {QStringLiteral("resetColorScheme"), &MyHomePageState::resetColorScheme},
      {QStringLiteral("setCurrentColorSchemeReadingA"), &MyHomePageState::setCurrentColorSchemeReadingA},
      {QStringLiteral("setCurrentColorSchemeReadingB"), &MyHomePageState::setCurrentColorSchemeReadingB},
      {QStringLiteral("setCurrentColorSchemeStandBy"), &MyHomePageState::setCurrentColorSchemeStandBy},
      {QStringLiteral("setCurrentColorSchemeReady"), &MyHomePageState::setCurrentColorSchemeReady},
      {QStringLiteral("setCurrentColorSchemeStabilize"), &MyHomePageState::setCurrentColorSchemeStabilize},
      {QStringLiteral("getCurrentStabilizationFactor"), &MyHomePageState::getCurrentStabilizationFactor},
      {QStringLiteral("getCurrentClickThreshold"), &MyHomePageState::getCurrentClickThreshold},
      {QStringLiteral("getCurrentBMClickDurationFactor"), &MyHomePageState::getCurrentBMClickDurationFactor},
      {QStringLiteral("getCurrentsafetySwitchON"), &MyHomePageState::getCurrentsafetySwitchON},
      {QStringLiteral("getCurrentDoubleTap"), &MyHomePageState::getCurrentDoubleTap},
      {QStringLiteral("getCurrentXCompass"), &MyHomePageState::getCurrentXCompass},
      {QStringLiteral("getCurrentYCompass"), &MyHomePageState::getCurrentYCompass},
      {QStringLiteral("getCurrentZCompass"), &MyHomePageState::getCurrentZCompass},
      {QStringLiteral("getCurrentCalMode"), &MyHomePageState::getCurrentCalMode},
  };
  const auto found = operations.find(operation);
  // An unknown name is logged and starts nothing, so a misspelt one shows up in the log only.
  if (found == operations.end()) {
    qWarning("korbi-link: no operation named %s", qPrintable(operation));
    return;
  }
  startDetached((this->*(found->second))());
}

// The counterpart of runOperation() for settings that take a number. The value is not checked here
// but goes into the command as it is.
void MyHomePageState::runSetter(const QString& setter, qint64 value) {
  using Setter = QCoro::Task<> (MyHomePageState::*)(qint64);
  static const std::map<QString, Setter> setters{
      {QStringLiteral("setTimeFormat"), &MyHomePageState::setTimeFormat},
      {QStringLiteral("setDateFormat"), &MyHomePageState::setDateFormat},
      {QStringLiteral("setStabilizationFactor"), &MyHomePageState::setStabilizationFactor},
      {QStringLiteral("setClickThreshold"), &MyHomePageState::setClickThreshold},
      {QStringLiteral("setBMDurationFactor"), &MyHomePageState::setBMDurationFactor},
      {QStringLiteral("setCurrentsafetySwitchON"), &MyHomePageState::setCurrentsafetySwitchON},
      {QStringLiteral("setCurrentDoubleTap"), &MyHomePageState::setCurrentDoubleTap},
      {QStringLiteral("setXCompass"), &MyHomePageState::setXCompass},
      {QStringLiteral("setYCompass"), &MyHomePageState::setYCompass},
      {QStringLiteral("setZCompass"), &MyHomePageState::setZCompass},
      {QStringLiteral("setCalMode"), &MyHomePageState::setCalMode},
  };
  const auto found = setters.find(setter);
  if (found == setters.end()) {
    qWarning("korbi-link: no setter named %s", qPrintable(setter));
    return;
  }
  // The value is copied into the coroutine, so it may outlive this call.
  startDetached((this->*(found->second))(value));
}

void MyHomePageState::runAddToWifiList(const QString& name, const QString& password) {
  // The call copies both strings into the coroutine before this returns.
  startDetached(addToWifiList(name, password));
}

void MyHomePageState::runRemoveFromWifiList(const QString& network) {
  startDetached(removeFromWifiList(network));
}

// rgba() packs the colour as 0xAARRGGBB, the layout the colour fields use: opaque red becomes
// 0xFFFF0000.
void MyHomePageState::pickColor(const QColor& colour) { changeColor(colour.rgba()); }

// Flips one lock flag of the page and sends nothing to the instrument. Pointers to the members let
// one line serve all the flags; a name not in the table is ignored without a warning.
void MyHomePageState::toggleLock(const QString& lockField) {
  static const std::map<QString, bool MyHomePageState::*> locks{
      {QStringLiteral("lockSafetySwitch"), &MyHomePageState::lockSafetySwitch_},
      {QStringLiteral("lockCompass"), &MyHomePageState::lockCompass_},
      {QStringLiteral("lockSliderButton"), &MyHomePageState::lockSliderButton_},
      {QStringLiteral("lockBasicMode"), &MyHomePageState::lockBasicMode_},
      {QStringLiteral("lockStabilization"), &MyHomePageState::lockStabilization_},
      {QStringLiteral("lockDoubleTap"), &MyHomePageState::lockDoubleTap_},
  };
  const auto found = locks.find(lockField);
  if (found == locks.end()) return;
  // The flip happens inside setState(), like the other changes that have no command of their own
  // to show them.
  setState([&] { this->*(found->second) = !(this->*(found->second)); });
}

}  // namespace korbi
