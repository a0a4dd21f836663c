#pragma once

// The longest time the main thread spends away from its event loop: every event the application
// delivers is timed (a nested delivery counts as part of the one around it), and so is any call
// the benchmark makes itself through `timed`. At 60 frames a second a stall over 16 ms drops a
// frame of every window the operator and the audience look at.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <functional>

namespace glowmark::bench {

class StallTimedApplication : public QApplication {
 public:
  StallTimedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    note(std::chrono::steady_clock::now() - start);
    return handled;
  }

  // Starts a new measurement.
  void reset() { longest_ = 0; }
  // The longest stall since the last reset, in milliseconds.
  double longestMs() const { return longest_; }

  // Runs `work` on the main thread as one stall of its own.
  void timed(const std::function<void()>& work) {
    ++depth_;
    const auto start = std::chrono::steady_clock::now();
    work();
    note(std::chrono::steady_clock::now() - start);
    --depth_;
  }

  // Turns the event loop until `done` holds or `limitMs` have passed; false on the limit.
  bool runUntil(const std::function<bool()>& done, int limitMs = 30'000) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
      if (waited.elapsed() > limitMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  static StallTimedApplication& instance() { return *static_cast<StallTimedApplication*>(qApp); }

 private:
  void note(std::chrono::steady_clock::duration took) {
    longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(took).count());
  }

  int depth_ = 0;
  double longest_ = 0;
};

}  // namespace glowmark::bench
