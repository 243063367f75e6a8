#include "headless.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <qcoro/qcorotask.h>

#include "caveexport.h"
#include "compassexport.h"
#include "dmpformat.h"
#include "workbook.h"
#include "fileio.h"
#include "interrupts.h"
#include "myhomepagestate.h"
#include "savedialog.h"
#include "sectionsvg.h"
#include "settingscli.h"
#include "legchecks.h"
#include "transferarchive.h"
#include "transferdecoder.h"
#include "paths.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

std::string simulatorLibraryPath() {
  // Beside the program or in its private folder when installed, else in the build tree.
  const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path();
  for (const fs::path& candidate : {exe / "libkorbi-sim-serialport.so",
                                    exe / KORBI_SIM_LIBRARY_FROM_BINDIR /
                                        "libkorbi-sim-serialport.so",
                                    exe / "../../sim/libkorbi-sim-serialport.so",
                                    fs::path(KORBI_SIM_LIBRARY_BUILD_PATH)}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return fs::weakly_canonical(candidate).string();
  }
  return KORBI_SIM_LIBRARY_BUILD_PATH;
}

// "readfile" answers on the command line go to --output; without it they are not saved.
class PresetSaveDialog : public SaveFileDialog {
 public:
  explicit PresetSaveDialog(std::optional<std::string> path) : path_(std::move(path)) {}
  QCoro::Task<std::optional<QString>> getSavePath(QString title) override {
    if (!path_) {
      printError(title.toStdString() + ": no --output FILE given, the answer is not saved");
      refused = true;
      co_return std::nullopt;
    }
    co_return QString::fromStdString(*path_);
  }
  bool refused = false;

 private:
  std::optional<std::string> path_;
};

// Prints console entries as they are appended, and remembers the first failure.
class ConsolePrinter {
 public:
  ConsolePrinter(MyHomePageState& page, bool printEntries) {
    if (printEntries) {
      QObject::connect(&page, &MyHomePageState::consoleEntryAppended, [](const QString& entry) {
        const QByteArray bytes = entry.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      });
    }
    QObject::connect(&page, &MyHomePageState::failureReported, [this](const Failure& failure) {
      failures_.append(failure.message.trimmed());
      kinds_.append(failure.kind);
    });
  }
  bool failed() const { return !failures_.isEmpty(); }
  // Whether a failure of another kind than `kind` was reported.
  bool failedBesides(Failure::Kind kind) const {
    return std::any_of(kinds_.begin(), kinds_.end(), [&](Failure::Kind k) { return k != kind; });
  }
  // Each failure's one-line reason on standard error, once, and the exit status.
  int status() const {
    for (; printed_ < failures_.size(); ++printed_) printError(failures_[printed_].toStdString());
    return failed() ? 1 : 0;
  }

 private:
  QStringList failures_;
  QList<Failure::Kind> kinds_;
  mutable qsizetype printed_ = 0;
};

// Shows the bytes of a long answer as they arrive.
class ProgressPrinter {
 public:
  explicit ProgressPrinter(MyHomePageState& page) : terminal_(::isatty(STDERR_FILENO) == 1) {
    timer_.start();
    QObject::connect(&page, &MyHomePageState::answerProgress, [this](qint64 bytes) {
      bytes_ = bytes;
      if (bytes == 0 || timer_.elapsed() < (terminal_ ? 100 : 1000)) return;
      timer_.restart();
      print();
    });
  }
  void finish() {
    print();
    if (terminal_) std::fputc('\n', stderr);
  }

 private:
  void print() {
    std::fprintf(stderr, terminal_ ? "\rReceived %lld bytes" : "Received %lld bytes\n",
                 static_cast<long long>(bytes_));
    std::fflush(stderr);
  }
  bool terminal_;
  qint64 bytes_ = 0;
  QElapsedTimer timer_;
};

// Finds the instrument; when it cannot, the reason is on standard error.
bool connectInstrument(MyHomePageState& page, const CommandLineOptions& options,
                       const ConsolePrinter& console) {
  page.initKorbiPort(options.port ? QString::fromStdString(*options.port) : QString(), false);
  if (page.korbiDetected()) {
    if (!page.otherInstrumentPorts().isEmpty()) {
      std::fprintf(stderr, "korbi-link: several instruments found: using %s; also on %s (choose one "
                   "with --port)\n",
                   page.korbiAddress().toLocal8Bit().constData(),
                   page.otherInstrumentPorts().join(QStringLiteral(", ")).toLocal8Bit().constData());
    }
    return true;
  }
  if (console.failed()) {
    console.status();
  } else {
    const Failure failure{Failure::Kind::Port,
                          QStringLiteral("instrument not found: no serial port reports the USB "
                                         "product \"%1\"")
                              .arg(QLatin1String(kInstrumentProduct)),
                          0};
    reportToFailureSink(failure);
    printError(failure.message.toStdString());
  }
  return false;
}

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

// Whether any file is asked for that writeSurveyOutputs writes.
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

