#pragma once

#include <QWidget>
#include <functional>

#include "operator/OperatorBlocks.h"

class QLabel;
class QSlider;

namespace glowmark {

class CaptionBlock;
class ChoicePickerBlock;
class LiveCameraPort;
class OperatorView;
class ToggleBlock;
class Workspace;

// The private camera preview as the Camera panel shows it: the newest picture
// fitted on black, or a line saying the camera is off.
class CameraPreviewView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 185;
  explicit CameraPreviewView(LiveCameraPort& camera, QWidget* parent = nullptr);
  bool showsPicture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LiveCameraPort& camera_;
};

// A label 76 points wide and a slider over a range, bound to a number; only
// the slider follows the enabling rule.
class LabelledSliderBlock : public OperatorBlock {
  Q_OBJECT

 public:
  static constexpr int kSteps = 1000;
  LabelledSliderBlock(const QString& label, Binding<double> value, double lower, double upper,
                      QWidget* parent = nullptr);
  QSlider* slider() const { return slider_; }
  void setSliderEnabledRule(std::function<bool()> rule) { sliderEnabled_ = std::move(rule); }

 protected:
  void refreshValue() override;

 private:
  Binding<double> value_;
  double lower_;
  double upper_;
  QSlider* slider_;
  std::function<bool()> sliderEnabled_;
};

// The Camera panel: the private preview, the camera choice, start and stop,
// the private picture-in-picture layout, and the buttons that put the camera
// on the programme, apply the layout again or take it off. Layout edits change
// only the workspace's private layout; the programme changes on Show / Apply.
class LiveCameraPanel : public QWidget {
  Q_OBJECT

 public:
  LiveCameraPanel(OperatorView& view, std::function<void()> tutorial, QWidget* parent = nullptr);

  CameraPreviewView* preview() const { return preview_; }
  ChoicePickerBlock* cameraPicker() const { return picker_; }
  ButtonBlock* refreshButton() const { return refresh_; }
  ButtonBlock* startButton() const { return start_; }
  ButtonBlock* stopButton() const { return stop_; }
  CaptionBlock* programmeState() const { return programmeState_; }
  CaptionBlock* statusLine() const { return status_; }
  ToggleBlock* fullFrameToggle() const { return fullFrame_; }
  ButtonBlock* positionButton(int index) const { return positions_[index]; }
  LabelledSliderBlock* slider(int index) const { return sliders_[index]; }
  ButtonBlock* showButton() const { return show_; }
  ButtonBlock* hideButton() const { return hide_; }
  ButtonBlock* tutorialButton() const { return tutorial_; }

  // The show button's label for the state the operator sees.
  static QString showLabel(bool onProgramme, bool fullFrame);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  LiveCameraPort& camera_;
  CameraPreviewView* preview_;
  ChoicePickerBlock* picker_;
  ButtonBlock* refresh_;
  ButtonBlock* start_;
  ButtonBlock* stop_;
  CaptionBlock* programmeState_;
  CaptionBlock* status_;
  ToggleBlock* fullFrame_;
  ButtonBlock* positions_[3];
  LabelledSliderBlock* sliders_[3];
  ButtonBlock* show_;
  ButtonBlock* hide_;
  ButtonBlock* tutorial_;
};

}  // namespace glowmark
