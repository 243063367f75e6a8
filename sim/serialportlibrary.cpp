// The libserialport functions the program uses, answered by the simulated instrument.
#include <libserialport.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sim/standin.h"

using korbi::sim::StandIn;

// The library's header leaves this type opaque, so its layout is free. Each handle is a separate
// copy of a listed port with its own open flag: opening one handle does not open another of the
// same name.
struct sp_port {
  std::string name;
  std::optional<std::string> usbProduct;
  std::optional<std::string> usbSerial;
  bool open = false;
};

namespace {

// Built on first use, which is when the environment is read. Every exported function goes through
// this one instance, so a test and the program see the same log and instrument.
StandIn& standIn() {
  static StandIn instance;
  return instance;
}

// Accepts null because calls are logged before their arguments are checked.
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
  // A limit of 0 means the device is gone from the start, so sp_open already fails.
  const auto& limit = standIn().instrument().faults().disconnectAfter;
  return limit && standIn().instrument().bytesDelivered() >= *limit;
}

// The result a test forced for the next call of `function`, if any.
std::optional<sp_return> forcedResultOf(const char* function) {
  if (auto forced = standIn().forcedResult(function)) return static_cast<sp_return>(*forced);
  return std::nullopt;
}

// Logs a call on a port and answers what every call on an open port checks first: a forced
// result, a null port, a port that is not open, a device that has gone.
std::optional<sp_return> checkOpenPort(const char* function, sp_port* port, std::string arguments) {
  // Logged first, so that refused calls show up too. The forced result comes before the port check
  // and therefore applies even to a null or closed port.
  standIn().log(function, std::move(arguments));
  if (auto forced = forcedResultOf(function)) return *forced;
  if (port == nullptr || !port->open) return SP_ERR_ARG;
  if (disconnected()) return fail(EIO, "Input/output error");
  return std::nullopt;
}

sp_return writeBytes(const char* function, sp_port* port, const void* buffer, size_t count,
                     std::string arguments) {
  // A forced result may also be a success, such as a byte count; it is returned as it is and
  // nothing reaches the instrument.
  if (auto early = checkOpenPort(function, port, std::move(arguments))) return *early;
  const auto& faults = standIn().instrument().faults();
  if (faults.writeErrorCode != 0)
    return fail(faults.writeErrorCode, std::strerror(faults.writeErrorCode));
  // With shortWrite at 3, a write of 8 bytes passes on the first 3 and returns 3, leaving the rest
  // to the caller. Without that fault the whole buffer is accepted.
  const size_t accepted = std::min(count, faults.shortWrite.value_or(count));
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  standIn().instrument().receive({bytes, accepted});
  return static_cast<sp_return>(accepted);
}

char* textOf(const std::optional<std::string>& text) {
  // The pointer leads into the port's own string, so it is valid until the port is freed and the
  // caller must not free it. The cast only meets the library's signature.
  return text ? const_cast<char*>(text->c_str()) : nullptr;
}

}  // namespace

