// The follow mode measured from the outside, as the audience sees it: two 1080p25 decks played by
// the fixture producer, the real follow controller, compositor and audience window (full screen
// on an X server of its own), and the operator's deck and programme monitors on a second screen.
// A twelve-bit frame code burned into every movie frame is read back off the X server's screens
// by a thread with its own connection, at random moments, and compared with where the deck is.
//
// Figures, never goals asserted:
// - frame error per rate (1 and 2): the time of the frame on screen minus the deck's position at
//   that moment, for the audience window, the programme monitor and the deck monitor. A frame
//   stands for the middle of its 40 ms, so a perfectly timed picture has errors within ±20 ms
//   and a median of 0; negative is late. The producer republishes both decks' positions every
//   10 ms, as measured on a live night.
// - a paused deck moved: from the new position written into the segment to its exact frame on
//   the audience window, by kind of jump (next frame, same group of pictures ahead or behind,
//   another group of pictures).
// - processor time of the whole process and of its thread groups while both decks follow and
//   mix, with and without the audience window and the monitors, beside what ffmpeg needs to
//   decode and scale the same two movies to the decks' picture size at their own pace.
//
// Needs Xvfb (started here on a free display) and ffmpeg. The segment reader refuses the
// superuser: started as root, the program becomes an ordinary user first. GLOWMARK_BENCH_LOAD=N
// keeps N other processes spinning throughout, for the figures under load.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FixtureProducerClient.h"
#include "follow/SeratoFollowController.h"
#include "follow/SeratoProgrammePreview.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"
#include "platform/display/DisplayInfo.h"
#include "scene/Scene.h"
#include "support/CodedMovie.h"
#include "support/Percentiles.h"
#include "support/UnprivilegedProducer.h"
#include "support/XScreenProbe.h"

using namespace glowmark;

namespace {

using bench::percentile;

constexpr int kFps = 25;
constexpr int kCodeBits = 12;
constexpr double kMovieSeconds = 100;
constexpr double kKeyframeSeconds = 2;
constexpr int kFramesPerGroup = int(kKeyframeSeconds * kFps);
constexpr double kRepublishSeconds = 0.010;
// Where deck 2 plays while deck 1 is measured: both decoders always run.
constexpr double kSecondDeckOffset = 30;
// An error this large is a frame code read wrong, not a late picture.
constexpr double kMisread = 2;

double now() {
  return seratoMonotonicSeconds();
}

void nameThisThread(const char* name) {
  prctl(PR_SET_NAME, name, 0, 0, 0);
}

std::vector<double> magnitudes(const std::vector<double>& values) {
  std::vector<double> result;
  for (double value : values) result.push_back(std::abs(value));
  return result;
}

// ---- processes the benchmark starts ----

// A child that ends with this process, with its output discarded unless `keepOutput`.
pid_t spawn(const std::vector<std::string>& arguments, int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void endChild(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// An X server of our own with two 1920×1080 screens: the audience's and the operator's.
struct XServer {
  pid_t pid = -1;
  QString display;

  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-screen", "1",
                 "1920x1080x24", "-nolisten", "tcp", "-noreset"},
                fds[1]);
    close(fds[1]);
    std::string number;
    pollfd ready{.fd = fds[0], .events = POLLIN, .revents = 0};
    char c = 0;
    while (poll(&ready, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      endChild(pid);
      return false;
    }
    display = QStringLiteral(":") + QString::fromStdString(number);
    return true;
  }
  ~XServer() { endChild(pid); }
};

// Other work on the machine: processes that only spin.
struct Load {
  std::vector<pid_t> children;
  void start(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) children.push_back(pid);
    }
  }
  ~Load() {
    for (pid_t& pid : children) endChild(pid);
  }
};

// ---- the fixture producer and where the decks are ----

// The producer's commands, from any thread; and the decks' true positions while they move.
class Decks {
 public:
  explicit Decks(fixture::FixtureProducer& producer) : producer_(producer) {}
  ~Decks() { stop(); }

  void command(const QString& line) {
    std::lock_guard guard(lock_);
    producer_.command(line.toStdString());
  }

