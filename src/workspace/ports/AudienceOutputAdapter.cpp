/*
 * Forwards the workspace's audience output calls to the AudienceOutput it owns and passes that
 * object's window callbacks back through the port's own. On the way it translates arguments: a
 * QScreen becomes a DisplayInfo, and the follow engine and guest loop ports are reduced to the
 * feeds the output reads. State such as the current scene, the player rate and full screen is
 * asked of the output each time; the adapter keeps no copy that could fall behind.
 */
#include "workspace/ports/AudienceOutputAdapter.h"

#include <QGuiApplication>
#include <QScreen>

#include "output/AudienceOutput.h"
#include "output/AudienceSources.h"
#include "scene/RequestVisual.h"
#include "workspace/ports/FollowEnginePort.h"
#include "workspace/ports/GuestVideoPort.h"

namespace glowmark {
namespace {

// A screen that vanished just before the list was refreshed still gets a window:
// on the primary display rather than nowhere.
platform::DisplayInfo displayFor(const AudienceOutput& output, QScreen* screen) {
  // Tries the requested screen, then the primary one. If neither is known to the output, the
  // description carries nothing but the screen pointer as it was given.
  if (auto display = output.displayForScreen(screen)) return *display;
  if (auto primary = output.displayForScreen(QGuiApplication::primaryScreen())) return *primary;
  return platform::DisplayInfo{.screen = screen};
}

}  // namespace

AudienceOutputAdapter::AudienceOutputAdapter(std::unique_ptr<AudienceOutput> output, QObject* parent)
    : AudienceOutputPort(parent), output_(std::move(output)) {
  // The port's callback is looked up when the event comes, not now, so a handler assigned after
  // construction is still reached, and an unset one is skipped.
  output_->onClose = [this] {
    if (onClose) onClose();
  };
  output_->onEscape = [this] {
    if (onEscape) onEscape();
  };
  output_->onPresentationChanged = [this](const std::optional<QString>& display, bool fullScreen) {
    if (onPresentationChanged) onPresentationChanged(display, fullScreen);
  };
}

// The output is destroyed after this body has run. With its callbacks emptied, a window that
// closes during that destruction no longer calls into the adapter or on to the workspace.
AudienceOutputAdapter::~AudienceOutputAdapter() {
  output_->onClose = nullptr;
  output_->onEscape = nullptr;
  output_->onPresentationChanged = nullptr;
}

void AudienceOutputAdapter::show(const Scene& scene, QScreen* screen, bool isOperator,
                                 std::optional<ProgrammeWindowPresentation> presentation, bool present) {
  output_->show(scene, displayFor(*output_, screen), isOperator, presentation, present);
}

void AudienceOutputAdapter::showFollow(const Scene& scene, QScreen* screen, bool isOperator,
                                       FollowEnginePort& source,
                                       std::optional<ProgrammeWindowPresentation> presentation,
                                       bool present) {
  // Only an engine that can feed the audience canvas is handed the window; any
  // other shows the scene's overlay without a programme under it.
  if (AudienceFollowSource* feed = source.audienceSource()) {
    output_->showFollow(scene, displayFor(*output_, screen), isOperator, *feed, presentation, present);
  } else {
    // Without a feed this is an ordinary show() of the follow overlay, so the window still opens
    // with the scene's layer.
    output_->show(AudienceOutput::followOverlay(scene), displayFor(*output_, screen), isOperator,
                  presentation, present);
  }
}

std::optional<Scene> AudienceOutputAdapter::takeOverlay(const Scene& scene) {
  return output_->takeOverlay(scene);
}

void AudienceOutputAdapter::prepareOffscreen(const Scene& scene, QSize size) {
  output_->prepareOffscreen(scene, size);
}

void AudienceOutputAdapter::close() {
  output_->close();
}
void AudienceOutputAdapter::blackout() {
  output_->blackout();
}
void AudienceOutputAdapter::revealWindow() {
  output_->revealWindow();
}
void AudienceOutputAdapter::revealGuest(bool present) {
  output_->revealGuest(present);
}

// An engine without an audience source has nothing to resume, and the output is left as it is.
void AudienceOutputAdapter::resumeFollowInPlace(FollowEnginePort& follow) {
  if (AudienceFollowSource* feed = follow.audienceSource()) output_->resumeFollowInPlace(*feed);
}

bool AudienceOutputAdapter::toggleFullScreen() {
  return output_->toggleFullScreen();
}
void AudienceOutputAdapter::setTextVisible(bool visible) {
  output_->setTextVisible(visible);
}
void AudienceOutputAdapter::setDJLogo(const LogoOverlaySettings& logo) {
  output_->setDJLogo(logo);
}

void AudienceOutputAdapter::setCameraFrame(const std::optional<QImage>& picture,
                                           const CameraOverlaySettings& settings) {
  // No picture is passed on as a null QImage, the output's form of "no camera frame".
  output_->setCameraFrame(picture.value_or(QImage()), settings);
}

void AudienceOutputAdapter::setGuestLoop(GuestVideoPort* loop) {
  // A null loop becomes a null feed, which detaches the guest loop from the output.
  output_->setGuestLoop(loop ? loop->feed() : nullptr);
}

void AudienceOutputAdapter::setRequestVisual(const RequestVisualRef& visual) {
  output_->setRequestVisual(visual);
}
void AudienceOutputAdapter::prepareRecording() {
  output_->prepareRecording();
}
std::optional<QImage> AudienceOutputAdapter::recordingBase() const {
  return output_->recordingBase();
}
void AudienceOutputAdapter::clearRecording() {
  output_->clearRecording();
}
void AudienceOutputAdapter::setPlaying(bool playing) {
  output_->setPlaying(playing);
}

std::optional<Scene> AudienceOutputAdapter::currentScene() const {
  return output_->currentScene();
}
std::optional<double> AudienceOutputAdapter::playerRate() const {
  return output_->playerRate();
}
bool AudienceOutputAdapter::hasWindow() const {
  // Asks for the window itself, so the answer follows a close without any flag to keep in step.
  return output_->window() != nullptr;
}
bool AudienceOutputAdapter::isFollowing() const {
  return output_->isFollowing();
}
bool AudienceOutputAdapter::isFullScreen() const {
  return output_->isFullScreen();
}

}  // namespace glowmark
