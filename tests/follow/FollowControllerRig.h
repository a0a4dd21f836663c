#pragma once

// A follow controller on the test's clock, movie loader, ticks and source, with small granted
// movie files made for the test and snapshot builders.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <optional>
#include <semaphore>
#include <vector>

#include "FollowFakes.h"
#include "follow/SeratoFollowController.h"
#include "scene/RizirazavError.h"

namespace glowmark::test {

// Turns the event loop until `done` holds; false when it did not within ten seconds (a wait, not a
// measurement).
template <class Condition>
bool spinUntil(Condition done) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > 10'000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A compositor whose renders pass one at a time, when the test lets them.
struct SteppedCompositor {
  std::counting_semaphore<1024> passes{0};
  std::shared_ptr<LatestVideoCompositor> compositor = std::make_shared<LatestVideoCompositor>(
      [this](const LatestVideoCompositor::Picture& picture, const QRect& bounds) {
        passes.acquire();
        return LatestVideoCompositor::renderPicture(picture, bounds);
      });
  // Every render still to come passes, so that the compositor can end.
  ~SteppedCompositor() { passes.release(512); }
};

// Ticks that come when the test says so. Every source the controller makes reports to one board.
struct FollowTickBoard {
  std::function<void()> handler;
  int starts = 0;
  int stops = 0;
  int generation = 0;

  void tick() {
    if (handler) handler();
  }
  bool running() const { return bool(handler); }
  SeratoTickSourceFactory factory() {
    return [this] { return std::make_unique<Source>(*this); };
  }

 private:
  class Source final : public SeratoTickSource {
   public:
    explicit Source(FollowTickBoard& board) : board_(board) {}
    ~Source() override { stop(); }
    void start(std::function<void()> handler) override {
      ++board_.starts;
      mine_ = ++board_.generation;
      board_.handler = std::move(handler);
    }
    void stop() override {
      if (mine_ && mine_ == board_.generation) {
        ++board_.stops;
        board_.handler = nullptr;
      }
      mine_ = 0;
    }

   private:
    FollowTickBoard& board_;
    int mine_ = 0;
  };
};

// The DJ software's state as a reader factory hands it out: the test sets the snapshot, makes
// copies change under the reader, lets a read fail or the source refuse to open.
struct FakeSeratoSource {
  explicit FakeSeratoSource(FakeClock clock) : clock(std::move(clock)) {}

  FakeClock clock;
  SeratoSnapshot snapshot;
  bool changing = false;
  std::optional<QString> readFailure;
  std::optional<QString> openFailure;
  QString permissions = QStringLiteral("0600");
  int opens = 0;
  int reads = 0;
  int closes = 0;

  SeratoFollowController::ReaderFactory factory() {
    return [this]() -> std::unique_ptr<SeratoSourceReader> {
      ++opens;
      if (openFailure) throw RizirazavError::message(*openFailure);
      return std::make_unique<Reader>(*this);
    };
  }

 private:
  class Reader final : public SeratoSourceReader {
   public:
    explicit Reader(FakeSeratoSource& source) : source_(source) {}
    QString permissions() const override { return source_.permissions; }
    std::optional<SeratoSourceSample> read() override {
      ++source_.reads;
      if (closed_) throw RizirazavError::message(QStringLiteral("Source closed"));
      if (source_.readFailure) throw RizirazavError::message(*source_.readFailure);
      if (source_.changing) return std::nullopt;
      return SeratoSourceSample{.snapshot = source_.snapshot,
                                .receivedAt = source_.clock.now(),
                                .readSeconds = 0.0002,
                                .parseSeconds = 0.0001};
    }
    void close() override {
      if (!closed_) ++source_.closes;
      closed_ = true;
    }

   private:
    FakeSeratoSource& source_;
    bool closed_ = false;
  };
};

// Counts what the throttled refresh is asked to run; the test runs it.
struct FollowRefreshBoard {
  std::vector<std::function<void()>> pending;
  double uptime = 100;

