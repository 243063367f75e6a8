#pragma once

// Runs the real korbi-link program as a child process, for the tests of its command line.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace korbi::testing {

struct Outcome {
  int status = -1;
  QString out;
  QString err;
};

// `environment` entries are NAME=VALUE, added to this process's own environment.
inline Outcome runProgram(const QStringList& arguments, const QStringList& environment = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& entry : environment)
    env.insert(entry.section('=', 0, 0), entry.section('=', 1));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(KORBI_LINK_BINARY), arguments);
  process.closeWriteChannel();
  if (!process.waitForFinished(60000)) qFatal("korbi-link did not finish");
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace korbi::testing
