/*
 * Tests four pieces that decide when video work runs: a switch that holds a real-time activity, a
 * ticker that delivers to the main thread, a throttle for operator refreshes, and a compositor
 * that renders on another thread. The ticker and compositor tests block the main thread on purpose
 * with blockUntil, so whatever is queued for it stays queued until qWaitFor or processEvents
 * serves it. The throttle is mostly driven by a clock set by hand and a list of scheduled work, so
 * its delays are checked without waiting. Ticker and compositor are judged by their statistics as
 * well as by the calls that arrive.
 */
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <QColorSpace>
#include <QCoreApplication>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "follow/LatestVideoCompositor.h"
#include "follow/SeratoOperatorRefresh.h"
#include "follow/SeratoRealtimeActivity.h"
#include "follow/SeratoVideoTicker.h"
#include "support/Gate.h"

using namespace glowmark;

namespace {

// The longest wait in milliseconds before a test gives up. Waits end as soon as their condition
// holds, so a generous value costs a passing run nothing.
constexpr int kWaitMs = 5000;

TEST(RealtimeActivityTest, HoldsOneActivityAtATimeAndEndsItWhenDiscarded) {
  int begun = 0;
  std::vector<SeratoRealtimeActivity::Token> ended;
  {
    // The begin function hands out a numbered token and the end function gets it back, so the test
    // can tell which activity was ended: the first token holds 1, the second 2.
    SeratoRealtimeActivity activity(
        [&] {
          ++begun;
          return std::make_shared<int>(begun);
        },
        [&](SeratoRealtimeActivity::Token token) { ended.push_back(token); });
    EXPECT_FALSE(activity.isActive());
    // Nothing has begun yet, so there is no token to give back and the end function must stay
    // uncalled.
    activity.setActive(false);
    EXPECT_TRUE(ended.empty());
    activity.setActive(true);
    activity.setActive(true);
    EXPECT_EQ(begun, 1);
    EXPECT_TRUE(activity.isActive());
    activity.setActive(false);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(*static_cast<int*>(ended[0].get()), 1);
    EXPECT_FALSE(activity.isActive());
    // Left active at the closing brace, so the end of the second token can only come from the
    // destructor.
    activity.setActive(true);
  }
  EXPECT_EQ(begun, 2);
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(*static_cast<int*>(ended[1].get()), 2);
}

TEST(RealtimeActivityTest, RunsOnlyForCalibratedMovingLiveVideo) {
  // Each of the four flags takes one bit, which covers all 16 combinations. Only 13 (1 + 4 + 8:
  // connected, calibrated, moving, no fixture) may answer true.
  for (int bits = 0; bits < 16; ++bits) {
    const bool connected = bits & 1, fixture = bits & 2, calibrated = bits & 4, moving = bits & 8;
    EXPECT_EQ(SeratoRealtimeActivity::shouldRun(connected, fixture, calibrated, moving),
              connected && !fixture && calibrated && moving)
        << bits;
  }
  EXPECT_EQ(SeratoRealtimeActivity::options, 0xFF00EFFFFFull);
}

TEST(RealtimeActivityTest, TheDefaultActivityTightensTimerSlackAndGivesItBack) {
  // Linux keeps timer slack for each thread and prctl returns it in nanoseconds, so the activity
  // has to begin and end on the thread that reads it here.
  const int before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  {
    SeratoRealtimeActivity activity;
    activity.setActive(true);
    EXPECT_TRUE(activity.isActive());
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
    activity.setActive(false);
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), before);
    activity.setActive(true);
  }
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), before);
}

// Only the latency-critical bits, all of them, ask for precise timers.
TEST(RealtimeActivityTest, TheOptionBitsDecideWhetherTimersBecomePrecise) {
  using A = SeratoRealtimeActivity;
  const long before = A::timerSlackNanoseconds();
  // With a slack of 1 or less, the value expected during an activity would equal the value before
  // it, and the cases could prove nothing.
  if (before <= 1) GTEST_SKIP() << "this thread's timers already run without slack";
  // The third case drops the whole latency-critical group and the fourth only bit 32 of it. Both
  // must leave the slack as it was, so a partly set group counts as not set.
  const struct {
    std::uint64_t bits;
    long during;
  } cases[] = {{A::options, 1},
               {A::latencyCritical, 1},
               {A::options & ~A::latencyCritical, before},
               {A::options & ~(1ull << 32), before},
               {0, before}};
  for (const auto& c : cases) {
    SeratoRealtimeActivity activity(A::defaultBegin(c.bits), A::defaultEnd());
    activity.setActive(true);
    EXPECT_EQ(A::timerSlackNanoseconds(), c.during) << std::hex << c.bits;
    activity.setActive(false);
    EXPECT_EQ(A::timerSlackNanoseconds(), before) << std::hex << c.bits;
  }
}

