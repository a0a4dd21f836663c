#pragma once

// Waiting in tests for work on other threads and in the event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>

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

// A door that threads wait at until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    wake_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    wake_.wait(lock, [&] { return open_; });
  }
  bool someoneWaiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool open_ = false;
  bool waiting_ = false;
};

}  // namespace glowmark::test
