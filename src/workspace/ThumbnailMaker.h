#pragma once

#include <QImage>
#include <functional>
#include <memory>

#include "scene/Scene.h"

namespace glowmark {

namespace platform {
class SerialQueue;
}

// Makes library thumbnails on a thread of its own, one after the other, so that a large
// library never holds up the main thread: the console shows at once and each thumbnail
// arrives when it is done. The caller tells a superseded result from the current one.
class ThumbnailMaker {
 public:
  // `render` is called on the maker's thread and must be safe to call there.
  explicit ThumbnailMaker(std::function<QImage(const Scene&)> render);
  // Drops what is still waiting and waits only for the thumbnail being drawn.
  ~ThumbnailMaker();
  ThumbnailMaker(const ThumbnailMaker&) = delete;
  ThumbnailMaker& operator=(const ThumbnailMaker&) = delete;

  // Draws `scene`'s thumbnail and hands it to `landed` on the main thread (a null picture
  // when drawing failed). Nothing is handed over once the maker is gone.
  void make(const Scene& scene, std::function<void(const QImage&)> landed);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace glowmark
