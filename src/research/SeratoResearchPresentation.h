#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "output/OutputView.h"

namespace glowmark {

namespace platform {
class DisplayProvider;
}

class ResearchFollowEngine;

// A window that never takes the keyboard focus and is never the application's main window:
// the private research window must not steal input from the DJ software in front.
class NonKeyResearchWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit NonKeyResearchWindow(const QRect& contentRect);

 Q_SIGNALS:
  // The operator (or the window manager) closed the window.
  void closing();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// The one programme canvas of a two-deck research run, and nothing that could reach an
// audience. Offscreen it is a 960×540 canvas that no window shows. Private, it is exactly one
// never-key window on the operator's primary display, with a title and a live caption, that
// closes itself 30 seconds after the run started and at once when the display arrangement
// changes. The first close wins and is final: the canvas is cleared, the caption and window
// let go, and `onClose` runs once.
class SeratoResearchPresentation final : public QObject {
  Q_OBJECT

 public:
  enum class CloseReason { operatorClosed, deadline, displayChanged, cleanup };
  // The reason's name as the run prints it ("operatorClosed", …).
  static QString name(CloseReason reason);

  // How many private windows this process has made; any refuses another, so a process shows
  // at most one.
  static int windowCreationCount;

  static std::unique_ptr<SeratoResearchPresentation> offscreen();
  // Builds and shows the private window. `start` is the run's start on the monotonic clock,
  // which `clock` reads (the follow engine's by default); `displays` lists the displays, the
  // primary first (the system's by default). Throws RizirazavError.
  static std::unique_ptr<SeratoResearchPresentation> privatePrimary(
      double start, platform::DisplayProvider* displays = nullptr, std::function<double()> clock = {});

  // The window frame on a primary display with this usable frame, or none when it is smaller
  // than 480×360.
  static std::optional<QRectF> primaryFrame(const QRectF& visibleFrame);
  // Where the canvas, the title and the caption lie in content of this size, y up from the
  // bottom left.
  struct ContentLayout {
    QRectF canvas;
    QRectF title;
    QRectF caption;
  };
  static ContentLayout contentLayout(const QSizeF& content);
  static bool topologyMatches(std::optional<quint32> primary, const QSet<quint32>& screens,
                              std::optional<quint32> expectedPrimary, const QSet<quint32>& expectedScreens);

  ~SeratoResearchPresentation() override;

  // The canvas the run registers with its follow engine; never replaced.
  OutputView& view() { return *view_; }
  const OutputView& view() const { return *view_; }
  QWidget* window() const { return window_.data(); }
  QLabel* caption() const { return caption_.data(); }
  bool hasWindow() const { return !window_.isNull(); }
  const std::optional<CloseReason>& closeReason() const { return closeReason_; }
  // The deadline while it runs.
  const QTimer* deadlineTimer() const { return deadlineTimer_.get(); }

  // Called once when the presentation closes, then dropped.
  std::function<void()> onClose;

  // The caption from the follow engine's state, `elapsed` seconds after the run's start.
  void update(const ResearchFollowEngine& source, double elapsed);
  void close(CloseReason reason = CloseReason::cleanup);

 private:
  SeratoResearchPresentation();

  std::optional<quint32> mainDisplayID() const;
  QSet<quint32> currentDisplayIDs() const;
  std::optional<quint32> windowDisplayID() const;
  void checkDisplays();
  void finishClose(CloseReason reason, bool closeWindow);
  void clearCanvas();

  std::unique_ptr<OutputView> view_;
  QPointer<NonKeyResearchWindow> window_;
  QPointer<QLabel> caption_;
  std::unique_ptr<QTimer> deadlineTimer_;
  QMetaObject::Connection displayObserver_;
  std::optional<quint32> primaryID_;
  QSet<quint32> displayIDs_;
  bool cleaned_ = false;
  std::optional<CloseReason> closeReason_;

  QPointer<platform::DisplayProvider> displays_;
  std::unique_ptr<platform::DisplayProvider> ownDisplays_;
  // The window object lives as long as the presentation, also once closed; the canvas is
  // taken out of it when it closes.
  std::unique_ptr<NonKeyResearchWindow> ownedWindow_;
};

}  // namespace glowmark
