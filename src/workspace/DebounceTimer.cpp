/*
 * Backs the debounce interface with one single-shot QTimer, whose timeout is passed on as the
 * interface's own signal. A start while it is counting begins the whole delay anew.
 */
#include "workspace/DebounceTimer.h"

#include <QTimer>

namespace glowmark {

namespace {

class QtDebounceTimer final : public DebounceTimer {
 public:
  QtDebounceTimer() {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &DebounceTimer::timeout);
  }
  void start(std::chrono::milliseconds delay) override { timer_.start(delay); }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

}  // namespace

std::unique_ptr<DebounceTimer> makeDebounceTimer() {
  return std::make_unique<QtDebounceTimer>();
}

}  // namespace glowmark
