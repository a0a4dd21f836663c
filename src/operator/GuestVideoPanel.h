#pragma once

#include <QWidget>

class QLabel;

namespace glowmark {

class BusySpinner;
class ButtonBlock;
class CaptionBlock;
class OperatorBlock;
class OperatorView;
class OutputView;
class PictureFrame;

namespace panel_parts {
class LimitedCaptionBlock;
class SelectableCaptionBlock;
}  // namespace panel_parts

// The Guest video panel: a guest's own movie, chosen and previewed privately,
// played as a muted loop over the programme and ejected again. Everything it
// shows is the guest loop's state; each button is one workspace operation.
class GuestVideoPanel : public QWidget {
  Q_OBJECT

 public:
  explicit GuestVideoPanel(OperatorView& view, QWidget* parent = nullptr);
  ~GuestVideoPanel() override;

  panel_parts::LimitedCaptionBlock* nameLine() const { return name_; }
  OutputView* preview() const { return canvas_; }
  ButtonBlock* chooseButton() const { return choose_; }
  ButtonBlock* playButton() const { return play_; }
  ButtonBlock* ejectButton() const { return eject_; }
  OperatorBlock* progress() const { return progress_; }
  panel_parts::SelectableCaptionBlock* statusLine() const { return status_; }
  CaptionBlock* loopsLine() const { return loops_; }
  ButtonBlock* tutorialButton() const { return tutorial_; }

 private:
  void refreshPreview();

  OperatorView& view_;
  panel_parts::LimitedCaptionBlock* name_;
  PictureFrame* frame_;
  OutputView* canvas_ = nullptr;
  ButtonBlock* choose_;
  ButtonBlock* play_;
  ButtonBlock* eject_;
  OperatorBlock* progress_;
  panel_parts::SelectableCaptionBlock* status_;
  CaptionBlock* loops_;
  ButtonBlock* tutorial_;
};

}  // namespace glowmark
