#pragma once

#include <signal.h>

#include <filesystem>

namespace korbi {

// The process's one policy for SIGINT, SIGTERM and SIGHUP:
// - while a survey or file read runs (a ReadInterrupts object lives), the first such signal does
//   not end the process: it is recorded, the read ends as Cancel ends it (what arrived is kept,
//   the transfer archived as incomplete), and the program then ends with status 128 + N;
// - at any other time, and at a second signal during a read, every live temporary file and
//   folder is removed and the process ends at once with status 128 + N.
// Installed by the program at start; the first temporary file installs it too when these signals
// are still at their default action, so a program that handles them itself keeps its choice.
void installSignalPolicy();

// Marks a read under way for as long as it lives (reads may nest). A change being written and
// said (a cave command's) marks itself so too: a first signal then lets it finish, and the
// caller, seeing it recorded, ends once the change is made.
class ReadInterrupts {
 public:
  ReadInterrupts();
  ~ReadInterrupts();
  ReadInterrupts(const ReadInterrupts&) = delete;
  ReadInterrupts& operator=(const ReadInterrupts&) = delete;
};

// The signal that arrived during a read, or 0; it stays recorded once the read has ended.
int interruptingSignal();
// Forgets a recorded signal (tests run several reads in one process).
void clearInterruptingSignal();

// Temporary files and folders that a signal removes. A folder is removed with the files directly
// in it. Gives a slot, or -1 when none is free or the path is too long (the owner alone then
// removes it); unregister with the slot once the path is gone or has its final name.
int registerTemporary(const std::filesystem::path& path, bool folder = false);
void unregisterTemporary(int& slot);

// Blocks the policy's signals in this thread while it lives, so that no signal finds a temporary
// file created but not yet registered.
class PolicySignalsBlocked {
 public:
  PolicySignalsBlocked();
  ~PolicySignalsBlocked();
  PolicySignalsBlocked(const PolicySignalsBlocked&) = delete;
  PolicySignalsBlocked& operator=(const PolicySignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace korbi
