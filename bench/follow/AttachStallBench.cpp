// The longest the main thread is kept from its event loop while automatic following attaches for
// the first time to a DJ software whose executable is 200 MiB (its digest taken for the first
// time), from the start of following until the source is connected. The goal is 16 ms or less.
//
// The fixture producer, padded to 200 MiB, publishes a real segment; the trusted executable and
// its digest come from the environment. Each repetition gives the executable new file times, so
// no digest of it is known yet. The segment reader refuses the superuser: started as root, the
// program becomes an ordinary user first (see support/UnprivilegedProducer.h).
// Counters: stall_ms, the longest stall of all repetitions; connected_ms, the slowest start to
// connection.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <memory>

#include "FixtureProducerClient.h"
#include "follow/SeratoFollowController.h"
#include "support/MainThreadStalls.h"
#include "support/UnprivilegedProducer.h"

using namespace glowmark;
using bench::StallTimedApplication;

namespace {

constexpr qint64 kExecutableBytes = qint64(200) << 20;

struct Fixture {
  bench::UnprivilegedProducer scratch;
  std::unique_ptr<fixture::FixtureProducer> producer;
  QString failure;
};

Fixture& fixtureState() {
  static Fixture fixture;
  return fixture;
}

// Pads the producer to 200 MiB (an executable runs with data after its end) and names it and its
// digest as the trusted DJ software.
bool padAndTrust(const QString& executable) {
  QFile file(executable);
  if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) return false;
  const QByteArray block(1 << 20, '\x5a');
  while (file.size() < kExecutableBytes)
    if (file.write(block.left(int(std::min<qint64>(block.size(), kExecutableBytes - file.size())))) <= 0)
      return false;
  file.close();
  if (!file.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash digest(QCryptographicHash::Sha256);
  if (!digest.addData(&file)) return false;
  qputenv("GLOWMARK_SERATO_EXECUTABLE", QFile::encodeName(executable));
  qputenv("GLOWMARK_SERATO_EXECUTABLE_SHA256", digest.result().toHex());
  return true;
}

// New file times for the running executable, so that its digest must be taken again.
void touch(const QString& path) {
  static long step = 0;
  const timespec times[2] = {{time(nullptr) + ++step, 0}, {time(nullptr) + step, 0}};
  utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

void BM_FirstAttach200MiBExecutable(benchmark::State& state) {
  Fixture& fixture = fixtureState();
  if (!fixture.failure.isEmpty()) return state.SkipWithError(fixture.failure.toStdString().c_str());
  StallTimedApplication& app = StallTimedApplication::instance();
  SeratoFollowController controller(SeratoFollowParameters{
      .offlineFixture = false,
      .permissionAuthorityDirectory = fixture.scratch.folder() + QStringLiteral("/authority")});
  double stall = 0, connected = 0;
  for (auto _ : state) {
    touch(fixture.scratch.executable());
    app.reset();
    const auto started = std::chrono::steady_clock::now();
    app.timed([&] { controller.startAutomaticFollowing(true); });
    if (!app.runUntil([&] { return controller.connected(); })) {
      state.SkipWithError(("never connected: " + controller.status()).toStdString().c_str());
      return;
    }
    connected = std::max(
        connected,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    stall = std::max(stall, app.longestMs());
    controller.disconnect(false);
  }
  state.counters["stall_ms"] = stall;
  state.counters["connected_ms"] = connected;
}
BENCHMARK(BM_FirstAttach200MiBExecutable)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  Fixture& fixture = fixtureState();
  // Before Qt and before anything is measured: the reader refuses root.
  const bool prepared = fixture.scratch.prepare(QStringLiteral(SERATO_FIXTURE_PRODUCER));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  StallTimedApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!prepared) {
    fixture.failure = QStringLiteral("cannot prepare an unprivileged fixture producer");
  } else if (!padAndTrust(fixture.scratch.executable())) {
    fixture.failure = QStringLiteral("cannot pad the fixture producer to 200 MiB");
  } else {
    try {
      fixture.producer = std::make_unique<fixture::FixtureProducer>(
          QFile::encodeName(fixture.scratch.executable()).toStdString(),
          std::vector<std::string>{"--size", "65536", "--fill"});
    } catch (const std::exception& error) {
      fixture.failure = QString::fromUtf8(error.what());
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture.producer.reset();
  return 0;
}
