/*
 * Renders submitted pictures one at a time on a serial queue and skips those overtaken while
 * waiting. submit() fills a single slot and starts a worker loop only if none runs; the loop
 * empties the slot, renders, calls the completion and looks again until the slot is empty. The
 * slot, the running flag and the counters share one lock, which is not held during a render or a
 * completion.
 */
#include "follow/LatestVideoCompositor.h"

#include <QColorSpace>
#include <mutex>
#include <optional>

#include "platform/layers/MediaClock.h"

namespace glowmark {

namespace {

struct Work {
  LatestVideoCompositor::Picture picture;
  QRect bounds;
  LatestVideoCompositor::Completion completion;
};

}  // namespace

struct LatestVideoCompositor::State {
  mutable std::mutex lock;
  std::optional<Work> pending;
  // True from the moment submit() decides to start a loop, before the queue has run it, so two
  // submissions in quick succession start one loop.
  bool running = false;
  qint64 completed = 0;
  qint64 replaced = 0;
  Render render;

  static void workerLoop(const std::shared_ptr<State>& state);
};

void LatestVideoCompositor::State::workerLoop(const std::shared_ptr<State>& state) {
  for (;;) {
    Work work;
    {
      std::lock_guard guard(state->lock);
      if (!state->pending) {
        // Cleared under the same lock that found the slot empty. A submission therefore either
        // lands before this check and is picked up, or sees false and starts a new loop; none is
        // left stranded.
        state->running = false;
        return;
      }
      work = std::move(*state->pending);
      // Moving from an optional leaves it engaged, so without the reset the loop would take an
      // emptied request again.
      state->pending.reset();
    }
    const double started = platform::currentMediaTime();
    QImage bitmap =
        state->render ? state->render(work.picture, work.bounds) : renderPicture(work.picture, work.bounds);
    {
      std::lock_guard guard(state->lock);
      // Counted before the completion runs, so a completion that reads the statistics finds its
      // own render included.
      ++state->completed;
    }
    // Called without the lock, so a completion may itself submit the next picture.
    if (work.completion) work.completion(std::move(bitmap), platform::currentMediaTime() - started);
  }
}

LatestVideoCompositor::LatestVideoCompositor(Render render)
    : state_(std::make_shared<State>()), queue_(QString::fromUtf8(queueLabel)) {
  state_->render = std::move(render);
}

LatestVideoCompositor::~LatestVideoCompositor() {
  // The waiting request goes first, so shutdown waits for at most the render already under way.
  cancelPending();
  // The queue's end lets a render under way finish; its completion still runs.
  queue_.shutdown(platform::SerialQueue::Drain::RunQueued);
}

void LatestVideoCompositor::submit(Picture picture, const QRect& bounds, Completion completion) {
  {
    std::lock_guard guard(state_->lock);
    // With A rendering, submitting B and then C drops B: replaced becomes 1, and completed reaches
    // 2 once A and C are done.
    if (state_->pending) ++state_->replaced;
    state_->pending = Work{std::move(picture), bounds, std::move(completion)};
    if (state_->running) return;
    state_->running = true;
  }
  const std::shared_ptr<State> state = state_;
  // If the queue refuses the job no loop will come, so the flag and the slot are put back;
  // otherwise later submissions would wait for a loop that does not exist.
  if (!queue_.async([state] { State::workerLoop(state); })) {
    std::lock_guard guard(state_->lock);
    state_->running = false;
    state_->pending.reset();
  }
}

void LatestVideoCompositor::cancelPending() {
  std::lock_guard guard(state_->lock);
  state_->pending.reset();
}

LatestVideoCompositor::Statistics LatestVideoCompositor::statistics() const {
  std::lock_guard guard(state_->lock);
  return Statistics{.running = state_->running,
                    .pending = state_->pending ? 1 : 0,
                    .completed = state_->completed,
                    .replaced = state_->replaced};
}

QImage LatestVideoCompositor::renderPicture(const Picture& picture, const QRect& bounds) {
  if (!picture || bounds.isEmpty()) return QImage();
  QImage bitmap = picture(bounds);
  // A picture of another size is refused rather than scaled: bounds of 1280×720 accept only a
  // 1280×720 bitmap, wherever the rectangle lies.
  if (bitmap.isNull() || bitmap.size() != bounds.size()) return QImage();
  if (bitmap.format() != QImage::Format_ARGB32_Premultiplied && bitmap.format() != QImage::Format_RGB32)
    bitmap.convertTo(QImage::Format_ARGB32_Premultiplied);
  // Tagging a picture that others hold would copy it: a deck's own frame, handed through as the
  // whole programme, keeps its tag (none means sRGB to the painter all the same).
  static const QColorSpace sRgb(QColorSpace::SRgb);
  if (bitmap.colorSpace() != sRgb && bitmap.isDetached()) bitmap.setColorSpace(sRgb);
  return bitmap;
}

}  // namespace glowmark
