#pragma once

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korbi::sim {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// What the simulated instrument can be told to get wrong. Timing and content faults shape every
// answer; transport faults are applied by whatever carries the bytes (the stand-in serial library
// applies all of them, the pty bridge those a pseudo-terminal can show).
struct Faults {
  // Answer timing.
  std::size_t chunkSize = 0;                 // bytes per chunk; 0 sends an answer in one piece
  std::chrono::milliseconds chunkDelay{0};   // between two chunks
  std::chrono::milliseconds answerDelay{0};  // before the first byte of an answer
  std::size_t pauseAfter = 0;                // with pauseLength > 0: bytes sent before the pause
  std::chrono::milliseconds pauseLength{0};

  // Answer content.
  bool silent = false;       // commands get no answer at all
  bool omitMarker = false;   // answers end without "KO2Over"
  bool splitMarker = false;  // the marker comes in two pieces, the second one later
  Bytes afterMarker;         // sent after the marker
  Bytes garbage;             // sent before every answer, for instance invalid UTF-8
  // Raw answers sent exactly as given (no marker added), looked up by the whole command line and
  // then by its first word.
  std::map<std::string, Bytes> answerOverrides;

  // Transport.
  bool failOpen = false;                       // the port will not open (EACCES)
  std::optional<std::size_t> shortWrite;       // each write accepts at most this many bytes
  int writeErrorCode = 0;                      // non-zero: every write fails with this code
  int readErrorCode = 0;                       // non-zero: every read fails with this code
  std::optional<std::size_t> disconnectAfter;  // the device vanishes after this many answer bytes
};

// Everything the instrument stores, as its firmware would keep it.
struct InstrumentState {
  std::string name = "KORBI-SIM";
  std::map<int, int> cells;  // EEPROM cells, one byte each; missing cells read as 255
  std::int64_t stabilizationFactor = 10;
  std::int64_t clickThreshold = 40;
  std::int64_t bmClickFactor = 100;
  std::map<std::string, std::uint32_t> colors;  // 24-bit RGB by state name
  std::vector<std::string> wifiNetworks;        // names, in the order they were added
  std::map<std::string, std::string> wifiPasswords;
  Bytes surveyTransfer;  // the "getdata" answer without the marker
  Bytes fileContent;     // the "readfile" answer without the marker

  static InstrumentState factoryDefaults();
  static std::map<std::string, std::uint32_t> defaultColors();
};

// The instrument's side of the line: it takes the host's bytes, answers complete command lines,
// and releases each answer's bytes to the host on a real-time schedule.
class Instrument {
 public:
  static constexpr std::string_view kEndMarker = "KO2Over";
  static constexpr std::size_t kEepromSize = 1024;

  Instrument();

  // Applies the KORBI_SIM_* variables (sim/README.md). Throws std::runtime_error naming the
  // variable whose value is unusable.
  void configureFromEnvironment();

  InstrumentState& state() { return state_; }
  const InstrumentState& state() const { return state_; }
  Faults& faults() { return faults_; }
  const Faults& faults() const { return faults_; }

  // Host to instrument: bytes written to the port.
  void receive(std::span<const std::uint8_t> bytes);

  // Instrument to host. Bytes become waiting when their scheduled time has come.
  std::size_t bytesWaiting();
  Bytes take(std::size_t count);
  // The host discarded its input buffer: bytes already arrived are gone, later ones still come.
  void discardArrived();
  // The line was closed: nothing sent so far or scheduled reaches the host any more.
  void discardAll();
  // When the next scheduled bytes become waiting; nothing when no answer is under way.
  std::optional<Clock::time_point> nextArrival() const;
  // Count of answer bytes the host has taken so far.
  std::size_t bytesDelivered() const { return delivered_; }

  // What the instrument saw: every byte received, the command lines in order (trimmed), and
  // the 5-byte clock records that followed "syncdatetime".
  const Bytes& transcript() const { return transcript_; }
  const std::vector<std::string>& commandLines() const { return commandLines_; }
  const std::vector<std::array<std::uint8_t, 5>>& clockRecords() const { return clockRecords_; }

  // The commands "listcommands" reports.
  static std::vector<std::string> commandNames();

 private:
  void handleLine(const std::string& line);
  std::optional<Bytes> answerFor(const std::string& line);
  void schedule(Bytes answer, std::optional<std::size_t> markerAt);
  void releaseDue();

  InstrumentState state_;
  Faults faults_;
  Bytes transcript_;
  std::vector<std::string> commandLines_;
  std::vector<std::array<std::uint8_t, 5>> clockRecords_;

  std::string lineBuffer_;
  std::size_t clockBytesExpected_ = 0;
  std::array<std::uint8_t, 5> clockBuffer_{};

  struct Piece {
    Clock::time_point at;
    Bytes bytes;
  };
  std::deque<Piece> scheduled_;
  std::deque<std::uint8_t> arrived_;
  Clock::time_point lastScheduled_{};
  std::size_t delivered_ = 0;
};

// Bytes from text with the escapes \xNN, \r, \n, \t, \0 and \\ (for faults given in the
// environment). Throws std::invalid_argument on a malformed escape.
Bytes unescapeBytes(std::string_view text);

}  // namespace korbi::sim
