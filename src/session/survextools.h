#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/fileio.h"
#include "geometry/dump3d.h"
#include "geometry/model3d.h"

// Survex's programs run as child processes: cavern (the adjustment, giving a .3d and an .err),
// extend (an extended elevation), survexport (KML and GPX) and dump3d (the .3d as text, read by
// parseDump3d, for the tests and a look by hand; the program reads the .3d itself, readModel). Each
// call waits for its program and may run on any thread; none touches an event loop. A program that
// is missing is a one-line problem naming the Debian package to install.
namespace korbi {

inline constexpr std::chrono::milliseconds kSurvexTimeout{120000};

// One run of one of Survex's programs.
struct ToolRun {
  QString tool;  // "cavern"
  QStringList arguments;
  // What it wrote on standard output and standard error, in the order written, as bytes (dump3d's
  // text is read from them) and as text.
  QByteArray output;
  QString said() const { return QString::fromLocal8Bit(output); }
  std::optional<int> exitStatus;  // when it ended by itself, in time
  // "" when it ran and exited 0; otherwise one line: not installed (with the package), would not
  // start, did not finish in time, ended by a signal, or ended with a non-zero exit status.
  QString problem;
  bool ok() const { return problem.isEmpty(); }
};

// The Debian package of a Survex program: survex-aven for aven and survexport, else survex.
QString survexPackageOf(const QString& tool);

// Runs `tool` from the search path with `arguments` (never through a shell) in `workFolder`,
// numbers printed in the C locale so that they can be read back, for at most `timeout`: a tool
// still running then is killed.
ToolRun runSurvexTool(const QString& tool, const QStringList& arguments, const QString& workFolder,
                      std::chrono::milliseconds timeout = kSurvexTimeout);

// cavern's run in a work folder of its own, which lives as long as the last copy of the result
// and is removed by a signal too: the .3d and the .err it made there, or the reason it could not.
struct CavernOutput {
  ToolRun run;
  QString problem;   // "" when the .3d is there
  QStringList said;  // cavern's warnings and errors, each "cavern: LINE"
  QString model;     // the .3d
  QString closures;  // the .err of loop closures (absent for a survey without loops)
  std::shared_ptr<TemporaryFolder> folder;
  bool ok() const { return problem.isEmpty(); }
};

// cavern on the text of an .svx (written as survey.svx in the work folder).
CavernOutput runCavernOnText(const std::string& svxText,
                             std::chrono::milliseconds timeout = kSurvexTimeout);
// cavern on an .svx file where it stands (its *include files found beside it); the output goes
// to the work folder, never beside the file.
CavernOutput runCavernOnFile(const QString& svxFile,
                             std::chrono::milliseconds timeout = kSurvexTimeout);

// A .3d read as it stands (read3dModelFile), with no program run.
struct ModelRead {
  QString problem;  // "" when the file was read
  CavernModel model;
  bool ok() const { return problem.isEmpty(); }
};
ModelRead readModel(const QString& model3d);

// dump3d of a .3d, with --legs when `legs` (legs as LEG lines), and its text read.
struct ModelDump {
  ToolRun run;
  QString problem;  // "" when the text was read
  std::string text;
  CavernModel model;
  bool ok() const { return problem.isEmpty(); }
};
ModelDump dumpModel(const QString& model3d, bool legs = false,
                    std::chrono::milliseconds timeout = kSurvexTimeout);

// extend's extended elevation of a .3d, written as `extended3d`.
ToolRun extendModel(const QString& model3d, const QString& extended3d,
                    std::chrono::milliseconds timeout = kSurvexTimeout);

// survexport of a .3d into KML (Google Earth) or GPX (GPS and GIS programs), stations with their
// names: the file at `output` appears whole or not at all. The .3d must name a coordinate system.
enum class ModelExport { Kml, Gpx };
ToolRun exportModel(const QString& model3d, ModelExport format, const QString& output,
                    std::chrono::milliseconds timeout = kSurvexTimeout);

}  // namespace korbi
