#pragma once

#include <QWidget>

#include "scene/LibraryRecords.h"

class QLabel;

namespace glowmark {

class ButtonBlock;
class CaptionBlock;
class ChoicePickerBlock;
class DisclosureGroup;
class FollowProjection;
class OperatorView;
class PickerBlock;
class ToggleBlock;

namespace panel_parts {
class SelectableCaptionBlock;
}  // namespace panel_parts

// The Output panel: how and where the audience output opens and whether the
// picture fits or fills it; Show, pause, blackout and close; and "RECORD YOUR
// SET" with its audio input. Each time it is shown the list of audio inputs is
// read anew. It keeps no state: Show and Record read the choices when pressed.
class OutputPanel : public QWidget {
  Q_OBJECT

 public:
  explicit OutputPanel(OperatorView& view, QWidget* parent = nullptr);

  // "Show experimental Serato programme" in the follow mode, else "Show " and the mode in lower case.
  static QString showLabel(PerformanceMode mode);

  ToggleBlock* loopToggle() const { return loop_; }
  PickerBlock* presentationPicker() const { return presentation_; }
  ChoicePickerBlock* displayPicker() const { return display_; }
  ButtonBlock* refreshDisplaysButton() const { return refreshDisplays_; }
  PickerBlock* picturePicker() const { return picture_; }
  ButtonBlock* showButton() const { return show_; }
  ButtonBlock* pauseButton() const { return pause_; }
  ButtonBlock* blackoutButton() const { return blackout_; }
  ButtonBlock* closeButton() const { return close_; }
  ChoicePickerBlock* inputPicker() const { return input_; }
  ButtonBlock* refreshInputsButton() const { return refreshInputs_; }
  ButtonBlock* recordButton() const { return record_; }
  panel_parts::SelectableCaptionBlock* recorderStatus() const { return recorderStatus_; }
  CaptionBlock* outputError() const { return error_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  OperatorView& view_;
  FollowProjection* canOpen_;
  ToggleBlock* loop_;
  PickerBlock* presentation_;
  ChoicePickerBlock* display_;
  ButtonBlock* refreshDisplays_;
  PickerBlock* picture_;
  ButtonBlock* show_;
  ButtonBlock* pause_;
  ButtonBlock* blackout_;
  ButtonBlock* close_;
  ChoicePickerBlock* input_;
  ButtonBlock* refreshInputs_;
  ButtonBlock* record_;
  panel_parts::SelectableCaptionBlock* recorderStatus_;
  CaptionBlock* error_;
};

// The Setup panel's "Optional MixEmergency overlay bridge": starts and stops
// publishing the overlay to other programs, with the publisher's status.
class BridgePanel : public QWidget {
  Q_OBJECT

 public:
  explicit BridgePanel(OperatorView& view, QWidget* parent = nullptr);

  DisclosureGroup* group() const { return group_; }
  ButtonBlock* syphonButton() const { return syphon_; }
  CaptionBlock* syphonStatus() const { return status_; }

 private:
  DisclosureGroup* group_;
  ButtonBlock* syphon_;
  CaptionBlock* status_;
};

}  // namespace glowmark
