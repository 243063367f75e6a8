// For tests only, preloaded with LD_PRELOAD: lets the real libserialport 0.1.1 open a
// pseudo-terminal /dev/pts/N. The library refuses a port without a /sys/class/tty entry (it
// lstat()s and readlink()s /sys/class/tty/<name>) and fails sp_open() when the modem-line
// ioctls TIOCMGET, TIOCMSET, TIOCMBIS and TIOCMBIC are not supported, as on a pty. This answers
// exactly those questions for pseudo-terminals; every other call goes to the C library unchanged.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

constexpr std::string_view kSysfsPrefix = "/sys/class/tty/pts/";
// Major numbers of the Unix 98 pty slaves.
constexpr unsigned kPtySlaveFirstMajor = 136;
constexpr unsigned kPtySlaveLastMajor = 143;

template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Whether `path` is /sys/class/tty/pts/N for an existing /dev/pts/N.
bool isPtySysfsEntry(const char* path) {
  if (path == nullptr) return false;
  const std::string_view text(path);
  if (text.substr(0, kSysfsPrefix.size()) != kSysfsPrefix) return false;
  const std::string_view number = text.substr(kSysfsPrefix.size());
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  struct stat device {};
  return stat(("/dev/pts/" + std::string(number)).c_str(), &device) == 0 && S_ISCHR(device.st_mode);
}

// A pty entry looks like a symbolic link, as every /sys/class/tty entry is.
int fakeLinkStat(struct stat* buffer) {
  std::memset(buffer, 0, sizeof *buffer);
  buffer->st_mode = S_IFLNK | 0777;
  return 0;
}

bool isPtySlave(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const unsigned deviceMajor = major(info.st_rdev);
  return deviceMajor >= kPtySlaveFirstMajor && deviceMajor <= kPtySlaveLastMajor;
}

bool isModemLineRequest(unsigned long request) {
  return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

}  // namespace

extern "C" {

// The symbol the Debian build of libserialport 0.1.1 calls for lstat().
int __lxstat(int version, const char* path, struct stat* buffer) {
  if (isPtySysfsEntry(path)) return fakeLinkStat(buffer);
  static auto* real = next<int(int, const char*, struct stat*)>("__lxstat");
  return real(version, path, buffer);
}

// The same for builds against a newer C library, which call lstat() itself.
int lstat(const char* __restrict path, struct stat* __restrict buffer) noexcept {
  if (isPtySysfsEntry(path)) return fakeLinkStat(buffer);
  static auto* real = next<int(const char*, struct stat*)>("lstat");
  return real(path, buffer);
}

ssize_t readlink(const char* __restrict path, char* __restrict buffer, size_t size) noexcept {
  if (isPtySysfsEntry(path)) {
    // Neither "usb" nor "bluetooth" in the target: the library takes the port as a native one.
    const std::string target =
        "../../devices/pseudo-terminal/" + std::string(path + kSysfsPrefix.size());
    const size_t count = std::min(size, target.size());
    std::memcpy(buffer, target.data(), count);
    return static_cast<ssize_t>(count);
  }
  static auto* real = next<ssize_t(const char*, char*, size_t)>("readlink");
  return real(path, buffer, size);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  static auto* real = next<int(int, unsigned long, void*)>("ioctl");
  const int result = real(fd, request, argument);
  const int error = errno;
  if (result == 0 || !isModemLineRequest(request) || (error != ENOTTY && error != EINVAL) ||
      !isPtySlave(fd)) {
    errno = error;
    return result;
  }
  // A pty has no modem lines: report the ones a connected device shows, accept every change.
  if (request == TIOCMGET) {
    *static_cast<int*>(argument) = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
  }
  return 0;
}

}  // extern "C"
