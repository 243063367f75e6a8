#include "base/interrupts.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace korbi {
namespace {

constexpr int kPolicySignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may only read plain memory and make async-signal-safe calls, so live paths sit in
// fixed slots, each with a lock-free state.
constexpr std::size_t kSlotCount = 64;
enum SlotState : int { kFree, kFilling, kLiveFile, kLiveFolder };

struct TemporarySlot {
  std::atomic<int> state{kFree};
  char path[4096];
};
static_assert(std::atomic<int>::is_always_lock_free);

TemporarySlot liveTemporaries[kSlotCount];
std::atomic<int> readsUnderWay{0};
std::atomic<int> recordedSignal{0};

// The files directly in a folder, then the folder. Entries are read again from the start until
// a pass removes none, since removing them while reading may skip some.
void removeFolder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    bool removed = true;
    while (removed) {
      removed = false;
      ::lseek(fd, 0, SEEK_SET);
      ssize_t n = 0;
      while ((n = ::getdents64(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
          const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
          at += entry->d_reclen;
          const char* name = entry->d_name;
          if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
          if (::unlinkat(fd, name, 0) == 0) removed = true;
        }
      }
    }
    ::close(fd);
  }
  ::rmdir(path);
}

void removeLiveTemporaries() {
  for (TemporarySlot& slot : liveTemporaries) {
    const int state = slot.state.load(std::memory_order_acquire);
    if (state == kLiveFile) ::unlink(slot.path);
    if (state == kLiveFolder) removeFolder(slot.path);
  }
}

extern "C" void onPolicySignal(int signal) {
  const int savedErrno = errno;
  // The first signal of a read is the read's to handle: it ends as Cancel ends it.
  int none = 0;
  if (readsUnderWay.load(std::memory_order_acquire) > 0 &&
      recordedSignal.compare_exchange_strong(none, signal)) {
    errno = savedErrno;
    return;
  }
  removeLiveTemporaries();
  ::_exit(128 + signal);
}

}  // namespace

void installSignalPolicy() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : kPolicySignals) {
      // A signal the program was started with ignored (nohup, a background job) stays ignored,
      // and one a program handles itself keeps its handler.
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = onPolicySignal;
      sigemptyset(&action.sa_mask);
      for (const int other : kPolicySignals) sigaddset(&action.sa_mask, other);
      action.sa_flags = SA_RESTART;
      ::sigaction(signal, &action, nullptr);
    }
  });
}

ReadInterrupts::ReadInterrupts() { readsUnderWay.fetch_add(1, std::memory_order_acq_rel); }
ReadInterrupts::~ReadInterrupts() { readsUnderWay.fetch_sub(1, std::memory_order_acq_rel); }

int interruptingSignal() { return recordedSignal.load(std::memory_order_acquire); }
void clearInterruptingSignal() { recordedSignal.store(0, std::memory_order_release); }

int registerTemporary(const std::filesystem::path& path, bool folder) {
  const std::string& text = path.native();
  if (text.size() >= sizeof(TemporarySlot::path)) return -1;
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    int expected = kFree;
    TemporarySlot& slot = liveTemporaries[i];
    if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      continue;
    }
    std::memcpy(slot.path, text.c_str(), text.size() + 1);
    slot.state.store(folder ? kLiveFolder : kLiveFile, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void unregisterTemporary(int& slot) {
  if (slot >= 0) liveTemporaries[slot].state.store(kFree, std::memory_order_release);
  slot = -1;
}

PolicySignalsBlocked::PolicySignalsBlocked() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal : kPolicySignals) sigaddset(&blocked, signal);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

PolicySignalsBlocked::~PolicySignalsBlocked() {
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace korbi
