/*
 * Shows a private camera preview and the controls for its layout. Buttons and bindings write to
 * the workspace, which keeps the camera settings, while the camera port supplies frames, device
 * choices and status. The port's signals refresh the view, and the bound blocks then follow the
 * current state. Layout edits go to setCameraSettings only; showCameraPIP and hideCameraPIP are
 * separate calls behind their own buttons.
 */
#include "operator/LiveCameraPanel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/PanelParts.h"
#include "operator/WheelNeedsFocus.h"
#include "scene/AppBrand.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// Changes WindowText in a copy of the label's palette, so the other colour roles stay as they
// were.
QLabel* goldCaption(const QString& text, QWidget* parent) {
  QLabel* label = makePlainLabel(text, parent);
  label->setFont(operator_look::caption());
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, AppBrand::gold);
  label->setPalette(palette);
  return label;
}

// One field of the private layout, written back through the workspace's setter.
template <class Field>
Binding<Field> layoutField(Workspace& model, Field CameraOverlaySettings::*field) {
  // Both sides ask the workspace anew. A write starts from the settings as they are now, not as
  // they were when the control was built, so one control does not put back another's old value.
  return {.get = [&model, field] { return model.cameraSettings().*field; },
          .set =
              [&model, field](const Field& value) {
                CameraOverlaySettings settings = model.cameraSettings();
                settings.*field = value;
                model.setCameraSettings(settings);
              }};
}

}  // namespace

CameraPreviewView::CameraPreviewView(LiveCameraPort& camera, QWidget* parent)
    : QWidget(parent), camera_(camera) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&camera_, &LiveCameraPort::frameChanged, this, qOverload<>(&QWidget::update));
}

bool CameraPreviewView::showsPicture() const {
  const std::optional<QImage> picture = camera_.frame();
  return picture && !picture->isNull();
}

void CameraPreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  // The clip comes before the first fill, so background, picture and text are all cut to the
  // rounded corners.
  painter.setClipPath(shape);
  painter.fillRect(rect(), Qt::black);
  const std::optional<QImage> picture = camera_.frame();
  if (picture && !picture->isNull()) {
    // Scaled to fit whole and then centred: a 640 × 480 frame in an area of 400 × 240 becomes 320
    // × 240, with 40 of black on the left and on the right.
    QSizeF fitted = QSizeF(picture->size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, *picture);
    return;
  }
  painter.setPen(operator_look::secondary());
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Camera off · private preview"));
}

