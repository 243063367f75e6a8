#include <dlfcn.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/interrupts.h"
#include "base/privatelibrary.h"
#include "cli/commandline.h"
#include "cli/headless.h"
#include "window/windowentry.h"

namespace {

bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether the window has somewhere to go: an X or Wayland display, or a platform given to Qt.
bool displayAvailable(const std::vector<std::string>& args) {
  if (environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY") ||
      environmentSet("QT_QPA_PLATFORM"))
    return true;
  for (const std::string& arg : args)
    if (arg == "-platform" || arg.rfind("-platform=", 0) == 0) return true;
  return false;
}

// The window lives in a library of its own, so a subcommand never maps Qt Gui or Qt Quick. It
// stays loaded until the program ends.
int runWindowLibrary(int argc, char** argv) {
  const std::string path = (korbi::privateLibraryFolder() / korbi::kWindowLibrary).string();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto entry =
      library ? reinterpret_cast<korbi::WindowEntry>(dlsym(library, korbi::kWindowEntry)) : nullptr;
  if (!entry) {
    const char* reason = dlerror();
    std::fprintf(stderr,
                 "korbi-link: the window library %s could not be loaded: %s\n"
                 "the command line works without it: korbi-link --help\n",
                 path.c_str(), reason ? reason : "unknown reason");
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // SIGINT, SIGTERM and SIGHUP: one policy for every mode (interrupts.h).
  korbi::installSignalPolicy();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const korbi::CommandLineOptions options = korbi::parseCommandLine(args);

  // A wrong command line is told before any window opens.
  if (!options.error.empty()) {
    std::fprintf(stderr, "korbi-link: %s\n%s", options.error.c_str(),
                 korbi::usageAfterError(options).c_str());
    return 2;
  }
  if (options.opensWindow()) {
    // Qt would abort without a display; the command line still works.
    if (!displayAvailable(args)) {
      std::fputs("no display found; the command line works without one: korbi-link --help\n",
                 stderr);
      return 1;
    }
    return runWindowLibrary(argc, argv);
  }

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("korbi-link"));
  if (options.help) {
    std::fputs(korbi::usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) return korbi::printVersion(options);
  return korbi::runHeadless(options);
}
