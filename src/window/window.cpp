#include "window/window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commandline.h"
#include "cli/headless.h"
#include "session/cavesession.h"
#include "session/myhomepagestate.h"
#include "window/cavesectionview.h"
#include "window/commandhistory.h"
#include "window/nativesavefiledialog.h"
#include "window/qmlconsolemodel.h"
#include "window/sectioncardmodel.h"
#include "window/sectionviewmodel.h"
#include "window/settingsbackup.h"
#include "window/transferarchivemodel.h"
#include "window/windowentry.h"
#include "window/windowmemory.h"

namespace korbi {
namespace {

const char* const kMainQml = "qrc:/KOrbiLink/Main.qml";

// Where Debian's font packages put the files, for a machine whose font configuration does not
// list them.
struct FontFiles {
  const char* family;
  std::vector<const char*> paths;
};

const std::vector<FontFiles>& windowFonts() {
  static const std::vector<FontFiles> fonts{
      {"Roboto",
       {"/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
        "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf",
        "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"}},
      {"Material Icons",
       {"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"}},
  };
  return fonts;
}

void ensureFont(const FontFiles& font) {
  if (QFontDatabase::families().contains(QLatin1String(font.family))) return;
  for (const char* path : font.paths)
    if (QFileInfo::exists(QLatin1String(path)))
      QFontDatabase::addApplicationFont(QLatin1String(path));
  if (!QFontDatabase::families().contains(QLatin1String(font.family)))
    std::fprintf(stderr, "korbi-link: font \"%s\" not found; the window falls back\n", font.family);
}

}  // namespace

void prepareWindowEnvironment() {
  // A desktop session picks its own platform theme; without one, the GTK theme gives the
  // native save dialog when its plugin is installed, and Qt's own dialog is used otherwise.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME") ||
      !qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP"))
    return;
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (platform.startsWith(QLatin1String("offscreen")) ||
      platform.startsWith(QLatin1String("minimal")))
    return;
  const QString plugin =
      QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes/libqgtk3.so");
  if (QFileInfo::exists(plugin)) qputenv("QT_QPA_PLATFORMTHEME", "gtk3");
}

void configureWindowLook() {
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  for (const FontFiles& font : windowFonts()) ensureFont(font);
}

KorbiWindow::KorbiWindow(MyHomePageState& page)
    : page_(&page),
      memory_(std::make_unique<WindowMemory>(page)),
      console_(std::make_unique<ConsoleModel>()),
      sectionCards_(std::make_unique<SectionCardModel>()),
      recentTransfers_(std::make_unique<TransferArchiveModel>(page)),
      sectionView_(std::make_unique<SectionViewModel>(*sectionCards_)),
      saveDialog_(std::make_unique<NativeSaveFileDialog>(memory_.get())),
      openDialog_(std::make_unique<NativeOpenFileDialog>(memory_.get())),
      settingsBackup_(std::make_unique<SettingsBackup>(page)),
      commandHistory_(std::make_unique<CommandHistory>(*memory_)),
      folderDialog_(std::make_unique<NativeFolderDialog>(memory_.get())),
      cave_(std::make_unique<CaveSession>(page)),
      caveSectionView_(std::make_unique<CaveSectionView>(*sectionCards_, *cave_)),
      engine_(std::make_unique<QQmlApplicationEngine>()) {
  console_->sync(page.cliOutput());
  QObject::connect(&page, &MyHomePageState::consoleChanged, console_.get(),
                   [this] { console_->sync(page_->cliOutput()); });
  // Card data is made once per decoded section, as the page appends it.
  for (const ReadSection& shown : page.shownSections())
    sectionCards_->append(shown.section, shown.isNew);
  QObject::connect(&page, &MyHomePageState::sectionAppended, sectionCards_.get(),
                   [this](int, const ReadSection& section) {
                     sectionCards_->append(section.section, section.isNew);
                   });
  QObject::connect(&page, &MyHomePageState::sectionsCleared, sectionCards_.get(), [this] {
    sectionView_->close();
    sectionCards_->clear();
  });
  page.setSaveFileDialog(saveDialog_.get());
  page.setOpenFileDialog(openDialog_.get());
  settingsBackup_->setSaveFileDialog(saveDialog_.get());
  settingsBackup_->setOpenFileDialog(openDialog_.get());
  console_->setSaveFileDialog(saveDialog_.get());
  cave_->setFolderDialog(folderDialog_.get());
  cave_->setOpenFileDialog(openDialog_.get());
  cave_->setSaveFileDialog(saveDialog_.get());
  QObject::connect(cave_.get(), &CaveSession::opened, memory_.get(),
                   [this](const QString& folder) { memory_->setLastCave(folder); });
  console_->setFailureHandler([this](const QString& message) {
    page_->reportFailure({Failure::Kind::File, message, 0});
  });

  // The QML singletons find their objects here.
  engine_->setProperty("Page", QVariant::fromValue<QObject*>(&page));
  engine_->setProperty("Settings", QVariant::fromValue<QObject*>(&page.settings()));
  engine_->setProperty("ConsoleLines", QVariant::fromValue<QObject*>(console_.get()));
  engine_->setProperty("SectionCards", QVariant::fromValue<QObject*>(sectionCards_.get()));
  engine_->setProperty("RecentTransfers", QVariant::fromValue<QObject*>(recentTransfers_.get()));
  engine_->setProperty("Remembered", QVariant::fromValue<QObject*>(memory_.get()));
  engine_->setProperty("SectionView", QVariant::fromValue<QObject*>(sectionView_.get()));
  engine_->setProperty("SettingsFile", QVariant::fromValue<QObject*>(settingsBackup_.get()));
  engine_->setProperty("History", QVariant::fromValue<QObject*>(commandHistory_.get()));
  engine_->setProperty("CaveSession", QVariant::fromValue<QObject*>(cave_.get()));
  engine_->setProperty("CaveSectionView", QVariant::fromValue<QObject*>(caveSectionView_.get()));
  engine_->addImageProvider(QLatin1String(SectionSketchProvider::kName),
                            new SectionSketchProvider(*sectionCards_));
  engine_->addImportPath(QStringLiteral("qrc:/"));
  engine_->load(QUrl(QLatin1String(kMainQml)));
  restoreGeometry();
  if (const QString cave = memory_->lastCave(); !cave.isEmpty()) cave_->open(cave);
}

void KorbiWindow::restoreGeometry() {
  QQuickWindow* shown = window();
  if (!shown) return;
  const std::optional<QRect> kept = memory_->geometry();
  // A place on a screen that is gone would put the window out of reach.
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (kept && screen->availableVirtualGeometry().intersects(*kept)) {
      shown->setGeometry(*kept);
      break;
    }
  }
  fitToScreen(*shown);
}

