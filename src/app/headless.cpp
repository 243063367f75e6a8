/*
 * Runs the subcommands that need no window and turns their outcome into an exit status.
 * runHeadless first settles which serial library is to be used, then picks a runner. Apart from
 * convert, which only decodes a file, a runner builds a MyHomePageState, attaches a ConsolePrinter
 * to its signals, connects the instrument and then issues commands through the page. Failures
 * reach the runner through the printer, which keeps the first one for the exit status. Results go
 * to standard output, while errors and progress go to standard error, so the output can be piped.
 */
#include "headless.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <qcoro/qcorotask.h>

#include "caveexport.h"
#include "dmpformat.h"
#include "excelexport.h"
#include "fileio.h"
#include "myhomepagestate.h"
#include "savedialog.h"
#include "sectionsvg.h"
#include "transferdecoder.h"
#include "paths.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

void printError(const std::string& message) {
  std::fprintf(stderr, "korbi-link: %s\n", message.c_str());
}

std::string simulatorLibraryPath() {
  // Beside the program when installed, else where the build tree put it.
  const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path();
  for (const fs::path& candidate : {exe / "libkorbi-sim-serialport.so",
                                    exe / "../../sim/libkorbi-sim-serialport.so",
                                    fs::path(KORBI_SIM_LIBRARY_BUILD_PATH)}) {
    // The error_code form makes a candidate that cannot be examined count as absent instead of
    // throwing, so the next one is tried.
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
      co_return std::nullopt;
    }
    co_return QString::fromStdString(*path_);
  }

 private:
  std::optional<std::string> path_;
};

// Prints console entries as they are appended, and remembers the first failure.
class ConsolePrinter {
 public:
  ConsolePrinter(MyHomePageState& page, bool printEntries) {
    if (printEntries) {
      // Each entry is flushed as it comes, so a program reading the pipe sees answers while later
      // commands still run.
      QObject::connect(&page, &MyHomePageState::consoleEntryAppended, [](const QString& entry) {
        const QByteArray bytes = entry.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      });
    }
    // The connection captures this without a receiver object, so it is not cut when the printer
    // goes away. The printer must stay alive for as long as the page can emit.
    QObject::connect(&page, &MyHomePageState::failureReported, [this](const QString& reason) {
      // Trimmed because console entries may end in a newline, as "Error in DateTime\n" does, and
      // the reason is printed on one line.
      if (firstFailure.isEmpty()) firstFailure = reason.trimmed();
    });
  }
  bool failed() const { return !firstFailure.isEmpty(); }
  // The one-line reason on standard error, and the exit status.
  int status() const {
    if (!failed()) return 0;
    printError(firstFailure.toStdString());
    return 1;
  }
  QString firstFailure;
};

