/*
 * Adapts SeratoVideoTicker to the tick source interface by forwarding each call to a ticker held
 * by value, so destroying the source also ends its run.
 */
#include "follow/SeratoTickSource.h"

#include "follow/SeratoVideoTicker.h"

namespace glowmark {

namespace {

class VideoTickSource final : public SeratoTickSource {
 public:
  void start(std::function<void()> handler) override { ticker_.start(std::move(handler)); }
  void stop() override { ticker_.stop(); }
  SeratoVideoTicker::Statistics statistics() const override { return ticker_.statistics(); }

 private:
  SeratoVideoTicker ticker_;
};

}  // namespace

std::unique_ptr<SeratoTickSource> makeVideoTickSource() {
  return std::make_unique<VideoTickSource>();
}

}  // namespace glowmark
