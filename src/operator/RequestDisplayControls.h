#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace glowmark {

class OperatorView;
class PickerBlock;
class PictureFrame;
class TunecallRequestsController;

// The lower section of the request panel: the private screen preview of the
// chosen request, the look and duration of the request banner, and the two
// buttons that put the chosen request on the programme and take it off. It
// keeps nothing of its own: every control reads and writes the client's
// display settings, and every change assigns the whole record.
class RequestDisplayControls : public QWidget {
  Q_OBJECT

 public:
  RequestDisplayControls(OperatorView& view, TunecallRequestsController& requests, QWidget* parent = nullptr);

  void refresh();

  // The duration as the row shows it: the clamped seconds, cut to whole seconds, and "s".
  static QString durationText(double duration);

  // The parts, for tests.
  // The preview picture's frame, shown only while the client has a preview.
  PictureFrame* previewFrame() const { return frame_; }
  std::optional<QImage> shownPreview() const;
  QLabel* selectionText() const { return selection_; }
  QLabel* selectionByline() const { return byline_; }
  PickerBlock* positionPicker() const { return position_; }
  PickerBlock* motionPicker() const { return motion_; }
  PickerBlock* fontPicker() const { return font_; }
  QSlider* sizeSlider() const { return size_; }
  QSlider* durationSlider() const { return duration_; }
  QLabel* durationLabel() const { return durationLabel_; }
  QLineEdit* accentField() const { return accent_; }
  QLineEdit* textColorField() const { return textColor_; }
  QPushButton* showButton() const { return show_; }
  QPushButton* hideButton() const { return hide_; }
  QLabel* outputHint() const { return hint_; }

 private:
  OperatorView& view_;
  QPointer<TunecallRequestsController> requests_;
  PictureFrame* frame_;
  QLabel* selection_;
  QLabel* byline_;
  PickerBlock* position_;
  PickerBlock* motion_;
  PickerBlock* font_;
  QSlider* size_;
  QLineEdit* accent_;
  QLineEdit* textColor_;
  QSlider* duration_;
  QLabel* durationLabel_;
  QPushButton* show_;
  QPushButton* hide_;
  QLabel* hint_;
};

}  // namespace glowmark
