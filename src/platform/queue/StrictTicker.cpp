/*
 * Produces periodic ticks as a chain of single delayed tasks: start() queues the first, and fire()
 * queues the next after the callback returns. Deadlines are computed from the stored origin, not
 * from the previous call. Tasks hold the shared state weakly and carry a generation number, so
 * those left over from an earlier start or a stop do nothing when they come due.
 */
#include "platform/queue/StrictTicker.h"

#include <mutex>

namespace glowmark::platform {

struct StrictTicker::Shared {
  // Held while the callback runs, so stop() from another thread waits for it;
  // recursive, so stop() from inside the callback does not.
  std::recursive_mutex mutex;
  std::chrono::nanoseconds period;
  Callback callback;
  bool active = false;
  quint64 generation = 0;
  SerialQueue::Clock::time_point origin{};
};

namespace {

void schedule(SerialQueue& queue, const std::shared_ptr<StrictTicker::Shared>& shared, quint64 generation,
              quint64 index);

void fire(SerialQueue& queue, const std::weak_ptr<StrictTicker::Shared>& weak, quint64 generation,
          quint64 expected) {
  // Declared before the lock, so the mutex outlives its unlocking even if the callback destroys
  // the ticker.
  const auto shared = weak.lock();
  if (!shared) return;
  std::lock_guard lock(shared->mutex);
  if (!shared->active || shared->generation != generation) return;

  const auto elapsed = SerialQueue::Clock::now() - shared->origin;
  // Whole periods only: with a 10 ms period, expected 3 and 57 ms elapsed, passed is 5, so index
  // is 5, missed is 2 and the next tick is 6.
  const quint64 passed = quint64(elapsed / shared->period);  // deadlines passed so far
  const quint64 index = passed > expected ? passed : expected;
  const StrictTicker::Tick tick{
      .index = index,
      .missed = index - expected,
      .deadline = shared->origin + shared->period * qint64(index),
  };
  shared->callback(tick);
  // The callback may have stopped or restarted the ticker; a restart has queued its own chain, and
  // continuing here would make two.
  if (shared->active && shared->generation == generation) schedule(queue, shared, generation, index + 1);
}

void schedule(SerialQueue& queue, const std::shared_ptr<StrictTicker::Shared>& shared, quint64 generation,
              quint64 index) {
  const auto deadline = shared->origin + shared->period * qint64(index);
  std::weak_ptr<StrictTicker::Shared> weak = shared;
  const bool queued =
      queue.asyncAt(deadline, [&queue, weak, generation, index] { fire(queue, weak, generation, index); });
  if (!queued) shared->active = false;  // the queue is shutting down
}

}  // namespace

StrictTicker::StrictTicker(SerialQueue& queue, std::chrono::nanoseconds period, Callback callback)
    : queue_(queue), shared_(std::make_shared<Shared>()) {
  // Keeps the division in fire() from dividing by zero.
  shared_->period = period.count() > 0 ? period : std::chrono::nanoseconds(1);
  shared_->callback = std::move(callback);
}

StrictTicker::~StrictTicker() {
  stop();
}

void StrictTicker::start() {
  std::lock_guard lock(shared_->mutex);
  shared_->active = true;
  ++shared_->generation;
  shared_->origin = SerialQueue::Clock::now();
  schedule(queue_, shared_, shared_->generation, 1);
}

void StrictTicker::stop() {
  std::lock_guard lock(shared_->mutex);
  shared_->active = false;
  ++shared_->generation;
}

bool StrictTicker::running() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->active;
}

}  // namespace glowmark::platform
