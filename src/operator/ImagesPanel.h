#pragma once

#include <QWidget>

class QMenu;
class QPushButton;

namespace glowmark {

class ButtonBlock;
class LineLimitedText;
class OperatorView;

// The cloud companion's button for a locally made cut-out: "Save cutout to
// workspace", enabled only while the companion may take the cut-out of that
// photo. It reads the draft each time it is refreshed.
class CloudCutoutButton : public QWidget {
  Q_OBJECT

 public:
  CloudCutoutButton(OperatorView& view, QWidget* parent = nullptr);
  ButtonBlock* block() const { return block_; }

 private:
  ButtonBlock* block_;
};

// The Images panel: the DJ logo kept for the workspace, the fallback loop for
// audio-only tracks, and the draft's photo, video, flyer background, cut-out,
// subject position and backdrop. It keeps no state; the logo reaches the
// programme only through "Apply logo" and the draft only through Show or Take.
class ImagesPanel : public QWidget {
  Q_OBJECT

 public:
  // The backdrops the panel offers, in order.
  static const QStringList& backdrops();

  explicit ImagesPanel(OperatorView& view, QWidget* parent = nullptr);

  LineLimitedText* fallbackLabel() const { return fallback_; }
  QPushButton* positionMenuButton() const { return positionButton_; }
  QMenu* positionMenu() const { return positionMenu_; }

 private:
  LineLimitedText* fallback_ = nullptr;
  QPushButton* positionButton_ = nullptr;
  QMenu* positionMenu_ = nullptr;
};

}  // namespace glowmark
