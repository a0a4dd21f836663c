#pragma once

// How long the main thread takes to answer, measured from a thread of its own: every few
// milliseconds it posts a note to the main thread and records how late the note is taken. It is
// a freeze watchdog as well: a main thread that answers nothing for `freezeSeconds` ends the
// test program with a message, since a frozen test would otherwise hold the run until its
// time-out. Header only.

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/layers/MediaClock.h"

namespace glowmark::test {

class MainThreadWatch {
 public:
  explicit MainThreadWatch(double freezeSeconds = 60) : freezeSeconds_(freezeSeconds) {
    watcher_ = std::thread([this] { watch(); });
  }
  ~MainThreadWatch() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }
  MainThreadWatch(const MainThreadWatch&) = delete;
  MainThreadWatch& operator=(const MainThreadWatch&) = delete;

  // The longest the main thread took to answer a note, in seconds; a note still unanswered
  // counts for as long as it has waited.
  double worstSeconds() const {
    std::lock_guard lock(mutex_);
    const double waiting = pending_ ? platform::currentMediaTime() - sentAt_ : 0;
    return std::max(worst_, waiting);
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const double now = platform::currentMediaTime();
      if (!pending_) {
        pending_ = true;
        sentAt_ = now;
        QMetaObject::invokeMethod(
            &context_,
            [this] {
              std::lock_guard lock(mutex_);
              worst_ = std::max(worst_, platform::currentMediaTime() - sentAt_);
              pending_ = false;
            },
            Qt::QueuedConnection);
      } else if (now - sentAt_ > freezeSeconds_) {
        std::fprintf(stderr, "The main thread answered nothing for %.0f s: frozen.\n", now - sentAt_);
        std::fflush(stderr);
        std::_Exit(1);
      }
      wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }

  const double freezeSeconds_;
  QObject context_;  // on the main thread: the notes are answered there
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool pending_ = false;
  double sentAt_ = 0;
  double worst_ = 0;
  std::thread watcher_;
};

}  // namespace glowmark::test
