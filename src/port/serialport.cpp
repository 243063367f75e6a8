#include "serialport.h"

#include <dlfcn.h>
#include <libserialport.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <type_traits>

#include "utf8.h"

namespace korbi {
namespace {

constexpr const char* kDefaultLibraryName = "libserialport.so";
// Debian's runtime package ships only the versioned name; the unversioned one comes with -dev.
constexpr const char* kRuntimeLibraryName = "libserialport.so.0";

struct LoadedLibrary {
  void* handle = nullptr;
  std::string failure;
};

std::string describeEnvValue(const char* value) {
  if (value == nullptr) return "LIBSERIALPORT_PATH is not set";
  return "LIBSERIALPORT_PATH=\"" + std::string(value) + "\"";
}

LoadedLibrary loadLibrary() {
  const char* env = std::getenv("LIBSERIALPORT_PATH");
  const std::vector<std::string> names = candidateLibraryNames(env ? env : "");
  std::string tried;
  std::string reasons;
  for (const std::string& name : names) {
    if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return {handle, {}};
    const char* why = dlerror();
    tried += (tried.empty() ? "" : ", ") + name;
    reasons += std::string(reasons.empty() ? "" : "; ") + (why ? why : name + ": unknown reason");
  }
  return {nullptr, "cannot load the serial library (" + describeEnvValue(env) + "); tried " +
                       tried + ": " + reasons};
}

// The library is loaded at the first port operation and kept until the process ends; a failure is
// kept too, so every later operation reports the same reason.
void* libraryHandle() {
  static const LoadedLibrary library = loadLibrary();
  if (library.handle == nullptr) throw SerialLibraryError(library.failure);
  return library.handle;
}

// One libserialport function, looked up by name at its first call and reused afterwards.
template <typename Signature>
class LibraryFunction {
 public:
  explicit LibraryFunction(const char* name) : name_(name) {}

  template <typename... Args>
  auto operator()(Args... args) {
    return resolve()(args...);
  }

 private:
  Signature* resolve() {
    Signature* function = function_.load(std::memory_order_acquire);
    if (function != nullptr) return function;
    void* handle = libraryHandle();
    dlerror();
    void* address = dlsym(handle, name_);
    if (address == nullptr) {
      const char* why = dlerror();
      throw SerialLibraryError(std::string("the serial library lacks the function ") + name_ +
                               (why ? std::string(": ") + why : std::string()));
    }
    function = reinterpret_cast<Signature*>(address);
    function_.store(function, std::memory_order_release);
    return function;
  }

  const char* name_;
  std::atomic<Signature*> function_{nullptr};
};

// libserialport returns byte counts through its enum sp_return, whose range in C++ covers only
// its error codes; every such result is taken as the int it is in the calling convention.
template <typename Signature>
struct IntResult;
template <typename Result, typename... Args>
struct IntResult<Result(Args...)> {
  using type = std::conditional_t<std::is_same_v<Result, sp_return>, int, Result>(Args...);
};

#define KORBI_SERIAL_FUNCTION(name) \
  LibraryFunction<IntResult<decltype(::name)>::type> name { #name }

// Every libserialport function the program uses.
struct SerialFunctions {
  KORBI_SERIAL_FUNCTION(sp_list_ports);
  KORBI_SERIAL_FUNCTION(sp_get_port_name);
  KORBI_SERIAL_FUNCTION(sp_free_port_list);
  KORBI_SERIAL_FUNCTION(sp_get_port_by_name);
  KORBI_SERIAL_FUNCTION(sp_free_port);
  KORBI_SERIAL_FUNCTION(sp_get_port_usb_product);
  KORBI_SERIAL_FUNCTION(sp_get_port_usb_serial);
  KORBI_SERIAL_FUNCTION(sp_open);
  KORBI_SERIAL_FUNCTION(sp_set_xon_xoff);
  KORBI_SERIAL_FUNCTION(sp_flush);
  KORBI_SERIAL_FUNCTION(sp_blocking_write);
  KORBI_SERIAL_FUNCTION(sp_nonblocking_write);
  KORBI_SERIAL_FUNCTION(sp_input_waiting);
  KORBI_SERIAL_FUNCTION(sp_nonblocking_read);
  KORBI_SERIAL_FUNCTION(sp_close);
  KORBI_SERIAL_FUNCTION(sp_last_error_code);
  KORBI_SERIAL_FUNCTION(sp_last_error_message);
  KORBI_SERIAL_FUNCTION(sp_free_error_message);
};

#undef KORBI_SERIAL_FUNCTION

SerialFunctions& serial() {
  static SerialFunctions functions;
  return functions;
}

// Operations documented as never failing still meet a library that lacks a function; they then
// report it once on standard error and answer as a failed call would.
void warnOnce(const SerialLibraryError& error) {
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) std::cerr << "korbi: " << error.what() << '\n';
}

// A negative result that the operating system explains with an error code becomes a PortError;
// one it does not explain is handed back as the result.
int raiseOnError(int result) {
  if (result >= 0) return result;
  SerialFunctions& sp = serial();
  char* raw = sp.sp_last_error_message();
  std::string message = decodeLibraryText(raw);
  if (raw != nullptr) sp.sp_free_error_message(raw);
  const int code = sp.sp_last_error_code();
  if (code != 0) throw PortError(std::move(message), code);
  return result;
}

std::optional<std::string> optionalText(const char* text) {
  if (text == nullptr) return std::nullopt;
  return decodeLibraryText(text);
}

}  // namespace

PortError::PortError(std::string message, int errorCode)
    : std::runtime_error(message), message_(std::move(message)), errorCode_(errorCode) {}

std::vector<std::string> candidateLibraryNames(const std::string& envValue) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path value(envValue);
  if (!envValue.empty() && fs::is_regular_file(value, ignored)) return {envValue};
  if (!envValue.empty() && fs::is_directory(value, ignored)) {
    return {(value / kDefaultLibraryName).string(), (value / kRuntimeLibraryName).string()};
  }
  if (envValue.empty()) return {kDefaultLibraryName, kRuntimeLibraryName};

