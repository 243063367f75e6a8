// The headless commands' runners: each finds what it needs (the instrument, a dump, the
// archive), runs the session's operations and gives the exit status. What they print besides
// their results is in cliprinters, the files they write in clioutputs.
#include "cli/headless.h"

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "archive/transferarchive.h"
#include "base/fileio.h"
#include "base/interrupts.h"
#include "base/paths.h"
#include "cli/settingscli.h"
#include "geometry/legchecks.h"
#include "session/myhomepagestate.h"
#include "session/savedialog.h"
#include "survey/dmpformat.h"
#include "survey/transferdecoder.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

std::string simulatorLibraryPath() {
  // Beside the program or in its private folder when installed, else in the build tree.
  const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path();
  for (const fs::path& candidate :
       {exe / "libkorbi-sim-serialport.so",
        exe / KORBI_SIM_LIBRARY_FROM_BINDIR / "libkorbi-sim-serialport.so",
        exe / "../../sim/libkorbi-sim-serialport.so", fs::path(KORBI_SIM_LIBRARY_BUILD_PATH)}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return fs::weakly_canonical(candidate).string();
  }
  return KORBI_SIM_LIBRARY_BUILD_PATH;
}

// "readfile" answers on the command line go to --output; without it they are not saved.
class PresetSaveDialog : public SaveFileDialog {
 public:
  explicit PresetSaveDialog(std::optional<std::string> path) : path_(std::move(path)) {}
  QCoro::Task<std::optional<QString>> getSavePath(SaveRequest request) override {
    if (!path_) {
      printError(request.title.toStdString() + ": no --output FILE given, the answer is not saved");
      refused = true;
      co_return std::nullopt;
    }
    co_return QString::fromStdString(*path_);
  }
  bool refused = false;

 private:
  std::optional<std::string> path_;
};

// Finds the instrument; when it cannot, the reason is on standard error.
bool connectInstrument(MyHomePageState& page, const CommandLineOptions& options,
                       const ConsolePrinter& console) {
  page.initKorbiPort(options.port ? QString::fromStdString(*options.port) : QString(), false);
  if (page.korbiDetected()) {
    if (!page.otherInstrumentPorts().isEmpty()) {
      std::fprintf(
          stderr,
          "korbi-link: several instruments found: using %s; also on %s (choose one "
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

QCoro::Task<int> download(const CommandLineOptions& options) {
  MyHomePageState page;
  if (options.noArchive) page.setArchiveFolder(std::nullopt);
  ConsolePrinter console(page, true);
  if (!connectInstrument(page, options, console)) co_return 1;
  ProgressPrinter progress(page);
  // SIGINT, SIGTERM and SIGHUP end the read as the window's Cancel does (interrupts.h).
  const SurveyRead read = co_await page.readSurvey();
  const Answer& answer = read.answer;
  progress.finish();
  if (!read.archivedFile.isEmpty())
    std::fprintf(stderr, "%s as %s\n", read.alreadyArchived ? "Already archived" : "Archived",
                 read.archivedFile.toLocal8Bit().constData());
  printDecodeStop(read.decoded);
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
  const SectionList sections = read.sectionList();
  std::fprintf(stderr, "Decoded %zu sections from %zu bytes\n", sections.sections.size(),
               answer.bytes.size());
  const DecodeReport& decoded = read.decoded;
  if (options.check) std::fputs(checkReport(sections, decoded.found()).c_str(), stdout);
  int status = 0;
  if (options.dmp) page.saveDmpTo(QString::fromStdString(pathWithExtension(*options.dmp, ".dmp")));
  if (writeSurveyOutputs(sections, options) != 0) status = 1;
  if (console.status() != 0) status = 1;
  if (decodeStatus(decoded) != 0) status = 1;
  if (!read.archiveFailure.isEmpty() && !options.dmp && !asksForSurveyOutputs(options)) {
    printError(
        "the survey was saved nowhere: the archive could not be written and no output "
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
      const std::string serial = transfer.serial.empty() ? "unknown" : escapedName(transfer.serial);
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
  return withInstrument(
      options, [&](MyHomePageState& page) { return printEverySetting(page, options.json); });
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
  return options.command ? options.command->run(options) : 2;
}

}  // namespace korbi
