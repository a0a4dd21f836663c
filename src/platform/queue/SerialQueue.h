#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace glowmark::platform {

// One named thread that runs submitted tasks one after another, in the order
// they were submitted (delayed tasks join that order when they come due).
//
// Tasks should hold what they work on weakly: a task may run after the one who
// submitted it has gone. An exception that escapes an asynchronous task is
// written to standard error and the queue carries on; one that escapes a
// synchronous task is thrown again to the waiting caller.
//
// Shutting down refuses new tasks from then on, also from tasks on the queue,
// and then either runs every task already waiting (RunQueued) or only lets the
// running task finish (DiscardQueued). Delayed tasks that have not come due are
// discarded in both cases. A caller waiting in sync() on a discarded task is
// woken and told so. Destroying the queue shuts it down with RunQueued.
class SerialQueue {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;
  enum class Drain { RunQueued, DiscardQueued };

  // The thread takes `name`, cut to the 15 bytes that Linux keeps.
  explicit SerialQueue(const QString& name);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const QString& name() const;

  // Queues `task` behind everything already submitted. False, and the task is
  // dropped, once shutdown has begun.
  bool async(Task task);

  // Queues `task` to run no earlier than `deadline` (monotonic clock).
  bool asyncAt(Clock::time_point deadline, Task task);

  // Runs `task` on the queue and waits for it. Called from a task of this same
  // queue it runs `task` at once, in place, since waiting would never end.
  // False when the task did not run (shutdown began before or while it waited).
  bool sync(const Task& task);

  // True on the queue's own thread.
  bool isCurrent() const;

  // See the class comment. Waits for the thread to end, except when called
  // from the queue's own thread: then it returns at once and the thread ends
  // after the task in progress. Calling it again does nothing more.
  void shutdown(Drain drain);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace glowmark::platform
