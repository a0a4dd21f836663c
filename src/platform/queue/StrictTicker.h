#pragma once

#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/queue/SerialQueue.h"

namespace glowmark::platform {

// Calls back on a serial queue at a fixed period of the monotonic clock. The
// deadlines are start + n × period, so a late tick never shifts the ones after
// it. When the queue falls behind by more than a period, the ticks whose
// deadlines have all passed are folded into one call: its `index` is the
// newest passed deadline's number and `missed` counts the ticks left out
// before it. There is never more than one call per deadline, nor a burst.
//
// The queue must outlive the ticker.
class StrictTicker {
 public:
  struct Tick {
    quint64 index = 0;   // n of the deadline start + n × period; the first is 1
    quint64 missed = 0;  // deadlines passed without a call just before this one
    SerialQueue::Clock::time_point deadline{};
  };
  using Callback = std::function<void(const Tick&)>;

  StrictTicker(SerialQueue& queue, std::chrono::nanoseconds period, Callback callback);
  ~StrictTicker();
  StrictTicker(const StrictTicker&) = delete;
  StrictTicker& operator=(const StrictTicker&) = delete;

  // Starts counting from now: the first call comes one period later. Starting
  // a running ticker starts it afresh.
  void start();

  // No call begins after stop() returns. From another thread it waits for a
  // call in progress to end; from inside the callback it returns at once and
  // that call is the last.
  void stop();

  bool running() const;

  struct Shared;

 private:
  SerialQueue& queue_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace glowmark::platform
