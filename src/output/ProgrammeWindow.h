#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QScreen;

namespace glowmark {

class OutputView;

// Where the programme window goes on a display. Frames are in the desktop's coordinates as Qt
// has them (y down); the movable window is placed from the bottom-left corner of the display's
// usable area, so that corner is converted here and nowhere else.
namespace programme_window {

inline constexpr int kInset = 40;
inline constexpr QSize kMaximumMovableSize{1000, 562};

// A rectangle of `size` whose bottom-left corner lies `inset` pixels right of and above the
// bottom-left corner of `area`.
QRect placedFromBottomLeft(const QRect& area, QSize size, int inset);
// The movable window on a display whose usable area is `visible`: 40 pixels in from its
// bottom-left corner, at most 1000×562 and never closer than 40 pixels to the other edges.
QRect movableFrame(const QRect& visible);
// `frame` shrunk to fit `visible` and moved inside it.
QRect keptInside(const QRect& frame, const QRect& visible);

}  // namespace programme_window

// The audience window: a top-level window whose whole content is one programme canvas (the
// root OutputView). It has two styles: movable (titled, closable, resizable, at the normal
// level) and full screen (borderless, above other windows, covering its display). Escape
// reaches the canvas in both: the window takes the keyboard focus whenever it is brought to
// the front. Closing it never quits the application.
class ProgrammeWindow final : public QWidget {
  Q_OBJECT

 public:
  // Stacking: the normal level of application windows, or above them (where panels and
  // status windows live).
  enum class Level { normal, status };

  static QString title() { return QStringLiteral("Glowmark — clean programme · Escape to close"); }

  // A window of either style at `frame`, on `screen` when the windowing system knows the
  // display (null places it by the frame alone). It is not shown.
  ProgrammeWindow(const QRect& frame, QScreen* screen, bool movableStyle, QWidget* parent = nullptr);
  ~ProgrammeWindow() override;

  OutputView* root() const { return root_; }
  bool isMovableStyle() const { return movable_; }
  Level level() const;

  // Switches to the movable style at `frame`, or to the full-screen style covering `frame`
  // (the display's whole frame) on `screen`. A visible window is shown again at once; a
  // hidden one keeps the style for when it is shown.
  void makeMovable(const QRect& frame, Level level);
  void makeFillDisplay(const QRect& frame, QScreen* screen);

  // Shows the window (restoring it when minimised), raises it, activates it and gives the
  // canvas the keyboard focus.
  void bringToFront();
  // Restores a minimised window.
  void restoreIfMinimised();
  // Fits the canvas to the window and lays it out now (a hidden window gets its resize
  // events only when shown).
  void layoutNow();

  // Closes the window without telling anyone (closedByOperator is not emitted).
  void closeQuietly();

 Q_SIGNALS:
  // The window was closed by any other means than closeQuietly() (its close button, the
  // window manager).
  void closedByOperator();
  // The window moved, or the windowing system put it on another screen.
  void placementChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyStyle(bool movable, Level level, QScreen* screen, const QRect& frame);

  OutputView* root_ = nullptr;
  bool movable_ = true;
  bool fullScreenState_ = false;  // the windowing system is asked to make it full screen
  bool quiet_ = false;
};

}  // namespace glowmark