QCoro::Task<int> send(const CommandLineOptions& options) {
  MyHomePageState page;
  PresetSaveDialog dialog(options.output);
  page.setSaveFileDialog(&dialog);
  ConsolePrinter console(page, true);
  if (!connectInstrument(page, options, console)) co_return 1;
  for (const std::string& line : options.arguments) {
    co_await page.executeCLIAsync(QString::fromStdString(line));
    if (!page.korbiDetected()) break;
    if (const int signal = interruptingSignal()) {
      console.status();
      co_return 128 + signal;
    }
  }
  const int status = console.status();
  co_return status != 0 ? status : (dialog.refused ? 1 : 0);
}

// The decoder's own word on a transfer it could not decode to the end.
void printDecodeStop(const DecodeReport& report) {
  if (report.end != DecodeReport::End::Clean)
    std::fprintf(stderr, "%s\n", describeDecodeStop(report).c_str());
}

// A decoding that stopped early is an incomplete result: what decoded was written, the rest is
// named, and the run fails.
int decodeStatus(const DecodeReport& report) {
  if (report.end == DecodeReport::End::Clean) return 0;
  printError("incomplete decoding: " + std::to_string(report.sections) + " of " +
             std::to_string(report.found()) + " sections decoded");
  return 1;
}

QCoro::Task<int> download(const CommandLineOptions& options) {
  MyHomePageState page;
  page.setMarkNewSections(false);  // nothing here shows them
  if (options.noArchive) page.setArchiveFolder(std::nullopt);
  ConsolePrinter console(page, true);
  if (!connectInstrument(page, options, console)) co_return 1;
  ProgressPrinter progress(page);
  // SIGINT, SIGTERM and SIGHUP end the read as the window's Cancel does (interrupts.h).
  const Answer answer = co_await page.readSurvey();
  progress.finish();
  if (!page.lastArchivedFile().isEmpty())
    std::fprintf(stderr, "%s as %s\n", page.lastArchiveRepeated() ? "Already archived" : "Archived",
                 page.lastArchivedFile().toLocal8Bit().constData());
  printDecodeStop(page.lastDecodeReport());
  // A transfer the archive could not keep is still written to the outputs asked for.
  const int signal = interruptingSignal();
  if (console.failedBesides(Failure::Kind::Archive) || !answer.complete() || signal != 0) {
    console.status();
    // A cut transfer is never saved as the survey, and never replaces an earlier one.
    if (!answer.complete()) {
      printError("incomplete transfer: " + std::to_string(answer.bytes.size()) +
                 " bytes arrived without the end marker; no output was written");
    } else if (signal != 0) {
      printError("interrupted: no output was written");
    }
    co_return signal != 0 ? 128 + signal : 1;
  }
  std::fprintf(stderr, "Decoded %zu sections from %zu bytes\n", page.sectionList().sections.size(),
               answer.bytes.size());
  const DecodeReport& decoded = page.lastDecodeReport();
  if (options.check) std::fputs(checkReport(page.sectionList(), decoded.found()).c_str(), stdout);
  int status = 0;
  if (options.dmp) page.saveDmpTo(QString::fromStdString(pathWithExtension(*options.dmp, ".dmp")));
  if (writeSurveyOutputs(page.sectionList(), options) != 0) status = 1;
  if (console.status() != 0) status = 1;
  if (decodeStatus(decoded) != 0) status = 1;
  if (!page.archiveFailure().isEmpty() && !options.dmp && !asksForSurveyOutputs(options)) {
    printError("the survey was saved nowhere: the archive could not be written and no output "
               "file was asked for (--dmp FILE keeps the raw transfer)");
  }
  co_return status;
}

// A saved dump decoded into `list`; the decoder's word on an early stop goes to standard error.
// Nothing, with the reason printed, when the file cannot be read or is no .dmp text.
std::optional<DecodeReport> decodeDump(const std::string& dumpPath,
                                       std::vector<std::uint8_t>& bytes, SectionList& list) {
  try {
    bytes = parseDmpText(readWholeFile(dumpPath));
  } catch (const std::exception& error) {
    printError(dumpPath + ": " + error.what());
    return std::nullopt;
  }
  const DecodeReport report = decodeTransfer(bytes, list);
  printDecodeStop(report);
  return report;
}

}  // namespace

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

int runConvertCommand(const CommandLineOptions& options) {
  if (const int refused = refuseUnusableOutputs(options)) return refused;
  std::vector<std::uint8_t> bytes;
  SectionList list;
  const std::optional<DecodeReport> decoded = decodeDump(options.arguments.front(), bytes, list);
  if (!decoded) return 1;
  if (!asksForSurveyOutputs(options)) {
    // Nothing to write: say what the dump holds.
    std::size_t position = 0;
    for (const auto& section : list.sections) {
      std::printf("%03zu %s %s %s %zu shots\n", ++position, escapedName(section->name).c_str(),
                  section->date.isoDateTime().c_str(),
                  std::string(nameOf(section->direction)).c_str(), section->shots.size());
    }
    std::printf("%zu sections from %zu bytes\n", list.sections.size(), bytes.size());
    std::fflush(stdout);
    return decodeStatus(*decoded);
  }
  const int written = writeSurveyOutputs(list, options);
  return decodeStatus(*decoded) != 0 ? 1 : written;
}

