/*
 * Runs submitted tasks one at a time on a worker thread. Callers add to a ready list or a deadline
 * heap under one mutex and wake the worker, which moves due heap entries behind the ready ones and
 * runs the front task with the mutex released. A synchronous caller also queues a waiter and
 * blocks until the worker, or a discard, finishes it. Shutdown refuses new tasks, empties the
 * heap, then joins the worker, or detaches it when called from the worker itself.
 */
#include "platform/queue/SerialQueue.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/queue/ThreadName.h"

namespace glowmark::platform {

namespace {

// What a caller of sync() waits on.
struct Waiter {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  // Stays false only for a discarded task; one that threw still counts as run.
  bool ran = false;
  std::exception_ptr failure;

  void finish(bool didRun, std::exception_ptr error = nullptr) {
    std::lock_guard lock(mutex);
    finished = true;
    ran = didRun;
    failure = std::move(error);
    done.notify_all();
  }
};

struct Entry {
  SerialQueue::Task task;
  std::shared_ptr<Waiter> waiter;  // only for sync()
};

struct Delayed {
  SerialQueue::Clock::time_point deadline;
  quint64 sequence = 0;  // keeps equal deadlines in submission order
  SerialQueue::Task task;
};

// priority_queue keeps its greatest element on top, so "greater" here means due later. With (5 ms,
// seq 2), (5 ms, seq 1) and (3 ms, seq 7), seq 7 comes out first, then 1, then 2.
struct LaterFirst {
  bool operator()(const Delayed& a, const Delayed& b) const {
    return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
  }
};

}  // namespace

struct SerialQueue::State {
  QString name;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Entry> ready;
  std::priority_queue<Delayed, std::vector<Delayed>, LaterFirst> delayed;
  quint64 nextSequence = 0;
  bool accepting = true;
  bool stop = false;  // set by shutdown; with discard the ready list is already empty
  std::thread thread;
  std::thread::id threadId;

  static void run(const std::shared_ptr<State>& self);
  void discardLocked();
};

// Needs the state mutex held. Waiters must be finished before their entries go, or their sync()
// callers would sleep forever.
void SerialQueue::State::discardLocked() {
  for (Entry& entry : ready) {
    if (entry.waiter) entry.waiter->finish(false);
  }
  ready.clear();
  while (!delayed.empty()) delayed.pop();
}

void SerialQueue::State::run(const std::shared_ptr<State>& self) {
  nameCurrentThread(self->name);
  std::unique_lock lock(self->mutex);
  for (;;) {
    const auto now = Clock::now();
    while (!self->delayed.empty() && self->delayed.top().deadline <= now) {
      // priority_queue::top is const; the task is moved out just before pop.
      Delayed& due = const_cast<Delayed&>(self->delayed.top());
      self->ready.push_back(Entry{std::move(due.task), nullptr});
      self->delayed.pop();
    }
    // Ready work is checked before stop, which is how RunQueued drains the list before the thread
    // ends.
    if (!self->ready.empty()) {
      Entry entry = std::move(self->ready.front());
      self->ready.pop_front();
      // Tasks run unlocked so that they can call async() or shutdown() on this same queue.
      lock.unlock();
      if (entry.waiter) {
        try {
          entry.task();
          entry.waiter->finish(true);
        } catch (...) {
          entry.waiter->finish(true, std::current_exception());
        }
      } else {
        try {
          entry.task();
        } catch (const std::exception& error) {
          std::fprintf(stderr, "queue %s: a task failed: %s\n", qPrintable(self->name), error.what());
        } catch (...) {
          std::fprintf(stderr, "queue %s: a task failed\n", qPrintable(self->name));
        }
      }
      entry = Entry{};  // the task's captures go before the lock is taken again
      lock.lock();
      continue;
    }
    if (self->stop) break;
    if (self->delayed.empty()) {
      self->wake.wait(lock);
    } else {
      // A copy: the heap may grow, and move, while the lock is released.
      const Clock::time_point deadline = self->delayed.top().deadline;
      // An early wake-up is harmless: the loop reads the clock and both lists again, so a newly
      // added earlier deadline is picked up too.
      self->wake.wait_until(lock, deadline);
    }
  }
  self->discardLocked();
}

SerialQueue::SerialQueue(const QString& name) : state_(std::make_shared<State>()) {
  state_->name = name;
  // The lambda's own shared_ptr keeps the state alive until the thread ends, even if a task
  // destroys the queue.
  state_->thread = std::thread([state = state_] { State::run(state); });
  state_->threadId = state_->thread.get_id();
}

SerialQueue::~SerialQueue() {
  shutdown(Drain::RunQueued);
}

const QString& SerialQueue::name() const {
  return state_->name;
}

bool SerialQueue::async(Task task) {
  std::lock_guard lock(state_->mutex);
  // Checked under the same lock as the push, so no task can slip in after shutdown has closed the
  // queue.
  if (!state_->accepting) return false;
  state_->ready.push_back(Entry{std::move(task), nullptr});
  state_->wake.notify_one();
  return true;
}

bool SerialQueue::asyncAt(Clock::time_point deadline, Task task) {
  std::lock_guard lock(state_->mutex);
  if (!state_->accepting) return false;
  state_->delayed.push(Delayed{deadline, state_->nextSequence++, std::move(task)});
  state_->wake.notify_one();
  return true;
}

bool SerialQueue::sync(const Task& task) {
  if (isCurrent()) {
    task();
    return true;
  }
  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->accepting) return false;
    // The queue holds a copy of the task, which may be destroyed shortly after the caller has been
    // woken.
    state_->ready.push_back(Entry{task, waiter});
    state_->wake.notify_one();
  }
  std::unique_lock lock(waiter->mutex);
  // The predicate covers a task that finished before this wait began, whose notification is
  // already past.
  waiter->done.wait(lock, [&] { return waiter->finished; });
  if (waiter->failure) std::rethrow_exception(waiter->failure);
  return waiter->ran;
}

bool SerialQueue::isCurrent() const {
  return std::this_thread::get_id() == state_->threadId;
}

void SerialQueue::shutdown(Drain drain) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->accepting) return;
    state_->accepting = false;
    state_->stop = true;
    if (drain == Drain::DiscardQueued) state_->discardLocked();
    while (!state_->delayed.empty()) state_->delayed.pop();
    state_->wake.notify_one();
  }
  // A thread cannot join itself, so a shutdown from a task has to let go of it instead.
  if (isCurrent()) {
    // The thread holds the shared state itself and ends on its own.
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

}  // namespace glowmark::platform
