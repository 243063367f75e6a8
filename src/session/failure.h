#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace korbi {

// What went wrong, for whoever shows it: the console keeps `message`, the command line prints it
// on standard error, and a test can make any failure fail the test.
struct Failure {
  // Archive: a survey read could not be kept in the archive of transfers.
  enum class Kind { Port, SerialLibrary, File, Decoding, Archive };

  Kind kind = Kind::Port;
  QString message;
  int code = 0;  // the OS or library error code, 0 when there is none
};

// "Could not save PATH: REASON", a file failure.
Failure saveFailure(const QString& path, const std::exception& error);

// The process-wide sink every page calls for each failure it reports, besides its own signal.
// Returns the sink it replaces; an empty function removes it.
using FailureSink = std::function<void(const Failure&)>;
FailureSink installFailureSink(FailureSink sink);
void reportToFailureSink(const Failure& failure);

}  // namespace korbi
