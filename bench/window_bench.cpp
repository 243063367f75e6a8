// The window's costs with a large survey (400 sections of 150 shots) on the Data tab, offscreen:
// its first build up to the first frame, a rebuild caused by a console line, the time from
// starting the program to its first frame, opening the page of one section, and a frame of its
// plan while it is zoomed and panned.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "myhomepagestate.h"
#include "samplesurvey.h"
#include "sectionviewmodel.h"
#include "surveyplot.h"
#include "window.h"

namespace {

using korbi::KorbiWindow;
using korbi::MyHomePageState;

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

// The large survey's page and its window once the window has put a frame on screen. When it
// does not, the benchmark is skipped and `window` is empty.
struct ShownSurvey {
  std::unique_ptr<MyHomePageState> page;
  std::unique_ptr<KorbiWindow> window;
};
ShownSurvey showSurvey(benchmark::State& state) {
  ShownSurvey shown{pageWithSurvey(), nullptr};
  shown.window = std::make_unique<KorbiWindow>(*shown.page);
  if (!shown.window->window() || !waitForFrame(shown.window->window())) {
    state.SkipWithError("the window did not show");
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
      state.SkipWithError("the window did not show");
      return;
    }
    state.PauseTiming();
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
      state.SkipWithError("no frame after the rebuild");
      return;
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
  state.counters["rebuilds"] = shown.page->rebuildCount();
}
BENCHMARK(BM_RebuildOnConsoleLine)->Unit(benchmark::kMillisecond)->UseManualTime();

QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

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
      state.SkipWithError("no frame after opening the section");
      return;
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    window.sectionView().close();
    waitForFrame(window.window());
  }
}
BENCHMARK(BM_SectionPageFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(20);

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
  if (!plan) {
    state.SkipWithError("no plan shown");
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
      state.SkipWithError("no frame after the change");
      return;
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_PlanZoomPanFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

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
      state.SkipWithError("no frame reported");
      return;
    }
    state.SetIterationTime(static_cast<double>(elapsed) / 1e9);
  }
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LIBSERIALPORT_PATH", KORBI_SIM_LIBRARY_BUILD_PATH);
  QGuiApplication app(argc, argv);
  // The window's remembered settings go to a folder of their own, not the user's.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  korbi::configureWindowLook();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