void fitToScreen(QWindow& shown) {
  const QScreen* screen = shown.screen();
  if (!screen) return;
  // The window manager's frame, once known, takes its part of the room.
  const QMargins frame = shown.frameMargins();
  const QRect available = screen->availableGeometry().marginsRemoved(frame);
  QRect place = shown.geometry();
  place.setSize(place.size().boundedTo(available.size()));
  if (place.right() > available.right()) place.moveRight(available.right());
  if (place.bottom() > available.bottom()) place.moveBottom(available.bottom());
  if (place.left() < available.left()) place.moveLeft(available.left());
  if (place.top() < available.top()) place.moveTop(available.top());
  if (place != shown.geometry()) shown.setGeometry(place);
}

KorbiWindow::~KorbiWindow() {
  if (QQuickWindow* shown = window()) memory_->setGeometry(shown->geometry());
  engine_.reset();
  page_->setSaveFileDialog(nullptr);
  page_->setOpenFileDialog(nullptr);
}

QQuickWindow* KorbiWindow::window() const {
  const QList<QObject*> roots = engine_->rootObjects();
  return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

int runWindow(int argc, char** argv) {
  prepareWindowEnvironment();
  // The application takes Qt's own options out of the arguments; the rest are ours. The save
  // dialog is a widget, hence a widget application.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("korbi-link"));
  std::vector<std::string> args;
  for (const QString& arg : app.arguments().mid(1)) args.push_back(arg.toStdString());
  CommandLineOptions options = parseCommandLine(args);
  // What the toolkit did not take is not an option of ours either; these are about the window,
  // not about a subcommand.
  if (options.error.empty() && (options.toolkitOptions || !options.opensWindow())) {
    options.error = options.toolkitOptions ? "unknown option " + options.arguments.front()
                                           : "the window takes no command";
    options.subject = nullptr;
  }
  if (!options.error.empty()) {
    std::fputs(usageErrorText(options).c_str(), stderr);
    return 2;
  }
  configureSerialLibrary(options);
  configureWindowLook();

  // Failures are in the console; standard error keeps a record of them too.
  installFailureSink([](const Failure& failure) {
    std::fprintf(stderr, "korbi-link: %s\n", failure.message.trimmed().toLocal8Bit().constData());
  });
  MyHomePageState page;
  // A read ended by a signal has archived what arrived; then the window closes as the signal asks.
  QObject::connect(&page, &MyHomePageState::interruptedBySignal, &app,
                   [](int signal) { QCoreApplication::exit(128 + signal); });
  page.initKorbiPort(options.port ? QString::fromStdString(*options.port) : QString());
  // An instrument plugged in later adds its port here.
  page.watchPorts(QStringLiteral("/dev"));
  KorbiWindow window(page);
  if (!window.window()) {
    std::fprintf(stderr, "korbi-link: the window could not be loaded\n");
    return 1;
  }
  return app.exec();
}

}  // namespace korbi

int korbi_run_window(int argc, char** argv) { return korbi::runWindow(argc, argv); }
