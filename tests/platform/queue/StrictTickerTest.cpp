#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/queue/StrictTicker.h"

namespace glowmark::platform {
namespace {

using namespace std::chrono_literals;

struct Recorder {
  std::mutex mutex;
  std::vector<StrictTicker::Tick> ticks;
  std::vector<bool> onQueue;

  std::vector<StrictTicker::Tick> copy() {
    std::lock_guard lock(mutex);
    return ticks;
  }
};

TEST(StrictTicker, TicksAtTheFixedPeriodOnItsQueue) {
  SerialQueue queue("ticker");
  Recorder recorder;
  StrictTicker ticker(queue, 20ms, [&](const StrictTicker::Tick& tick) {
    std::lock_guard lock(recorder.mutex);
    recorder.ticks.push_back(tick);
    recorder.onQueue.push_back(queue.isCurrent());
  });
  ticker.start();
  std::this_thread::sleep_for(500ms);
  ticker.stop();

  const auto ticks = recorder.copy();
  // About 25 ticks; generous bounds, since a loaded machine may be slow.
  EXPECT_GE(ticks.size(), 12u);
  EXPECT_LE(ticks.size(), 38u);
  ASSERT_FALSE(ticks.empty());
  quint64 counted = 0;
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_TRUE(recorder.onQueue[i]);
    // Deadlines sit on the grid start + n × period: a late tick shifts none.
    EXPECT_EQ(ticks[i].deadline - ticks[0].deadline, 20ms * qint64(ticks[i].index - ticks[0].index));
    counted += 1 + ticks[i].missed;
  }
  EXPECT_EQ(ticks[0].index, 1u + ticks[0].missed);
  EXPECT_EQ(counted, ticks.back().index);  // every deadline is either called or counted as missed
}

TEST(StrictTicker, ALateQueueFoldsPassedDeadlinesIntoOneCall) {
  SerialQueue queue("late");
  Recorder recorder;
  StrictTicker ticker(queue, 10ms, [&](const StrictTicker::Tick& tick) {
    std::lock_guard lock(recorder.mutex);
    recorder.ticks.push_back(tick);
  });
  ticker.start();
  queue.async([] { std::this_thread::sleep_for(100ms); });  // the queue is busy through ~10 deadlines
  std::this_thread::sleep_for(160ms);
  ticker.stop();

  const auto ticks = recorder.copy();
  ASSERT_FALSE(ticks.empty());
  // The first call comes after the busy task, once, with the passed ones counted.
  EXPECT_GE(ticks[0].missed, 4u);
  EXPECT_EQ(ticks[0].index, ticks[0].missed + 1);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i].index, ticks[i - 1].index);
}

TEST(StrictTicker, NoCallBeginsAfterStopReturns) {
  SerialQueue queue("stop");
  std::atomic<int> calls{0};
  std::atomic<bool> stopped{false};
  std::atomic<bool> callAfterStop{false};
  StrictTicker ticker(queue, 2ms, [&](const StrictTicker::Tick&) {
    if (stopped) callAfterStop = true;
    ++calls;
    std::this_thread::sleep_for(3ms);
  });
  ticker.start();
  std::this_thread::sleep_for(50ms);
  ticker.stop();
  stopped = true;
  std::this_thread::sleep_for(30ms);
  EXPECT_GT(calls, 0);
  EXPECT_FALSE(callAfterStop);
  EXPECT_FALSE(ticker.running());

  // Stopping from inside the callback makes that call the last.
  std::atomic<int> innerCalls{0};
  StrictTicker* self = nullptr;
  StrictTicker inner(queue, 2ms, [&](const StrictTicker::Tick&) {
    ++innerCalls;
    self->stop();
  });
  self = &inner;
  inner.start();
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(innerCalls, 1);
}

}  // namespace
}  // namespace glowmark::platform