int runCheckCommand(const CommandLineOptions& options) {
  std::vector<std::uint8_t> bytes;
  SectionList list;
  const std::optional<DecodeReport> decoded = decodeDump(options.arguments.front(), bytes, list);
  if (!decoded) return 1;
  std::fputs(checkReport(list, decoded->found()).c_str(), stdout);
  std::fflush(stdout);
  return decodeStatus(*decoded);
}

int runTransfersCommand(const CommandLineOptions&) {
  try {
    const fs::path folder = defaultArchiveFolder();
    const std::vector<ArchivedTransfer> kept = listArchive(folder);
    for (const ArchivedTransfer& transfer : kept) {
      // The serial number as the instrument gives it, its control characters escaped.
      const std::string serial =
          transfer.serial.empty() ? "unknown" : escapedName(transfer.serial);
      if (!transfer.problem.empty()) {
        std::printf("%s  %s  %s  %s%s\n", transfer.path.string().c_str(),
                    transfer.readAt.isoDateTime().c_str(), serial.c_str(),
                    transfer.problem.starts_with("Not a transfer") ? "" : "unreadable: ",
                    transfer.problem.c_str());
        continue;
      }
      std::printf("%s  %s  %s  %zu sections  %zu bytes  %s\n", transfer.path.string().c_str(),
                  transfer.readAt.isoDateTime().c_str(), serial.c_str(), transfer.sections,
                  transfer.bytes, transfer.complete ? "complete" : "incomplete");
    }
    std::fprintf(stderr, "%zu transfers in %s\n", kept.size(), folder.string().c_str());
    return 0;
  } catch (const std::exception& error) {
    printError(error.what());
    return 1;
  }
}

void configureSerialLibrary(const CommandLineOptions& options) {
  if (options.simulate) ::setenv("LIBSERIALPORT_PATH", simulatorLibraryPath().c_str(), 1);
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
      throw FileError("cannot remove the older sketch " + (folder / name).string() + ": " +
                          ec.message(),
                      (folder / name).string(), ec.value());
  }
}

void printError(const std::string& message) {
  std::fprintf(stderr, "korbi-link: %s\n", message.c_str());
}

// A settings command on a page of its own: values are printed, not the console; failures still
// go to standard error.
int withInstrument(const CommandLineOptions& options,
                   const std::function<int(MyHomePageState&)>& command) {
  MyHomePageState page;
  ConsolePrinter console(page, false);
  if (!connectInstrument(page, options, console)) return 1;
  const int status = command(page);
  const int failure = console.status();
  return status != 0 ? status : failure;
}

int runSettingsCommand(const CommandLineOptions& options) {
  return withInstrument(options,
                        [&](MyHomePageState& page) {
                          return printEverySetting(page, options.json);
                        });
}

int runSetCommand(const CommandLineOptions& options) {
  if (!checkSetArguments(options).empty()) return 2;
  return withInstrument(options,
                        [&](MyHomePageState& page) { return writeOneSetting(page, options); });
}

int runRestoreCommand(const CommandLineOptions& options) {
  const SettingsFile file = loadSettingsFile(QString::fromStdString(options.arguments.front()));
  if (!file.values) {
    printError(file.problem.toStdString());
    return 1;
  }
  const QJsonObject& saved = *file.values;
  // A refused value is told before any instrument is asked.
  RestoreReport checked;
  checked.outcomes = checkSavedSettings(saved);
  if (checked.refused()) return printRefusedSettings(checked.outcomes);
  return withInstrument(options,
                        [&](MyHomePageState& page) { return restoreSavedSettings(page, saved); });
}

int runSendCommand(const CommandLineOptions& options) {
  if (const int refused = refuseUnusableOutputs(options)) return refused;
  return QCoro::waitFor(send(options));
}

int runDownloadCommand(const CommandLineOptions& options) {
  if (const int refused = refuseUnusableOutputs(options)) return refused;
  return QCoro::waitFor(download(options));
}

int printVersion(const CommandLineOptions& options) {
  std::printf("korbi-link %s\n", KORBI_VERSION);
  configureSerialLibrary(options);
  try {
    const SerialLibraryInfo library = serialLibraryInfo();
    std::printf("libserialport %s (%s)\n", library.version.c_str(), library.path.c_str());
  } catch (const SerialLibraryError& error) {
    std::printf("libserialport not loaded: %s\n", error.what());
  }
  return 0;
}

int runHeadless(const CommandLineOptions& options) {
  configureSerialLibrary(options);
  const Subcommand* command = subcommandFor(options.mode);
  return command ? command->run(options) : 2;
}

}  // namespace korbi
