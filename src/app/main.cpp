#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "commandline.h"
#include "headless.h"
#include "window.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const korbi::CommandLineOptions options = korbi::parseCommandLine(args);
  using Mode = korbi::CommandLineOptions::Mode;

  // A wrong command line is told before any window opens.
  if (!options.error.empty()) {
    std::fprintf(stderr, "korbi-link: %s\n%s", options.error.c_str(), korbi::usageText().c_str());
    return 2;
  }
  if (options.mode == Mode::Window) return korbi::runWindow(argc, argv);

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("korbi-link"));
  if (options.mode == Mode::Help) {
    std::fputs(korbi::usageText().c_str(), stdout);
    return 0;
  }
  if (options.mode == Mode::Version) return korbi::printVersion(options);
  return korbi::runHeadless(options);
}
