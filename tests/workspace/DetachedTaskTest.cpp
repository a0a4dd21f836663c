#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "workspace/DetachedTask.h"

namespace glowmark {
namespace {

// Work on outside input that takes longer than its limit is given up on exactly once,
// with the timeout's text, and what it comes to later is dropped.
TEST(DetachedTask, WorkPastItsLimitIsGivenUpOnceAndItsLateOutcomeDropped) {
  std::atomic<bool> release{false};
  std::vector<DetachedOutcome<int>> outcomes;
  runDetachedWithin<int>(
      20,
      [&release] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 7;
      },
      QStringLiteral("failed"), QStringLiteral("too slow"),
      [&outcomes](DetachedOutcome<int> outcome) { outcomes.push_back(std::move(outcome)); });
  QElapsedTimer waited;
  waited.start();
  while (outcomes.empty() && waited.elapsed() < 30'000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].timedOut);
  EXPECT_FALSE(outcomes[0].value);
  EXPECT_EQ(outcomes[0].failure, QStringLiteral("too slow"));

  release = true;
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(outcomes.size(), 1u);
}

}  // namespace
}  // namespace glowmark