  SeratoOperatorRefresh::Scheduler scheduler() {
    return [this](double, std::function<void()> work) { pending.push_back(std::move(work)); };
  }
  SeratoOperatorRefresh::Clock clock() {
    return [this] { return uptime; };
  }
  void runAll() {
    auto work = std::move(pending);
    pending.clear();
    for (auto& item : work) item();
  }
};

inline SeratoDeckState seratoDeck(int index, std::optional<QString> video, double position = 0,
                                  double rate = 0, std::optional<QString> audio = std::nullopt) {
  return SeratoDeckState{.index = index,
                         .audioPath = std::move(audio),
                         .videoPath = std::move(video),
                         .position = position,
                         .velocity = rate};
}

inline SeratoSnapshot seratoSnapshot(SeratoDeckState deck0, SeratoDeckState deck1,
                                     SeratoMixState mix = SeratoMixState{0.5, 1, 1}) {
  return SeratoSnapshot{.decks = {std::move(deck0), std::move(deck1)}, .mix = mix};
}

struct FollowRigOptions {
  bool offlineFixture = true;
  bool withSource = false;
  std::optional<bool> asynchronous;
  std::optional<SeratoFollowCalibration> calibration;
  std::shared_ptr<LatestVideoCompositor> compositor;
  // Another rig's folder, to start again over what it stored.
  std::optional<QString> folder;
  SeratoFollowController::PermissionWriter permissionWriter;
  SeratoFollowController::AuthorityWriteFailure authorityWriteFailure;
  SeratoMediaPanel mediaPanel;
};

// A controller on the test's seams. Offline fixture and synchronous composition unless asked.
class FollowControllerRig {
 public:
  using Options = FollowRigOptions;

  explicit FollowControllerRig(Options options = {}) {
    EXPECT_TRUE(scratch.isValid());
    folder = options.folder.value_or(QDir(scratch.path()).canonicalPath());
    loader->setUp = [](FakeFollowPlayer&) {};
    SeratoFollowController::Parameters parameters{
        .calibration = options.calibration,
        .offlineFixture = options.offlineFixture,
        .readerFactory = options.withSource ? source.factory() : SeratoFollowController::ReaderFactory{},
        .permissionAuthorityDirectory = folder + QStringLiteral("/authority"),
        .permissionWriter = options.permissionWriter,
        .authorityWriteFailure = options.authorityWriteFailure,
        .asynchronousComposition = options.asynchronous,
        .compositor = options.compositor,
        .clock = clock.function(),
        .loader = loader,
        .tickSources = ticks.factory(),
        .betweenTicks = [this](double delay, std::function<void()> work) {
          betweenTicks.push_back({delay, std::move(work)});
        },
        .activityBegin =
            [this] {
              ++activityBegins;
              return std::make_shared<int>(0);
            },
        .activityEnd = [this](SeratoRealtimeActivity::Token) { ++activityEnds; },
        .refreshClock = refresh.clock(),
        .refreshScheduler = refresh.scheduler(),
        .mediaPanel = options.mediaPanel ? options.mediaPanel : [](const SeratoMediaPanelRequest&) {
          ADD_FAILURE() << "no open panel expected";
          return QList<QUrl>{};
        },
    };
    controller = std::make_unique<SeratoFollowController>(std::move(parameters));
    made = controller.get();
  }

  // An empty file named like a movie (or anything else), for the grants.
  QString file(const QString& name) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x");
    return path;
  }
  // A movie file granted to the decks (of `to`, when the rig's controller went elsewhere).
  QString grantedMovie(const QString& name) { return grantedMovieFor(*controller, name); }
  QString grantedMovieFor(SeratoFollowController& to, const QString& name) {
    const QString path = file(name);
    to.authorizeSelections({QUrl::fromLocalFile(path)});
    return path;
  }

  void accept(const SeratoSnapshot& snapshot) { made->acceptOffline(snapshot, clock.now()); }
  // Advances the clock by one tick and accepts.
  void next(const SeratoSnapshot& snapshot, double step = 1.0 / 30) {
    clock.advance(step);
    accept(snapshot);
  }
  // The source publishes `snapshot`; one tick later the controller has read it.
  void poll(const SeratoSnapshot& snapshot, double step = 1.0 / 30) {
    source.snapshot = snapshot;
    clock.advance(step);
    ticks.tick();
  }
  // Answers every unfinished load with a new player and every waiting seek of every player.
  void settle() {
    for (std::size_t i = 0; i < loader->requests.size(); ++i)
      if (!loader->cancelled(int(i)) && answered_.insert(i).second)
        loader->succeed(FakeMovieLoader::defaultFacts(), int(i));
    for (auto& player : loader->players)
      while (!player->seeks.empty()) player->finishSeek();
  }

  FakeClock clock;
  std::shared_ptr<FakeMovieLoader> loader = std::make_shared<FakeMovieLoader>(clock);
  FollowTickBoard ticks;
  // Compositions asked for between ticks: how long after the tick's end, and the work.
  std::vector<std::pair<double, std::function<void()>>> betweenTicks;
  FakeSeratoSource source{clock};
  FollowRefreshBoard refresh;
  int activityBegins = 0, activityEnds = 0;
  QTemporaryDir scratch;
  QString folder;
  std::unique_ptr<SeratoFollowController> controller;
  // The controller made, also once `controller` was handed on to its owner.
  SeratoFollowController* made = nullptr;

 private:
  std::set<std::size_t> answered_;
};

}  // namespace glowmark::test
