#pragma once

#include <QImage>
#include <QRect>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "platform/queue/SerialQueue.h"

namespace glowmark {

// Renders composed programme pictures to bitmaps on a queue of its own. At most one picture
// renders and at most one waits: a newer submission replaces the waiting one (latest wins), so
// a render that takes longer than a tick never builds a backlog.
//
// Callers submit from the main thread; completions run on the compositor's queue and must move
// their result to the main thread themselves.
class LatestVideoCompositor {
 public:
  static inline const char* const queueLabel = "digital.brindlework.glowmark.video-composition";

  // A picture that is not drawn yet: given the rectangle to cover, it draws it (the recipe holds
  // its deck frames by value, so it may run on any thread).
  using Picture = std::function<QImage(const QRect& bounds)>;
  // Replaces the built-in render (a seam for the check modes); fixed at construction.
  using Render = std::function<QImage(const Picture& picture, const QRect& bounds)>;
  // The bitmap (null when the render gave none) and the seconds the render took.
  using Completion = std::function<void(QImage bitmap, double renderSeconds)>;

  struct Statistics {
    bool running = false;  // the worker loop is active on the queue
    qint64 pending = 0;    // 1 while a request waits
    qint64 completed = 0;  // renders finished, with or without a picture
    qint64 replaced = 0;   // waiting requests dropped for a newer one
  };

  explicit LatestVideoCompositor(Render render = {});
  ~LatestVideoCompositor();
  LatestVideoCompositor(const LatestVideoCompositor&) = delete;
  LatestVideoCompositor& operator=(const LatestVideoCompositor&) = delete;

  // Queues `picture` to be rendered over `bounds`. `completion` runs once if it is rendered,
  // never if it is replaced or cancelled first.
  void submit(Picture picture, const QRect& bounds, Completion completion);
  // Drops the waiting request without counting it as replaced; a render under way goes on.
  void cancelPending();

  Statistics statistics() const;

  // The built-in render: the picture drawn over `bounds`, as premultiplied 8-bit RGBA (or opaque
  // RGB) tagged sRGB, or null when it gave no picture of that size. A picture the recipe hands
  // back from elsewhere comes as it is, without a copy.
  static QImage renderPicture(const Picture& picture, const QRect& bounds);

  struct State;

 private:
  std::shared_ptr<State> state_;
  platform::SerialQueue queue_;
};

}  // namespace glowmark
