// How long the main thread stops while the keyring does not answer: a
// companion pairs with the keyring locked behind a prompt that nobody answers,
// a paired companion polls after the keyring was locked, and a companion and a
// song-request client start with a stored pairing in a locked keyring. A timer
// ticks every 2 ms on the main thread; the figure is the longest gap between
// two ticks (and, at the start, the construction itself).
//
//   bench_keyring_stall [pairing|polls|start]
//
// Without a throwaway Secret Service session it runs each case in one of its
// own (tests/requests/with_secret_service.sh, which also gives the keyring's
// prompt a private X display).

#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "cloud/CloudCompanion.h"
#include "requests/TunecallRequestsController.h"

namespace {

using namespace glowmark;

// The longest gap between two turns of the main thread's event loop.
class StallWatch {
 public:
  StallWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, clock_.restart());
    });
    clock_.start();
    timer_.start();
  }
  void note(qint64 ms) { longest_ = std::max(longest_, ms); }
  // Lets the timer tick once more, so that a stall that has just ended counts.
  qint64 longest() {
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest_;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 longest_ = 0;
};

bool turnUntil(const std::function<bool()>& done, int boundMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

bool lockKeyring() {
  QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                         QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
  const QDBusMessage answer = service.call(
      QStringLiteral("Lock"),
      QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/aliases/default")}));
  return answer.type() == QDBusMessage::ReplyMessage;
}

struct Emulator {
  QProcess process;
  QString origin;
  Emulator() {
    process.start(QStringLiteral(GLOWMARK_PYTHON3),
                  {QStringLiteral(GLOWMARK_COMPANION_EMULATOR), QStringLiteral("--port"), QStringLiteral("0"),
                   QStringLiteral("--code"), QStringLiteral("BENCH-CODE-1"), QStringLiteral("--code"),
                   QStringLiteral("BENCH-CODE-2")});
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(20000)) return;
    const QByteArray line = process.readLine().trimmed();
    if (line.startsWith("PORT ")) origin = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(5));
  }
  ~Emulator() {
    process.terminate();
    process.waitForFinished(5000);
  }
};

bool pairNow(CloudCompanion& companion, const QString& origin, const QString& code, int boundMs) {
  turnUntil([&] { return !companion.working(); }, boundMs);  // the read of a stored pairing
  companion.setServer(origin);
  companion.setPairingCode(code);
  companion.pair();
  return turnUntil([&] { return !companion.working(); }, boundMs);
}

int pairing(const QString& origin, const QString& folder) {
  CloudCompanion companion(true, folder);
  turnUntil([&] { return !companion.working(); }, 30000);
  if (!lockKeyring()) return std::printf("could not lock the keyring\n"), 1;
  StallWatch watch;
  QElapsedTimer clock;
  clock.start();
  const bool ended = pairNow(companion, origin, QStringLiteral("BENCH-CODE-1"), 90000);
  std::printf("pairing, keyring prompt never answered: longest main-thread stall %lld ms; pairing %s after %lld ms: %s\n",
              watch.longest(), ended ? "ended" : "still running", clock.elapsed(),
              qPrintable(companion.status()));
  return 0;
}

int polls(const QString& origin, const QString& folder) {
  CloudCompanion companion(true, folder);
  if (!pairNow(companion, origin, QStringLiteral("BENCH-CODE-1"), 30000) || !companion.paired())
    return std::printf("could not pair: %s\n", qPrintable(companion.status())), 1;
  turnUntil([&] { return !companion.working(); }, 30000);
  if (!lockKeyring()) return std::printf("could not lock the keyring\n"), 1;
  StallWatch watch;
  QElapsedTimer clock;
  clock.start();
  int done = 0;
  for (int i = 0; i < 3; ++i) {
    turnUntil([&] { return !companion.working(); }, 90000);
    companion.poll();
    if (turnUntil([&] { return !companion.working(); }, 90000)) ++done;
  }
  std::printf("three polls, keyring locked behind a prompt: longest main-thread stall %lld ms; %d polls ended in %lld ms: %s\n",
              watch.longest(), done, clock.elapsed(), qPrintable(companion.status()));
  return 0;
}

int start(const QString& origin, const QString& folder) {
  {
    CloudCompanion first(true, folder);
    if (!pairNow(first, origin, QStringLiteral("BENCH-CODE-1"), 30000) || !first.paired())
      return std::printf("could not pair: %s\n", qPrintable(first.status())), 1;
  }
  if (!lockKeyring()) return std::printf("could not lock the keyring\n"), 1;
  StallWatch watch;
  QElapsedTimer clock;
  clock.start();
  CloudCompanion companion(true, folder);
  TunecallRequestsController requests(true);
  requests.setContext(companion.scopeDirectory().value_or(QStringLiteral("owned-local-workspace")));
  requests.restore();
  const qint64 built = clock.elapsed();
  watch.note(built);
  // Nobody answers the prompt: the console would run on meanwhile.
  turnUntil([&] { return companion.paired(); }, 5000);
  std::printf("start with a stored pairing, keyring locked behind a prompt: longest main-thread stall %lld ms "
              "(construction %lld ms); companion: %s\n",
              watch.longest(), built, qPrintable(companion.status()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (qEnvironmentVariableIsEmpty("GLOWMARK_THROWAWAY_SECRET_SERVICE")) {
    // A prompt that opens and that nobody answers.
    qputenv("GLOWMARK_KEYRING_PROMPT", "1");
    int status = 0;
    for (const char* scenario : {"pairing", "polls", "start"}) {
      if (!which.isEmpty() && which != QLatin1String(scenario)) continue;
      status |= QProcess::execute(QStringLiteral(GLOWMARK_SECRET_SERVICE_WRAPPER),
                                  {QString::fromLocal8Bit(argv[0]), QString::fromLatin1(scenario)});
    }
    return status;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const QString missing = qEnvironmentVariable("GLOWMARK_SECRET_SERVICE_MISSING") +
                          qEnvironmentVariable("GLOWMARK_KEYRING_PROMPT_MISSING");
  if (!missing.isEmpty()) return std::printf("skipped: %s\n", qPrintable(missing)), 0;
  QCoreApplication app(argc, argv);
  Emulator emulator;
  if (emulator.origin.isEmpty()) return std::printf("the companion emulator did not start\n"), 1;
  QTemporaryDir folder;
  int status = 1;
  if (which == QLatin1String("pairing")) status = pairing(emulator.origin, folder.path());
  if (which == QLatin1String("polls")) status = polls(emulator.origin, folder.path());
  if (which == QLatin1String("start")) status = start(emulator.origin, folder.path());
  std::fflush(stdout);
  // Keyring calls still wait on the prompt; the process ends without waiting for them.
  _exit(status);
}
