/*
 * Runs the Survex command-line tools on survey files and reports what came of it as result
 * objects, with the failures handled here put into a problem text. The tool calls all pass through
 * runSurvexTool, which blocks until the tool ends or its time is up. The cavern calls first make a
 * temporary folder and hand it back inside the result, so the files named there share its
 * lifetime. readModel is the exception: it reads a model in this process and starts no tool.
 */
#include "session/survextools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace korbi {
namespace {

// At most four significant digits, without trailing zeros: 1500 ms gives "1.5" and 30000 ms gives
// "30".
QString seconds(std::chrono::milliseconds timeout) {
  return QString::number(static_cast<double>(timeout.count()) / 1000.0, 'g', 4);
}

// The tool's warnings and errors, which are its own words about the survey.
QStringList warningsAndErrors(const QString& tool, const QString& said) {
  QStringList lines;
  for (const QString& line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (line.contains(QLatin1String("warning"), Qt::CaseInsensitive) ||
        line.contains(QLatin1String("error"), Qt::CaseInsensitive))
      lines.append(tool + QStringLiteral(": ") + line.trimmed());
  return lines;
}

// The folder must not be null. The result shares ownership of it, so a caller that needs the model
// or closures file has to keep the result, or a copy of its folder pointer.
CavernOutput runCavernIn(std::shared_ptr<TemporaryFolder> folder, const QString& svx,
                         std::chrono::milliseconds timeout) {
  CavernOutput out;
  out.folder = std::move(folder);
  const QDir work(QString::fromStdString(out.folder->path().string()));
  out.run = runSurvexTool(QStringLiteral("cavern"),
                          {QStringLiteral("--output=") + work.path(), svx}, work.path(), timeout);
  out.said = warningsAndErrors(QStringLiteral("cavern"), out.run.said());
  // Just the last suffix is dropped, so "cave.v2.svx" leads to "cave.v2.3d" and "cave.v2.err". The
  // model's existence is checked below; the closures path is merely a name.
  const QString base = QFileInfo(svx).completeBaseName();
  out.model = work.filePath(base + QStringLiteral(".3d"));
  out.closures = work.filePath(base + QStringLiteral(".err"));
  // Without an exit status cavern gave no verdict, so the run's own problem is passed on. A
  // non-zero status, or a clean exit that left no model, counts as a refusal of the survey.
  if (!out.run.exitStatus && !out.run.ok())
    out.problem = out.run.problem;  // missing, would not start, out of time, a signal
  else if (!out.run.ok() || !QFileInfo::exists(out.model))
    out.problem = QStringLiteral("cavern refused the survey");
  return out;
}

std::shared_ptr<TemporaryFolder> newWorkFolder(QString& problem) {
  try {
    return std::make_shared<TemporaryFolder>();
  } catch (const FileError& error) {
    problem = QString::fromStdString(error.what());
    return nullptr;
  }
}

}  // namespace

QString survexPackageOf(const QString& tool) {
  return tool == QLatin1String("survexport") || tool == QLatin1String("aven")
             ? QStringLiteral("survex-aven")
             : QStringLiteral("survex");
}

// exitStatus is set when the tool ended by itself, even with a failure code, and stays empty if it
// was missing, did not start, timed out or was ended by a signal. runCavernIn depends on that
// difference.
ToolRun runSurvexTool(const QString& tool, const QStringList& arguments, const QString& workFolder,
                      std::chrono::milliseconds timeout) {
  ToolRun run;
  run.tool = tool;
  run.arguments = arguments;
  const QString program = QStandardPaths::findExecutable(tool);
  if (program.isEmpty()) {
    run.problem = QStringLiteral("Survex's %1 is not installed (apt install %2)")
                      .arg(tool, survexPackageOf(tool));
    return run;
  }
  QProcess process;
  // Messages and results arrive as one stream, so readAll below collects both, and dumpModel
  // parses that same stream.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setWorkingDirectory(workFolder);
  // Numbers the tools print are read back; the messages stay in the user's language.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // LC_ALL overrides LC_NUMERIC, so it has to go before the number format can be set. With
  // LC_ALL=de_DE.UTF-8 the tool gets that value as LANG and still prints 1.5 rather than 1,5.
  if (environment.contains(QStringLiteral("LC_ALL"))) {
    environment.insert(QStringLiteral("LANG"), environment.value(QStringLiteral("LC_ALL")));
    environment.remove(QStringLiteral("LC_ALL"));
  }
  environment.insert(QStringLiteral("LC_NUMERIC"), QStringLiteral("C"));
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  // A tool that reads standard input sees its end at once instead of waiting until the timeout.
  process.closeWriteChannel();
  if (!process.waitForStarted()) {
    run.problem = QStringLiteral("Could not start %1: %2").arg(tool, process.errorString());
    return run;
  }
  const bool finished = process.waitForFinished(static_cast<int>(timeout.count()));
  if (!finished) {
    process.kill();
    // This second wait lets the killed process really end before its partial output is read and
    // the QProcess is destroyed.
    process.waitForFinished();
  }
  run.output = process.readAll();
  if (!finished) {
    // The timeout is tested first because a process killed above also counts as ended by a signal,
    // which would hide the real reason.
    run.problem = QStringLiteral("%1 did not finish within %2 s").arg(tool, seconds(timeout));
  } else if (process.exitStatus() != QProcess::NormalExit) {
    run.problem = QStringLiteral("%1 was ended by a signal").arg(tool);
  } else {
    run.exitStatus = process.exitCode();
    if (*run.exitStatus != 0)
      run.problem = QStringLiteral("%1 ended with exit status %2").arg(tool).arg(*run.exitStatus);
  }
  return run;
}

// The fixed name survey.svx makes the results survey.3d and survey.err, in the same folder as the
// input.
CavernOutput runCavernOnText(const std::string& svxText, std::chrono::milliseconds timeout) {
  CavernOutput refused;
  std::shared_ptr<TemporaryFolder> folder = newWorkFolder(refused.problem);
  if (!folder) return refused;
  const std::filesystem::path svx = folder->path() / "survey.svx";
  try {
    writeFileAtomically(svx, svxText, Durability::MayStayCached);
  } catch (const FileError& error) {
    refused.problem = QString::fromStdString(error.what());
    return refused;
  }
  return runCavernIn(std::move(folder), QString::fromStdString(svx.string()), timeout);
}

// The survey stays where it is while the output goes to the temporary folder. Since cavern also
// runs in that folder, a relative name would be looked up in the wrong place.
CavernOutput runCavernOnFile(const QString& svxFile, std::chrono::milliseconds timeout) {
  CavernOutput refused;
  std::shared_ptr<TemporaryFolder> folder = newWorkFolder(refused.problem);
  if (!folder) return refused;
  // An absolute name, so that no file name is ever taken for an option.
  return runCavernIn(std::move(folder), QFileInfo(svxFile).absoluteFilePath(), timeout);
}

ModelRead readModel(const QString& model3d) {
  ModelRead read;
  try {
    read.model = read3dModelFile(model3d.toStdString());
  } catch (const FileError& error) {
    read.problem = QString::fromStdString(error.what());
  } catch (const Model3dError& error) {
    read.problem =
        QStringLiteral("Could not read %1: %2").arg(model3d, QString::fromStdString(error.what()));
  }
  return read;
}

// The text is stored before it is parsed, so after a parse error the caller still has what dump3d
// printed, along with the problem.
ModelDump dumpModel(const QString& model3d, bool legs, std::chrono::milliseconds timeout) {
  ModelDump dump;
  const QFileInfo model(model3d);
  QStringList arguments;
  if (legs) arguments.append(QStringLiteral("--legs"));
  arguments.append(model.absoluteFilePath());
  dump.run = runSurvexTool(QStringLiteral("dump3d"), arguments, model.absolutePath(), timeout);
  if (!dump.run.ok()) {
    dump.problem = dump.run.problem;
    return dump;
  }
  dump.text.assign(dump.run.output.constData(), static_cast<std::size_t>(dump.run.output.size()));
  try {
    dump.model = parseDump3d(dump.text);
  } catch (const Dump3dError& error) {
    dump.problem = QStringLiteral("Could not read dump3d's text of %1: %2")
                       .arg(model3d, QString::fromStdString(error.what()));
  }
  return dump;
}

// Both names are made absolute against the caller's directory, because the tool runs in the
// model's folder. The tool is given the final name directly, unlike in exportModel.
ToolRun extendModel(const QString& model3d, const QString& extended3d,
                    std::chrono::milliseconds timeout) {
  const QFileInfo model(model3d);
  return runSurvexTool(QStringLiteral("extend"),
                       {model.absoluteFilePath(), QFileInfo(extended3d).absoluteFilePath()},
                       model.absolutePath(), timeout);
}

// survexport writes to a temporary path, and commit is reached after a successful, non-empty
// export alone, so a failed run does not put its result in place of the requested file.
ToolRun exportModel(const QString& model3d, ModelExport format, const QString& output,
                    std::chrono::milliseconds timeout) {
  const QFileInfo model(model3d);
  std::optional<AtomicFileTarget> target;
  try {
    target.emplace(QFileInfo(output).absoluteFilePath().toStdString());
  } catch (const FileError& error) {
    ToolRun refused;
    refused.tool = QStringLiteral("survexport");
    refused.problem = QString::fromStdString(error.what());
    return refused;
  }
  const QString temporary = QString::fromStdString(target->temporaryPath().string());
  ToolRun run =
      runSurvexTool(QStringLiteral("survexport"),
                    {format == ModelExport::Kml ? QStringLiteral("--kml") : QStringLiteral("--gpx"),
                     model.absoluteFilePath(), temporary},
                    model.absolutePath(), timeout);
  // survexport exits 0 even when it refuses a model (one without a coordinate system).
  if (run.ok() && QFileInfo(temporary).size() == 0) {
    // The message names the file asked for, not the temporary one, and the loop adds the first
    // line of the tool's output that mentions an error, if there is one.
    run.problem = QStringLiteral("survexport wrote nothing into %1").arg(output);
    for (const QString& line : run.said().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      if (line.contains(QLatin1String("error"), Qt::CaseInsensitive)) {
        run.problem += QStringLiteral(" (%1)").arg(line.trimmed());
        break;
      }
    }
  }
  if (!run.ok()) return run;
  try {
    target->commit();
  } catch (const FileError& error) {
    // A failed commit leaves exit status 0 beside a problem text, so the status alone does not
    // show that the file was delivered.
    run.problem = QString::fromStdString(error.what());
  }
  return run;
}

}  // namespace korbi
