// The libserialport functions the program uses, answered by the simulated instrument.
#include <libserialport.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "standin.h"

using korbi::sim::StandIn;

struct sp_port {
  std::string name;
  std::optional<std::string> usbProduct;
  std::optional<std::string> usbSerial;
  bool open = false;
};

namespace {

StandIn& standIn() {
  static StandIn instance;
  return instance;
}

std::string describe(const sp_port* port) { return port ? port->name : std::string("(null)"); }

std::string describe(const sp_port* port, std::initializer_list<long long> numbers) {
  std::string text = describe(port);
  for (const long long number : numbers) text += " " + std::to_string(number);
  return text;
}

sp_return fail(int code, const char* message) {
  standIn().setLastError(code, message);
  return SP_ERR_FAIL;
}

// The device has gone once the host took the bytes it was to receive before the line dropped.
bool disconnected() {
  const auto& limit = standIn().instrument().faults().disconnectAfter;
  return limit && standIn().instrument().bytesDelivered() >= *limit;
}

// Logs a call on a port and answers what every call on an open port checks first: a forced
// result, a null port, a port that is not open, a device that has gone.
std::optional<sp_return> checkOpenPort(const char* function, sp_port* port, std::string arguments) {
  standIn().log(function, std::move(arguments));
  if (auto forced = standIn().forcedResult(function)) return static_cast<sp_return>(*forced);
  if (port == nullptr || !port->open) return SP_ERR_ARG;
  if (disconnected()) return fail(EIO, "Input/output error");
  return std::nullopt;
}

sp_return writeBytes(const char* function, sp_port* port, const void* buffer, size_t count,
                std::string arguments) {
  if (auto early = checkOpenPort(function, port, std::move(arguments))) return *early;
  const auto& faults = standIn().instrument().faults();
  if (faults.writeErrorCode != 0) return fail(faults.writeErrorCode, std::strerror(faults.writeErrorCode));
  const size_t accepted = std::min(count, faults.shortWrite.value_or(count));
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  standIn().instrument().receive({bytes, accepted});
  return static_cast<sp_return>(accepted);
}

char* textOf(const std::optional<std::string>& text) {
  return text ? const_cast<char*>(text->c_str()) : nullptr;
}

}  // namespace

