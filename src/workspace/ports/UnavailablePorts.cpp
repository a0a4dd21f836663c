#include "workspace/ports/UnavailablePorts.h"

namespace glowmark {

void UnavailableLiveCamera::startPreview(const QString&, std::function<bool()>) {
  status_ = unavailable::kCamera;
  Q_EMIT statusChanged();
}

void UnavailableLiveCamera::stop(const QString& message) {
  status_ = message;
  Q_EMIT statusChanged();
  if (onFrame) onFrame(std::nullopt);
}

}  // namespace glowmark
