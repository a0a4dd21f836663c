#include "checks/MainThreadWait.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>

namespace glowmark::checks {

void pauseFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

bool waitUntil(const std::function<bool()>& condition, int attempts, int pauseMilliseconds) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (condition()) return true;
    pauseFor(pauseMilliseconds);
  }
  return false;
}

void awaitCallback(const std::function<void(std::function<void()> done)>& operation) {
  QEventLoop loop;
  // The callback may come after this wait is over (never, with a well-behaved
  // operation); the shared flag keeps it from touching a gone loop.
  auto state = std::make_shared<std::pair<bool, QEventLoop*>>(false, &loop);
  operation([state] {
    if (state->first) return;
    state->first = true;
    if (state->second) state->second->quit();
  });
  if (!state->first) loop.exec();
  state->second = nullptr;
}

}  // namespace glowmark::checks
