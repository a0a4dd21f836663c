#pragma once

// A PipeWire daemon of the test's own, in a private runtime folder, and a
// runner for the frame-sharing receiver tool. Header only, for the tests that
// publish frames.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

namespace glowmark::test {

// Starts `pipewire` with its runtime folder (0700) and configuration home in a
// temporary folder, so that it neither meets nor disturbs a session's daemon,
// and stops it on destruction. No session manager runs: receivers link
// themselves to the source node.
class PrivatePipeWire {
 public:
  PrivatePipeWire() {
    if (!folder_.isValid()) {
      failure_ = QStringLiteral("no temporary folder for the PipeWire runtime");
      return;
    }
    QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(folder_.path()).mkdir(QStringLiteral("config"));
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pipewire"));
    if (program.isEmpty()) {
      failure_ = QStringLiteral("the pipewire program is not installed (scripts/setup.sh installs it)");
      return;
    }
    daemon_.setProcessEnvironment(environment());
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    daemon_.start(program, {});
    if (!daemon_.waitForStarted(5000)) {
      failure_ = QStringLiteral("pipewire did not start: ") + daemon_.errorString();
      return;
    }
    const QString socket = folder_.filePath(QStringLiteral("pipewire-0"));
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(socket) && daemon_.state() == QProcess::Running && !deadline.hasExpired())
      QThread::msleep(20);
    if (!QFile::exists(socket)) {
      daemon_.waitForFinished(200);
      failure_ = QStringLiteral("pipewire did not open its socket: ") +
                 QString::fromLocal8Bit(daemon_.readAll().right(2000));
      stopDaemon();
      return;
    }
    // The socket opens before the daemon has loaded its modules; a client's
    // answered request shows that it serves.
    const QString cli = QStandardPaths::findExecutable(QStringLiteral("pw-cli"));
    if (cli.isEmpty()) return;
    bool answered = false;
    while (!answered && !deadline.hasExpired()) {
      QProcess probe;
      probe.setProcessEnvironment(environment());
      probe.start(cli, {QStringLiteral("info"), QStringLiteral("0")});
      answered =
          probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
      if (!answered) QThread::msleep(50);
    }
    if (!answered) {
      failure_ = QStringLiteral("pipewire opened its socket but does not answer");
      stopDaemon();
    }
  }

  ~PrivatePipeWire() {
    stop(manager_);
    stop(bus_);
    stopDaemon();
  }

  PrivatePipeWire(const PrivatePipeWire&) = delete;
  PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

  bool running() const { return failure_.isEmpty() && daemon_.state() == QProcess::Running; }

  // Starts WirePlumber, the session manager that links streams as a desktop
  // session does, on a private message bus of its own. Empty when it runs, else
  // why not.
  QString startSessionManager() {
    const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString manager = QStandardPaths::findExecutable(QStringLiteral("wireplumber"));
    if (bus.isEmpty() || manager.isEmpty())
      return QStringLiteral("dbus-daemon or wireplumber is not installed (scripts/setup.sh installs them)");
    bus_.setProcessEnvironment(environment());
    bus_.start(
        bus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus_.waitForStarted(5000)) return QStringLiteral("dbus-daemon did not start");
    QDeadlineTimer deadline(10000);
    while (!bus_.canReadLine() && bus_.state() == QProcess::Running && !deadline.hasExpired())
      bus_.waitForReadyRead(200);
    busAddress_ = QString::fromUtf8(bus_.readLine()).trimmed();
    if (busAddress_.isEmpty()) return QStringLiteral("dbus-daemon gave no address");
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    manager_.setProcessEnvironment(env);
    manager_.setProcessChannelMode(QProcess::MergedChannels);
    manager_.start(manager, {});
    if (!manager_.waitForStarted(5000)) return QStringLiteral("wireplumber did not start");
    return QString();
  }
  QString failure() const { return failure_; }
  QString runtimeFolder() const { return folder_.path(); }