  // A library name: the prefix and the extension complete its last component, so a value with a
  // folder in front keeps that folder.
  std::string fileName = value.filename().string();
  if (!value.filename().has_extension()) fileName += ".so";
  if (fileName.rfind("lib", 0) != 0) fileName = "lib" + fileName;
  const fs::path completed = value.has_parent_path() ? value.parent_path() / fileName
                                                     : fs::path(fileName);
  return {completed.string()};
}

void ensureSerialLibraryLoaded() { libraryHandle(); }

std::vector<std::string> listPortNames() {
  SerialFunctions& sp = serial();
  sp_port** ports = nullptr;
  const int result = raiseOnError(sp.sp_list_ports(&ports));
  std::vector<std::string> names;
  if (result == 0 && ports != nullptr) {
    for (sp_port** entry = ports; *entry != nullptr; ++entry) {
      if (const char* name = sp.sp_get_port_name(*entry)) names.push_back(decodeLibraryText(name));
    }
  }
  if (ports != nullptr) sp.sp_free_port_list(ports);
  return names;
}

PortHandle::PortHandle(const std::string& name) : name_(name) {
  raiseOnError(serial().sp_get_port_by_name(name_.c_str(), &port_));
}

PortHandle::~PortHandle() {
  if (port_ == nullptr) return;
  try {
    serial().sp_free_port(port_);
  } catch (const SerialLibraryError& error) {
    warnOnce(error);
  }
}

std::optional<std::string> PortHandle::usbProduct() const {
  return optionalText(serial().sp_get_port_usb_product(port_));
}

std::optional<std::string> PortHandle::usbSerial() const {
  return optionalText(serial().sp_get_port_usb_serial(port_));
}

bool PortHandle::open() {
  try {
    SerialFunctions& sp = serial();
    if (sp.sp_open(port_, SP_MODE_READ_WRITE) != SP_OK) return false;
    // A terminal opened with software flow control swallows the bytes 0x11 and 0x13 of a binary
    // survey transfer; the instrument never uses flow control, so it is switched off.
    sp.sp_set_xon_xoff(port_, SP_XONXOFF_DISABLED);
    return true;
  } catch (const SerialLibraryError& error) {
    warnOnce(error);
    return false;
  }
}

void PortHandle::flush() {
  try {
    serial().sp_flush(port_, SP_BUF_BOTH);
  } catch (const SerialLibraryError& error) {
    warnOnce(error);
  }
}

std::int64_t PortHandle::write(std::span<const std::uint8_t> bytes, int timeoutMs) {
  const std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
  SerialFunctions& sp = serial();
  const int result = timeoutMs >= 0
                         ? sp.sp_blocking_write(port_, buffer.data(), buffer.size(),
                                                static_cast<unsigned int>(timeoutMs))
                         : sp.sp_nonblocking_write(port_, buffer.data(), buffer.size());
  return raiseOnError(result);
}

std::int64_t PortHandle::bytesWaiting() {
  try {
    return serial().sp_input_waiting(port_);
  } catch (const SerialLibraryError& error) {
    warnOnce(error);
    return SP_ERR_SUPP;
  }
}

std::vector<std::uint8_t> PortHandle::read(std::size_t count) {
  std::vector<std::uint8_t> buffer(count);
  const int result = raiseOnError(serial().sp_nonblocking_read(port_, buffer.data(), count));
  buffer.resize(result > 0 ? static_cast<std::size_t>(result) : 0);
  return buffer;
}

bool PortHandle::close() {
  try {
    return serial().sp_close(port_) == SP_OK;
  } catch (const SerialLibraryError& error) {
    warnOnce(error);
    return false;
  }
}

std::string decodeLibraryText(const char* text) {
  if (text == nullptr) return {};
  const std::string_view bytes(text);
  std::string decoded;
  if (decodeUtf8(bytes, decoded, false)) return decoded;
  decoded.reserve(bytes.size() * 2);
  for (const char c : bytes) appendUtf8(decoded, static_cast<unsigned char>(c));
  return decoded;
}

}  // namespace korbi
