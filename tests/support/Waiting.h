#pragma once

// Waiting in tests for work on other threads and in the event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "support/Gate.h"

namespace glowmark::test {

// Processes events until `condition` holds; false after `timeoutMs`.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace glowmark::test
