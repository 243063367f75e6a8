// The files the headless commands write, as the table of outputs names them.
#include "cli/clioutputs.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/fileio.h"
#include "base/paths.h"
#include "cli/cliprinters.h"
#include "presentation/caveexport.h"
#include "presentation/compassexport.h"
#include "presentation/sectionsvg.h"
#include "presentation/workbook.h"
#include "session/cavern.h"
#include "session/myhomepagestate.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

// The trip details of --cave, --team, --declination and --water-level; parseCommandLine refused
// numbers out of their range before anything was read.
std::optional<double> numberOption(const std::optional<std::string>& text) {
  if (!text) return 0.0;
  double value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

ExportDetails exportDetailsOf(const CommandLineOptions& options) {
  return {options.cave.value_or(""), options.team.value_or(""),
          numberOption(options.declination).value_or(0.0),
          numberOption(options.waterLevel).value_or(0.0)};
}

}  // namespace

bool asksForSurveyOutputs(const CommandLineOptions& options) {
  return asksForOutputs(options, &OutputOption::surveyOutput);
}

int writeSurveyOutputs(const SectionList& list, const CommandLineOptions& options) {
  int status = 0;
  if (options.xlsx) {
    const std::string path = xlsxPathFor(*options.xlsx);
    try {
      writeWorkbook(list, path);
    } catch (const std::exception& error) {
      // The reason names the file.
      printError(error.what());
      status = 1;
    }
  }
  if (options.svg) {
    try {
      writeSectionSvgFiles(list, *options.svg);
    } catch (const std::exception& error) {
      printError(error.what());
      status = 1;
    }
  }
  if (!asksForOutputs(options, &OutputOption::caveExport)) return status;
  ExportSurvey survey;
  try {
    survey = exportSurveyOf(list, exportDetailsOf(options));
  } catch (const std::exception& error) {
    printError(std::string("cannot write the survey files: ") + error.what());
    return 1;
  }
  return writeCaveSurveyFiles(survey, options) != 0 ? 1 : status;
}

// Every output is checked before anything is read: a folder given as a file, or a name ending in
// "/", would otherwise become a hidden file such as "d/.csv".
int refuseUnusableOutputs(const CommandLineOptions& options) {
  using Kind = OutputOption::Kind;
  // The numbers of the details are checked with the command line.
  if (options.dat) {
    if (const auto problem = compassFileNameProblem(pathWithExtension(*options.dat, ".dat"))) {
      printError(*problem);
      return 2;
    }
  }
  for (const OutputOption& output : outputOptions()) {
    const std::optional<std::string>& chosen = options.*(output.field);
    if (!chosen || output.kind == Kind::Sketches) continue;
    // Checked as given: "d/" stays a folder even before an extension is appended. The raw
    // transfer is checked under the name it is written to.
    const std::string file =
        output.kind == Kind::RawTransfer ? pathWithExtension(*chosen, output.extension) : *chosen;
    if (const std::optional<std::string> problem = outputPathProblem(file)) {
      printError(*problem);
      return 2;
    }
  }
  std::error_code ec;
  if (options.svg && fs::exists(*options.svg, ec) && !fs::is_directory(*options.svg, ec)) {
    printError(*options.svg + " is not a folder");
    return 2;
  }
  return 0;
}

int writeCaveSurveyFiles(const ExportSurvey& survey, const CommandLineOptions& options) {
  int status = 0;
  for (const OutputOption& output : outputOptions()) {
    const std::optional<std::string>& chosen = options.*(output.field);
    if (!chosen || output.kind != OutputOption::Kind::CaveFile) continue;
    const std::string path = caveExportPathFor(output.format, *chosen);
    try {
      exportCaveFormat(survey, output.format, path);
    } catch (const std::exception& error) {
      printError(error.what());
      status = 1;
    }
  }
  if (options.model3d) {
    QStringList cavernSaid;
    const QString path = QString::fromStdString(pathWithExtension(*options.model3d, ".3d"));
    const QString problem = write3dModel(survey, path, cavernSaid);
    for (const QString& line : cavernSaid) printError(line.toStdString());
    if (!problem.isEmpty()) {
      printError(problem.toStdString());
      status = 1;
    }
  }
  return status;
}

void writeSectionSvgFiles(const SectionList& list, const fs::path& folder) {
  // Each file is written as a whole; the folder is made with the first one.
  std::size_t position = 0;
  for (const auto& section : list.sections) {
    char name[32];
    std::snprintf(name, sizeof name, "%03zu.svg", ++position);
    writeFileAtomically(folder / name, sectionSvgText(*section), Durability::MayStayCached);
  }
  // Sketches of an earlier, longer survey would otherwise pass for this one's. Only names of
  // this pattern are touched.
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 7 || name.compare(name.size() - 4, 4, ".svg") != 0) continue;
    const std::string digits = name.substr(0, name.size() - 4);
    if (digits.size() < 3 || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (std::stoull(digits) <= position || !entry.is_regular_file(ec)) continue;
    if (!fs::remove(entry.path(), ec) || ec)
      throw FileError(
          "cannot remove the older sketch " + (folder / name).string() + ": " + ec.message(),
          (folder / name).string(), ec.value());
  }
}

}  // namespace korbi
