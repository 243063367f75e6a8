#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "commandline.h"
#include "headless.h"
#include "window.h"

namespace {

bool isHeadlessRequest(int argc, char** argv) {
  // The window is the default; any other mode is named by a subcommand or --help/--version.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "send" || arg == "download" || arg == "convert" || arg == "settings" ||
        arg == "set" || arg == "--help" || arg == "-h" || arg == "--version")
      return true;
  }
  return false;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "korbi-link: %s\n%s", message.c_str(), korbi::usageText().c_str());
  return 2;
}

// Qt's own options (-platform, -style, ...) start with a single dash; the window takes them.
bool hasToolkitOption(const std::vector<std::string>& args) {
  for (const std::string& arg : args)
    if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const korbi::CommandLineOptions options = korbi::parseCommandLine(args);
  if (!isHeadlessRequest(argc, argv)) {
    // A wrong command line is told before any window opens, unless the toolkit may own it.
    if (!options.error.empty() && !hasToolkitOption(args)) return usageError(options.error);
    return korbi::runWindow(argc, argv);
  }

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("korbi-link"));
  if (!options.error.empty()) return usageError(options.error);
  if (options.mode == korbi::CommandLineOptions::Mode::Help) {
    std::fputs(korbi::usageText().c_str(), stdout);
    return 0;
  }
  if (options.mode == korbi::CommandLineOptions::Mode::Version) {
    std::printf("korbi-link %s\n", KORBI_VERSION);
    return 0;
  }
  return korbi::runHeadless(options);
}