  // Both decks play at `rate` from `first` and `first` + kSecondDeckOffset; their positions are
  // written every 10 ms on a thread of its own, as the DJ software republishes them.
  void play(double rate, double first) {
    stop();
    {
      std::lock_guard guard(motionLock_);
      rate_ = rate;
      origin_ = now();
      start_ = {first, first + kSecondDeckOffset};
    }
    publish();
    command(QStringLiteral("deck 0 velocity %1").arg(rate));
    command(QStringLiteral("deck 1 velocity %1").arg(rate));
    running_ = true;
    thread_ = std::thread([this] {
      nameThisThread("bench-decks");
      while (running_) {
        std::this_thread::sleep_for(std::chrono::duration<double>(kRepublishSeconds));
        publish();
      }
    });
  }

  // Both decks stand still; deck 1 at `position`.
  void pause(double position) {
    stop();
    {
      std::lock_guard guard(motionLock_);
      rate_ = 0;
      origin_ = now();
      start_ = {position, position + kSecondDeckOffset};
    }
    command(QStringLiteral("deck 0 velocity 0"));
    command(QStringLiteral("deck 1 velocity 0"));
    publish();
  }

  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

  // Where deck `deck` is at `t` (monotonic seconds).
  double position(int deck, double t) const {
    std::lock_guard guard(motionLock_);
    return start_[std::size_t(deck)] + (t - origin_) * rate_;
  }

 private:
  void publish() {
    const double t = now();
    command(QStringLiteral("deck 0 position %1").arg(position(0, t), 0, 'f', 5));
    command(QStringLiteral("deck 1 position %1").arg(position(1, t), 0, 'f', 5));
  }

  fixture::FixtureProducer& producer_;
  std::mutex lock_;
  mutable std::mutex motionLock_;
  double rate_ = 0;
  double origin_ = 0;
  std::array<double, 2> start_{0, 0};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// ---- the application's windows ----

// A place on an X screen where a coded movie is shown: the top-left corner of its picture and
// its scale.
struct Spot {
  const char* name;
  int screen = 0;
  QPoint origin;
  double scale = 1;
  int deck = 0;  // whose position it shows
};

struct Rig {
  std::unique_ptr<SeratoFollowController> controller;
  std::unique_ptr<AudienceOutput> output;
  std::unique_ptr<QWidget> console;
  std::vector<SeratoProgrammePreview*> monitors;
  std::vector<Spot> spots;  // audience, programme monitor, deck 1 monitor
};

struct Fixture {
  bench::UnprivilegedProducer scratch;
  XServer xserver;
  Load load;
  std::unique_ptr<fixture::FixtureProducer> producer;
  std::unique_ptr<Decks> decks;
  QString movies[2];
  Rig rig;
  QString failure;
  double ffmpegCores = 0;
};

Fixture& fixtureState() {
  static Fixture fixture;
  return fixture;
}

// Turns the application's event loop for `seconds`, as its run loop does.
void runFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// Turns the event loop until `done` holds, at most `seconds`.
bool runUntil(double seconds, const std::function<bool()>& done) {
  const double until = now() + seconds;
  while (!done()) {
    if (now() > until) return false;
    runFor(0.02);
  }
  return true;
}

platform::DisplayInfo displayOf(QScreen* screen) {
  platform::DisplayInfo display;
  display.id = QStringLiteral("bench-audience");
  display.name = screen->name();
  display.frame = screen->geometry();
  display.visibleFrame = screen->availableGeometry();
  display.screen = screen;
  return display;
}

void showAudience(Rig& rig) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  rig.output->showFollow(blankOverlayScene(), displayOf(screens.front()), false, *rig.controller,
                         std::nullopt, true);
}

