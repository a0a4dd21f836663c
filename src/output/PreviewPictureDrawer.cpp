#include "output/PreviewPictureDrawer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <optional>
#include <utility>

#include "platform/video/MediaThreads.h"

namespace glowmark {

// Touched on the main thread only; a drawing thread holds it weakly and never reads it.
struct PreviewPictureDrawer::Shared {
  QString name;
  Landed landed;
  bool running = false;
  std::optional<std::pair<quint64, Draw>> waiting;
};

PreviewPictureDrawer::PreviewPictureDrawer(QString name, Landed landed)
    : shared_(std::make_shared<Shared>()) {
  shared_->name = std::move(name);
  shared_->landed = std::move(landed);
}

PreviewPictureDrawer::~PreviewPictureDrawer() = default;

void PreviewPictureDrawer::request(quint64 token, Draw draw) {
  shared_->waiting.emplace(token, std::move(draw));
  if (!shared_->running) start(shared_);
}

bool PreviewPictureDrawer::busy() const {
  return shared_->running || shared_->waiting;
}

void PreviewPictureDrawer::start(const std::shared_ptr<Shared>& shared) {
  // Plain variables, not a structured binding: lambdas below capture them.
  const quint64 token = shared->waiting->first;
  Draw draw = std::move(shared->waiting->second);
  shared->waiting.reset();
  shared->running = true;
  std::weak_ptr<Shared> weak = shared;
  platform::startMediaWork(shared->name, [weak = std::move(weak), token, draw = std::move(draw)]() mutable {
    QImage picture;
    try {
      picture = draw();
    } catch (...) {
      picture = QImage();  // out of memory: the layer stays as it is drawn now
    }
    draw = nullptr;  // what the drawing held goes on this thread
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application,
        [weak = std::move(weak), token, picture = std::move(picture)] {
          const std::shared_ptr<Shared> shared = weak.lock();
          if (!shared) return;
          shared->running = false;
          // The owner may ask again from here; what then waits starts below.
          const Landed landed = shared->landed;
          landed(token, picture);
          if (!shared->running && shared->waiting) start(shared);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace glowmark