// Spins the main thread without serving its events until `done` holds.
template <class Condition>
bool blockUntil(Condition done) {
  // A steady clock keeps the limit right if the system time is changed meanwhile. The condition
  // has to come true through another thread, since nothing queued for this one is served.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(VideoTickerTest, ABlockedMainThreadGetsOneDeliveryForAllTheTicksItMissed) {
  SeratoVideoTicker ticker;
  int calls = 0;
  ticker.start([&] { ++calls; });
  // This wait serves events. Two calls show that the ticker runs and delivers before the main
  // thread is blocked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls >= 2; }, kWaitMs));

  const auto before = ticker.statistics();
  const int callsBefore = calls;
  // The main thread serves nothing while four more ticks come.
  ASSERT_TRUE(blockUntil([&] { return ticker.statistics().wakes >= before.wakes + 4; }));
  const auto during = ticker.statistics();
  EXPECT_EQ(calls, callsBefore);
  EXPECT_EQ(during.pending, 1);
  // Of four ticks, the first may queue a delivery and the other three find it still pending, which
  // adds 3. If one was already pending at the start, all four are coalesced, hence at least 3.
  EXPECT_GE(during.coalesced, before.coalesced + 3);
  // Every wake either queued the one delivery or was coalesced.
  EXPECT_EQ(during.wakes, during.coalesced + during.deliveries + during.pending);

  ASSERT_TRUE(QTest::qWaitFor([&] { return calls > callsBefore; }, kWaitMs));
  // Stopped before the last reading, so that no further tick can queue a delivery between the
  // reading and the checks.
  ticker.stop();
  const auto after = ticker.statistics();
  EXPECT_EQ(after.deliveries, calls);
  EXPECT_EQ(after.pending, 0);
}

TEST(VideoTickerTest, StoppingOrRestartingFencesOffAQueuedDelivery) {
  SeratoVideoTicker ticker;
  int first = 0, second = 0;
  ticker.start([&] { ++first; });
  // Waiting with qWaitFor here would serve the queued delivery and leave nothing to fence off.
  ASSERT_TRUE(blockUntil([&] { return ticker.statistics().pending == 1; }));
  // The delivery of the first run is queued; a new run starts before it is served.
  ticker.start([&] { ++second; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return second >= 1; }, kWaitMs));
  EXPECT_EQ(first, 0);

  ASSERT_TRUE(blockUntil([&] { return ticker.statistics().pending == 1; }));
  // No events are served between this reading and processEvents below, so only a delivery that
  // slipped past stop could raise it.
  const qint64 deliveries = ticker.statistics().deliveries;
  ticker.stop();
  const int secondBefore = second;
  // Gives the queued delivery its chance to run; without this the checks below would pass even if
  // stop fenced nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(second, secondBefore);
  EXPECT_EQ(ticker.statistics().deliveries, deliveries);
  EXPECT_EQ(ticker.statistics().pending, 0);
}

TEST(VideoTickerTest, AHandlerThatRestartsTheTickerKeepsTheNewRunsPendingFlag) {
  SeratoVideoTicker ticker;
  int restarted = 0;
  bool restartedOnce = false;
  std::optional<qint64> pendingAfterOldDelivery;
  std::function<void()> second = [&] { ++restarted; };
  ticker.start([&] {
    if (restartedOnce) return;
    restartedOnce = true;
    // Queued ahead of the new run's first delivery: it runs after this old delivery has ended
    // and before the new one has.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { pendingAfterOldDelivery = ticker.statistics().pending; },
        Qt::QueuedConnection);
    ticker.start(second);
    // Keeps the old handler running until the new run has a delivery queued. When the old delivery
    // then finishes, it must not clear the pending flag, which now belongs to the new run; the
    // probe would read 0 if it did.
    blockUntil([&] { return ticker.statistics().pending == 1; });
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return pendingAfterOldDelivery.has_value(); }, kWaitMs));
  EXPECT_EQ(*pendingAfterOldDelivery, 1);
  // A second call shows that the new run goes on ticking after its first delivery.
  ASSERT_TRUE(QTest::qWaitFor([&] { return restarted >= 2; }, kWaitMs));
}

