// The window's costs with a large survey (400 sections of 150 shots) on the Data tab, offscreen:
// its first build up to the first frame, a rebuild caused by a console line, the time from
// starting the program to its first frame, opening the page of one section, a frame of its
// plan while it is zoomed and panned, and its resident memory after reading the survey beside
// that of a minimal Qt Quick Controls window in the Material style. Then the Cave tab, shown
// through the tab bar as a user shows it, with a cave of 200 sections of 150 shots: opening it,
// the combined plan's first frame, and a frame of the plan while it is zoomed and panned.
// A benchmark that cannot get what it measures on screen says why and stops, and the program
// then fails.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cave_fixture.h"
#include "session/cavesession.h"
#include "session/myhomepagestate.h"
#include "sim/samplesurvey.h"
#include "support/windowdriver.h"
#include "survey/dmpformat.h"
#include "window/caveplot.h"
#include "window/sectionviewmodel.h"
#include "window/surveyplot.h"
#include "window/window.h"

namespace {

using korbi::KorbiWindow;
using korbi::MyHomePageState;
using korbi::testing::findItem;
using korbi::testing::WindowDriver;

// The benchmarks that could not measure what they claim; the program fails when there are any.
int failures = 0;

// Stops a benchmark whose subject did not get on screen (or could not be measured): the reason
// goes to standard error and into the report, and the program will fail.
void fail(benchmark::State& state, const char* why) {
  std::fprintf(stderr, "window_bench: %s\n", why);
  state.SkipWithError(why);
  ++failures;
}

constexpr int kSections = 400;
constexpr int kShots = 150;

// 400 sections of 149 legs wandering on a plan, each closed by its EOC shot.
const std::vector<std::uint8_t>& largeTransfer() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<korbi::Section> sections(kSections);
    for (int s = 0; s < kSections; ++s) {
      korbi::Section& section = sections[static_cast<std::size_t>(s)];
      section.name = {static_cast<char>('A' + s % 26), static_cast<char>('0' + s / 26 % 10),
                      static_cast<char>('0' + s % 10)};
      section.date = korbi::LocalDateTime::fromFields(2023, 1 + s % 12, 1 + s % 28, 10, 0, 0);
      for (int i = 0; i < kShots; ++i) {
        korbi::Shot shot;
        shot.typeShot = i + 1 == kShots ? korbi::TypeShot::EOC : korbi::TypeShot::STD;
        shot.length = i + 1 == kShots ? 0.0 : 2.0 + (i * 37 % 50) / 10.0;
        shot.headingIn = shot.headingOut = (i * 137 + s * 11) % 3600;
        shot.depthIn = i * 0.1;
        shot.depthOut = (i + 1) * 0.1;
        section.shots.push_back(shot);
      }
    }
    return korbi::sim::encodeTransfer(sections);
  }();
  return bytes;
}

// A page on the simulated instrument holding the large survey.
std::unique_ptr<MyHomePageState> pageWithSurvey() {
  auto page = std::make_unique<MyHomePageState>();
  page->initKorbiPort(QString(), false);
  page->transferBuffer() = largeTransfer();
  page->analyzeTransferBuffer();
  QCoreApplication::processEvents();
  return page;
}

// Waits until the window has put a frame on screen.
bool waitForFrame(QQuickWindow* window) {
  QEventLoop loop;
  bool shown = false;
  QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
    shown = true;
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  window->update();
  loop.exec();
  return shown;
}

// Whether the window's frame holds the Data tab, which the window shows first.
bool dataTabShown(KorbiWindow& window) {
  QQuickItem* tab = findItem(window.window()->contentItem(), QStringLiteral("dataTab"));
  return tab && tab->isVisible();
}

// The large survey's page and its window once the window has put a frame of the Data tab on
// screen. When it does not, the benchmark says why and `window` is empty.
struct ShownSurvey {
  std::unique_ptr<MyHomePageState> page;
  std::unique_ptr<KorbiWindow> window;
};
ShownSurvey showSurvey(benchmark::State& state) {
  ShownSurvey shown{pageWithSurvey(), nullptr};
  shown.window = std::make_unique<KorbiWindow>(*shown.page);
  if (!shown.window->window() || !waitForFrame(shown.window->window()) ||
      !dataTabShown(*shown.window)) {
    fail(state, "the window did not show the Data tab");
    shown.window.reset();
  }
  return shown;
}

