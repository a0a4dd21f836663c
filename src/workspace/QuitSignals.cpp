/*
 * Carries SIGINT and SIGTERM from the handler to the event loop. The handler writes one byte into
 * a socket pair, the notifier wakes at the other end, and its slot emits quitRequested. The pair
 * is global because a signal handler receives no object pointer.
 */
#include "workspace/QuitSignals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace glowmark {

namespace {

int gSignalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int number) {
  // A failing write would change errno under the code that was interrupted.
  const int saved = errno;
  const char byte = char(number);
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
  // The next one of its kind is not caught: a second Ctrl+C ends the process.
  ::signal(number, SIG_DFL);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  notifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char byte;
    if (::read(gSignalPipe[0], &byte, 1) == 1) Q_EMIT quitRequested();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// The default actions return before the descriptors close, so no later signal writes to a closed
// one.
QuitSignals::~QuitSignals() {
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  delete notifier_;
  notifier_ = nullptr;
  for (int& fd : gSignalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace glowmark