TEST(VideoTickerTest, ADiscardedTickerDeliversNothingMore) {
  int calls = 0;
  {
    SeratoVideoTicker ticker;
    ticker.start([&] { ++calls; });
    ASSERT_TRUE(blockUntil([&] { return ticker.statistics().pending == 1; }));
  }
  // The ticker is gone but its delivery may still sit in the event queue; serving the queue must
  // not reach the handler.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

// Replaces time and scheduling: work handed to the throttle lands in a list with its delay, and
// runs only when a test calls runScheduled.
class OperatorRefreshTest : public ::testing::Test {
 protected:
  struct Scheduled {
    double delay;
    std::function<void()> work;
  };

  OperatorRefreshTest()
      : refresh([this] { ++refreshes; }, [this] { return now; },
                [this](double delay, std::function<void()> work) {
                  scheduled.push_back({delay, std::move(work)});
                }) {}

  void runScheduled(double at) {
    ASSERT_FALSE(scheduled.empty());
    now = at;
    // The entry leaves the list before it runs, because the work may schedule again and so change
    // the vector while it is in use.
    auto work = std::move(scheduled.front().work);
    scheduled.erase(scheduled.begin());
    work();
  }

  double now = 50;
  int refreshes = 0;
  std::vector<Scheduled> scheduled;
  // Declared last, so the members its functions use are built before it and outlive it.
  SeratoOperatorRefresh refresh;
};

TEST_F(OperatorRefreshTest, TheFirstRefreshComesAtOnceAndLaterOnesAQuarterSecondApart) {
  refresh.schedule();
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled[0].delay, 0);
  runScheduled(50);
  EXPECT_EQ(refreshes, 1);

  // Ten requests within 0.1 s after that refresh: one refresh, 0.25 s after the previous.
  for (int i = 0; i < 10; ++i) {
    // Requests from 50.00 to 50.09. The first is scheduled 0.25 s ahead, as the last refresh was
    // at 50; the other nine find it waiting and add nothing.
    now = 50 + i * 0.01;
    refresh.schedule();
  }
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_NEAR(scheduled[0].delay, 0.25, 1e-9);
  runScheduled(50.25);
  EXPECT_EQ(refreshes, 2);
  EXPECT_EQ(refresh.deliveries(), 2);
  EXPECT_FALSE(refresh.scheduled());

  // Long after the last refresh, the next one is due at once again.
  now = 60;
  refresh.schedule();
  // The last refresh was at 50.25, 9.75 s ago, so no part of the quarter second is left to wait.
  EXPECT_EQ(scheduled.back().delay, 0);
}

TEST_F(OperatorRefreshTest, ADiscardedThrottleRunsNoRefresh) {
  int calls = 0;
  std::function<void()> pending;
  {
    SeratoOperatorRefresh throttle([&] { ++calls; }, [] { return 1.0; },
                                   [&](double, std::function<void()> work) { pending = std::move(work); });
    throttle.schedule();
  }
  ASSERT_TRUE(pending);
  // Stands for a timer that fires after its throttle was destroyed: the work is still callable but
  // must do nothing.
  pending();
  EXPECT_EQ(calls, 0);
}

TEST(OperatorRefreshDefaultsTest, RefreshesOnTheMainLoop) {
  int calls = 0;
  SeratoOperatorRefresh refresh([&] { ++calls; });
  refresh.schedule();
  // Joins the request before it, so three requests in this test give two refreshes.
  refresh.schedule();
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, kWaitMs));
  refresh.schedule();
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, kWaitMs));
  EXPECT_EQ(refresh.deliveries(), 2);
}

QImage solid(const QRect& bounds, QRgb colour) {
  QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  return image;
}

