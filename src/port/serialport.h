#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct sp_port;
struct sp_event_set;

namespace korbi {

// The error the serial library reports for a failed call: its last message and the
// operating system's error code.
class PortError : public std::runtime_error {
 public:
  PortError(std::string message, int errorCode);
  const std::string& message() const { return message_; }
  int errorCode() const { return errorCode_; }

 private:
  std::string message_;
  int errorCode_;
};

// The serial library could not be loaded, or lacks functions the program needs. The text says
// what was tried, or names every missing function.
class SerialLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What loading tries, in order, for a value of LIBSERIALPORT_PATH ("" when unset): the file
// itself; the default name inside a folder; a library name completed with "lib" and ".so"; or the
// default name. Each default name is followed by "libserialport.so.0", which is the only name the
// runtime package installs.
std::vector<std::string> candidateLibraryNames(const std::string& envValue);

// Loads the serial library now if it is not loaded yet (LIBSERIALPORT_PATH: a file, a folder
// holding the default name, a library name, or the default name) and resolves every function the
// program calls. A library that lacks any is refused whole. Throws SerialLibraryError, the same
// one on every later call.
void ensureSerialLibraryLoaded();

// The serial library in use: the file the loader opened (links resolved) and the version it
// reports ("unknown" when it has no version function).
struct SerialLibraryInfo {
  std::string path;
  std::string version;
};

// Loads the library if needed. Throws SerialLibraryError when it cannot be loaded.
SerialLibraryInfo serialLibraryInfo();

// Names of the serial ports, in the library's order. Throws PortError or SerialLibraryError.
std::vector<std::string> listPortNames();

// One serial port known by its name.
class PortHandle {
 public:
  // Throws PortError when the library does not find the port, even when it gives no system
  // error code (the code is then ENODEV), or SerialLibraryError.
  explicit PortHandle(const std::string& name);
  ~PortHandle();
  PortHandle(const PortHandle&) = delete;
  PortHandle& operator=(const PortHandle&) = delete;

  const std::string& name() const { return name_; }

  std::optional<std::string> usbProduct() const;
  std::optional<std::string> usbSerial() const;

  // Opens for reading and writing; on success software flow control is switched off so that
  // the bytes 0x11 and 0x13 of a binary answer reach us, and the event set that waitReadable
  // watches is made. Never throws.
  bool open();
  // Why the last open() failed, as the library and the system tell it; empty after a success.
  const std::optional<PortError>& openError() const { return openError_; }
  // Discards both buffers; the library's result is ignored.
  void flush();
  // timeoutMs >= 0: blocking write with that time-out; negative: non-blocking write.
  // Returns the count written. Throws PortError.
  std::int64_t write(std::span<const std::uint8_t> bytes, int timeoutMs = -1);
  // Count of bytes waiting. A failure throws PortError with the library's message and code (EIO
  // when the library gives none), so a vanished device is not taken for silence.
  std::int64_t bytesWaiting();
  // Takes up to `count` bytes that are already there. Throws PortError.
  std::vector<std::uint8_t> read(std::size_t count);
  // Blocks the calling thread until bytes are waiting or `timeoutMs` has passed, and tells how
  // many are waiting; a time-out of 0 or less only looks. Throws PortError when the library
  // fails or the port is not open.
  std::int64_t waitReadable(int timeoutMs);
  // Frees the event set and closes the port.
  bool close();

 private:
  void freeEvents();

  std::string name_;
  sp_port* port_ = nullptr;
  sp_event_set* events_ = nullptr;  // made at open, freed at close
  std::optional<PortError> openError_;
};

// Texts from the library: UTF-8 when valid, otherwise Latin-1, one character per byte.
std::string decodeLibraryText(const char* text);

}  // namespace korbi
