#include "port/serialport.h"

#include <dlfcn.h>
#include <libserialport.h>
#include <link.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "base/utf8.h"

namespace korbi {
namespace {

constexpr const char* kDefaultLibraryName = "libserialport.so";
// Debian's runtime package ships only the versioned name; the unversioned one comes with -dev.
constexpr const char* kRuntimeLibraryName = "libserialport.so.0";

// libserialport returns byte counts through its enum sp_return, whose range in C++ covers only
// its error codes; every such result is taken as the int it is in the calling convention.
template <typename Signature>
struct IntResult;
template <typename Result, typename... Args>
struct IntResult<Result(Args...)> {
  using type = std::conditional_t<std::is_same_v<Result, sp_return>, int, Result>(Args...);
};

// Every libserialport function the program calls; a library lacking any of them is refused.
// clang-format off
#define KORBI_SERIAL_FUNCTIONS(X)                                                              \
  X(sp_list_ports) X(sp_get_port_name) X(sp_free_port_list) X(sp_get_port_by_name)            \
  X(sp_free_port) X(sp_get_port_usb_product) X(sp_get_port_usb_serial) X(sp_open)             \
  X(sp_set_xon_xoff) X(sp_flush) X(sp_blocking_write) X(sp_nonblocking_write)                 \
  X(sp_input_waiting) X(sp_nonblocking_read) X(sp_new_event_set) X(sp_add_port_events)       \
  X(sp_wait) X(sp_free_event_set) X(sp_close) X(sp_last_error_code) X(sp_last_error_message)  \
  X(sp_free_error_message)
// clang-format on

struct SerialFunctions {
#define KORBI_DECLARE(name) IntResult<decltype(::name)>::type* name = nullptr;
  KORBI_SERIAL_FUNCTIONS(KORBI_DECLARE)
#undef KORBI_DECLARE
};

struct LoadedLibrary {
  SerialFunctions functions;
  SerialLibraryInfo info;
  std::string failure;
};

std::string describeEnvValue(const char* value) {
  if (value == nullptr) return "LIBSERIALPORT_PATH is not set";
  return "LIBSERIALPORT_PATH=\"" + std::string(value) + "\"";
}

// The file the dynamic loader opened, links resolved; the name it was asked for otherwise.
std::string loadedFile(void* handle, const std::string& requested) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
      *map->l_name == '\0') {
    return requested;
  }
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(map->l_name, ec);
  return ec ? std::string(map->l_name) : real.string();
}

// The package's version when the library tells it, else its interface version, else "unknown".
std::string versionOf(void* handle) {
  for (const char* name : {"sp_get_package_version_string", "sp_get_lib_version_string"}) {
    if (void* address = dlsym(handle, name)) {
      const char* text = reinterpret_cast<const char* (*)()>(address)();
      if (text != nullptr && *text != '\0') return text;
    }
  }
  return "unknown";
}

// Resolves every function at once, so that a library lacking one never starts a command.
std::string resolveAll(void* handle, const std::string& file, SerialFunctions& functions) {
  std::vector<std::string> missing;
  const auto resolve = [&](auto*& function, const char* name) {
    void* address = dlsym(handle, name);
    if (address == nullptr) missing.push_back(name);
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
  };
#define KORBI_RESOLVE(name) resolve(functions.name, #name);
  KORBI_SERIAL_FUNCTIONS(KORBI_RESOLVE)
#undef KORBI_RESOLVE
  if (missing.empty()) return {};
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
  return "the serial library " + file + " lacks the function" + (missing.size() > 1 ? "s " : " ") +
         names;
}

LoadedLibrary loadLibrary() {
  const char* env = std::getenv("LIBSERIALPORT_PATH");
  const std::vector<std::string> names = candidateLibraryNames(env ? env : "");
  std::string tried;
  std::string reasons;
  for (const std::string& name : names) {
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      tried += (tried.empty() ? "" : ", ") + name;
      reasons += std::string(reasons.empty() ? "" : "; ") + (why ? why : name + ": unknown reason");
      continue;
    }
    LoadedLibrary library;
    library.info.path = loadedFile(handle, name);
    library.failure = resolveAll(handle, library.info.path, library.functions);
    if (!library.failure.empty()) {
      // Nothing of a refused library stays in the process.
      library.functions = {};
      dlclose(handle);
      return library;
    }
    library.info.version = versionOf(handle);
    return library;
  }
  LoadedLibrary failed;
  failed.failure = "cannot load the serial library (" + describeEnvValue(env) + "); tried " +
                   tried + ": " + reasons;
  return failed;
}

// The library is loaded at the first port operation and kept until the process ends; a failure is
// kept too, so every later operation reports the same reason.
const LoadedLibrary& loadedLibrary() {
  static const LoadedLibrary library = loadLibrary();
  if (!library.failure.empty()) throw SerialLibraryError(library.failure);
  return library;
}

