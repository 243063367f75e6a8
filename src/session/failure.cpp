#include "failure.h"

#include <utility>

namespace korbi {
namespace {

FailureSink& currentSink() {
  static FailureSink sink;
  return sink;
}

}  // namespace

QString nameOf(Failure::Kind kind) {
  switch (kind) {
    case Failure::Kind::Port:
      return QStringLiteral("port");
    case Failure::Kind::SerialLibrary:
      return QStringLiteral("serial library");
    case Failure::Kind::File:
      return QStringLiteral("file");
    case Failure::Kind::Decoding:
      return QStringLiteral("decoding");
    case Failure::Kind::Usage:
      return QStringLiteral("usage");
  }
  return {};
}

FailureSink installFailureSink(FailureSink sink) {
  return std::exchange(currentSink(), std::move(sink));
}

void reportToFailureSink(const Failure& failure) {
  if (currentSink()) currentSink()(failure);
}

}  // namespace korbi
