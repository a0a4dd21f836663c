/*
 * Turns play time into host time by giving each observer a QTimer that runs at its interval
 * divided by the play rate. The rate begins at 0, so observers stay silent until setRate() starts
 * their timers. setRate() itself calls no observer; a caller that wants them told at once follows
 * it with notifyAll().
 */
#include "platform/video/PeriodicTimeObservers.h"

#include <QTimer>
#include <cmath>

namespace glowmark::platform {

PeriodicTimeObservers::PeriodicTimeObservers(QObject* owner, std::function<double()> currentTime)
    : owner_(owner), currentTime_(std::move(currentTime)) {}

PeriodicTimeObservers::~PeriodicTimeObservers() {
  // Deleting a timer drops its connection, so no tick can reach the captured `this` afterwards.
  // Must run before the owner deletes its child timers.
  for (auto& [token, observer] : observers_) delete observer->timer;
}

int PeriodicTimeObservers::add(double interval, std::function<void(double)> callback) {
  auto observer = std::make_shared<Observer>();
  observer->interval = std::isfinite(interval) && interval > 0 ? std::max(interval, 0.001) : 1.0 / 30;
  observer->callback = std::move(callback);
  observer->timer = new QTimer(owner_);
  observer->timer->setTimerType(Qt::PreciseTimer);
  // The observer is looked up by token on every tick, so a callback that removes itself (or
  // another observer) never runs on freed state.
  const int token = nextToken_++;
  QObject::connect(observer->timer, &QTimer::timeout, owner_, [this, token] {
    const auto found = observers_.find(token);
    if (found == observers_.end()) return;
    const auto keep = found->second;
    if (keep->callback) keep->callback(currentTime_());
  });
  observers_.emplace(token, observer);
  restart(*observer);
  return token;
}

void PeriodicTimeObservers::remove(int token) {
  const auto found = observers_.find(token);
  if (found == observers_.end()) return;
  found->second->timer->stop();
  // Not deleted at once: the call may come from this timer's own timeout.
  found->second->timer->deleteLater();
  // A notifyAll() under way may still hold this observer; the empty callback makes it pass over
  // it.
  found->second->callback = nullptr;
  observers_.erase(found);
}

void PeriodicTimeObservers::setRate(double rate) {
  // A rate that is not finite counts as paused.
  rate_ = std::isfinite(rate) ? rate : 0;
  for (auto& [token, observer] : observers_) restart(*observer);
}

void PeriodicTimeObservers::notifyAll() {
  // Copies: a callback may add or remove observers.
  std::vector<std::shared_ptr<Observer>> all;
  all.reserve(observers_.size());
  for (auto& [token, observer] : observers_) all.push_back(observer);
  // Observers added during this loop wait for their first tick.
  for (const auto& observer : all)
    if (observer->callback) observer->callback(currentTime_());
}

void PeriodicTimeObservers::restart(Observer& observer) {
  if (rate_ == 0) {
    observer.timer->stop();
    return;
  }
  // Reverse play ticks at the same pace: 1/30 s at rate 2 or -2 gives 16.67 ms, rounded to 17.
  const double hostInterval = observer.interval / std::abs(rate_);
  observer.timer->start(int(std::clamp(std::lround(hostInterval * 1000), 1L, 3'600'000L)));
}

}  // namespace glowmark::platform
