#include "follow/SeratoOperatorRefresh.h"

#include <QCoreApplication>
#include <QTimer>
#include <cmath>
#include <limits>

#include "platform/layers/MediaClock.h"

namespace glowmark {

struct SeratoOperatorRefresh::State {
  std::function<void()> callback;
  // The generation of the refresh on its way; 0 when none is. A work item of another
  // generation (cancelled by the throttle's end) does nothing.
  quint64 work = 0;
  quint64 nextWork = 0;
  double lastDelivery = -std::numeric_limits<double>::infinity();
  qint64 deliveries = 0;
};

SeratoOperatorRefresh::SeratoOperatorRefresh(std::function<void()> callback, Clock clock, Scheduler scheduler)
    : state_(std::make_shared<State>()), clock_(std::move(clock)), scheduler_(std::move(scheduler)) {
  state_->callback = std::move(callback);
}

SeratoOperatorRefresh::~SeratoOperatorRefresh() {
  // The weak reference of a scheduled work item finds nothing from here on.
  state_->work = 0;
}

void SeratoOperatorRefresh::schedule() {
  if (state_->work != 0) return;
  double delay = state_->lastDelivery + spacing - clock_();
  if (!(delay > 0)) delay = 0;
  const quint64 generation = ++state_->nextWork;
  state_->work = generation;
  const std::weak_ptr<State> weak = state_;
  const Clock clock = clock_;
  scheduler_(delay, [weak, generation, clock] {
    const auto state = weak.lock();
    if (!state || state->work != generation) return;
    state->work = 0;
    state->lastDelivery = clock();
    ++state->deliveries;
    if (state->callback) state->callback();
  });
}

bool SeratoOperatorRefresh::scheduled() const {
  return state_->work != 0;
}

qint64 SeratoOperatorRefresh::deliveries() const {
  return state_->deliveries;
}

void SeratoOperatorRefresh::setDeliveries(qint64 deliveries) {
  state_->deliveries = deliveries;
}

SeratoOperatorRefresh::Clock SeratoOperatorRefresh::defaultClock() {
  return platform::currentMediaTime;
}

SeratoOperatorRefresh::Scheduler SeratoOperatorRefresh::defaultScheduler() {
  return [](double delaySeconds, std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    // Rounded up: a refresh never comes sooner than its spacing.
    const int milliseconds = int(std::ceil(std::min(delaySeconds, 3600.0) * 1000));
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, application, std::move(work));
  };
}

}  // namespace glowmark
