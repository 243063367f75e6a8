/*
 * Plays the instrument's end of a serial line in memory. Host bytes are gathered into command
 * lines, each line gets an answer built from the stored state and the content faults, and that
 * answer is cut into timed pieces. No thread runs: pieces move to the arrived bytes when the host
 * polls, takes or discards input, so time passes only through those calls. The environment is
 * meant to be applied before traffic starts, since state and faults are read as each command is
 * handled. Transport faults are merely stored here, for whatever carries the bytes.
 */
#include "sim/instrument.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "base/fileio.h"
#include "sim/samplesurvey.h"
#include "survey/dmpformat.h"

namespace korbi::sim {
namespace {

using namespace std::chrono_literals;

// The gap between the two pieces of a split marker: longer than two polls of the host.
constexpr auto kSplitMarkerGap = 60ms;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Splits "word rest" at the first blank; the rest is empty when there is none.
std::pair<std::string, std::string> splitWord(std::string_view text) {
  // Only the one blank found is dropped, so further blanks stay in the rest: "eepromread  32" with
  // two blanks leaves " 32", which parseInteger refuses because from_chars skips no white space.
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return {std::string(text), {}};
  return {std::string(text.substr(0, blank)), std::string(text.substr(blank + 1))};
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  // from_chars accepts a minus sign but no plus sign, hence the removal first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Reaching the end of the text is required as well as success, so "12x" gives nothing instead of
  // 12; a value beyond 64 bits gives nothing either.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string line(std::string_view text) { return std::string(text) + "\r\n"; }
std::string errorLine(std::string_view reason) { return line("ERROR: " + std::string(reason)); }
const std::string kOk = "OK\r\n";

Bytes defaultFileContent() {
  Bytes content = bytesOf("KORBI-LOG 2\r\nboot=");
  const std::uint8_t binary[] = {0x00, 0x01, 0x7F, 0x80, 0xC3, 0xA9, 0xFE, 0xFF, 0x11, 0x13};
  content.insert(content.end(), std::begin(binary), std::end(binary));
  // The literal is broken after \xB0 because a hex escape takes in every hex digit that follows,
  // and the C would otherwise become part of it.
  const Bytes tail = bytesOf(
      "\r\nbattery=87%\r\ntemp=14\xB0"
      "C\r\n");
  content.insert(content.end(), tail.begin(), tail.end());
  return content;
}

// Values of the KORBI_SIM_* variables; a variable that is unset leaves the default alone.
class Environment {
 public:
  // A variable set to nothing returns an empty string, not nullopt, so the callers can tell it
  // from an unset one.
  static std::optional<std::string> text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  static std::optional<std::int64_t> number(const char* name) {
    const auto value = text(name);
    if (!value) return std::nullopt;
    const auto parsed = parseInteger(*value);
    // Negative counts are refused here because several results go into std::size_t fields, where
    // -1 would turn into an enormous size.
    if (!parsed || *parsed < 0)
      throw std::runtime_error(std::string(name) + ": not a count: " + *value);
    return parsed;
  }

  static std::optional<bool> flag(const char* name) {
    const auto value = text(name);
    if (!value) return std::nullopt;
    if (*value == "1" || *value == "yes" || *value == "true") return true;
    // Set but empty counts as false, whereas number() throws for an empty value.
    if (value->empty() || *value == "0" || *value == "no" || *value == "false") return false;
    throw std::runtime_error(std::string(name) + ": expected 1 or 0: " + *value);
  }

  static std::optional<Bytes> escaped(const char* name) {
    const auto value = text(name);
    if (!value) return std::nullopt;
    try {
      return unescapeBytes(*value);
    } catch (const std::invalid_argument& error) {
      throw std::runtime_error(std::string(name) + ": " + error.what());
    }
  }

  // Rethrows a read failure with the variable's name in front, so that the user learns which
  // setting led to the file.
  static std::string file(const char* name, const std::string& path) {
    try {
      return readWholeFile(path);
    } catch (const std::exception& error) {
      throw std::runtime_error(std::string(name) + ": " + error.what());
    }
  }
};

}  // namespace

InstrumentState InstrumentState::factoryDefaults() {
  InstrumentState state;
  // Compass axes (1 = as mounted), time format 24H, date format DD/MM, fast calibration,
  // double tap off, safety switch on.
  state.cells = {{32, 1}, {33, 1}, {34, 1}, {35, 0}, {36, 0}, {37, 1}, {56, 0}, {57, 1}};
  state.colors = defaultColors();
  state.wifiNetworks = {"CaveBase", "Dive Shop Guest"};
  state.wifiPasswords = {{"CaveBase", "stalactite42"}, {"Dive Shop Guest", "bubbles"}};
  // The sample survey is stored in its encoded form, the same form parseDmpText yields for
  // KORBI_SIM_DMP, so getdata can send either without conversion.
  const std::vector<Section> survey = sampleSurvey();
  state.surveyTransfer = encodeTransfer(survey);
  state.fileContent = defaultFileContent();
  return state;
}

// Serves both the initial state and the defaultcolorscheme command. Its keys are also the full set
// of state names getcolor and setcolor accept, since setcolor adds no new ones.
std::map<std::string, std::uint32_t> InstrumentState::defaultColors() {
  return {{"readinga", 0x00FF00},
          {"readingb", 0x0080FF},
          {"standby", 0x443A49},
          {"ready", 0xFFFFFF},
          {"stabilize", 0xFF8000}};
}

Instrument::Instrument() : state_(InstrumentState::factoryDefaults()) {}

// Variables are applied one after another, so when one throws, those handled before it have
// already taken effect.
void Instrument::configureFromEnvironment() {
  using std::chrono::milliseconds;
  if (auto v = Environment::text("KORBI_SIM_NAME")) state_.name = *v;
  if (auto v = Environment::text("KORBI_SIM_DMP")) {
    const std::string text = Environment::file("KORBI_SIM_DMP", *v);
    try {
      state_.surveyTransfer = parseDmpText(text);
    } catch (const DmpParseError& error) {
      throw std::runtime_error("KORBI_SIM_DMP: " + *v + ": " + error.what());
    }
  }
  if (auto v = Environment::text("KORBI_SIM_READFILE")) {
    state_.fileContent = bytesOf(Environment::file("KORBI_SIM_READFILE", *v));
  }
  if (auto v = Environment::number("KORBI_SIM_CHUNK")) faults_.chunkSize = *v;
  if (auto v = Environment::number("KORBI_SIM_CHUNK_DELAY_MS"))
    faults_.chunkDelay = milliseconds(*v);
  if (auto v = Environment::number("KORBI_SIM_ANSWER_DELAY_MS"))
    faults_.answerDelay = milliseconds(*v);
  if (auto v = Environment::number("KORBI_SIM_PAUSE_AFTER")) faults_.pauseAfter = *v;
  if (auto v = Environment::number("KORBI_SIM_PAUSE_MS")) faults_.pauseLength = milliseconds(*v);
  if (auto v = Environment::flag("KORBI_SIM_SILENT")) faults_.silent = *v;
  if (auto v = Environment::flag("KORBI_SIM_NO_MARKER")) faults_.omitMarker = *v;
  if (auto v = Environment::flag("KORBI_SIM_SPLIT_MARKER")) faults_.splitMarker = *v;
  if (auto v = Environment::escaped("KORBI_SIM_AFTER_MARKER")) faults_.afterMarker = *v;
  if (auto v = Environment::escaped("KORBI_SIM_GARBAGE")) faults_.garbage = *v;
  if (auto v = Environment::text("KORBI_SIM_ANSWER_DIR")) {
    std::error_code error;
    // Given an error code, the iterator reports an unreadable directory by yielding no entries
    // instead of throwing; the check after the loop then turns that into an error naming the
    // variable. Each file's name becomes the lookup key: a file "getcolor ready" answers that
    // exact line, a file "getcolor" answers the other getcolor lines.
    for (const auto& entry : std::filesystem::directory_iterator(*v, error)) {
      if (!entry.is_regular_file()) continue;
      faults_.answerOverrides[entry.path().filename().string()] =
          bytesOf(Environment::file("KORBI_SIM_ANSWER_DIR", entry.path().string()));
    }
    if (error) throw std::runtime_error("KORBI_SIM_ANSWER_DIR: " + *v + ": " + error.message());
  }
  if (auto v = Environment::flag("KORBI_SIM_FAIL_OPEN")) faults_.failOpen = *v;
  // Zero is a real setting here and differs from unset, because the field is optional.
  if (auto v = Environment::number("KORBI_SIM_SHORT_WRITE")) faults_.shortWrite = *v;
  if (auto v = Environment::number("KORBI_SIM_WRITE_ERROR"))
    faults_.writeErrorCode = static_cast<int>(*v);
  if (auto v = Environment::number("KORBI_SIM_READ_ERROR"))
    faults_.readErrorCode = static_cast<int>(*v);
  if (auto v = Environment::number("KORBI_SIM_DISCONNECT_AFTER")) faults_.disconnectAfter = *v;
}

// Bytes may come in any division: a partial line or clock record is kept in members until a later
// call completes it. The transcript takes the clock bytes too.
void Instrument::receive(std::span<const std::uint8_t> bytes) {
  transcript_.insert(transcript_.end(), bytes.begin(), bytes.end());
  for (const std::uint8_t byte : bytes) {
    // The clock record is binary and may hold a line feed; it is taken by count.
    if (clockBytesExpected_ > 0) {
      // The countdown from 5 gives the index: 5 expected writes slot 0, 1 expected writes slot 4,
      // after which the full record is stored and line reading resumes.
      clockBuffer_[5 - clockBytesExpected_] = byte;
      if (--clockBytesExpected_ == 0) clockRecords_.push_back(clockBuffer_);
      continue;
    }
    // Only a line feed ends a command; a carriage return before it is removed by the trimming.
    if (byte == '\n') {
      const std::string line = trimmed(lineBuffer_);
      lineBuffer_.clear();
      handleLine(line);
    } else {
      lineBuffer_.push_back(static_cast<char>(byte));
    }
  }
}

// Records the line first, so silent or overridden commands still show up in commandLines().
void Instrument::handleLine(const std::string& line) {
  commandLines_.push_back(line);
  const std::string word = splitWord(line).first;
  // Comes before the silent check so that the clock bytes are still taken by count when answers
  // are off; otherwise they would be read as command text. This command gets no answer, not even
  // an override.
  if (word == "syncdatetime") {
    clockBytesExpected_ = clockBuffer_.size();
    return;
  }
  if (faults_.silent) return;
  // The whole line is tried before its first word, so the more specific override wins. An override
  // goes out without garbage, marker or trailing bytes, and with no marker position it is not
  // subject to the marker split.
  for (const std::string& key : {line, word}) {
    const auto found = faults_.answerOverrides.find(key);
    if (found != faults_.answerOverrides.end()) {
      schedule(found->second, std::nullopt);
      return;
    }
  }
  Bytes answer = faults_.garbage;
  const std::optional<Bytes> body = answerFor(line);
  if (body) answer.insert(answer.end(), body->begin(), body->end());
  std::optional<std::size_t> markerAt;
  if (!faults_.omitMarker) {
    // The position includes the garbage: with 2 garbage bytes and the 4-byte "OK\r\n", the marker
    // starts at 6.
    markerAt = answer.size();
    answer.insert(answer.end(), kEndMarker.begin(), kEndMarker.end());
  }
  answer.insert(answer.end(), faults_.afterMarker.begin(), faults_.afterMarker.end());
  schedule(std::move(answer), markerAt);
}

// Carries out one command on the state and returns the bare answer, to which handleLine adds the
// marker and content faults. Refusals are ordinary text answers too, so they also end with the
// marker.
std::optional<Bytes> Instrument::answerFor(const std::string& commandLine) {
  const auto [word, rest] = splitWord(commandLine);
  InstrumentState& s = state_;

  // Accepts cells 0 to 1023.
  const auto readCell = [&]() -> std::string {
    const auto cell = parseInteger(rest);
    if (!cell || *cell < 0 || *cell >= static_cast<std::int64_t>(kEepromSize)) {
      return errorLine("bad cell " + rest);
    }
    const auto found = s.cells.find(static_cast<int>(*cell));
    return line(std::to_string(found == s.cells.end() ? 255 : found->second));
  };
  const auto writeCell = [&]() -> std::string {
    const auto [cellText, valueText] = splitWord(rest);
    const auto cell = parseInteger(cellText);
    const auto value = parseInteger(valueText);
    // The value has no range check, since only its low byte is kept: 300 is stored as 44.
    if (!cell || !value || *cell < 0 || *cell >= static_cast<std::int64_t>(kEepromSize)) {
      return errorLine("usage eepromwrite CELL VALUE");
    }
    // A cell holds one byte: -1 is stored as 255.
    s.cells[static_cast<int>(*cell)] = static_cast<int>(*value & 0xFF);
    return kOk;
  };
  // Shared by the three numeric settings. Negative values are accepted, and a failed parse leaves
  // the field as it was.
  const auto setNumber = [&](std::int64_t& field) -> std::string {
    const auto value = parseInteger(rest);
    if (!value) return errorLine("not a number: " + rest);
    field = *value;
    return kOk;
  };
  const auto getColor = [&]() -> std::string {
    const auto found = s.colors.find(rest);
    if (found == s.colors.end()) return errorLine("unknown state " + rest);
    // Colours travel as decimal numbers: 0xFFFFFF is sent as 16777215.
    return line(std::to_string(found->second));
  };
  const auto setColor = [&]() -> std::string {
    const auto [state, valueText] = splitWord(rest);
    const auto value = parseInteger(valueText);
    if (!s.colors.contains(state)) return errorLine("unknown state " + state);
    // Negative values are refused before masking, which would otherwise turn -1 into white. A
    // value with alpha passes: 4294934528 (0xFFFF8000) is stored as 0xFF8000.
    if (!value || *value < 0) return errorLine("not a colour: " + valueText);
    // The LEDs take 24-bit RGB; an alpha byte in front is dropped.
    s.colors[state] = static_cast<std::uint32_t>(*value & 0xFFFFFF);
    return kOk;
  };
  const auto listWifi = [&]() -> std::string {
    std::string text;
    for (const std::string& network : s.wifiNetworks) text += line(network);
    return text;
  };
  const auto addWifi = [&]() -> std::string {
    // The name ends at the first blank and the password is everything after it, blanks included.
    const auto [network, password] = splitWord(rest);
    if (network.empty()) return errorLine("usage addwifinet NAME PASSWORD");
    // Adding a known network replaces its password but keeps its place in the list, so names stay
    // unique.
    if (std::find(s.wifiNetworks.begin(), s.wifiNetworks.end(), network) == s.wifiNetworks.end()) {
      s.wifiNetworks.push_back(network);
    }
    s.wifiPasswords[network] = password;
    return line("Network " + network + " saved");
  };
  const auto removeWifi = [&]() -> std::string {
    // The whole rest is the name, so "Dive Shop Guest" can be removed despite its blanks. List and
    // password map are changed together to stay in step.
    const auto found = std::find(s.wifiNetworks.begin(), s.wifiNetworks.end(), rest);
    if (found == s.wifiNetworks.end()) return errorLine("unknown network " + rest);
    s.wifiNetworks.erase(found);
    s.wifiPasswords.erase(rest);
    return line("Network " + rest + " removed");
  };
  const auto listCommands = [&]() -> std::string {
    std::string text;
    for (const std::string& name : commandNames()) text += line(name);
    return text;
  };

  // These two answers are raw bytes and bypass the table, whose handlers return text.
  if (word == "getdata") return s.surveyTransfer;
  if (word == "readfile") return s.fileContent;

  // Built anew for each command because the handlers refer to this call's locals; they must not be
  // kept beyond it.
  const std::map<std::string, std::function<std::string()>> textCommands = {
      {"getname", [&] { return line(s.name); }},
      {"eepromread", readCell},
      {"eepromwrite", writeCell},
      {"getstabilizationfactor", [&] { return line(std::to_string(s.stabilizationFactor)); }},
      {"setstabilizationfactor", [&] { return setNumber(s.stabilizationFactor); }},
      {"getclickthreshold", [&] { return line(std::to_string(s.clickThreshold)); }},
      {"setclickthreshold", [&] { return setNumber(s.clickThreshold); }},
      {"getBMclickfactor", [&] { return line(std::to_string(s.bmClickFactor)); }},
      {"setBMclickfactor", [&] { return setNumber(s.bmClickFactor); }},
      {"getcolor", getColor},
      {"setcolor", setColor},
      {"defaultcolorscheme",
       [&] {
         s.colors = InstrumentState::defaultColors();
         return kOk;
       }},
      {"listwifinet", listWifi},
      {"addwifinet", addWifi},
      {"removewifinet", removeWifi},
      {"listcommands", listCommands},
  };
  const auto command = textCommands.find(word);
  if (command == textCommands.end()) return bytesOf(line("Unknown command: " + commandLine));
  return bytesOf(command->second());
}

// Kept by hand: it must match the table in answerFor plus getdata, readfile and syncdatetime,
// which are handled elsewhere. A new command is not listed until its name is added here.
std::vector<std::string> Instrument::commandNames() {
  return {"getname",
          "getdata",
          "readfile",
          "eepromread",
          "eepromwrite",
          "getstabilizationfactor",
          "setstabilizationfactor",
          "getclickthreshold",
          "setclickthreshold",
          "getBMclickfactor",
          "setBMclickfactor",
          "getcolor",
          "setcolor",
          "defaultcolorscheme",
          "listwifinet",
          "addwifinet",
          "removewifinet",
          "syncdatetime",
          "listcommands"};
}

// Turns an answer into pieces with release times. With 10 bytes, chunks of 4 and a 20 ms delay,
// the cuts are 4, 8 and 10, and the pieces 0-3, 4-7 and 8-9 are due at 0, 20 and 40 ms after the
// start.
void Instrument::schedule(Bytes answer, std::optional<std::size_t> markerAt) {
  if (answer.empty()) return;
  // Offsets where the answer is cut, each with the delay before the piece that starts there.
  std::map<std::size_t, std::chrono::milliseconds> cuts;
  if (faults_.chunkSize > 0) {
    for (std::size_t at = faults_.chunkSize; at < answer.size(); at += faults_.chunkSize) {
      cuts[at] += faults_.chunkDelay;
    }
  }
  // A pause at or beyond the answer's end has no effect. Where it meets a chunk boundary, the two
  // delays add up.
  if (faults_.pauseLength > 0ms && faults_.pauseAfter > 0 && faults_.pauseAfter < answer.size()) {
    cuts[faults_.pauseAfter] += faults_.pauseLength;
  }
  // Cuts the 7-byte marker into "KO2" and "Over": a marker at 6 is cut at 9.
  if (faults_.splitMarker && markerAt && *markerAt + 3 < answer.size()) {
    cuts[*markerAt + 3] += std::max<std::chrono::milliseconds>(faults_.chunkDelay, kSplitMarkerGap);
  }
  // Naming the key creates a final cut with zero delay; without it the loop below would never emit
  // the last piece.
  cuts[answer.size()];

  // An answer starts after the previous one has gone out.
  Clock::time_point at = std::max(Clock::now(), lastScheduled_) + faults_.answerDelay;
  std::size_t start = 0;
  for (const auto& [end, delayAfter] : cuts) {
    scheduled_.push_back({at, Bytes(answer.begin() + start, answer.begin() + end)});
    // Holds the last piece's own time, without any delay after it, so the next answer can queue
    // behind. This also keeps scheduled_ in time order.
    lastScheduled_ = at;
    at += delayAfter;
    start = end;
  }
}

void Instrument::releaseDue() {
  const auto now = Clock::now();
  // Looking at the front alone is enough because the queue is in time order.
  while (!scheduled_.empty() && scheduled_.front().at <= now) {
    arrived_.insert(arrived_.end(), scheduled_.front().bytes.begin(),
                    scheduled_.front().bytes.end());
    scheduled_.pop_front();
  }
}

std::size_t Instrument::bytesWaiting() {
  releaseDue();
  return arrived_.size();
}

Bytes Instrument::take(std::size_t count) {
  releaseDue();
  // Asking for more than has arrived returns what there is, possibly nothing; it does not wait.
  const std::size_t n = std::min(count, arrived_.size());
  Bytes out(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(n));
  arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(n));
  // Discarded bytes are not counted, only those handed over here.
  delivered_ += n;
  return out;
}

void Instrument::discardArrived() {
  // Pieces already due must be moved first: they count as arrived even if the host has not polled
  // since, and would otherwise survive the discard.
  releaseDue();
  arrived_.clear();
}

void Instrument::discardAll() {
  scheduled_.clear();
  arrived_.clear();
}

std::optional<Clock::time_point> Instrument::nextArrival() const {
  if (scheduled_.empty()) return std::nullopt;
  // Releases nothing itself, so the time returned may already have passed.
  return scheduled_.front().at;
}

Bytes unescapeBytes(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(static_cast<std::uint8_t>(text[i]));
      continue;
    }
    if (++i == text.size()) throw std::invalid_argument("a backslash ends the text");
    switch (text[i]) {
      case 'r':
        out.push_back('\r');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      // Takes a single digit: \012 yields a zero byte followed by the characters 1 and 2.
      case '0':
        out.push_back(0);
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'x': {
        unsigned value = 0;
        const char* first = text.data() + i + 1;
        // The range stops at the end of the text, so a short escape such as \x4 is parsed within
        // bounds and then fails the two-digit test.
        const char* last = first + std::min<std::size_t>(2, text.size() - i - 1);
        const auto [end, error] = std::from_chars(first, last, value, 16);
        if (error != std::errc() || end != first + 2)
          throw std::invalid_argument("\\x needs two hex digits");
        out.push_back(static_cast<std::uint8_t>(value));
        // Leaves the index on the second digit, and the loop's increment steps past it. Further
        // digits are plain text: \x1F2 gives the byte 0x1F and then the character 2.
        i += 2;
        break;
      }
      default:
        throw std::invalid_argument(std::string("unknown escape \\") + text[i]);
    }
  }
  return out;
}

}  // namespace korbi::sim
