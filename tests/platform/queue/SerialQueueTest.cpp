/*
 * Checks how a queue's name is shortened to a Linux thread name, and then the queue that runs its
 * tasks one by one on a thread of its own. The tasks write to locals captured by reference, so a
 * test reads those locals only after a sync(), a shutdown or an atomic flag has shown that the
 * tasks are done. Real sleeps produce the overlaps under test, and the checks are on order and
 * earliest time, not on how soon a task runs.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <QSet>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/queue/SerialQueue.h"
#include "platform/queue/ThreadName.h"

namespace glowmark::platform {
namespace {

using namespace std::chrono_literals;

TEST(ThreadName, KeepsTheLastNamePartWithinFifteenBytesAndTellsTheQueuesApart) {
  // The part after the last dot is kept, and leading words are dropped at hyphens while it is too
  // long: one-two-three-four-five has 23 bytes, three-four-five exactly 15. A single long word is
  // cut at the end, and a name with nothing after its dot stays whole.
  const struct {
    const char* queue;
    const char* thread;
  } cases[] = {
      {"follow", "follow"},
      {"digital.brindlework.glowmark.recorder", "recorder"},
      {"digital.brindlework.glowmark.capture-session", "capture-session"},
      {"digital.brindlework.glowmark.capture-audio", "capture-audio"},
      {"digital.brindlework.glowmark.video-ticks", "video-ticks"},
      {"digital.brindlework.glowmark.video-composition", "composition"},
      {"digital.brindlework.glowmark.camera", "camera"},
      {"a.one-two-three-four-five", "three-four-five"},
      {"trailing.", "trailing."},
      {"a.averyveryverylongword", "averyveryverylo"},
  };
  // Collects the results, so that two queues in the table shortened to the same name fail the
  // test.
  QSet<QByteArray> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    const QByteArray thread = linuxThreadName(QString::fromUtf8(c.queue));
    EXPECT_EQ(thread, QByteArray(c.thread));
    // Linux holds 16 bytes for a thread name including the terminating zero, which leaves 15.
    EXPECT_LE(thread.size(), 15);
    EXPECT_FALSE(seen.contains(thread));
    seen.insert(thread);
  }
  // A cut never leaves half of a two-byte letter.
  EXPECT_EQ(linuxThreadName(QString::fromUtf8("abcdefghijklmné")), "abcdefghijklmn");
}

TEST(ThreadName, AScopedNameIsInheritedByThreadsStartedUnderItAndThenGivenBack) {
  const auto nameOf = [](pthread_t thread) {
    char name[16] = {};
    pthread_getname_np(thread, name, sizeof name);
    return QByteArray(name);
  };
  QByteArray child, during, after;
  // The renaming happens on a thread made for it, so the thread that runs the tests keeps its own
  // name.
  std::thread outer([&] {
    nameCurrentThread(QStringLiteral("guest check"));
    {
      const ScopedThreadName decoding(QStringLiteral("guest decode"));
      during = nameOf(pthread_self());
      // The inner thread sets no name itself: Linux copies the name of the creating thread at
      // creation, so it has to start while the scoped name is in force.
      std::thread([&] { child = nameOf(pthread_self()); }).join();
    }
    after = nameOf(pthread_self());
  });
  outer.join();
  EXPECT_EQ(during, "guest decode");
  EXPECT_EQ(child, "guest decode");
  EXPECT_EQ(after, "guest check");
}

TEST(SerialQueue, RunsTasksInOrderOnOneNamedThread) {
  SerialQueue queue("glowmark.recorder.capture");
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  char name[16] = {};
  for (int i = 0; i < 500; ++i) {
    // i is captured by value because the loop moves on before the task runs. The vectors need no
    // lock: only the queue's thread touches them until the sync() below has returned.
    queue.async([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      if (i == 0) pthread_getname_np(pthread_self(), name, sizeof name);
    });
  }
  bool current = false;
  // Queued behind the 500 tasks, so its return means that all of them have run.
  ASSERT_TRUE(queue.sync([&] { current = queue.isCurrent(); }));

  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  EXPECT_STREQ(name, "capture");
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, SyncWaitsRethrowsAndRunsInPlaceOnItsOwnThread) {
  SerialQueue queue("sync");
  std::atomic<bool> slowDone{false};
  // Keeps the queue busy, so the sync() below can see slowDone set only if it really waits its
  // turn.
  queue.async([&] {
    std::this_thread::sleep_for(30ms);
    slowDone = true;
  });
  bool sawSlowDone = false;
  EXPECT_TRUE(queue.sync([&] { sawSlowDone = slowDone; }));
  EXPECT_TRUE(sawSlowDone);

  // The exception is thrown on the queue's thread and has to arrive in the thread that called
  // sync().
  EXPECT_THROW(queue.sync([] { throw std::runtime_error("task failed"); }), std::runtime_error);

  // A nested sync would wait for itself; it runs in place instead.
  std::vector<int> steps;
  queue.sync([&] {
    steps.push_back(1);
    queue.sync([&] { steps.push_back(2); });
    steps.push_back(3);
  });
  // The 2 between 1 and 3 shows that the inner task finished before the outer one went on.
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));

  // An asynchronous task that throws does not stop the queue.
  queue.async([] { throw std::runtime_error("reported on standard error"); });
  bool after = false;
  EXPECT_TRUE(queue.sync([&] { after = true; }));
  EXPECT_TRUE(after);
}

TEST(SerialQueue, DelayedTasksRunByDeadlineNotBefore) {
  SerialQueue queue("delayed");
  std::mutex mutex;
  std::vector<int> order;
  const auto start = SerialQueue::Clock::now();
  SerialQueue::Clock::time_point ranAt{};
  // The three tasks are submitted in the reverse of the order in which they are due, so running
  // them as submitted would give 3, 2, 1.
  queue.asyncAt(start + 60ms, [&] {
    std::lock_guard lock(mutex);
    order.push_back(3);
    ranAt = SerialQueue::Clock::now();
  });
  queue.asyncAt(start + 30ms, [&] {
    std::lock_guard lock(mutex);
    order.push_back(2);
  });
  queue.async([&] {
    std::lock_guard lock(mutex);
    order.push_back(1);
  });
  std::this_thread::sleep_for(150ms);
  // Waits for a task that may still be running when the sleep ends.
  queue.sync([] {});
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_GE(ranAt - start, 60ms);
}

TEST(SerialQueue, ShutdownRunsQueuedTasksOrDiscardsThemAsAsked) {
  for (const auto drain : {SerialQueue::Drain::RunQueued, SerialQueue::Drain::DiscardQueued}) {
    SerialQueue queue("shutdown");
    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    // Holds the queue's thread, so that shutdown() meets ten queued tasks, a delayed one and a
    // waiting sync().
    queue.async([&] {
      while (!release) std::this_thread::sleep_for(1ms);
      ++ran;
    });
    for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
    bool delayedRan = false;
    // Due in an hour, so it is dropped even when queued tasks are run; shutdown does not wait for
    // deadlines.
    queue.asyncAt(SerialQueue::Clock::now() + 1h, [&] { delayedRan = true; });

    // A caller waiting in sync() is woken either way, told whether its task ran.
    std::atomic<int> syncAnswer{-1};
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
      waiting = true;
      syncAnswer = queue.sync([&] { ++ran; }) ? 1 : 0;
    });
    // The waiter's task must be queued before shutdown begins; from the flag
    // to the queue is a lock and a push.
    while (!waiting) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);

    // shutdown() waits for the running task, which itself waits for release, so another thread has
    // to set the flag.
    std::thread releaser([&] {
      std::this_thread::sleep_for(30ms);
      release = true;
    });
    queue.shutdown(drain);
    releaser.join();
    waiter.join();

    const bool runQueued = drain == SerialQueue::Drain::RunQueued;
    // Twelve is the blocking task, the ten queued ones and the one from sync(). With discarding,
    // only the task already running counts.
    EXPECT_EQ(ran, runQueued ? 12 : 1);
    EXPECT_EQ(syncAnswer, runQueued ? 1 : 0);
    EXPECT_FALSE(delayedRan);
    EXPECT_FALSE(queue.async([] {}));
    EXPECT_FALSE(queue.sync([] {}));
  }
}

TEST(SerialQueue, ShutdownFromItsOwnTaskEndsAfterThatTask) {
  auto queue = std::make_unique<SerialQueue>("self-stop");
  std::atomic<bool> finished{false};
  std::atomic<bool> later{false};
  queue->async([&] {
    // Called on the queue's own thread, so it cannot wait for that thread to end. It returns, and
    // the rest of this task still runs and sets finished.
    queue->shutdown(SerialQueue::Drain::DiscardQueued);
    finished = true;
  });
  // Depending on timing, this is queued first and then discarded, or refused because shutdown has
  // begun. It must not run in either case.
  queue->async([&] { later = true; });
  while (!finished) std::this_thread::sleep_for(1ms);
  queue.reset();  // already shut down: returns at once
  EXPECT_FALSE(later);
}

}  // namespace
}  // namespace glowmark::platform