const SerialFunctions& serial() { return loadedLibrary().functions; }

// The library's last error message and the operating system's code behind it (0: none).
PortError lastError() {
  const SerialFunctions& sp = serial();
  char* raw = sp.sp_last_error_message();
  std::string message = decodeLibraryText(raw);
  if (raw != nullptr) sp.sp_free_error_message(raw);
  return PortError(std::move(message), sp.sp_last_error_code());
}

// A negative result that the operating system explains with an error code becomes a PortError;
// one it does not explain is handed back as the result.
int raiseOnError(int result) {
  if (result >= 0) return result;
  PortError error = lastError();
  if (error.errorCode() != 0) throw error;
  return result;
}

// A negative result always becomes a PortError; what the library leaves unexplained gets
// "`what` `port`" and `fallbackCode`. The message is only made when it is needed.
int raiseAlways(int result, const char* what, const std::string& port, int fallbackCode) {
  if (result >= 0) return result;
  PortError error = lastError();
  if (error.errorCode() != 0) throw error;
  throw PortError(error.message().empty() ? std::string(what) + " " + port : error.message(),
                  fallbackCode);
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
  const fs::path completed =
      value.has_parent_path() ? value.parent_path() / fileName : fs::path(fileName);
  return {completed.string()};
}

void ensureSerialLibraryLoaded() { loadedLibrary(); }

SerialLibraryInfo serialLibraryInfo() { return loadedLibrary().info; }

std::vector<std::string> listPortNames() {
  const SerialFunctions& sp = serial();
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
  const int result = serial().sp_get_port_by_name(name_.c_str(), &port_);
  if (result == SP_OK && port_ != nullptr) return;
  port_ = nullptr;
  raiseAlways(result < 0 ? result : SP_ERR_FAIL, "cannot find the port", name_, ENODEV);
}

PortHandle::~PortHandle() {
  freeEvents();
  if (port_ != nullptr) serial().sp_free_port(port_);
}

void PortHandle::freeEvents() {
  if (events_ != nullptr) serial().sp_free_event_set(events_);
  events_ = nullptr;
}

std::optional<std::string> PortHandle::usbProduct() const {
  return optionalText(serial().sp_get_port_usb_product(port_));
}

std::optional<std::string> PortHandle::usbSerial() const {
  return optionalText(serial().sp_get_port_usb_serial(port_));
}

bool PortHandle::open() {
  const SerialFunctions& sp = serial();
  openError_.reset();
  if (sp.sp_open(port_, SP_MODE_READ_WRITE) != SP_OK) {
    openError_ = lastError();
    return false;
  }
  // A terminal opened with software flow control swallows the bytes 0x11 and 0x13 of a binary
  // survey transfer; the instrument never uses flow control, so it is switched off.
  sp.sp_set_xon_xoff(port_, SP_XONXOFF_DISABLED);
  freeEvents();
  if (sp.sp_new_event_set(&events_) != SP_OK ||
      sp.sp_add_port_events(events_, port_, SP_EVENT_RX_READY) != SP_OK) {
    openError_ = lastError();
    freeEvents();
    sp.sp_close(port_);
    return false;
  }
  return true;
}

void PortHandle::flush() { serial().sp_flush(port_, SP_BUF_BOTH); }

std::int64_t PortHandle::write(std::span<const std::uint8_t> bytes, int timeoutMs) {
  const std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
  const SerialFunctions& sp = serial();
  const int result = timeoutMs >= 0 ? sp.sp_blocking_write(port_, buffer.data(), buffer.size(),
                                                           static_cast<unsigned int>(timeoutMs))
                                    : sp.sp_nonblocking_write(port_, buffer.data(), buffer.size());
  return raiseOnError(result);
}

std::int64_t PortHandle::bytesWaiting() {
  return raiseAlways(serial().sp_input_waiting(port_), "cannot tell how many bytes wait on", name_,
                     EIO);
}

std::vector<std::uint8_t> PortHandle::read(std::size_t count) {
  std::vector<std::uint8_t> buffer(count);
  const int result = raiseOnError(serial().sp_nonblocking_read(port_, buffer.data(), count));
  buffer.resize(result > 0 ? static_cast<std::size_t>(result) : 0);
  return buffer;
}

std::int64_t PortHandle::waitReadable(int timeoutMs) {
  if (timeoutMs > 0) {
    if (events_ == nullptr) throw PortError("the port " + name_ + " is not open", EBADF);
    // The library tells neither a time-out nor an event apart from success; the count does.
    raiseAlways(serial().sp_wait(events_, static_cast<unsigned int>(timeoutMs)),
                "cannot wait for bytes on", name_, EIO);
  }
  return bytesWaiting();
}

bool PortHandle::close() {
  // The set refers to the open file, so it goes first.
  freeEvents();
  return serial().sp_close(port_) == SP_OK;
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
