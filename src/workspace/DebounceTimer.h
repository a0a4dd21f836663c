#pragma once

#include <QObject>
#include <chrono>
#include <memory>

namespace glowmark {

// The single-shot timer behind a debounced action (the workspace's save): each
// start puts the action off again by the delay; stop cancels it. The default
// counts on Qt's timers; tests pass one whose clock they move on themselves, so
// that what happens before and at the deadline is checked without waiting.
class DebounceTimer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual void start(std::chrono::milliseconds delay) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;

 Q_SIGNALS:
  void timeout();
};

// On Qt's timers of the calling thread.
std::unique_ptr<DebounceTimer> makeDebounceTimer();

}  // namespace glowmark
