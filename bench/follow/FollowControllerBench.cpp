// What following the DJ software costs the main thread and the composition worker, and how soon
// a change of a deck's state reaches the audience canvas.
//
// The follow controller reads a real shared-memory segment published by the fixture producer and
// plays two 1080p25 movies, one per deck, as the application does: real reader, movie loader,
// players, compositor and (for the latency) the 30 Hz video ticker. The goals:
// - one tick on the main thread (read, parse, accept, submit) 2 ms or less with two decks;
// - the composition of the two-deck programme at 1280×720 on the worker 4 ms or less;
// - from a deck-state change in the segment to the composed picture on the canvas at most two
//   ticks (67 ms).
//
// The segment reader refuses the superuser: started as root, the program becomes an ordinary
// user first (see support/UnprivilegedProducer.h).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "FixtureProducerClient.h"
#include "follow/ProgrammeFitting.h"
#include "follow/SeratoFollowController.h"
#include "output/OutputView.h"
#include "platform/layers/MediaClock.h"
#include "scene/DeckTransitionRenderer.h"
#include "support/CodedMovie.h"
#include "support/Percentiles.h"
#include "support/UnprivilegedProducer.h"

using namespace glowmark;
using Clock = std::chrono::steady_clock;

namespace {

using bench::percentile;

constexpr int kFps = 25;
constexpr double kMovieSeconds = 40;

struct Fixture {
  bench::UnprivilegedProducer scratch;
  std::unique_ptr<fixture::FixtureProducer> producer;
  QString movies[2];
  bool ready = false;
  QString failure;
};

Fixture& fixtureState() {
  static Fixture fixture;
  return fixture;
}

void command(const QString& line) {
  fixtureState().producer->command(line.toStdString());
}

// The ticks of the tick benchmark: the benchmark calls the handler itself, on the ticker's
// deadlines, and times each call.
struct HandTicks {
  std::function<void()> handler;
  SeratoTickSourceFactory factory() {
    return [this] {
      class Source final : public SeratoTickSource {
       public:
        explicit Source(HandTicks& ticks) : ticks_(ticks) {}
        void start(std::function<void()> handler) override { ticks_.handler = std::move(handler); }
        void stop() override { ticks_.handler = nullptr; }

       private:
        HandTicks& ticks_;
      };
      return std::make_unique<Source>(*this);
    };
  }
};

// A controller following the fixture segment with both movies granted and an audience canvas.
std::unique_ptr<SeratoFollowController> follow(OutputView& audience, SeratoTickSourceFactory ticks = {}) {
  Fixture& fixture = fixtureState();
  const SeratoSourceSettings settings{.producerExecutablePath = fixture.scratch.executable(),
                                      .expectedExecutableDigest = fixture.scratch.digest()};
  auto controller = std::make_unique<SeratoFollowController>(SeratoFollowController::Parameters{
      .offlineFixture = false,
      .readerFactory = [settings] { return openSeratoSharedStateReader(settings); },
      .permissionAuthorityDirectory = fixture.scratch.folder() + QStringLiteral("/authority"),
      .tickSources = std::move(ticks),
  });
  controller->authorizeSelections(
      {QUrl::fromLocalFile(fixture.movies[0]), QUrl::fromLocalFile(fixture.movies[1])});
  controller->registerView(&audience, true, std::nullopt);
  return controller;
}

// Turns the event loop until `done` holds or `seconds` have passed.
bool spin(double seconds, const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// Two playing decks mixed halfway, one tick every 1/30 s: the main thread's share of each tick
// and the worker's render of each composition.
void BM_TickWithTwoPlayingDecks(benchmark::State& state) {
  if (!fixtureState().ready) return state.SkipWithError(fixtureState().failure.toUtf8().constData());
  std::vector<double> ticks, workers;
  int published = 0, rejected = 0;
  QString status;
  for (auto _ : state) {
    OutputView audience;
    HandTicks hand;
    command("deck 0 velocity 1");
    command("deck 1 velocity 1");
    command("mixer crossfader 0.5");
    const double origin = seratoMonotonicSeconds();
    const auto positions = [origin] {
      const double elapsed = seratoMonotonicSeconds() - origin;
      command(QStringLiteral("deck 0 position %1").arg(2 + elapsed, 0, 'f', 4));
      command(QStringLiteral("deck 1 position %1").arg(12 + elapsed, 0, 'f', 4));
    };
    positions();
    auto controller = follow(audience, hand.factory());
    controller->startAutomaticFollowing(true);
    const auto period = std::chrono::nanoseconds(33'333'333);
    auto deadline = Clock::now();
    bool measuring = false;
    double lastWorker = -1;
    for (int tick = 0; tick < 30 * 20; ++tick) {
      deadline += period;
      while (Clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      positions();
      const auto begun = Clock::now();
      if (hand.handler) hand.handler();
      const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
      // From the first published programme on: the loads are not following.
      if (!measuring) {
        measuring = controller->frameReady();
        if (tick > 30 * 10 && !measuring) break;
        continue;
      }
      ticks.push_back(seconds);
      if (controller->lastWorkerSeconds() != lastWorker) {
        lastWorker = controller->lastWorkerSeconds();
        workers.push_back(lastWorker);
      }
    }
    published = controller->publishedCompositions();
    rejected = controller->rejectedCompositions();
    status = controller->status();
    state.SetIterationTime(ticks.empty() ? 0 : percentile(ticks, 0.5));
  }
  if (ticks.empty()) return state.SkipWithError(("never followed: " + status).toUtf8().constData());
  state.counters["tick_p50_ms"] = percentile(ticks, 0.5) * 1000;
  state.counters["tick_p95_ms"] = percentile(ticks, 0.95) * 1000;
  state.counters["tick_max_ms"] = percentile(ticks, 1.0) * 1000;
  state.counters["worker_p50_ms"] = percentile(workers, 0.5) * 1000;
  state.counters["worker_p95_ms"] = percentile(workers, 0.95) * 1000;
  state.counters["ticks"] = double(ticks.size());
  state.counters["published"] = published;
  state.counters["rejected"] = rejected;
}
BENCHMARK(BM_TickWithTwoPlayingDecks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The worker's render of the two-deck programme from two 1280×720 deck pictures (opaque, as the
// players hand them out), per effect, into recycled pictures as the controller draws it.
void BM_ComposeProgramme(benchmark::State& state) {
  const auto effect = DeckTransitionEffect(state.range(0));
  QImage left(kFollowProgrammeSize, QImage::Format_RGB32), right = left;
  left.fill(QColor(200, 40, 40));
  right.fill(QColor(40, 40, 200));
  const QRect bounds(QPoint(0, 0), kFollowProgrammeSize);
  auto pictures = std::make_shared<PictureRecycler>();
  const LatestVideoCompositor::Picture picture = [left, right, effect, pictures](const QRect& b) {
    return composedProgramme(left, right, 0.4, 1, 0.8, effect, b.size(), *pictures);
  };
  for (auto _ : state) benchmark::DoNotOptimize(LatestVideoCompositor::renderPicture(picture, bounds));
  state.SetLabel(rawValue(effect).toStdString());
}
BENCHMARK(BM_ComposeProgramme)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// The programme scaled once for a full-screen 1920×1080 audience canvas, on the worker alone; and
// the smooth scale the canvas would otherwise do, which Qt spreads over its pool.
void BM_PresentProgrammeFullScreen(benchmark::State& state) {
  QImage programme(kFollowProgrammeSize, QImage::Format_RGB32);
  for (int y = 0; y < programme.height(); ++y)
    for (int x = 0; x < programme.width(); ++x)
      programme.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
  PictureRecycler pictures;
  const bool canvas = state.range(0) == 1;
  state.SetLabel(canvas ? "smooth scale (pool)" : "magnified (worker)");
  const double cpuBefore = bench::processCpuSeconds();
  for (auto _ : state) {
    if (canvas)
      benchmark::DoNotOptimize(programme.scaled(1920, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else
      benchmark::DoNotOptimize(presentedProgramme(programme, QSize(1920, 1080), pictures));
  }
  state.counters["cpu_ms"] = (bench::processCpuSeconds() - cpuBefore) * 1000 / double(state.iterations());
}
BENCHMARK(BM_PresentProgrammeFullScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with deck pictures that need fitting (4:3), the worst case of the fitting step.
void BM_ComposeProgrammeFittingBothDecks(benchmark::State& state) {
  QImage left(960, 720, QImage::Format_ARGB32_Premultiplied), right = left;
  left.fill(QColor(200, 40, 40));
  right.fill(QColor(40, 40, 200));
  const QRect bounds(QPoint(0, 0), kFollowProgrammeSize);
  const LatestVideoCompositor::Picture picture = [left, right](const QRect& b) {
    return DeckTransitionRenderer::composeMix(fittedFollowPicture(left, b.size()),
                                              fittedFollowPicture(right, b.size()), 0.4, 1, 0.8,
                                              DeckTransitionEffect::dissolve, QRect(QPoint(0, 0), b.size()));
  };
  for (auto _ : state) benchmark::DoNotOptimize(LatestVideoCompositor::renderPicture(picture, bounds));
}
BENCHMARK(BM_ComposeProgrammeFittingBothDecks)->Unit(benchmark::kMillisecond);

// From a change written into the segment to the new composed picture on the audience canvas,
// with the application's own 30 Hz ticker: the crossfader (0), or the position of a paused deck
// on the programme (1), which the deck follows with an exact seek. Both decks are paused, so the
// first new picture after the change is the one it asked for.
void BM_StateChangeToCanvas(benchmark::State& state) {
  const bool position = state.range(0) == 1;
  state.SetLabel(position ? "paused deck position" : "crossfader");
  if (!fixtureState().ready) return state.SkipWithError(fixtureState().failure.toUtf8().constData());
  std::vector<double> latencies;
  int missed = 0;
  for (auto _ : state) {
    OutputView audience;
    command("deck 0 velocity 0");
    command("deck 1 velocity 0");
    command("deck 0 position 3");
    command("deck 1 position 13");
    command("mixer crossfader 0");
    auto controller = follow(audience);
    controller->startAutomaticFollowing(true);
    if (!spin(10, [&] { return controller->frameReady() && !audience.backdropImage().isNull(); }))
      return state.SkipWithError(("never followed: " + controller->status()).toUtf8().constData());
    for (int change = 0; change < 120; ++change) {
      // A change at a random moment between ticks.
      spin(0.02 + 0.001 * ((change * 37) % 33), [] { return false; });
      const qint64 before = audience.backdropImage().cacheKey();
      if (position)
        command(QStringLiteral("deck 0 position %1").arg(3 + (change % 20) * 0.52 + 0.52, 0, 'f', 3));
      else
        command(QStringLiteral("mixer crossfader %1").arg(change % 2 ? 0 : 1));
      const auto written = Clock::now();
      if (!spin(1, [&] { return audience.backdropImage().cacheKey() != before; })) {
        ++missed;
        continue;
      }
      latencies.push_back(std::chrono::duration<double>(Clock::now() - written).count());
    }
    state.SetIterationTime(latencies.empty() ? 0 : percentile(latencies, 0.5));
  }
  state.counters["p50_ms"] = percentile(latencies, 0.5) * 1000;
  state.counters["p95_ms"] = percentile(latencies, 0.95) * 1000;
  state.counters["max_ms"] = percentile(latencies, 1.0) * 1000;
  state.counters["within_67ms_percent"] =
      latencies.empty() ? 0
                        : 100.0 *
                              double(std::count_if(latencies.begin(), latencies.end(),
                                                   [](double l) { return l <= 0.067; })) /
                              double(latencies.size());
  state.counters["missed"] = missed;
}
BENCHMARK(BM_StateChangeToCanvas)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Fixture& fixture = fixtureState();
  // Before Qt and before anything is measured: the reader refuses root.
  const bool prepared = fixture.scratch.prepare(QStringLiteral(SERATO_FIXTURE_PRODUCER));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!prepared) {
    fixture.failure = QStringLiteral("cannot prepare an unprivileged fixture producer");
  } else {
    const QString folder = fixture.scratch.folder();
    fixture.movies[0] = bench::makeCodedMovie(folder + QStringLiteral("/deck-a.mp4"), kMovieSeconds, kFps, 1);
    fixture.movies[1] = folder + QStringLiteral("/deck-b.mp4");
    if (fixture.movies[0].isEmpty() || !QFile::copy(fixture.movies[0], fixture.movies[1])) {
      fixture.failure = QStringLiteral("ffmpeg could not make the fixture movies");
    } else {
      try {
        fixture.producer = std::make_unique<fixture::FixtureProducer>(
            QFile::encodeName(fixture.scratch.executable()).toStdString(),
            std::vector<std::string>{"--size", "65536", "--fill"});
        command("deck 0 video " + fixture.movies[0]);
        command("deck 1 video " + fixture.movies[1]);
        fixture.ready = true;
      } catch (const std::exception& error) {
        fixture.failure = QString::fromUtf8(error.what());
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture.producer.reset();
  return 0;
}
