/*
 * Keeps the request display settings where no song-request client exists.
 */
#include "workspace/ports/UnavailablePorts.h"

namespace glowmark {

void UnavailableSongRequests::setSettings(const RequestDisplaySettings& settings) {
  settings_ = settings;
  if (onSettingsChanged) onSettingsChanged();
}

}  // namespace glowmark
