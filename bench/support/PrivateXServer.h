#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <optional>
#include <string>

namespace glowmark::bench {

// A private X server (Xvfb) for the benchmarks whose cost lies partly in the X server: the
// pictures a window sends are copied by the server, so its CPU counts. Screens of 1920×1080;
// the server picks a free display. Absent when Xvfb is not installed or does not start.
class PrivateXServer {
 public:
  static std::optional<PrivateXServer> start(int screens = 1) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return std::nullopt;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      close(pipeFds[0]);
      const int devNull = open("/dev/null", O_WRONLY);
      if (devNull >= 0) dup2(devNull, 2);
      const std::string fd = std::to_string(pipeFds[1]);
      const std::string path = xvfb.toStdString();
      if (screens > 1)
        execl(path.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1920x1080x24",
              "-screen", "1", "1920x1080x24", static_cast<char*>(nullptr));
      else
        execl(path.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1920x1080x24",
              static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    std::string number;
    char c;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeFds[0]);
    if (number.empty()) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    PrivateXServer server;
    server.pid_ = pid;
    server.display_ = QByteArray(":") + QByteArray::fromStdString(number);
    return server;
  }

  PrivateXServer(PrivateXServer&& other) noexcept : pid_(other.pid_), display_(other.display_) { other.pid_ = 0; }
  PrivateXServer& operator=(PrivateXServer&&) = delete;
  ~PrivateXServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  const QByteArray& display() const { return display_; }
  pid_t pid() const { return pid_; }

  // The server's CPU time so far, user and system, in seconds.
  double cpuSeconds() const {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
  }

 private:
  PrivateXServer() = default;
  pid_t pid_ = 0;
  QByteArray display_;
};

}  // namespace glowmark::bench