void BM_DataTabFirstBuild(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto page = pageWithSurvey();
    state.ResumeTiming();
    auto window = std::make_unique<KorbiWindow>(*page);
    if (!window->window() || !waitForFrame(window->window())) {
      fail(state, "the window did not show");
      return;
    }
    state.PauseTiming();
    if (!dataTabShown(*window)) {
      fail(state, "the window did not show the Data tab");
      return;
    }
    window.reset();
    page.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DataTabFirstBuild)->Unit(benchmark::kMillisecond)->Iterations(10);

// A command's console lines and the rebuild they cause, timed from the end of the command to
// the next frame: the notification, every binding, the new console rows and the drawing.
void BM_RebuildOnConsoleLine(benchmark::State& state) {
  const ShownSurvey shown = showSurvey(state);
  if (!shown.window) return;
  KorbiWindow& window = *shown.window;
  for (auto _ : state) {
    shown.page->onExecuteCLICommand(QStringLiteral("getname"));
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::processEvents();
    if (!waitForFrame(window.window())) {
      fail(state, "no frame after the rebuild");
      return;
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
  state.counters["rebuilds"] = shown.page->rebuildCount();
}
BENCHMARK(BM_RebuildOnConsoleLine)->Unit(benchmark::kMillisecond)->UseManualTime();

// From the click on a card of a 150-shot section to the first frame of its page: the model's
// rows and stations, the page's items, the plan and profile painted.
void BM_SectionPageFirstFrame(benchmark::State& state) {
  const ShownSurvey shown = showSurvey(state);
  if (!shown.window) return;
  KorbiWindow& window = *shown.window;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    window.sectionView().open(0);
    if (!waitForFrame(window.window())) {
      fail(state, "no frame after opening the section");
      return;
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    QQuickItem* page = findItem(window.window()->contentItem(), QStringLiteral("sectionPage"));
    if (!page || !page->isVisible()) {
      fail(state, "the section's page was not shown");
      return;
    }
    window.sectionView().close();
    waitForFrame(window.window());
  }
}
BENCHMARK(BM_SectionPageFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// One frame of a 150-leg plan after a zoom step or a pan step, alternating as a user's wheel
// and drag do.
void BM_PlanZoomPanFrame(benchmark::State& state) {
  const ShownSurvey shown = showSurvey(state);
  if (!shown.window) return;
  KorbiWindow& window = *shown.window;
  window.sectionView().open(0);
  waitForFrame(window.window());
  auto* plan = qobject_cast<korbi::SurveyPlot*>(
      findItem(window.window()->contentItem(), QStringLiteral("planPlot")));
  if (!plan || !plan->isVisible()) {
    fail(state, "the section's plan was not shown");
    return;
  }
  int step = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    if (step % 2 == 0) {
      plan->zoomAt(plan->width() / 2, plan->height() / 2, step % 4 == 0 ? 1.25 : 0.8);
    } else {
      plan->panBy(step % 4 == 1 ? 15 : -15, 10);
    }
    ++step;
    if (!waitForFrame(window.window())) {
      fail(state, "no frame after the change");
      return;
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_PlanZoomPanFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

// The bench cave's folder, made once.
const korbi::bench::CaveFixture& benchCave() {
  static const korbi::bench::CaveFixture made("korbi-window-cave-bench");
  return made;
}

// The window on its Cave tab with the bench cave open and its plan drawn; no plan when it did
// not get there.
struct ShownCave {
  std::unique_ptr<WindowDriver> driver;
  korbi::CavePlot* plan = nullptr;
};

// Runs the event loop until the cave's work is done.
bool waitForCave(korbi::CaveSession& cave) {
  QElapsedTimer waited;
  waited.start();
  while ((cave.busy() || cave.updating() || !cave.view()) && waited.elapsed() < 60000) {
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return cave.isOpen() && cave.view() && !cave.busy();
}

// The program started as a user starts it, the Cave tab shown through the tab bar (it is made
// when first shown), then the bench cave opened. When any of it is not on screen, the benchmark
// says which and the plan is left empty.
ShownCave showCave(benchmark::State& state) {
  ShownCave shown{std::make_unique<WindowDriver>(QSize(1280, 800))};
  WindowDriver& driver = *shown.driver;
  if (!driver.window() || !driver.waitIdle()) {
    fail(state, "the window did not show");
    return shown;
  }
  if (!driver.showTab(QStringLiteral("caveTabButton")) ||
      !driver.shown(QStringLiteral("caveTab"))) {
    fail(state, "the Cave tab was not shown");
    return shown;
  }
  korbi::CaveSession& cave = driver.view->cave();
  cave.open(QString::fromStdString(benchCave().folder.string()));
  if (!waitForCave(cave) || !waitForFrame(driver.window())) {
    fail(state, "the cave did not open");
    return shown;
  }
  auto* plan = qobject_cast<korbi::CavePlot*>(driver.item(QStringLiteral("cavePlan")));
  if (!plan || !plan->isVisible() || plan->width() < 1 || plan->height() < 1) {
    fail(state, "the cave's plan was not shown");
    return shown;
  }
  shown.plan = plan;
  return shown;
}

// From the request to open the cave to its first frame: the folder read and checked, the joined
// survey, the stations placed and the loops worked out away from the window's thread, then the
// tab and the plan built and drawn.
void BM_CaveOpenToFirstFrame(benchmark::State& state) {
  ShownCave shown = showCave(state);
  if (!shown.plan) return;
  korbi::CaveSession& cave = shown.driver->view->cave();
  const QString folder = QString::fromStdString(benchCave().folder.string());
  for (auto _ : state) {
    cave.close();
    waitForFrame(shown.driver->window());
    QElapsedTimer timer;
    timer.start();
    cave.open(folder);
    if (!waitForCave(cave) || !waitForFrame(shown.driver->window())) {
      fail(state, "the cave was not shown again");
      return;
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    if (!shown.driver->shown(QStringLiteral("cavePlan"))) {
      fail(state, "the cave's plan was not shown again");
      return;
    }
  }
  state.counters["loops"] = static_cast<double>(cave.loopRows().size());
}
BENCHMARK(BM_CaveOpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The combined plan's first frame once the cave's state is worked out: its paths in plan metres
// made from the placed stations, the cave fitted into view and drawn.
void BM_CavePlanFirstFrame(benchmark::State& state) {
  ShownCave shown = showCave(state);
  if (!shown.plan) return;
  korbi::CaveSession& cave = shown.driver->view->cave();
  for (auto _ : state) {
    shown.plan->setSession(nullptr);
    waitForFrame(shown.driver->window());
    QElapsedTimer timer;
    timer.start();
    shown.plan->setSession(&cave);
    if (!waitForFrame(shown.driver->window())) {
      fail(state, "no frame of the plan");
      return;
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_CavePlanFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// One frame of the combined plan after a zoom step or a pan step, alternating as a user's wheel
// and drag do, from the whole cave in to where the stations are named and back out.
void BM_CavePlanZoomPanFrame(benchmark::State& state) {
  ShownCave shown = showCave(state);
  if (!shown.plan) return;
  korbi::CavePlot* plan = shown.plan;
  int step = 0;
  double slowest = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    if (step % 2 == 0) {
      // In for 20 zoom steps, then out for 20.
      plan->zoomAt(plan->width() / 2, plan->height() / 2, step % 80 < 40 ? 1.25 : 0.8);
    } else {
      plan->panBy(step % 4 == 1 ? 15 : -15, 10);
    }
    ++step;
    if (!waitForFrame(shown.driver->window())) {
      fail(state, "no frame after the change");
      return;
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    slowest = std::max(slowest, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["slowest_ms"] = slowest * 1000;
}
BENCHMARK(BM_CavePlanZoomPanFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(400);

// The painting alone of the combined plan after each zoom or pan step of the benchmark above,
// into an image of the plan's size as the window's painted item does: the part of a frame that
// grows with the cave.
void BM_CavePlanPaint(benchmark::State& state) {
  ShownCave shown = showCave(state);
  if (!shown.plan) return;
  korbi::CavePlot* plan = shown.plan;
  QImage image(static_cast<int>(plan->width()), static_cast<int>(plan->height()),
               QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  double slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (step % 2 == 0) {
      plan->zoomAt(plan->width() / 2, plan->height() / 2, step % 80 < 40 ? 1.25 : 0.8);
    } else {
      plan->panBy(step % 4 == 1 ? 15 : -15, 10);
    }
    ++step;
    image.fill(Qt::white);
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&image);
    plan->paint(&painter);
    painter.end();
    slowest = std::max(slowest, static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_CavePlanPaint)->Unit(benchmark::kMillisecond)->Iterations(400);

// The program itself, from its start to its first frame, on the simulated instrument.
void BM_StartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    program.start(QStringLiteral(KORBI_LINK_EXE), {QStringLiteral("--simulate")});
    QByteArray log;
    while (!log.contains("Frame rendered") && program.waitForReadyRead(10000))
      log += program.readAll();
    const qint64 elapsed = timer.nsecsElapsed();
    program.kill();
    program.waitForFinished();
    if (!log.contains("Frame rendered")) {
      fail(state, "no frame reported");
      return;
    }
    state.SetIterationTime(static_cast<double>(elapsed) / 1e9);
  }
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// This process's resident memory in KiB (VmRSS), or -1.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Runs the event loop for a while, so late work (image loads, deferred deletes) is done.
void settle(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// A process of its own for each memory figure, started as the program starts its window: the
// program's window reads the large survey from the simulated instrument (KORBI_SIM_DMP) and
// shows its cards; the minimal window is an ApplicationWindow with one label. Each prints its
// VmRSS in KiB once the last frame is on screen.
int rssProbe(const char* kind, int argc, char** argv) {
  if (std::strcmp(kind, "minimal") == 0) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(
        "import QtQuick\nimport QtQuick.Controls\n"
        "ApplicationWindow { width: 1280; height: 800; visible: true\n"
        "  Label { anchors.centerIn: parent; text: \"KOrbi Link\" } }");
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window || !waitForFrame(window)) return 1;
    settle(500);
    std::printf("%ld\n", residentKiB());
    return 0;
  }
  QApplication app(argc, argv);
  korbi::configureWindowLook();
  MyHomePageState page;
  page.initKorbiPort();
  KorbiWindow window(page);
  if (!window.window() || !waitForFrame(window.window())) return 1;
  QElapsedTimer waited;
  waited.start();
  while (page.commandRunning() && waited.elapsed() < 10000) settle(10);
  page.onReadData();
  while ((page.commandRunning() || page.sectionCount() < kSections) && waited.elapsed() < 60000)
    settle(10);
  if (page.sectionCount() != kSections || !waitForFrame(window.window())) return 1;
  settle(500);
  std::printf("%ld\n", residentKiB());
  return 0;
}

// The resident memory of the program's window after reading 400 sections of 150 shots, and of
// a minimal Material window, each measured in a new process the same way: on the X display when
// there is one (run the benchmark under xvfb-run to measure as on a desktop, OpenGL included),
// offscreen otherwise. The label names the platform.
void BM_WindowResidentMemory(benchmark::State& state) {
  const QString platform =
      qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("offscreen") : QStringLiteral("xcb");
  QTemporaryDir folder;
  const QString dump = folder.filePath(QStringLiteral("survey.dmp"));
  {
    QFile file(dump);
    const std::string text = korbi::toDmpText(largeTransfer());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size())) {
      fail(state, "the survey could not be written");
      return;
    }
  }
  const auto measure = [&](const char* kind) -> double {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("KORBI_SIM_DMP"), dump);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--rss-probe"), QLatin1String(kind)});
    if (!probe.waitForFinished(120000) || probe.exitCode() != 0) return -1;
    return probe.readAllStandardOutput().trimmed().toDouble() / 1024.0;
  };
  double korbiMiB = 0;
  double minimalMiB = 0;
  for (auto _ : state) {
    const double k = measure("korbi");
    const double m = measure("minimal");
    if (k <= 0 || m <= 0) {
      fail(state, k <= 0 ? "the window's probe failed" : "the minimal window's probe failed");
      return;
    }
    korbiMiB += k;
    minimalMiB += m;
  }
  state.SetLabel(platform.toStdString());
  const double runs = static_cast<double>(state.iterations());
  state.counters["korbi_rss_mib"] = korbiMiB / runs;
  state.counters["minimal_rss_mib"] = minimalMiB / runs;
  state.counters["ratio"] = minimalMiB > 0 ? korbiMiB / minimalMiB : 0;
}
BENCHMARK(BM_WindowResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("LIBSERIALPORT_PATH", KORBI_SIM_LIBRARY_BUILD_PATH);
  // The window's remembered settings go to a folder of their own, not the user's.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  // A memory probe keeps the platform its parent chose.
  if (argc == 3 && std::strcmp(argv[1], "--rss-probe") == 0) return rssProbe(argv[2], 1, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  korbi::configureWindowLook();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
