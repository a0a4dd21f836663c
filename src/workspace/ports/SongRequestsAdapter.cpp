#include "workspace/ports/SongRequestsAdapter.h"

namespace glowmark {

SongRequestsAdapter::SongRequestsAdapter(std::unique_ptr<TunecallRequestsController> client)
    : client_(std::move(client)) {
  // The workspace sets (and clears) the port's callbacks; the client asks
  // through them whenever it runs.
  client_->canPresent = [this] { return canPresent && canPresent(); };
  client_->onVisual = [this](const std::shared_ptr<const RequestVisual>& visual) {
    if (onVisual) onVisual(visual);
  };
  client_->onSettingsChanged = [this] {
    if (onSettingsChanged) onSettingsChanged();
  };
  connect(client_.get(), &TunecallRequestsController::statusChanged, this, &SongRequestsPort::statusChanged);
  connect(client_.get(), &TunecallRequestsController::itemsChanged, this,
          &SongRequestsPort::newRequestsChanged);
}

SongRequestsAdapter::~SongRequestsAdapter() {
  client_->canPresent = nullptr;
  client_->onVisual = nullptr;
  client_->onSettingsChanged = nullptr;
}

void SongRequestsAdapter::setSettings(const RequestDisplaySettings& settings) {
  // The workspace assigns settings when it loads or resets them; only the
  // request panel announces a change the operator made.
  client_->setSettings(settings);
}

}  // namespace glowmark
