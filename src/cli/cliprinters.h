#pragma once

// What the headless commands print besides their results: failures on standard error, the
// session's console entries, a long read's progress and the decoder's word on an early stop.
#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <string>

#include "session/failure.h"
#include "survey/transferdecoder.h"

namespace korbi {

class MyHomePageState;

// "korbi-link: MESSAGE" on standard error.
void printError(const std::string& message);

// Prints console entries as they are appended, and remembers the first failure.
class ConsolePrinter {
 public:
  ConsolePrinter(MyHomePageState& page, bool printEntries);
  bool failed() const { return !failures_.isEmpty(); }
  // Whether a failure of another kind than `kind` was reported.
  bool failedBesides(Failure::Kind kind) const;
  // Each failure's one-line reason on standard error, once, and the exit status.
  int status() const;

 private:
  QStringList failures_;
  QList<Failure::Kind> kinds_;
  mutable qsizetype printed_ = 0;
};

// Shows the bytes of a long answer as they arrive.
class ProgressPrinter {
 public:
  explicit ProgressPrinter(MyHomePageState& page);
  void finish();

 private:
  void print();
  bool terminal_;
  qint64 bytes_ = 0;
  QElapsedTimer timer_;
};

// The decoder's own word on a transfer it could not decode to the end.
void printDecodeStop(const DecodeReport& report);

// A decoding that stopped early is an incomplete result: what decoded was written, the rest is
// named, and the run fails. 0, or 1 with the count on standard error.
int decodeStatus(const DecodeReport& report);

}  // namespace korbi
