// The whole application on a live night, measured as the operator runs it: the real console
// and its monitors, the audience window full screen on the second display of a private X
// server, and the X server's own work, which every repainted pixel costs too.
//
// BM_FloatTextLive shows a design whose text floats, and reports the CPU of the application
// and of the X server per second of audience output. Goal: at most 0.10 core together.
//
// BM_GuestLoopLive plays a guest's 1080p movie of 60 pictures a second on the audience window
// with the Video panel open, and reports the same. Goal: at most 0.7 core in the application.
//
// Without Xvfb the figures are skipped.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>

#include "operator/OperatorFactory.h"
#include "operator/OperatorModule.h"
#include "operator/OperatorWindowCoordinator.h"
#include "output/OutputView.h"
#include "output/ProgrammeWindow.h"
#include "support/CodedMovie.h"
#include "support/GuiBenchmarkMain.h"
#include "support/PrivateXServer.h"
#include "workspace/AppDelegate.h"
#include "workspace/FileChooser.h"
#include "workspace/Workspace.h"

using namespace glowmark;

namespace {

std::optional<bench::PrivateXServer>& xServer() {
  static std::optional<bench::PrivateXServer> server;
  return server;
}

using bench::processCpuSeconds;
using bench::runEventsFor;

bool waitFor(const std::function<bool()>& condition, double seconds) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > seconds * 1000) return false;
    runEventsFor(0.02);
  }
  return true;
}

class FixedChooser : public FileChooser {
 public:
  QString path;
  QStringList choose(const FileRequest&) override {
    return path.isEmpty() ? QStringList() : QStringList{path};
  }
};

// The application as it runs.
struct LiveApplication {
  FixedChooser* chooser = nullptr;
  std::unique_ptr<AppDelegate> delegate;

  LiveApplication() {
    delegate = std::make_unique<AppDelegate>(AppDelegate::Seams{
        .makeWorkspace =
            [this] {
              auto files = std::make_unique<FixedChooser>();
              chooser = files.get();
              // Persisting, as the application runs (only a persisting workspace presents its
              // audience window), in the run's private home.
              return std::make_unique<Workspace>(true, WorkspaceComponents{.chooser = std::move(files)});
            },
        .makeOperatorWindows = makeOperatorWindows,
        .endEventLoop = [] {},
        .confirmClose = [](const ConfirmationRequest&) { return true; },
    });
    delegate->applicationDidFinishLaunching();
    Workspace& model = *delegate->model();
    model.setMode(PerformanceMode::standalone);
    // The audience on the display the console is not on.
    const QScreen* console = delegate->window() ? delegate->window()->screen() : nullptr;
    for (const DisplayChoice& display : model.displays())
      if (display.screen && display.screen != console) model.setSelectedDisplay(display.id);
    model.setOutputPresentation(ProgrammeWindowPresentation::fillDisplay);
  }
  ~LiveApplication() {
    delegate->model()->returnToDJ();
    delegate->applicationWillTerminate();
  }
  Workspace& model() { return *delegate->model(); }
};

// What the audience sees, as counters: the window's size and whether its canvas moves.
void describeAudience(benchmark::State& state) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<ProgrammeWindow*>(top);
    if (!window || !window->isVisible()) continue;
    state.counters["audience_width"] = window->width();
    state.counters["audience_height"] = window->height();
    if (auto* canvas = window->findChild<OutputView*>()) {
      const auto* ticker = canvas->findChild<QTimer*>(QStringLiteral("frameTicker"));
      state.counters["audience_moving"] = ticker && ticker->isActive() ? 1 : 0;
    }
  }
}

// Runs the application for a while and reports its CPU and the X server's per second.
void measure(benchmark::State& state, double seconds) {
  const double app = processCpuSeconds();
  const double server = xServer()->cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  runEventsFor(seconds);
  const double elapsed = wall.elapsed() / 1000.0;
  const double appCores = (processCpuSeconds() - app) / elapsed;
  const double serverCores = (xServer()->cpuSeconds() - server) / elapsed;
  state.SetIterationTime(elapsed);
  state.counters["app_cores"] = appCores;
  state.counters["x_server_cores"] = serverCores;
  state.counters["total_cores"] = appCores + serverCores;
}

void BM_FloatTextLive(benchmark::State& state) {
  if (!xServer()) {
    state.SkipWithError("Xvfb is not installed: the X server's share cannot be measured");
    return;
  }
  for (auto _ : state) {
    LiveApplication live;
    Scene scene = live.model().draft();
    scene.name = QStringLiteral("Ottilie");
    CelebrationStyle style = scene.visualStyle();
    style.motion = QStringLiteral("Float");
    scene.setVisualStyle(style);
    live.model().setDraft(scene);
    live.model().show(true);
    if (!waitFor([&] { return live.model().outputOpen(); }, 10)) {
      state.SkipWithError("the audience output did not open");
      return;
    }
    runEventsFor(1.5);  // past the first full paints
    describeAudience(state);
    measure(state, 6);
  }
}
BENCHMARK(BM_FloatTextLive)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_GuestLoopLive(benchmark::State& state) {
  if (!xServer()) {
    state.SkipWithError("Xvfb is not installed: the X server's share cannot be measured");
    return;
  }
  QTemporaryDir folder;
  const QString movie = folder.filePath("guest.mp4");
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=60:d=5", "-c:v",
                          "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", movie});
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
    state.SkipWithError("the ffmpeg command could not make the movie");
    return;
  }
  for (auto _ : state) {
    LiveApplication live;
    if (auto* windows = dynamic_cast<OperatorWindowCoordinator*>(live.delegate->operatorWindows()))
      windows->prepareModule(OperatorModule::video, true);
    live.chooser->path = movie;
    live.model().chooseGuestVideo();
    if (!waitFor([&] { return live.model().guestVideo().ready(); }, 20)) {
      state.SkipWithError("the guest movie was not prepared");
      return;
    }
    live.model().playGuestVideo(true);
    if (!waitFor([&] { return live.model().guestVideo().active() && live.model().outputOpen(); }, 10)) {
      state.SkipWithError("the guest loop did not start on the audience output");
      return;
    }
    runEventsFor(1.5);
    measure(state, 6);
    live.model().ejectGuestVideo();
  }
}
BENCHMARK(BM_GuestLoopLive)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The run's own private home: nothing of the operator's is read or written.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
  if (qEnvironmentVariableIsEmpty("GLOWMARK_RESOURCES"))
    qputenv("GLOWMARK_RESOURCES", GLOWMARK_RESOURCES_PATH);
  if (auto server = bench::PrivateXServer::start(2)) xServer().emplace(std::move(*server));
  if (xServer()) {
    qputenv("DISPLAY", xServer()->display());
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