TEST(LatestVideoCompositorTest, TheNewestWaitingPictureWinsAndTheReplacedOneNeverCompletes) {
  test::Gate gate;
  // The render stops at the gate, which keeps the first picture in progress while others are
  // submitted behind it.
  LatestVideoCompositor compositor([&](const LatestVideoCompositor::Picture& picture, const QRect& bounds) {
    gate.wait();
    return picture(bounds);
  });
  std::mutex mutex;
  std::vector<QRgb> completed;
  // Completions arrive while the main thread serves no events, so they come from another thread
  // and the list needs the mutex.
  const auto record = [&](QImage bitmap, double seconds) {
    EXPECT_GE(seconds, 0);
    std::lock_guard lock(mutex);
    completed.push_back(bitmap.isNull() ? 0 : bitmap.pixel(0, 0));
  };
  const QRect bounds(0, 0, 8, 4);
  compositor.submit([](const QRect& b) { return solid(b, 0xFF111111); }, bounds, record);
  // Without this wait the second picture could replace the first before its render began, and the
  // replaced count would be 2.
  ASSERT_TRUE(blockUntil([&] { return gate.someoneWaiting(); }));
  compositor.submit([](const QRect& b) { return solid(b, 0xFF222222); }, bounds, record);
  compositor.submit([](const QRect& b) { return solid(b, 0xFF333333); }, bounds, record);
  auto statistics = compositor.statistics();
  EXPECT_TRUE(statistics.running);
  EXPECT_EQ(statistics.pending, 1);
  EXPECT_EQ(statistics.replaced, 1);
  gate.open();
  ASSERT_TRUE(blockUntil([&] { return !compositor.statistics().running; }));
  std::lock_guard lock(mutex);
  // The second picture is missing: the third took its place while it waited, and its completion
  // was not called.
  EXPECT_EQ(completed, (std::vector<QRgb>{0xFF111111, 0xFF333333}));
  statistics = compositor.statistics();
  EXPECT_EQ(statistics.completed, 2);
  EXPECT_EQ(statistics.pending, 0);
}

TEST(LatestVideoCompositorTest, ACancelledRequestNeverRendersAndEmptyRendersStillCount) {
  test::Gate gate;
  std::atomic<int> renders{0};
  LatestVideoCompositor compositor([&](const LatestVideoCompositor::Picture&, const QRect&) {
    ++renders;
    gate.wait();
    return QImage();
  });
  std::atomic<int> completions{0}, empty{0};
  const auto record = [&](QImage bitmap, double) {
    ++completions;
    if (bitmap.isNull()) ++empty;
  };
  compositor.submit([](const QRect& b) { return solid(b, 0xFF000000); }, QRect(0, 0, 2, 2), record);
  ASSERT_TRUE(blockUntil([&] { return gate.someoneWaiting(); }));
  compositor.submit([](const QRect& b) { return solid(b, 0xFF000000); }, QRect(0, 0, 2, 2), record);
  // Removes only the waiting request. The one already at the gate goes on and completes.
  compositor.cancelPending();
  EXPECT_EQ(compositor.statistics().pending, 0);
  gate.open();
  ASSERT_TRUE(blockUntil([&] { return !compositor.statistics().running; }));
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(compositor.statistics().completed, 1);
  // A cancelled request is not counted as replaced, since no newer picture took its place.
  EXPECT_EQ(compositor.statistics().replaced, 0);
}

TEST(LatestVideoCompositorTest, TheBuiltInRenderDrawsThePictureOverItsBoundsInSRGB) {
  LatestVideoCompositor compositor;
  std::atomic<bool> done{false};
  QImage result;
  compositor.submit([](const QRect& b) { return solid(b, 0xFF336699); }, QRect(0, 0, 1280, 720),
                    [&](QImage bitmap, double) {
                      result = std::move(bitmap);
                      // Set after the result is stored, so once the main thread sees it true the
                      // image is complete and can be read without a lock.
                      done = true;
                    });
  ASSERT_TRUE(blockUntil([&] { return done.load(); }));
  ASSERT_FALSE(result.isNull());
  EXPECT_EQ(result.size(), QSize(1280, 720));
  EXPECT_EQ(result.pixel(640, 360), 0xFF336699u);
  EXPECT_EQ(result.colorSpace(), QColorSpace(QColorSpace::SRgb));
  // A picture of the wrong size or none at all gives no bitmap.
  EXPECT_TRUE(LatestVideoCompositor::renderPicture([](const QRect&) { return QImage(); }, QRect(0, 0, 4, 4))
                  .isNull());
  EXPECT_TRUE(LatestVideoCompositor::renderPicture(
                  [](const QRect&) { return solid(QRect(0, 0, 2, 2), 0xFF000000); }, QRect(0, 0, 4, 4))
                  .isNull());
  // A picture held elsewhere (a deck's frame that is the whole programme) comes back uncopied.
  const QImage held = solid(QRect(0, 0, 4, 4), 0xFF112233);
  // Equal pixels would not tell a copy from the original, but equal cache keys show that both
  // images share one set of data.
  EXPECT_EQ(LatestVideoCompositor::renderPicture([held](const QRect&) { return held; }, QRect(0, 0, 4, 4))
                .cacheKey(),
            held.cacheKey());
}

}  // namespace