// The controller following the segment with both movies granted, the audience window full screen
// on the first screen and three monitors on the second, as the operator's console has them.
QString buildRig(Fixture& fixture) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.size() < 2) return QStringLiteral("the X server has fewer than two screens");
  Rig& rig = fixture.rig;
  const SeratoSourceSettings settings{.producerExecutablePath = fixture.scratch.executable(),
                                      .expectedExecutableDigest = fixture.scratch.digest()};
  rig.controller = std::make_unique<SeratoFollowController>(SeratoFollowController::Parameters{
      .offlineFixture = false,
      .readerFactory = [settings] { return openSeratoSharedStateReader(settings); },
      .permissionAuthorityDirectory = fixture.scratch.folder() + QStringLiteral("/authority"),
  });
  rig.controller->authorizeSelections(
      {QUrl::fromLocalFile(fixture.movies[0]), QUrl::fromLocalFile(fixture.movies[1])});
  rig.output = std::make_unique<AudienceOutput>();
  showAudience(rig);

  rig.console = std::make_unique<QWidget>();
  rig.console->setScreen(screens[1]);
  rig.console->setGeometry(QRect(screens[1]->geometry().topLeft(), QSize(1800, 400)));
  const std::array<SeratoPreviewFeed, 3> feeds{SeratoPreviewFeed::deck1, SeratoPreviewFeed::programme,
                                               SeratoPreviewFeed::deck2};
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    auto* monitor = new SeratoProgrammePreview(*rig.controller, feeds[i], {}, rig.console.get());
    monitor->setGeometry(20 + int(i) * 580, 40, 560, 315);
    rig.monitors.push_back(monitor);
  }
  rig.console->show();
  rig.controller->startAutomaticFollowing(true);
  runFor(1);

  const OutputView* audience = rig.output->root();
  if (!audience || !audience->isVisible()) return QStringLiteral("the audience window did not open");
  const auto spotOf = [](const char* name, int screen, const QWidget* view, int deck) {
    // The monitors are 16:9, so the programme fills them.
    return Spot{.name = name,
                .screen = screen,
                .origin = view->mapToGlobal(QPoint(0, 0)),
                .scale = view->width() / 1920.0,
                .deck = deck};
  };
  rig.spots = {spotOf("audience", 0, audience, 0), spotOf("programme", 1, rig.monitors[1]->view(), 0),
               spotOf("deck", 1, rig.monitors[0]->view(), 0)};
  return {};
}

// ---- reading the screens ----

struct Reading {
  double at = 0;
  std::optional<int> code;
};

std::optional<int> readSpot(bench::XScreenProbe& probe, const Spot& spot) {
  return probe.frameCode(spot.screen, spot.origin, spot.scale, kCodeBits, bench::kFrameCodeBoxWidth);
}

Reading readNow(bench::XScreenProbe& probe, const Spot& spot) {
  const double before = now();
  const std::optional<int> code = readSpot(probe, spot);
  return Reading{.at = (before + now()) / 2, .code = code};
}

// The time a frame stands for: the middle of its display.
double frameMiddle(int code) {
  return (code + 0.5) / kFps;
}

// ---- benchmarks ----

bool ready(benchmark::State& state) {
  const QString& failure = fixtureState().failure;
  if (failure.isEmpty()) return true;
  state.SkipWithError(failure.toUtf8().constData());
  return false;
}