extern "C" {

korbi::sim::StandIn* korbisim_standin() { return &standIn(); }

korbi::sim::Instrument* korbisim_instrument() { return &standIn().instrument(); }

sp_return sp_list_ports(sp_port*** list_ptr) {
  standIn().log("sp_list_ports", "");
  if (auto forced = forcedResultOf("sp_list_ports")) return *forced;
  if (list_ptr == nullptr) return SP_ERR_ARG;
  const auto& ports = standIn().ports();
  // The extra zeroed entry ends the list, and sp_free_port_list stops there. With no ports the
  // list is just that null entry.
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
  // Entries came from new and the array from calloc, hence the two ways of freeing. A port taken
  // from the list is gone afterwards.
  for (sp_port** entry = ports; *entry != nullptr; ++entry) delete *entry;
  std::free(ports);
}

sp_return sp_get_port_by_name(const char* portname, sp_port** port_ptr) {
  standIn().log("sp_get_port_by_name", portname ? portname : "(null)");
  // Cleared before any check, so the caller holds null after every failure.
  if (port_ptr != nullptr) *port_ptr = nullptr;
  if (auto forced = forcedResultOf("sp_get_port_by_name")) return *forced;
  if (portname == nullptr || port_ptr == nullptr) return SP_ERR_ARG;
  for (const auto& port : standIn().ports()) {
    // The name must match exactly, and the first match wins. The new handle starts closed and
    // belongs to the caller, who releases it with sp_free_port.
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
  // The log entry reads the port's name, so it has to precede the delete. A null port is logged
  // and then ignored.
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
  if (auto forced = forcedResultOf("sp_open")) return *forced;
  if (port == nullptr) return SP_ERR_ARG;
  // A device that has gone is reported ahead of the failOpen fault. The mode flags are logged but
  // not kept, so they do not restrict later reads or writes.
  if (disconnected()) return fail(ENOENT, "No such file or directory");
  if (standIn().instrument().faults().failOpen) return fail(EACCES, "Permission denied");
  port->open = true;
  return SP_OK;
}

sp_return sp_set_xon_xoff(sp_port* port, sp_xonxoff xon_xoff) {
  // The setting is logged and otherwise has no effect on the simulated line.
  if (auto early = checkOpenPort("sp_set_xon_xoff", port, describe(port, {xon_xoff})))
    return *early;
  return SP_OK;
}

sp_return sp_flush(sp_port* port, sp_buffer buffers) {
  if (auto early = checkOpenPort("sp_flush", port, describe(port, {buffers}))) return *early;
  // SP_BUF_BOTH contains the input bit and so discards input as well. There is no output to drop,
  // because writeBytes hands its bytes over within the call.
  if (buffers & SP_BUF_INPUT) standIn().instrument().discardArrived();
  return SP_OK;
}

sp_return sp_blocking_write(sp_port* port, const void* buf, size_t count, unsigned int timeout_ms) {
  // The time-out goes into the log and nowhere else, so a short write returns at once here just as
  // in sp_nonblocking_write.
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
  if (faults.readErrorCode != 0)
    return fail(faults.readErrorCode, std::strerror(faults.readErrorCode));
  size_t allowed = count;
  // Stops the read exactly at the drop: with a limit of 100 and 96 bytes delivered, a request for
  // 64 gets at most 4. The subtraction cannot wrap, since checkOpenPort has already returned when
  // the limit was reached.
  if (faults.disconnectAfter)
    allowed = std::min(allowed, *faults.disconnectAfter - instrument.bytesDelivered());
  const korbi::sim::Bytes bytes = instrument.take(allowed);
  std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(buf));
  // May be less than count, and 0 means that nothing was there to read, not an error.
  return static_cast<sp_return>(bytes.size());
}

// The set starts zeroed, with no handles, no masks and a count of 0, which lets sp_add_port_events
// grow it with realloc from the first port on.
sp_return sp_new_event_set(sp_event_set** result_ptr) {
  standIn().log("sp_new_event_set", "");
  if (result_ptr != nullptr) *result_ptr = nullptr;
  if (auto forced = forcedResultOf("sp_new_event_set")) return *forced;
  if (result_ptr == nullptr) return SP_ERR_ARG;
  *result_ptr = static_cast<sp_event_set*>(std::calloc(1, sizeof(sp_event_set)));
  return SP_OK;
}

// The set holds the ports themselves as its handles.
sp_return sp_add_port_events(sp_event_set* event_set, const sp_port* port, sp_event mask) {
  standIn().log("sp_add_port_events", describe(port, {mask}));
  if (auto forced = forcedResultOf("sp_add_port_events")) return *forced;
  if (event_set == nullptr || port == nullptr || !port->open) return SP_ERR_ARG;
  const unsigned int count = event_set->count + 1;
  auto** handles =
      static_cast<const sp_port**>(std::realloc(event_set->handles, count * sizeof(sp_port*)));
  // Each new block is stored at once because realloc has released the old one. If the second
  // allocation fails, the count is unchanged and the set can still be used and freed.
  if (handles != nullptr) event_set->handles = handles;
  auto* masks = static_cast<sp_event*>(std::realloc(event_set->masks, count * sizeof(sp_event)));
  if (masks != nullptr) event_set->masks = masks;
  if (handles == nullptr || masks == nullptr) return SP_ERR_MEM;
  handles[count - 1] = port;
  masks[count - 1] = mask;
  event_set->count = count;
  return SP_OK;
}

// Sleeps until the instrument's next bytes are due or the time-out passes. Like the real library
// it answers SP_OK either way; a time-out of 0 waits for good, unless nothing is under way, when
// nothing could ever come and it returns at once instead of hanging the only thread.
sp_return sp_wait(sp_event_set* event_set, unsigned int timeout_ms) {
  std::string ports;
  // Runs before the null check for the sake of the log, so the loop condition guards against a
  // null set.
  for (unsigned int i = 0; event_set != nullptr && i < event_set->count; ++i) {
    ports += describe(static_cast<const sp_port**>(event_set->handles)[i]) + " ";
  }
  standIn().log("sp_wait", ports + std::to_string(timeout_ms));
  if (auto forced = forcedResultOf("sp_wait")) return *forced;
  if (event_set == nullptr) return SP_ERR_ARG;
  // Ports are read through the stored pointers, so they must outlive the last wait on the set. If
  // no open port in it watches for input, the wait ends at once.
  bool watchesInput = false;
  for (unsigned int i = 0; i < event_set->count; ++i) {
    const auto* port = static_cast<const sp_port**>(event_set->handles)[i];
    watchesInput = watchesInput || (port->open && (event_set->masks[i] & SP_EVENT_RX_READY));
  }
  auto& instrument = standIn().instrument();
  // Taken once, so waking up early does not extend the time-out. With a time-out of 0 it is not
  // used.
  const auto deadline = korbi::sim::Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // A vanished device wakes the wait at once, as a hang-up does on a terminal.
    if (!watchesInput || disconnected() || instrument.bytesWaiting() > 0) return SP_OK;
    const auto next = instrument.nextArrival();
    if (!next && timeout_ms == 0) return SP_OK;
    if (timeout_ms != 0 && korbi::sim::Clock::now() >= deadline) return SP_OK;
    // Without a next arrival the time-out is known to be nonzero here, so the deadline applies.
    // With a time-out of 1000 ms and bytes due in 250 ms, it sleeps 250 ms and then checks again.
    const auto until = !next ? deadline : timeout_ms == 0 ? *next : std::min(*next, deadline);
    std::this_thread::sleep_until(until);
  }
}

void sp_free_event_set(sp_event_set* event_set) {
  standIn().log("sp_free_event_set", "");
  if (event_set == nullptr) return;
  // Frees the set's two arrays but not the ports, which belong to the caller.
  std::free(event_set->handles);
  std::free(event_set->masks);
  std::free(event_set);
}

sp_return sp_close(sp_port* port) {
  standIn().log("sp_close", describe(port));
  // A forced result leaves the port open and the instrument's pending bytes in place.
  if (auto forced = forcedResultOf("sp_close")) return *forced;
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
  // A copy made with malloc, which the caller returns through sp_free_error_message; later errors
  // do not change it.
  return strdup(standIn().lastErrorMessage().c_str());
}

// The two version functions leave no trace in the call log.
const char* sp_get_package_version_string(void) { return "korbi-sim"; }

const char* sp_get_lib_version_string(void) { return "korbi-sim"; }

void sp_free_error_message(char* message) {
  standIn().log("sp_free_error_message", "");
  std::free(message);
}

}  // extern "C"
