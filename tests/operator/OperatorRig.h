#pragma once

// A non-persisting workspace with a few controllers the operator tests steer
// (the camera, the guest loop and the follow engine), and helpers to find and
// drive widgets as an operator would.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QWidget>
#include <memory>

#include "operator/LineLimitedText.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "operator/SelectableText.h"
#include "workspace/Workspace.h"

namespace glowmark::test {

class CountingCamera : public LiveCameraPort {
 public:
  int stops = 0;
  void startPreview(const QString&, std::function<bool()>) override {}
  void stop(const QString&) override { ++stops; }
  using LiveCameraPort::stop;
  void publishProgramme(const std::optional<QImage>&, const CameraOverlaySettings&) override {}
  bool ready() const override { return false; }
  std::optional<QImage> frame() const override { return std::nullopt; }
  QString status() const override { return {}; }
};

class SteeredGuest : public GuestVideoPort {
 public:
  bool isActive = false, isReady = false, isPreparing = false;
  int loopCount = 0, clears = 0;
  QString said, called = QStringLiteral("No guest video selected");
  void prepare(const QString&, const QStringList&) override {}
  bool start() override { return false; }
  void stopPlayback() override {}
  void clear() override { ++clears; }
  bool active() const override { return isActive; }
  bool ready() const override { return isReady; }
  QString status() const override { return said; }
  int loops() const override { return loopCount; }
  QString name() const override { return called; }
  bool preparing() const override { return isPreparing; }
  void setActive(bool on) { isActive = on, Q_EMIT activeChanged(); }
  void setLoops(int count) { loopCount = count, Q_EMIT loopsChanged(); }
  // The loop's published state at once, as the panels see it.
  void set(bool preparingNow, bool readyNow, bool activeNow) {
    isPreparing = preparingNow, isReady = readyNow, isActive = activeNow;
    Q_EMIT preparingChanged();
    Q_EMIT readyChanged();
    Q_EMIT activeChanged();
  }
};

class SteeredFollow : public FollowEnginePort {
 public:
  DeckTransitionEffect active = DeckTransitionEffect::dissolve;
  QString mix = QStringLiteral("Source mix unknown");
  QStringList decks{QStringLiteral("No deck state"), QStringLiteral("No deck state")};
  int configured = 0;

  void setScope(const QString&, const QStringList&, bool) override {}
  std::optional<QString> restorePermissions(const QString&, bool) override { return std::nullopt; }
  void rememberMode(const QString&) override {}
  void startAutomaticFollowing(bool) override {}
  void disconnect(bool) override {}
  void configureTransitions(const DeckTransitionSettings&) override { ++configured; }
  void setDJLogo(const LogoOverlaySettings&) override {}
  void setTextVisible(bool) override {}
  void setBlackout(bool) override {}
  void takeOverlay(const Scene&) override {}
  Scene committedOverlay() const override { return {}; }
  bool canShow() const override { return false; }
  bool canOpenProgramme() const override { return false; }
  QString status() const override { return {}; }
  QString accessStatus() const override { return {}; }
  DeckTransitionEffect activeTransition() const override { return active; }
  QString mixReadout() const override { return mix; }
  QStringList deckReadouts() const override { return decks; }
  void announce() { Q_EMIT operatorRefresh(); }
};

// The doubles a rig's workspace takes; each that is not given is the plain one above.
struct OperatorDoubles {
  CountingCamera* camera = nullptr;
  SteeredGuest* guest = nullptr;
  SteeredFollow* follow = nullptr;
  AppUpdater* updater = nullptr;  // not taken: the caller keeps it beyond the rig
};

struct OperatorRig {
  CountingCamera* camera;
  SteeredGuest* guest;
  SteeredFollow* follow;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<OperatorWindowCoordinator> windows;

  explicit OperatorRig(OperatorWindowCoordinator::VisibleArea area = {}, OperatorDoubles doubles = {})
      : camera(doubles.camera ? doubles.camera : new CountingCamera),
        guest(doubles.guest ? doubles.guest : new SteeredGuest),
        follow(doubles.follow ? doubles.follow : new SteeredFollow) {
    WorkspaceComponents parts;
    parts.camera.reset(camera);
    parts.guestVideo.reset(guest);
    parts.follow.reset(follow);
    parts.thumbnail = [](const Scene&) { return QImage(1, 1, QImage::Format_RGB32); };
    workspace = std::make_unique<Workspace>(false, std::move(parts));
    windows = std::make_unique<OperatorWindowCoordinator>(*workspace, doubles.updater, std::move(area));
  }
  ~OperatorRig() {
    windows.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A panel's operator view, made by the coordinator.
  OperatorView* view(OperatorModule module, bool present = false) {
    return windows->prepareModule(module, present)->findChild<OperatorView*>();
  }
  OperatorView* console() { return windows->prepareMain()->findChild<OperatorView*>(); }
};

// The first child of a type whose accessible name (or text) is `name`.
template <class W>
W* named(QWidget* root, const QString& name) {
  for (W* widget : root->findChildren<W*>())
    if (widget->accessibleName() == name) return widget;
  return nullptr;
}

// Every label text under a widget, shown or not, also of the texts that elide or wrap inside words.
inline QStringList labelTexts(const QWidget* root) {
  QStringList out;
  for (const QWidget* widget : root->findChildren<QWidget*>()) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
      out.append(label->text());
    else if (const auto* limited = qobject_cast<const LineLimitedText*>(widget))
      out.append(limited->text());
    else if (const auto* selectable = qobject_cast<const SelectableText*>(widget))
      out.append(selectable->text());
  }
  return out;
}

}  // namespace glowmark::test