// What ffmpeg needs to decode both movies and scale them to the decks' 1280×720 BGRA pictures, at
// the movies' own pace for ten seconds, with the decoder threads of a deck's player.
void BM_FfmpegDecodeAndScale(benchmark::State& state) {
  if (!ready(state)) return;
  Fixture& fixture = fixtureState();
  double cores = 0;
  for (auto _ : state) {
    // Each movie read at its own pace with a deck player's decoder threads, scaled and converted.
    std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-v", "error"};
    for (const QString& movie : fixture.movies)
      arguments.insert(arguments.end(),
                       {"-threads", "4", "-re", "-t", "10", "-i", QFile::encodeName(movie).toStdString()});
    arguments.insert(arguments.end(), {"-filter_complex",
                                       "[0:v]scale=1280:720:flags=bilinear,format=bgra[a];"
                                       "[1:v]scale=1280:720:flags=bilinear,format=bgra[b]",
                                       "-map", "[a]", "-f", "null", "-", "-map", "[b]", "-f", "null", "-"});
    const double started = now();
    pid_t pid = spawn(arguments);
    rusage usage{};
    int status = 0;
    if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return state.SkipWithError("ffmpeg failed");
    const double wall = now() - started;
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cores = cpu / wall;
    state.SetIterationTime(wall);
  }
  fixture.ffmpegCores = cores;
  state.counters["cores"] = cores;
}
BENCHMARK(BM_FfmpegDecodeAndScale)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The frame on screen against the deck's position while both decks play at rate/100, the
// crossfader on deck 1.
void BM_FrameErrorWhilePlaying(benchmark::State& state) {
  if (!ready(state)) return;
  Fixture& fixture = fixtureState();
  Rig& rig = fixture.rig;
  const double rate = double(state.range(0)) / 100;
  state.SetLabel(QStringLiteral("rate %1").arg(rate).toStdString());
  std::vector<std::vector<double>> errors(rig.spots.size());
  std::vector<int> unreadable(rig.spots.size(), 0);
  for (auto _ : state) {
    fixture.decks->command(QStringLiteral("mixer crossfader 0"));
    fixture.decks->play(rate, 5);
    runFor(3);
    std::atomic<bool> stop{false};
    std::thread sampler([&] {
      nameThisThread("bench-sampler");
      bench::XScreenProbe probe(qPrintable(fixture.xserver.display));
      std::mt19937 random(7);
      std::uniform_real_distribution<double> pause(0.004, 0.012);
      while (!stop) {
        std::this_thread::sleep_for(std::chrono::duration<double>(pause(random)));
        for (std::size_t i = 0; i < rig.spots.size(); ++i) {
          const Reading reading = readNow(probe, rig.spots[i]);
          const double error = reading.code ? frameMiddle(*reading.code) -
                                                  fixture.decks->position(rig.spots[i].deck, reading.at)
                                            : kMisread;
          // A box read wrong puts the code seconds away: counted as unreadable, not as late.
          if (std::abs(error) >= kMisread)
            ++unreadable[i];
          else
            errors[i].push_back(error);
        }
      }
    });
    runFor(15);
    stop = true;
    sampler.join();
    state.SetIterationTime(15);
  }
  for (std::size_t i = 0; i < rig.spots.size(); ++i) {
    const std::string name = rig.spots[i].name;
    state.counters[name + "_median_ms"] = percentile(errors[i], 0.5) * 1000;
    state.counters[name + "_p95_ms"] = percentile(magnitudes(errors[i]), 0.95) * 1000;
    state.counters[name + "_max_ms"] = percentile(magnitudes(errors[i]), 1.0) * 1000;
    state.counters[name + "_unreadable"] = unreadable[i];
  }
  state.counters["samples"] = double(errors[0].size());
  // The controller's own view of the same run, when it has one.
  const PresentationLatency& latency = rig.controller->presentationLatency();
  if (latency.pickToPaint()) {
    state.counters["tick_to_composed_ms"] = *latency.pickToHandOver() * 1000;
    state.counters["tick_to_painted_ms"] = *latency.pickToPaint() * 1000;
  }
}
BENCHMARK(BM_FrameErrorWhilePlaying)
    ->Arg(100)
    ->Arg(200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A paused deck 1 on the programme moved at a random moment: from the position written into the
// segment to its exact frame on the audience window. The jumps come in rounds of four: to
// another group of pictures, ahead and behind in the same group, and to the next frame.
void BM_PausedDeckJump(benchmark::State& state) {
  if (!ready(state)) return;
  Fixture& fixture = fixtureState();
  Rig& rig = fixture.rig;
  enum Kind { otherGroup, sameGroupAhead, sameGroupBehind, nextFrame, kinds };
  const std::array<const char*, kinds> kindNames{"other_group", "same_group_ahead", "same_group_behind",
                                                 "next_frame"};
  std::array<std::vector<double>, kinds> latencies, seeks;
  int missed = 0;
  for (auto _ : state) {
    fixture.decks->command(QStringLiteral("mixer crossfader 0"));
    int frame = 10 * kFps + 5;
    fixture.decks->pause(frameMiddle(frame));
    std::atomic<bool> done{false};
    std::thread jumper([&] {
      nameThisThread("bench-jumper");
      bench::XScreenProbe probe(qPrintable(fixture.xserver.display));
      std::mt19937 random(11);
      std::uniform_int_distribution<int> group(3, int(kMovieSeconds / kKeyframeSeconds) - 6);
      std::uniform_real_distribution<double> rest(0.15, 0.35);
      const auto waitFor = [&](int code, double seconds) -> std::optional<double> {
        const double until = now() + seconds;
        while (now() < until) {
          const Reading reading = readNow(probe, rig.spots[0]);
          if (reading.code == code) return reading.at;
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return std::nullopt;
      };
      waitFor(frame, 5);
      for (int jump = 0; jump < 100; ++jump) {
        std::this_thread::sleep_for(std::chrono::duration<double>(rest(random)));
        const Kind kind = Kind(jump % kinds);
        const int start = frame / kFramesPerGroup * kFramesPerGroup;
        switch (kind) {
          case otherGroup: {
            int next = start;
            while (next == start) next = group(random) * kFramesPerGroup;
            frame = next + 5;
            break;
          }
          case sameGroupAhead:
            frame = start + 35;
            break;
          case sameGroupBehind:
            frame = start + 20;
            break;
          default:
            frame += 1;
            break;
        }
        fixture.decks->command(QStringLiteral("deck 0 position %1").arg(frameMiddle(frame), 0, 'f', 5));
        const double written = now();
        if (const std::optional<double> seen = waitFor(frame, 1.5)) {
          latencies[kind].push_back(*seen - written);
          // What the deck's seek itself took, as the engine measured it, from the main thread.
          double seek = 0;
          QMetaObject::invokeMethod(
              qApp, [&] { seek = rig.controller->deck(0).lastSeekSeconds(); }, Qt::BlockingQueuedConnection);
          seeks[kind].push_back(seek);
        } else
          ++missed;
      }
      done = true;
    });
    runUntil(600, [&] { return done.load(); });
    jumper.join();
    state.SetIterationTime(1);
  }
  std::vector<double> all;
  for (int kind = 0; kind < kinds; ++kind) {
    all.insert(all.end(), latencies[kind].begin(), latencies[kind].end());
    state.counters[std::string(kindNames[kind]) + "_p50_ms"] = percentile(latencies[kind], 0.5) * 1000;
    state.counters[std::string(kindNames[kind]) + "_seek_p50_ms"] = percentile(seeks[kind], 0.5) * 1000;
  }
  state.counters["p50_ms"] = percentile(all, 0.5) * 1000;
  state.counters["p95_ms"] = percentile(all, 0.95) * 1000;
  state.counters["max_ms"] = percentile(all, 1.0) * 1000;
  state.counters["within_67ms_percent"] =
      all.empty()
          ? 0
          : 100.0 * double(std::count_if(all.begin(), all.end(), [](double l) { return l <= 0.067; })) /
                double(all.size());
  state.counters["missed"] = missed;
}
BENCHMARK(BM_PausedDeckJump)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Processor seconds of every thread of this process, with the group it belongs to.
struct ThreadTime {
  std::string group;
  double seconds = 0;
};

std::map<QString, ThreadTime> threadSeconds() {
  std::map<QString, ThreadTime> threads;
  const long ticks = sysconf(_SC_CLK_TCK);
  const QString self = QString::number(getpid());
  for (const QString& tid :
       QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile file(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray stat = file.readAll();
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < open) continue;
    const QByteArray comm = stat.mid(open + 1, close - open - 1);
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 13) continue;
    const double seconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(ticks);
    std::string group;
    if (tid == self)
      group = "main";
    else if (comm.startsWith("bench-"))
      group = "bench";  // the measurement's own threads
    else if (comm == "Thread (pooled)")
      group = "pool";  // the codec's frame threads (started by the loads) and Qt's image workers
    else if (comm == "movie decode")
      group = "players";
    else if (comm == "video-compositi")
      group = "compositor";
    else if (comm == "video-ticks")
      group = "ticker";
    else if (comm == "QXcbEventQueue")
      group = "xcb";
    else
      group = "thread " + comm.toStdString();  // named by whoever started it (codec threads, queues)
    threads[tid] = ThreadTime{group, seconds};
  }
  return threads;
}

// Both decks following and mixed halfway for ten seconds: with the audience window and the
// monitors (0), the audience window alone (1), the monitors alone (2), neither (3).
void BM_FollowCpu(benchmark::State& state) {
  if (!ready(state)) return;
  Fixture& fixture = fixtureState();
  Rig& rig = fixture.rig;
  const bool audience = state.range(0) == 0 || state.range(0) == 1;
  const bool monitors = state.range(0) == 0 || state.range(0) == 2;
  state.SetLabel(std::string(audience ? "audience" : "audience closed") + (monitors ? " + monitors" : ""));
  std::map<QString, ThreadTime> before, after;
  double wall = 0;
  for (auto _ : state) {
    if (audience && !rig.output->root()) showAudience(rig);
    if (!audience) rig.output->close();
    rig.console->setVisible(monitors);
    fixture.decks->command(QStringLiteral("mixer crossfader 0.5"));
    fixture.decks->play(1, 5);
    runFor(2);
    before = threadSeconds();
    const double started = now();
    runFor(10);
    wall = now() - started;
    after = threadSeconds();
    state.SetIterationTime(wall);
  }
  // Thread by thread: one that ended meanwhile takes its time along, one that began brings all.
  std::map<std::string, double> groups;
  for (const auto& [tid, thread] : after) {
    const auto earlier = before.find(tid);
    groups[thread.group] += thread.seconds - (earlier == before.end() ? 0 : earlier->second.seconds);
  }
  double total = 0;
  for (const auto& [group, seconds] : groups) {
    if (group == "bench") continue;
    total += seconds / wall;
    state.counters[group] = seconds / wall;
  }
  state.counters["cores"] = total;
  if (fixture.ffmpegCores > 0) state.counters["vs_ffmpeg"] = total / fixture.ffmpegCores;
  // Back as the other benchmarks expect it.
  if (!rig.output->root()) showAudience(rig);
  rig.console->show();
}
BENCHMARK(BM_FollowCpu)->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

QString prepare(Fixture& fixture) {
  const QString folder = fixture.scratch.folder();
  fixture.movies[0] = bench::makeCodedMovie(folder + QStringLiteral("/deck-a.mp4"), kMovieSeconds, kFps,
                                            kKeyframeSeconds, kCodeBits);
  fixture.movies[1] = folder + QStringLiteral("/deck-b.mp4");
  if (fixture.movies[0].isEmpty() || !QFile::copy(fixture.movies[0], fixture.movies[1]))
    return QStringLiteral("ffmpeg could not make the fixture movies");
  try {
    fixture.producer = std::make_unique<fixture::FixtureProducer>(
        QFile::encodeName(fixture.scratch.executable()).toStdString(),
        std::vector<std::string>{"--size", "65536", "--fill"});
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  fixture.decks = std::make_unique<Decks>(*fixture.producer);
  fixture.decks->command(QStringLiteral("deck 0 video ") + fixture.movies[0]);
  fixture.decks->command(QStringLiteral("deck 1 video ") + fixture.movies[1]);
  fixture.decks->command(QStringLiteral("mixer crossfader 0"));
  fixture.decks->pause(10);
  const QString failure = buildRig(fixture);
  if (!failure.isEmpty()) return failure;
  Rig& rig = fixture.rig;
  bench::XScreenProbe probe(qPrintable(fixture.xserver.display));
  const bool shown = runUntil(20, [&] { return readSpot(probe, rig.spots[0]).has_value(); });
  if (!shown) return QStringLiteral("never followed: ") + rig.controller->status();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Fixture& fixture = fixtureState();
  // Before Qt and before anything is measured: the reader refuses root.
  const bool prepared = fixture.scratch.prepare(QStringLiteral(SERATO_FIXTURE_PRODUCER));
  const bool xserver = prepared && fixture.xserver.start();
  if (xserver) {
    qputenv("DISPLAY", fixture.xserver.display.toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    const QString runtime = fixture.scratch.folder() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  fixture.load.start(qEnvironmentVariableIntValue("GLOWMARK_BENCH_LOAD"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!prepared)
    fixture.failure = QStringLiteral("cannot prepare an unprivileged fixture producer");
  else if (!xserver)
    fixture.failure = QStringLiteral("Xvfb is not available");
  else
    fixture.failure = prepare(fixture);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture.decks.reset();
  fixture.rig.console.reset();
  fixture.rig.output.reset();
  fixture.rig.controller.reset();
  fixture.producer.reset();
  return 0;
}