extern "C" {

korbi::sim::StandIn* korbisim_standin() { return &standIn(); }

korbi::sim::Instrument* korbisim_instrument() { return &standIn().instrument(); }

sp_return sp_list_ports(sp_port*** list_ptr) {
  standIn().log("sp_list_ports", "");
  if (auto forced = standIn().forcedResult("sp_list_ports")) return static_cast<sp_return>(*forced);
  if (list_ptr == nullptr) return SP_ERR_ARG;
  const auto& ports = standIn().ports();
  auto** list = static_cast<sp_port**>(std::calloc(ports.size() + 1, sizeof(sp_port*)));
  for (size_t i = 0; i < ports.size(); ++i) {
    list[i] = new sp_port{ports[i].name, ports[i].usbProduct, ports[i].usbSerial};
  }
  *list_ptr = list;
  return SP_OK;
}

char* sp_get_port_name(const sp_port* port) {
  standIn().log("sp_get_port_name", describe(port));
  return port ? const_cast<char*>(port->name.c_str()) : nullptr;
}

void sp_free_port_list(sp_port** ports) {
  standIn().log("sp_free_port_list", "");
  if (ports == nullptr) return;
  for (sp_port** entry = ports; *entry != nullptr; ++entry) delete *entry;
  std::free(ports);
}

sp_return sp_get_port_by_name(const char* portname, sp_port** port_ptr) {
  standIn().log("sp_get_port_by_name", portname ? portname : "(null)");
  if (port_ptr != nullptr) *port_ptr = nullptr;
  if (auto forced = standIn().forcedResult("sp_get_port_by_name")) return static_cast<sp_return>(*forced);
  if (portname == nullptr || port_ptr == nullptr) return SP_ERR_ARG;
  for (const auto& port : standIn().ports()) {
    if (port.name == portname) {
      *port_ptr = new sp_port{port.name, port.usbProduct, port.usbSerial};
      return SP_OK;
    }
  }
  // What libserialport reports for a device node it cannot find.
  standIn().setLastError(ENOENT, "No such file or directory");
  return SP_ERR_ARG;
}

void sp_free_port(sp_port* port) {
  standIn().log("sp_free_port", describe(port));
  delete port;
}

char* sp_get_port_usb_product(const sp_port* port) {
  standIn().log("sp_get_port_usb_product", describe(port));
  return port ? textOf(port->usbProduct) : nullptr;
}

char* sp_get_port_usb_serial(const sp_port* port) {
  standIn().log("sp_get_port_usb_serial", describe(port));
  return port ? textOf(port->usbSerial) : nullptr;
}

sp_return sp_open(sp_port* port, sp_mode flags) {
  standIn().log("sp_open", describe(port, {flags}));
  if (auto forced = standIn().forcedResult("sp_open")) return static_cast<sp_return>(*forced);
  if (port == nullptr) return SP_ERR_ARG;
  if (disconnected()) return fail(ENOENT, "No such file or directory");
  if (standIn().instrument().faults().failOpen) return fail(EACCES, "Permission denied");
  port->open = true;
  return SP_OK;
}

sp_return sp_set_xon_xoff(sp_port* port, sp_xonxoff xon_xoff) {
  if (auto early = checkOpenPort("sp_set_xon_xoff", port, describe(port, {xon_xoff}))) return *early;
  return SP_OK;
}

sp_return sp_flush(sp_port* port, sp_buffer buffers) {
  if (auto early = checkOpenPort("sp_flush", port, describe(port, {buffers}))) return *early;
  if (buffers & SP_BUF_INPUT) standIn().instrument().discardArrived();
  return SP_OK;
}

sp_return sp_blocking_write(sp_port* port, const void* buf, size_t count, unsigned int timeout_ms) {
  return writeBytes("sp_blocking_write", port, buf, count,
               describe(port, {static_cast<long long>(count), timeout_ms}));
}

sp_return sp_nonblocking_write(sp_port* port, const void* buf, size_t count) {
  return writeBytes("sp_nonblocking_write", port, buf, count,
               describe(port, {static_cast<long long>(count)}));
}

sp_return sp_input_waiting(sp_port* port) {
  if (auto early = checkOpenPort("sp_input_waiting", port, describe(port))) return *early;
  return static_cast<sp_return>(standIn().instrument().bytesWaiting());
}

sp_return sp_nonblocking_read(sp_port* port, void* buf, size_t count) {
  const std::string arguments = describe(port, {static_cast<long long>(count)});
  if (auto early = checkOpenPort("sp_nonblocking_read", port, arguments)) return *early;
  auto& instrument = standIn().instrument();
  const auto& faults = instrument.faults();
  if (faults.readErrorCode != 0) return fail(faults.readErrorCode, std::strerror(faults.readErrorCode));
  size_t allowed = count;
  if (faults.disconnectAfter) allowed = std::min(allowed, *faults.disconnectAfter - instrument.bytesDelivered());
  const korbi::sim::Bytes bytes = instrument.take(allowed);
  std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(buf));
  return static_cast<sp_return>(bytes.size());
}

sp_return sp_close(sp_port* port) {
  standIn().log("sp_close", describe(port));
  if (auto forced = standIn().forcedResult("sp_close")) return static_cast<sp_return>(*forced);
  if (port == nullptr || !port->open) return SP_ERR_ARG;
  port->open = false;
  // Whatever the instrument still sends finds the port closed.
  standIn().instrument().discardAll();
  return SP_OK;
}

int sp_last_error_code(void) {
  standIn().log("sp_last_error_code", "");
  return standIn().lastErrorCode();
}

char* sp_last_error_message(void) {
  standIn().log("sp_last_error_message", "");
  return strdup(standIn().lastErrorMessage().c_str());
}

const char* sp_get_package_version_string(void) { return "korbi-sim"; }

const char* sp_get_lib_version_string(void) { return "korbi-sim"; }

void sp_free_error_message(char* message) {
  standIn().log("sp_free_error_message", "");
  std::free(message);
}

}  // extern "C"
