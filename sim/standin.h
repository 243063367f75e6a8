#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/instrument.h"

namespace korbi::sim {

// One serial port as the stand-in lists it. An absent text is reported as a null pointer.
struct PortInfo {
  std::string name;
  std::optional<std::string> usbProduct;
  std::optional<std::string> usbSerial;
};

// One call into the stand-in library, with its key arguments as text: the port's name first,
// then the numbers ("sp_blocking_write" "/dev/ttyKORBI0 8 1000").
struct Call {
  std::string function;
  std::string arguments;
  std::string text() const { return arguments.empty() ? function : function + " " + arguments; }
};

// The stand-in serial library's state: the ports it lists, the instrument behind them, the log
// of calls and results forced on the next calls. Not thread-safe; the program calls the port
// layer from one thread.
class StandIn {
 public:
  StandIn();

  // Fresh instrument and ports, configured from the environment (KORBI_SIM_*); empty log.
  void reset();

  Instrument& instrument() { return instrument_; }
  std::vector<PortInfo>& ports() { return ports_; }

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<std::string> callNames() const;
  void clearCalls() { calls_.clear(); }

  // The next call of `function` returns `result` at once and leaves `errorCode` and `message`
  // as the library's last error (code 0: a failure the system does not explain).
  void failNext(const std::string& function, int result, int errorCode, std::string message);

  // Port list from KORBI_SIM_PORTS: entries separated by ";", fields by "|": name, USB product,
  // USB serial; a field left out is absent. Unset: one instrument port.
  static std::vector<PortInfo> portsFromEnvironment();
  static std::vector<PortInfo> defaultPorts();

  // Used by the exported sp_* functions.
  void log(std::string function, std::string arguments);
  std::optional<int> forcedResult(const std::string& function);
  void setLastError(int code, std::string message);
  int lastErrorCode() const { return lastErrorCode_; }
  const std::string& lastErrorMessage() const { return lastErrorMessage_; }

 private:
  struct Forced {
    int result;
    int errorCode;
    std::string message;
  };

  Instrument instrument_;
  std::vector<PortInfo> ports_;
  std::vector<Call> calls_;
  std::map<std::string, std::deque<Forced>> forced_;
  int lastErrorCode_ = 0;
  std::string lastErrorMessage_;
};

}  // namespace korbi::sim

// Entry points of libkorbi-sim-serialport.so, found with dlsym by tests that loaded the library
// through LIBSERIALPORT_PATH, so they reach the very instance the port layer talks to.
extern "C" korbi::sim::StandIn* korbisim_standin();
extern "C" korbi::sim::Instrument* korbisim_instrument();