  // The environment under which PipeWire clients reach this daemon only.
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               busAddress_.isEmpty() ? QStringLiteral("disabled:") : busAddress_);
    for (const char* name :
         {"PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_CONFIG_DIR", "PIPEWIRE_DEBUG"})
      env.remove(QString::fromLatin1(name));
    return env;
  }

  // Points this process's own PipeWire clients at `folder` (the daemon's, or an
  // empty one where no daemon listens).
  static void useRuntimeFolder(const QString& folder) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    qunsetenv("PIPEWIRE_REMOTE");
    qunsetenv("PIPEWIRE_RUNTIME_DIR");
  }
  void useInThisProcess() const { useRuntimeFolder(folder_.path()); }

 private:
  static void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
      process.kill();
      process.waitForFinished(2000);
    }
  }
  void stopDaemon() { stop(daemon_); }

  QTemporaryDir folder_;
  QProcess daemon_;
  QProcess bus_;
  QProcess manager_;
  QString busAddress_;
  QString failure_;
};

// One frame as the receiver tool reported it: its size and the straight RGBA
// values at the points it was asked for.
struct ReceivedFrame {
  int width = 0;
  int height = 0;
  std::map<std::pair<int, int>, std::array<int, 4>> pixels;

  std::array<int, 4> at(int x, int y) const {
    const auto found = pixels.find({x, y});
    return found == pixels.end() ? std::array<int, 4>{-1, -1, -1, -1} : found->second;
  }
};

// Runs the receiver tool (tools/framesharing_receiver) against a daemon.
class FrameReceiver {
 public:
  FrameReceiver(const QString& program, const QProcessEnvironment& environment,
                const QStringList& arguments) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(program, arguments);
  }
  ~FrameReceiver() { close(); }

  FrameReceiver(const FrameReceiver&) = delete;
  FrameReceiver& operator=(const FrameReceiver&) = delete;

  // The next line that starts with `prefix`, skipping others; none on timeout.
  std::optional<QString> waitForLine(const QString& prefix, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        transcript_ += line + QLatin1Char('\n');
        if (line.startsWith(prefix)) return line;
      }
      if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
        transcript_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return std::nullopt;
      }
      process_.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
  }

  // The next complete frame; none on timeout.
  std::optional<ReceivedFrame> nextFrame(int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    const auto header = waitForLine(QStringLiteral("frame "), timeoutMs);
    if (!header) return std::nullopt;
    ReceivedFrame frame;
    const QStringList size = header->section(QLatin1Char(' '), 2, 2).split(QLatin1Char('x'));
    if (size.size() == 2) frame.width = size[0].toInt(), frame.height = size[1].toInt();
    for (;;) {
      const auto line = waitForLine(QString(), int(deadline.remainingTime()));
      if (!line) return std::nullopt;
      if (*line == QLatin1String("end")) return frame;
      const QStringList parts = line->split(QLatin1Char(' '));
      if (parts.size() == 7 && parts[0] == QLatin1String("pixel"))
        frame.pixels[{parts[1].toInt(), parts[2].toInt()}] = {parts[3].toInt(), parts[4].toInt(),
                                                              parts[5].toInt(), parts[6].toInt()};
    }
  }

  // The first frame for which `wanted` holds, skipping others (the source
  // sends its newest picture again while nothing changes); none on timeout.
  template <typename Predicate>
  std::optional<ReceivedFrame> frameWhere(Predicate wanted, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
      auto frame = nextFrame(int(deadline.remainingTime()));
      if (!frame || wanted(*frame)) return frame;
    }
    return std::nullopt;
  }

  // Closes the tool's input, which ends it, and waits for it to go.
  void close() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(2000);
    }
  }

  QString transcript() const { return transcript_; }

 private:
  QProcess process_;
  QString transcript_;
};

}  // namespace glowmark::test
