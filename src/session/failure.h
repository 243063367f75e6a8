#pragma once

#include <QString>
#include <functional>

namespace korbi {

// What went wrong, for whoever shows it: the console keeps `message`, the command line prints it
// on standard error, and a test can make any failure fail the test.
struct Failure {
  enum class Kind { Port, SerialLibrary, File, Decoding, Usage };

  Kind kind = Kind::Port;
  QString message;
  int code = 0;  // the OS or library error code, 0 when there is none
};

QString nameOf(Failure::Kind kind);

// The process-wide sink every page calls for each failure it reports, besides its own signal.
// Returns the sink it replaces; an empty function removes it.
using FailureSink = std::function<void(const Failure&)>;
FailureSink installFailureSink(FailureSink sink);
void reportToFailureSink(const Failure& failure);

}  // namespace korbi
