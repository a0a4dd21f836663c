/*
 * Translates the workspace's port calls into calls on the SeratoFollowController it owns. Most
 * methods pass arguments and results through unchanged; the exceptions turn path strings into file
 * URLs, expose the controller as the audience source, or build a preview widget on it. News
 * travels the other way through one signal connection, after which the operator windows read the
 * values again through the getters. No state is kept here besides the controller.
 */
#include "workspace/ports/FollowEngineAdapter.h"

#include <QUrl>

#include "follow/SeratoFollowController.h"
#include "follow/SeratoProgrammePreview.h"

namespace glowmark {

// The controller must not be null, since the connection below and the later calls use it untested.
FollowEngineAdapter::FollowEngineAdapter(std::unique_ptr<SeratoFollowController> controller, QObject* parent)
    : FollowEnginePort(parent), controller_(std::move(controller)) {
  // One controller signal stands for a change of any readable value and carries no detail, so
  // listeners have to query the getters they show.
  QObject::connect(controller_.get(), &SeratoFollowController::objectWillChange, this,
                   &FollowEnginePort::operatorRefresh);
}

// Defined here because deleting the controller through unique_ptr needs its complete type, which
// the header only forward-declares.
FollowEngineAdapter::~FollowEngineAdapter() = default;

void FollowEngineAdapter::setScope(const QString& scopeLabel, const QStringList& deniedRoots,
                                   bool keepFrame) {
  QList<QUrl> roots;
  for (const QString& root : deniedRoots) roots.append(QUrl::fromLocalFile(root));
  controller_->setScope(scopeLabel, roots, keepFrame);
}

// The answer is the remembered mode's label, passed back untouched; applying that mode is left to
// the caller.
std::optional<QString> FollowEngineAdapter::restorePermissions(const QString& permissionFile, bool restore) {
  return controller_->restorePermissions(permissionFile, restore);
}

void FollowEngineAdapter::rememberMode(const QString& modeLabel) {
  controller_->rememberMode(modeLabel);
}

void FollowEngineAdapter::startAutomaticFollowing(bool schedule) {
  controller_->startAutomaticFollowing(schedule);
}

void FollowEngineAdapter::disconnect(bool keepFrame) {
  controller_->disconnect(keepFrame);
}

void FollowEngineAdapter::configureTransitions(const DeckTransitionSettings& settings) {
  controller_->configureTransitions(settings);
}

void FollowEngineAdapter::setDJLogo(const LogoOverlaySettings& logo) {
  controller_->setDJLogo(logo);
}

void FollowEngineAdapter::setTextVisible(bool visible) {
  controller_->setTextVisible(visible);
}

void FollowEngineAdapter::setBlackout(bool on) {
  controller_->setBlackout(on);
}

void FollowEngineAdapter::takeOverlay(const Scene& scene) {
  controller_->takeOverlay(scene);
}

// Returns a copy, so later changes of the overlay do not show in a scene already fetched.
Scene FollowEngineAdapter::committedOverlay() const {
  return controller_->committedOverlay();
}

bool FollowEngineAdapter::canShow() const {
  return controller_->canShow();
}

bool FollowEngineAdapter::canOpenProgramme() const {
  return controller_->canOpenProgramme();
}

QString FollowEngineAdapter::status() const {
  return controller_->status();
}

QString FollowEngineAdapter::accessStatus() const {
  return controller_->accessStatus();
}

DeckTransitionEffect FollowEngineAdapter::activeTransition() const {
  return controller_->activeTransition();
}

QString FollowEngineAdapter::mixReadout() const {
  return controller_->mixReadout();
}

QStringList FollowEngineAdapter::deckReadouts() const {
  return controller_->deckReadouts();
}

bool FollowEngineAdapter::connected() const {
  return controller_->connected();
}

bool FollowEngineAdapter::audienceHeld() const {
  return controller_->audienceHeld();
}

bool FollowEngineAdapter::frameReady() const {
  return controller_->frameReady();
}

QString FollowEngineAdapter::fallbackLabel() const {
  return controller_->fallbackLabel();
}

QStringList FollowEngineAdapter::deckLabels() const {
  return controller_->deckLabels();
}

QString FollowEngineAdapter::sourcePermissions() const {
  return controller_->sourcePermissions();
}

bool FollowEngineAdapter::automaticFollowing() const {
  return controller_->automaticFollowing();
}

int FollowEngineAdapter::authorizedSelections() const {
  return controller_->authorizedSelections();
}

void FollowEngineAdapter::chooseMedia() {
  controller_->chooseMedia();
}

void FollowEngineAdapter::clearAccess() {
  controller_->clearAccess();
}

void FollowEngineAdapter::chooseFallbackVideo() {
  controller_->chooseFallbackVideo();
}

void FollowEngineAdapter::setFallbackVideo(const std::optional<QString>& path) {
  controller_->setFallbackVideo(path ? std::optional<QUrl>(QUrl::fromLocalFile(*path)) : std::nullopt);
}

// The controller is itself the audience source. The pointer is borrowed and is valid only while
// this adapter lives.
AudienceFollowSource* FollowEngineAdapter::audienceSource() {
  return controller_.get();
}

// Each call makes a new widget. A non-null parent owns it by Qt's rules; with a null parent the
// caller has to delete it. The preview receives the controller by reference, and that reference
// ends with this adapter.
QWidget* FollowEngineAdapter::makeProgrammePreview(SeratoPreviewFeed feed,
                                                   std::function<void(OutputView&)> configureView,
                                                   QWidget* parent) {
  return new SeratoProgrammePreview(*controller_, feed, std::move(configureView), parent);
}

QString FollowEngineAdapter::playbackReport() const {
  return controller_->playbackReport();
}

// The address of the controller's own measurement, so it is not null here, unlike the port's
// default, and must not be deleted by the caller.
SeratoPlaybackMeasurement* FollowEngineAdapter::playbackMeasurement() {
  return &controller_->playbackMeasurement();
}

void FollowEngineAdapter::measurePlayback() {
  controller_->measurePlayback();
}

}  // namespace glowmark
