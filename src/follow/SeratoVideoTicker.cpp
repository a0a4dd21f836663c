/*
 * Carries timer events from a serial queue to the main thread. timerEvent counts each event of the
 * current run and either drops it or posts deliver to the application's event loop; deliver runs
 * the handler and then clears the pending flag. Both reach the mutex-guarded State through a weak
 * pointer, so a callback that outlives the ticker does nothing. Every start and stop raises the
 * generation, by which callbacks left over from an earlier run are recognised.
 */
#include "follow/SeratoVideoTicker.h"

#include <QCoreApplication>
#include <mutex>

namespace glowmark {

struct SeratoVideoTicker::State {
  mutable std::mutex lock;
  std::unique_ptr<platform::StrictTicker> timer;
  quint64 generation = 0;
  bool active = false;
  bool pending = false;
  // The three counters run on across runs: start() resets the pending flag but not these.
  qint64 wakes = 0;
  qint64 deliveries = 0;
  qint64 coalesced = 0;
};

namespace {

using Handler = std::shared_ptr<const std::function<void()>>;

void deliver(const std::weak_ptr<SeratoVideoTicker::State>& weak, quint64 generation,
             const Handler& handler) {
  const auto state = weak.lock();
  if (!state) return;
  {
    std::lock_guard guard(state->lock);
    // Tested again on the main thread, because stop() or a new start() may have run while this
    // call was queued.
    if (!state->active || state->generation != generation) return;
    ++state->deliveries;
  }
  // No lock while the handler runs: it may start or stop this very ticker.
  (*handler)();
  std::lock_guard guard(state->lock);
  // If the handler restarted the ticker, the flag now belongs to the new run; clearing it here
  // would let a second delivery be queued beside the first.
  if (state->generation == generation) state->pending = false;
}

void timerEvent(const std::weak_ptr<SeratoVideoTicker::State>& weak, quint64 generation,
                const Handler& handler) {
  const auto state = weak.lock();
  if (!state) return;
  {
    std::lock_guard guard(state->lock);
    if (!state->active || state->generation != generation) return;
    ++state->wakes;
    if (state->pending) {
      ++state->coalesced;
      return;
    }
    state->pending = true;
  }
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) {
    std::lock_guard guard(state->lock);
    // Nothing will be delivered, so the flag is given back; left set, it would make every later
    // event of this run count as coalesced.
    if (state->generation == generation) state->pending = false;
    return;
  }
  QMetaObject::invokeMethod(
      application, [weak, generation, handler] { deliver(weak, generation, handler); }, Qt::QueuedConnection);
}

}  // namespace

SeratoVideoTicker::SeratoVideoTicker()
    : state_(std::make_shared<State>()), queue_(QString::fromUtf8(queueLabel)) {}

SeratoVideoTicker::~SeratoVideoTicker() {
  stop();
}

void SeratoVideoTicker::start(std::function<void()> handler) {
  stop();
  const Handler shared = std::make_shared<const std::function<void()>>(std::move(handler));
  const std::weak_ptr<State> weak = state_;
  quint64 generation = 0;
  {
    std::lock_guard guard(state_->lock);
    // The stop() above has already raised it once, so the first run of a new ticker has generation
    // 2.
    generation = ++state_->generation;
    state_->active = true;
    state_->pending = false;
    state_->timer = std::make_unique<platform::StrictTicker>(
        queue_, period, [weak, generation, shared](const platform::StrictTicker::Tick&) {
          timerEvent(weak, generation, shared);
        });
    state_->timer->start();
  }
  // The first deadline is now; the strict ticker's own come a period apart from here.
  queue_.async([weak, generation, shared] { timerEvent(weak, generation, shared); });
}

void SeratoVideoTicker::stop() {
  std::unique_ptr<platform::StrictTicker> taken;
  {
    std::lock_guard guard(state_->lock);
    state_->active = false;
    ++state_->generation;
    state_->pending = false;
    taken = std::move(state_->timer);
  }
  // Cancelled outside the lock: a timer event in progress waits for it.
  taken.reset();
}

SeratoVideoTicker::Statistics SeratoVideoTicker::statistics() const {
  std::lock_guard guard(state_->lock);
  return Statistics{.wakes = state_->wakes,
                    .deliveries = state_->deliveries,
                    .coalesced = state_->coalesced,
                    .pending = state_->pending ? 1 : 0};
}

}  // namespace glowmark
