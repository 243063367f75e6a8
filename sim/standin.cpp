/*
 * Keeps the state behind the simulated serial library: listed ports, instrument, call log, forced
 * results and last error. Construction and reset both load it from the environment. A result
 * queued by failNext is handed out once by forcedResult, which also sets the last error.
 */
#include "sim/standin.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace korbi::sim {
namespace {

// Keeps empty parts, so "a||b" gives three, and returns at least one part even for an empty text.
// That makes fields[0] valid for every port entry.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

StandIn::StandIn() { reset(); }

void StandIn::reset() {
  // Assigned in place, so a pointer to the instrument obtained earlier stays valid.
  instrument_ = Instrument();
  try {
    instrument_.configureFromEnvironment();
  } catch (const std::exception& error) {
    // The library cannot refuse to load; it says what it ignored and goes on with defaults.
    std::cerr << "korbi-sim-serialport: " << error.what() << '\n';
  }
  ports_ = portsFromEnvironment();
  calls_.clear();
  forced_.clear();
  lastErrorCode_ = 0;
  lastErrorMessage_.clear();
}

std::vector<PortInfo> StandIn::defaultPorts() {
  return {{"/dev/ttyKORBI0", "Nano RP2040 Connect", "KRB-0001"}};
}

std::vector<PortInfo> StandIn::portsFromEnvironment() {
  const char* value = std::getenv("KORBI_SIM_PORTS");
  if (value == nullptr) return defaultPorts();
  std::vector<PortInfo> ports;
  // Set but empty means no ports at all, unlike unset; split would otherwise yield one port
  // without a name.
  if (*value == '\0') return ports;
  for (const std::string& entry : split(value, ';')) {
    const std::vector<std::string> fields = split(entry, '|');
    PortInfo port{fields[0], std::nullopt, std::nullopt};
    if (fields.size() > 1) port.usbProduct = fields[1];
    if (fields.size() > 2) port.usbSerial = fields[2];
    ports.push_back(std::move(port));
  }
  return ports;
}

std::vector<std::string> StandIn::callNames() const {
  std::vector<std::string> names;
  for (const Call& call : calls_) names.push_back(call.function);
  return names;
}

void StandIn::failNext(const std::string& function, int result, int errorCode,
                       std::string message) {
  forced_[function].push_back({result, errorCode, std::move(message)});
}

void StandIn::log(std::string function, std::string arguments) {
  calls_.push_back({std::move(function), std::move(arguments)});
}

std::optional<int> StandIn::forcedResult(const std::string& function) {
  const auto found = forced_.find(function);
  // A queue stays in the map after its last result is taken, so an empty one has to be treated
  // like a missing one. Results come out in the order they were queued.
  if (found == forced_.end() || found->second.empty()) return std::nullopt;
  Forced forced = std::move(found->second.front());
  found->second.pop_front();
  setLastError(forced.errorCode, std::move(forced.message));
  return forced.result;
}

void StandIn::setLastError(int code, std::string message) {
  lastErrorCode_ = code;
  lastErrorMessage_ = std::move(message);
}

}  // namespace korbi::sim