// Shows the bytes of a long answer as they arrive.
class ProgressPrinter {
 public:
  // A terminal gets one line rewritten in place, at most every 100 ms; a file or pipe gets whole
  // lines, at most one a second.
  explicit ProgressPrinter(MyHomePageState& page) : terminal_(::isatty(STDERR_FILENO) == 1) {
    timer_.start();
    QObject::connect(&page, &MyHomePageState::answerProgress, [this](qint64 bytes) {
      // Stored before the throttle check, so finish() prints the true total even if the last
      // chunks came too soon to be shown. The zero sent at the start of an answer resets the count
      // without printing.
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

// Passing false skips the "getname" exchange. True means only that a port handle exists; the port
// is opened by each command, which can still fail. For a port given by the user, initKorbiPort has
// already printed the reason, so only the search needs a message here.
bool connectInstrument(MyHomePageState& page, const CommandLineOptions& options) {
  page.initKorbiPort(options.port ? QString::fromStdString(*options.port) : QString(), false);
  if (page.korbiDetected()) return true;
  if (!options.port) printError("instrument not found: no serial port reports the USB product \"Nano RP2040 Connect\"");
  return false;
}

// Each output has its own try block, so one that fails sets the status to 1 and the others are
// still written.
int writeSurveyOutputs(const SectionList& list, const CommandLineOptions& options) {
  int status = 0;
  if (options.xlsx) {
    const std::string path = xlsxPathFor(*options.xlsx);
    try {
      exportAsExcel(list, path);
    } catch (const std::exception& error) {
      printError("cannot write " + path + ": " + error.what());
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
  // The pairs hold references to the optionals in options, so no path is copied and options must
  // outlive the loop.
  const std::pair<CaveFormat, const std::optional<std::string>&> caveFiles[] = {
      {CaveFormat::Survex, options.svx}, {CaveFormat::Therion, options.th},
      {CaveFormat::Csv, options.csv}};
  for (const auto& [format, chosen] : caveFiles) {
    if (!chosen) continue;
    const std::string path = caveExportPathFor(format, *chosen);
    try {
      for (const OmittedLeg& leg : exportCaveFormat(list, format, path)) {
        // Omitted legs are only reported; they leave the exit status unchanged.
        printError(path + ": " + describeOmittedLeg(leg));
      }
    } catch (const std::exception& error) {
      printError(error.what());
      status = 1;
    }
  }
  return status;
}

QCoro::Task<int> runSend(const CommandLineOptions& options) {
  MyHomePageState page;
  PresetSaveDialog dialog(options.output);
  // The page keeps a plain pointer, so the dialog must live until the last command has finished.
  page.setSaveFileDialog(&dialog);
  ConsolePrinter console(page, true);
  if (!connectInstrument(page, options)) co_return 1;
  for (const std::string& line : options.arguments) {
    co_await page.executeCLIAsync(QString::fromStdString(line));
    // A port that fails to open clears korbiDetected, and the remaining lines are dropped. After a
    // short write or a port error the next line still runs, but the exit status ends as 1.
    if (!page.korbiDetected()) break;
  }
  co_return console.status();
}

QCoro::Task<int> runDownload(const CommandLineOptions& options) {
  MyHomePageState page;
  ConsolePrinter console(page, true);
  if (!connectInstrument(page, options)) co_return 1;
  ProgressPrinter progress(page);
  co_await page.executeCLIAsync(QStringLiteral("getdata"));
  // Comes before the failure check so that the rewritten progress line is closed before an error
  // is printed. A failed read then returns without writing any file.
  progress.finish();
  if (console.failed()) co_return console.status();
  std::fprintf(stderr, "Decoded %zu sections from %zu bytes\n", page.sectionList().sections.size(),
               page.transferBuffer().size());
  int status = 0;
  // The result is not used here; the status comes from failures the console printer has recorded
  // by the end.
  if (options.dmp) page.saveDmpTo(QString::fromStdString(pathWithExtension(*options.dmp, ".dmp")));
  if (writeSurveyOutputs(page.sectionList(), options) != 0) status = 1;
  if (console.status() != 0) status = 1;
  co_return status;
}

int runConvert(const CommandLineOptions& options) {
  // The parser's rule for convert demands exactly one argument, so front() has an element.
  const std::string& dumpPath = options.arguments.front();
  std::vector<std::uint8_t> bytes;
  try {
    bytes = parseDmpText(readWholeFile(dumpPath));
  } catch (const std::exception& error) {
    printError(dumpPath + ": " + error.what());
    return 1;
  }
  SectionList list;
  decodeTransfer(bytes, list);
  if (!options.xlsx && !options.svg && !options.svx && !options.th && !options.csv) {
    // Nothing to write: say what the dump holds.
    std::size_t position = 0;
    for (const auto& section : list.sections) {
      // The numbers match those of the SVG files: the third section is listed as 003 and exported
      // as 003.svg.
      std::printf("%03zu %s %s %s %zu shots\n", ++position, section->name.c_str(),
                  section->date.isoDateTime().c_str(), std::string(nameOf(section->direction)).c_str(),
                  section->shots.size());
    }
    std::printf("%zu sections from %zu bytes\n", list.sections.size(), bytes.size());
    return 0;
  }
  return writeSurveyOutputs(list, options);
}

int runWithPage(const CommandLineOptions& options) {
  // Checked before the page exists, so wrong usage gives 2 without touching a port.
  if (options.mode == CommandLineOptions::Mode::Set) {
    const std::string problem = checkSetArguments(options);
    if (!problem.empty()) return 2;
  }
  MyHomePageState page;
  // The settings commands print values, not the console; failures still go to standard error.
  ConsolePrinter console(page, false);
  if (!connectInstrument(page, options)) return 1;
  const int status = options.mode == CommandLineOptions::Mode::Settings
                         ? runSettingsCommand(page, options)
                         : runSetCommand(page, options);
  // Asked for even when the command failed by itself, so the port's reason is still printed. The
  // command's own nonzero status wins; a status of 0 with a recorded failure becomes 1.
  const int failure = console.status();
  return status != 0 ? status : failure;
}

}  // namespace

void configureSerialLibrary(const CommandLineOptions& options) {
  // The final 1 replaces a value already in the environment. Without --simulate the variable is
  // left as the user set it.
  if (options.simulate) ::setenv("LIBSERIALPORT_PATH", simulatorLibraryPath().c_str(), 1);
}

void writeSectionSvgFiles(const SectionList& list, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw FileError("cannot create " + folder.string() + ": " + ec.message());
  std::size_t position = 0;
  for (const auto& section : list.sections) {
    char name[32];
    // Three digits are a minimum: position 7 gives 007.svg and 1000 gives 1000.svg. Even a
    // 20-digit position needs only 25 bytes with the ending and terminator, so the buffer is large
    // enough.
    std::snprintf(name, sizeof name, "%03zu.svg", ++position);
    writeFileAtomically(folder / name, sectionSvgText(*section), Durability::MayStayCached);
  }
}

int runHeadless(const CommandLineOptions& options) {
  using Mode = CommandLineOptions::Mode;
  // Must come before a runner creates a page, since the page's port calls use the serial library.
  configureSerialLibrary(options);
  switch (options.mode) {
    case Mode::Convert:
      return runConvert(options);
    case Mode::Send:
      // waitFor keeps the event loop turning until the coroutine ends, which the timed polls for
      // an answer rely on. It also keeps options alive for the coroutine, which holds only a
      // reference.
      return QCoro::waitFor(runSend(options));
    case Mode::Download:
      return QCoro::waitFor(runDownload(options));
    case Mode::Settings:
    case Mode::Set:
      return runWithPage(options);
    default:
      return 2;
  }
}

}  // namespace korbi
