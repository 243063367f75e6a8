/*
 * Turns save errors into failure records and hands reported failures to one replaceable sink.
 */
#include "session/failure.h"

#include <utility>

namespace korbi {
namespace {

// Constructed on first call, so it exists even for callers running during static initialisation.
FailureSink& currentSink() {
  static FailureSink sink;
  return sink;
}

}  // namespace

Failure saveFailure(const QString& path, const std::exception& error) {
  return {Failure::Kind::File,
          QStringLiteral("Could not save %1: %2").arg(path, QString::fromStdString(error.what())),
          0};
}

FailureSink installFailureSink(FailureSink sink) {
  return std::exchange(currentSink(), std::move(sink));
}

void reportToFailureSink(const Failure& failure) {
  // Calling an empty std::function would throw std::bad_function_call.
  if (currentSink()) currentSink()(failure);
}

}  // namespace korbi
