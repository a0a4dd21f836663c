#pragma once

#include <functional>
#include <memory>

#include "follow/SeratoVideoTicker.h"

namespace glowmark {

// Where the follow controller's ticks come from: the 30 Hz video ticker in the application, a
// test's own hand elsewhere. The handler runs on the main thread; after stop() it runs no more.
class SeratoTickSource {
 public:
  virtual ~SeratoTickSource() = default;
  virtual void start(std::function<void()> handler) = 0;
  virtual void stop() = 0;
  // The ticker's counters, read together; all zero for a source that counts nothing.
  virtual SeratoVideoTicker::Statistics statistics() const { return {}; }
};

// The controller's tick sources: each call makes a new one (a new ticker per installation).
using SeratoTickSourceFactory = std::function<std::unique_ptr<SeratoTickSource>()>;

// Ticks of a new SeratoVideoTicker.
std::unique_ptr<SeratoTickSource> makeVideoTickSource();

}  // namespace glowmark
