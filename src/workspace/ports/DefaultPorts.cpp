/*
 * Builds the concrete object behind each port and hands it out as the abstract type. Most
 * factories make a controller first and move it into an adapter, which then owns it, so the caller
 * holds the whole chain through one pointer. No parent is passed to the adapters, which leaves
 * that pointer as the only owner.
 */
#include "workspace/ports/DefaultPorts.h"

#include "follow/SeratoFollowController.h"
#include "media/GuestVideoLoop.h"
#include "media/LiveCameraController.h"
#include "output/AudienceOutput.h"
#include "serato/SeratoGuestMediaAccess.h"
#include "workspace/ports/AudienceOutputAdapter.h"
#include "workspace/ports/CloudCompanionAdapter.h"
#include "workspace/ports/DisplayProviderList.h"
#include "workspace/ports/FollowEngineAdapter.h"
#include "workspace/ports/FrameSharingAdapter.h"
#include "workspace/ports/GuestVideoAdapter.h"
#include "workspace/ports/LiveCameraAdapter.h"
#include "workspace/ports/RecorderAdapter.h"
#include "workspace/ports/SongRequestsAdapter.h"

namespace glowmark::default_ports {

std::unique_ptr<ProgrammeRecorderPort> makeRecorder() {
  return std::make_unique<RecorderAdapter>();
}

// The flag goes to the inner controller, not to the adapter.
std::unique_ptr<SongRequestsPort> makeSongRequests(bool persistent) {
  return std::make_unique<SongRequestsAdapter>(std::make_unique<TunecallRequestsController>(persistent));
}

std::unique_ptr<LiveCameraPort> makeCamera(bool offlineFixture) {
  return std::make_unique<LiveCameraAdapter>(std::make_unique<LiveCameraController>(offlineFixture));
}

// The access function itself is handed over, not its result, so nothing is made by it in this
// factory.
std::unique_ptr<GuestVideoPort> makeGuestVideo() {
  return std::make_unique<GuestVideoAdapter>(std::make_unique<GuestVideoLoop>(SeratoGuestMediaAccess::make));
}

std::unique_ptr<AudienceOutputPort> makeAudienceOutput() {
  return std::make_unique<AudienceOutputAdapter>(std::make_unique<AudienceOutput>());
}

std::unique_ptr<CloudCompanionPort> makeCloudCompanion(bool persistent) {
  return std::make_unique<CloudCompanionAdapter>(std::make_unique<CloudCompanion>(persistent));
}

// Only offlineFixture is named in the initializer; the other parameters keep their defaults.
std::unique_ptr<FollowEnginePort> makeFollowEngine(bool offlineFixture) {
  return std::make_unique<FollowEngineAdapter>(std::make_unique<SeratoFollowController>(
      SeratoFollowController::Parameters{.offlineFixture = offlineFixture}));
}

std::unique_ptr<FrameSharingPort> makeFrameSharing() {
  return std::make_unique<FrameSharingAdapter>();
}

// Call this after the application object exists: system() looks at QCoreApplication::instance()
// and, when that is not a QGuiApplication, returns a list over a default FixedDisplayProvider.
std::unique_ptr<DisplayListPort> makeDisplayList() {
  return DisplayProviderList::system();
}

}  // namespace glowmark::default_ports