// The slider runs in whole steps from 0 to kSteps, mapped in a straight line onto lower to upper.
// upper must be greater than lower, since refreshValue divides by the difference.
LabelledSliderBlock::LabelledSliderBlock(const QString& label, Binding<double> value, double lower,
                                         double upper, QWidget* parent)
    : OperatorBlock(parent),
      value_(std::move(value)),
      lower_(lower),
      upper_(upper),
      slider_(new QSlider(Qt::Horizontal, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  QLabel* text = makePlainLabel(label, this);
  text->setFixedWidth(76);
  text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(text);
  row->addWidget(slider_, 1);
  slider_->setRange(0, kSteps);
  slider_->setAccessibleName(label);
  WheelNeedsFocus::install(slider_);
  // With a range of -1 to 1, a quarter of kSteps stores -1 + 2 × 0.25 = -0.5.
  connect(slider_, &QSlider::valueChanged, this,
          [this](int step) { value_.set(lower_ + (upper_ - lower_) * step / double(kSteps)); });
}

void LabelledSliderBlock::refreshValue() {
  // No rule means enabled; calling an empty std::function would throw.
  slider_->setEnabled(!sliderEnabled_ || sliderEnabled_());
  const double value = value_.get();
  // A value out of range shows at the nearer end and a non-finite one at the lower end; neither is
  // written back. For the range 0.12 to 0.55, the value 0.335 gives 0.215 / 0.43 = 0.5, the middle
  // of the slider.
  const double share = std::isfinite(value) ? std::clamp((value - lower_) / (upper_ - lower_), 0.0, 1.0) : 0;
  const int step = int(std::lround(share * kSteps));
  if (slider_->value() == step) return;
  // Without the blocker, setValue would emit valueChanged and store the value rounded to a step,
  // so a mere refresh would edit the layout.
  const QSignalBlocker blocker(slider_);
  slider_->setValue(step);
}

// Being on the programme wins over full frame: with both true the label is "Apply camera layout".
QString LiveCameraPanel::showLabel(bool onProgramme, bool fullFrame) {
  if (onProgramme) return QStringLiteral("Apply camera layout");
  return fullFrame ? QStringLiteral("Show full frame") : QStringLiteral("Show PiP");
}

LiveCameraPanel::LiveCameraPanel(OperatorView& view, std::function<void()> tutorial, QWidget* parent)
    : QWidget(parent), camera_(view.model().camera()) {
  Workspace& model = view.model();
  LiveCameraPort& camera = camera_;
  QVBoxLayout* rows = panel_parts::column(this, 13);
  const QFont caption = operator_look::caption();
  const QColor secondary = operator_look::secondary();
  // A camera that is still starting counts as busy, so the camera choice and Start are disabled
  // from then on. Stop uses the same test unnegated, which leaves one of Start and Stop enabled.
  // The lambdas refer to the camera and the workspace themselves, not to the local names, and so
  // outlive the constructor.
  const auto busy = [&camera] { return camera.running() || camera.starting(); };
  const auto fullFrame = [&model] { return model.cameraSettings().fullFrame; };

  rows->addWidget(goldCaption(QStringLiteral("LIVE CAMERA · PICTURE IN PICTURE"), this));

  preview_ = new CameraPreviewView(camera, this);
  preview_->setFont(caption);
  rows->addWidget(preview_);

  picker_ = view.bind(new ChoicePickerBlock(
      QStringLiteral("Camera"),
      [&camera] {
        // The placeholder comes first, so the list has an entry even when no camera is found.
        QList<ChoicePickerBlock::Entry> entries{{QStringLiteral("Choose camera"), QString()}};
        for (const CameraChoice& choice : camera.choices()) entries.append({choice.name, choice.id});
        return entries;
      },
      layoutField(model, &CameraOverlaySettings::deviceID)));
  picker_->setEnabledRule([busy] { return !busy(); });
  picker_->refresh();
  WheelNeedsFocus::install(picker_->combo());
  rows->addWidget(picker_);

  // The panel's buttons are of its body size; only the corner buttons below are caption size.
  const auto bodySize = [](ButtonBlock* block) {
    block->button()->setFont(operator_look::body(12));
    return block;
  };
  refresh_ = bodySize(
      panel_parts::button(view, QStringLiteral("Refresh cameras"), [&camera] { camera.refreshDevices(); }));
  start_ = bodySize(
      panel_parts::button(view, QStringLiteral("Start preview"), [&model] { model.startCameraPreview(); }));
  start_->setEnabledRule([busy] { return !busy(); });
  start_->refresh();
  stop_ =
      bodySize(panel_parts::button(view, QStringLiteral("Stop camera"), [&model] { model.stopCamera(); }));
  stop_->setEnabledRule(busy);
  stop_->refresh();
  rows->addLayout(panel_parts::row({refresh_, start_, stop_}));

  programmeState_ = view.caption(
      [&model] {
        return model.cameraOnProgramme() ? QStringLiteral("CAMERA ON PROGRAMME")
                                         : QStringLiteral("CAMERA OFF PROGRAMME · preview remains private");
      },
      operator_look::caption(QFont::Bold), secondary);
  // The caption is given one colour when it is made, so the colour that tells on from off is set
  // again at each refresh. programmeState_ is the context, which ends the connection together with
  // the label.
  connect(&view, &OperatorView::refreshed, programmeState_, [this, &model] {
    QPalette palette = programmeState_->label()->palette();
    palette.setColor(QPalette::WindowText,
                     model.cameraOnProgramme() ? operator_look::green() : operator_look::secondary());
    programmeState_->label()->setPalette(palette);
  });
  rows->addWidget(programmeState_);

  status_ = view.caption([&camera] { return camera.status(); }, caption, secondary);
  status_->label()->setWordWrap(true);
  rows->addWidget(status_);

  rows->addWidget(makeDivider(this));
  rows->addWidget(goldCaption(QStringLiteral("PRIVATE CAMERA LAYOUT"), this));

  fullFrame_ =
      view.toggle(QStringLiteral("Full-frame camera"), layoutField(model, &CameraOverlaySettings::fullFrame));
  rows->addWidget(fullFrame_);

  const struct {
    const char* label;
    double x, y;
  } places[] = {{"Top left", -0.9, 0.85}, {"Top right", 0.9, 0.85}, {"Bottom right", 0.9, -0.85}};
  for (int i = 0; i < 3; ++i) {
    // Copied out of the local array, which is gone when the button is clicked. Positive y is up:
    // the top corners use 0.85, the bottom one -0.85.
    const double x = places[i].x, y = places[i].y;
    positions_[i] = panel_parts::button(view, QString::fromUtf8(places[i].label), [&model, x, y] {
      // Two writes, as two edits of the layout: each schedules the save.
      CameraOverlaySettings settings = model.cameraSettings();
      settings.x = x;
      model.setCameraSettings(settings);
      settings = model.cameraSettings();
      settings.y = y;
      model.setCameraSettings(settings);
    });
    // The corner buttons and the sliders below follow the same rule and are disabled in full
    // frame. Disabling them leaves the stored x, y and size untouched.
    positions_[i]->setEnabledRule([fullFrame] { return !fullFrame(); });
    positions_[i]->refresh();
  }
  rows->addLayout(panel_parts::row({positions_[0], positions_[1], positions_[2]}));

  const struct {
    const char* label;
    double CameraOverlaySettings::*field;
    double lower, upper;
  } numbers[] = {{"Horizontal", &CameraOverlaySettings::x, -1, 1},
                 {"Vertical", &CameraOverlaySettings::y, -1, 1},
                 {"Size", &CameraOverlaySettings::size, 0.12, 0.55}};
  for (int i = 0; i < 3; ++i) {
    sliders_[i] =
        new LabelledSliderBlock(QString::fromUtf8(numbers[i].label), layoutField(model, numbers[i].field),
                                numbers[i].lower, numbers[i].upper);
    sliders_[i]->setSliderEnabledRule([fullFrame] { return !fullFrame(); });
    view.bind(sliders_[i]);
    rows->addWidget(sliders_[i]);
  }

  rows->addWidget(
      view.toggle(QStringLiteral("Mirror picture"), layoutField(model, &CameraOverlaySettings::mirrored)));
  rows->addWidget(view.toggle(QStringLiteral("Fill / crop camera frame"),
                              layoutField(model, &CameraOverlaySettings::fill)));
  rows->addWidget(
      view.toggle(QStringLiteral("White border"), layoutField(model, &CameraOverlaySettings::border)));

  show_ = bodySize(panel_parts::button(
      view, [&model] { return showLabel(model.cameraOnProgramme(), model.cameraSettings().fullFrame); },
      [&model] { model.showCameraPIP(); }));
  // Show needs a ready camera and an open programme. Hide asks only whether the camera is on the
  // programme, so it stays enabled even when the camera is no longer ready.
  show_->setEnabledRule([&camera, &model] { return camera.ready() && model.outputOpen(); });
  show_->refresh();
  hide_ =
      bodySize(panel_parts::button(view, QStringLiteral("Hide camera"), [&model] { model.hideCameraPIP(); }));
  hide_->setEnabledRule([&model] { return model.cameraOnProgramme(); });
  hide_->refresh();
  rows->addLayout(panel_parts::row({show_, hide_}));

  rows->addWidget(panel_parts::note(
      QStringLiteral(
          "Layout edits stay private until Show / Apply. Open the programme first (Standalone works for "
          "camera-only output). Hide keeps the private preview; Stop turns capture off. Camera "
          "settings are remembered, but camera capture and PiP always start off."),
      caption, secondary, this));
  rows->addWidget(panel_parts::note(
      QStringLiteral(
          "Phones and other cameras: use any camera that Linux offers as a video device, such as a USB "
          "webcam or a phone’s webcam app. USB or wireless availability is controlled by Linux. This "
          "module never captures the camera microphone or changes your audio routing."),
      caption, secondary, this));

  tutorial_ = bodySize(
      panel_parts::button(view, QStringLiteral("Read the live-camera tutorial"), std::move(tutorial)));
  rows->addWidget(tutorial_, 0, Qt::AlignLeft);

  // The panel follows the camera as it follows the workspace.
  for (void (LiveCameraPort::*signal)() :
       {&LiveCameraPort::statusChanged, &LiveCameraPort::choicesChanged, &LiveCameraPort::frameChanged,
        &LiveCameraPort::runningChanged, &LiveCameraPort::startingChanged})
    connect(&camera, signal, &view, &OperatorView::refresh);
  // Comes last, when the blocks are bound and the signals connected, so the panel opens with
  // current values.
  view.refresh();
}

// The devices are asked for again at each show, so a camera plugged in while the panel was hidden
// can appear without a press of Refresh cameras.
void LiveCameraPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  camera_.refreshDevices();
}

}  // namespace glowmark
