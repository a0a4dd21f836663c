#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/queue/SerialQueue.h"
#include "platform/queue/StrictTicker.h"

namespace glowmark {

// The follow engine's 30 Hz tick: a strict timer on absolute deadlines (now, now + 1/30 s, …)
// on a queue of its own, handed to the main thread with never more than one delivery queued or
// running. Ticks that come while a delivery is pending are counted and dropped, not queued, so
// a slow main thread gets one tick when it is free again, never a burst.
//
// start(), stop() and the destructor belong to the main thread; statistics() may be read from
// any thread.
class SeratoVideoTicker {
 public:
  static constexpr std::chrono::nanoseconds period{33'333'333};
  static inline const char* const queueLabel = "digital.brindlework.glowmark.video-ticks";

  struct Statistics {
    qint64 wakes = 0;       // timer events of an active run
    qint64 deliveries = 0;  // main-thread deliveries that ran the handler
    qint64 coalesced = 0;   // timer events dropped while a delivery was pending
    qint64 pending = 0;     // 1 while a delivery is queued or running
  };

  SeratoVideoTicker();
  ~SeratoVideoTicker();
  SeratoVideoTicker(const SeratoVideoTicker&) = delete;
  SeratoVideoTicker& operator=(const SeratoVideoTicker&) = delete;

  // Starts a new run that calls `handler` on the main thread at every tick it is free for; a
  // run already going is stopped first, and its queued delivery runs no handler.
  void start(std::function<void()> handler);
  // Ends the current run; a delivery still queued runs no handler.
  void stop();

  Statistics statistics() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  platform::SerialQueue queue_;
};

}  // namespace glowmark
