/*
 * Declares the follow engine that the workspace uses through its port, with a single controller
 * behind it. Commands and queries go down to that controller, and its change signal comes back as
 * operatorRefresh(). The controller's header stays out of this one, so code that includes the
 * adapter does not depend on it.
 */
#pragma once

#include <memory>

#include "workspace/ports/FollowEnginePort.h"

namespace glowmark {

// A forward declaration is enough for the pointer and reference below; a caller that uses
// controller() has to include the full header itself.
class SeratoFollowController;

// The workspace's follow engine over the real follow controller: the port's operations are the
// controller's, its change notification is the controller's throttled one, and the controller
// itself is what the audience output hands its canvas to.
class FollowEngineAdapter final : public FollowEnginePort {
  Q_OBJECT

 public:
  // Takes ownership of a controller that must not be null.
  explicit FollowEngineAdapter(std::unique_ptr<SeratoFollowController> controller, QObject* parent = nullptr);
  ~FollowEngineAdapter() override;

  // Const covers the adapter only: the controller returned can still be changed, and changes made
  // to it directly show in the port's answers.
  SeratoFollowController& controller() const { return *controller_; }

  void setScope(const QString& scopeLabel, const QStringList& deniedRoots, bool keepFrame) override;
  std::optional<QString> restorePermissions(const QString& permissionFile, bool restore) override;
  void rememberMode(const QString& modeLabel) override;
  void startAutomaticFollowing(bool schedule) override;
  // This name hides QObject's disconnect overloads within the class, so removing a signal
  // connection on an adapter has to be written QObject::disconnect.
  void disconnect(bool keepFrame) override;
  void configureTransitions(const DeckTransitionSettings& settings) override;
  void setDJLogo(const LogoOverlaySettings& logo) override;
  void setTextVisible(bool visible) override;
  void setBlackout(bool on) override;
  void takeOverlay(const Scene& scene) override;

  Scene committedOverlay() const override;
  bool canShow() const override;
  bool canOpenProgramme() const override;
  QString status() const override;
  QString accessStatus() const override;
  DeckTransitionEffect activeTransition() const override;
  QString mixReadout() const override;
  QStringList deckReadouts() const override;
  bool connected() const override;
  bool audienceHeld() const override;
  bool frameReady() const override;
  QString fallbackLabel() const override;
  QStringList deckLabels() const override;
  QString sourcePermissions() const override;
  bool automaticFollowing() const override;
  int authorizedSelections() const override;

  void chooseMedia() override;
  void clearAccess() override;
  void chooseFallbackVideo() override;
  void setFallbackVideo(const std::optional<QString>& path) override;

  // The port's defaults describe an engine that cannot measure itself, with an empty report and a
  // null measurement; these overrides replace them with the controller's.
  QString playbackReport() const override;
  SeratoPlaybackMeasurement* playbackMeasurement() override;
  void measurePlayback() override;

  AudienceFollowSource* audienceSource() override;
  QWidget* makeProgrammePreview(SeratoPreviewFeed feed, std::function<void(OutputView&)> configureView,
                                QWidget* parent) override;

 private:
  // Destroyed before the port base, so the receiver of its signal still exists while the
  // controller is torn down.
  std::unique_ptr<SeratoFollowController> controller_;
};

}  // namespace glowmark
