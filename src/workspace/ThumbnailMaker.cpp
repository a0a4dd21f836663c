#include "workspace/ThumbnailMaker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include "platform/queue/SerialQueue.h"

namespace glowmark {

struct ThumbnailMaker::Shared {
  std::function<QImage(const Scene&)> render;
  // Read on the main thread when a result arrives: a result of a maker that is gone is dropped.
  std::atomic<bool> alive{true};
};

ThumbnailMaker::ThumbnailMaker(std::function<QImage(const Scene&)> render)
    : shared_(std::make_shared<Shared>()),
      queue_(std::make_unique<platform::SerialQueue>(QStringLiteral("thumbnails"))) {
  shared_->render = std::move(render);
}

ThumbnailMaker::~ThumbnailMaker() {
  shared_->alive = false;
  queue_->shutdown(platform::SerialQueue::Drain::DiscardQueued);
}

void ThumbnailMaker::make(const Scene& scene, std::function<void(const QImage&)> landed) {
  queue_->async([shared = shared_, scene, landed = std::move(landed)]() mutable {
    QImage picture;
    try {
      picture = shared->render(scene);
    } catch (...) {
      picture = QImage();  // out of memory: the entry keeps its placeholder
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared, picture = std::move(picture), landed = std::move(landed)] {
          if (shared->alive) landed(picture);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace glowmark
