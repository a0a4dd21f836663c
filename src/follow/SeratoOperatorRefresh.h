#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

namespace glowmark {

// Throttles the follow controller's change notifications to the operator's views: at most one
// every 0.25 s however often the model changes, and a change always reaches the views, at the
// latest 0.25 s after the previous refresh. Main thread only.
class SeratoOperatorRefresh {
 public:
  static constexpr double spacing = 0.25;

  // Seconds of a steady clock (the system's uptime).
  using Clock = std::function<double()>;
  // Runs `work` on the main thread `delaySeconds` from now. The work may run after the throttle
  // is gone; it checks that itself.
  using Scheduler = std::function<void(double delaySeconds, std::function<void()> work)>;

  explicit SeratoOperatorRefresh(std::function<void()> callback, Clock clock = defaultClock(),
                                 Scheduler scheduler = defaultScheduler());
  ~SeratoOperatorRefresh();
  SeratoOperatorRefresh(const SeratoOperatorRefresh&) = delete;
  SeratoOperatorRefresh& operator=(const SeratoOperatorRefresh&) = delete;

  // Asks for one refresh; nothing more while one is on its way, since it will show the latest
  // state. The first runs on the next turn of the main loop.
  void schedule();
  bool scheduled() const;

  qint64 deliveries() const;
  void setDeliveries(qint64 deliveries);

  static Clock defaultClock();
  static Scheduler defaultScheduler();

  struct State;

 private:
  std::shared_ptr<State> state_;
  Clock clock_;
  Scheduler scheduler_;
};

}  // namespace glowmark
