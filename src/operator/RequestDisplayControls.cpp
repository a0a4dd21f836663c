/*
 * Builds a panel for how a request looks on screen, with the controller's settings as the one
 * record of truth. A user's change copies that record, alters one field and writes it back;
 * refresh() goes the other way and copies the controller's preview, selection and settings into
 * the widgets. Signals are blocked while sliders and fields are filled in, so showing a value
 * never counts as an edit. Once the controller is gone, handlers and refresh() do nothing.
 */
#include "operator/RequestDisplayControls.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/PanelParts.h"
#include "operator/PictureFrame.h"
#include "requests/TunecallRequestsController.h"
#include "scene/AppBrand.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// These entries are also the stored values: a picker finds its index by the text and writes the
// text back. Rewording one means records with the old text no longer match.
const QStringList kPositions{QStringLiteral("Top"), QStringLiteral("Centre"), QStringLiteral("Lower third")};
const QStringList kMotions{QStringLiteral("Still"), QStringLiteral("Marquee")};
const QStringList kFonts{QStringLiteral("Space Grotesk"), QStringLiteral("Inter"),
                         QStringLiteral("Helvetica Neue")};
// QSlider counts in whole numbers, so a range is divided into this many steps: 28 to 100 moves by
// 0.072 a step.
constexpr int kSliderSteps = 1000;

// Scrolling the panel must not change a value: a picker or slider takes the
// wheel only while it has the focus.
class WheelOnlyWithFocus : public QObject {
 public:
  using QObject::QObject;
  static void guard(QWidget* control) {
    // Strong focus comes from Tab or a click but not from the wheel, which would otherwise give
    // the control focus and defeat the filter.
    control->setFocusPolicy(Qt::StrongFocus);
    // The control owns its filter, so both are destroyed together.
    control->installEventFilter(new WheelOnlyWithFocus(control));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* control = static_cast<QWidget*>(watched);
    if (control->hasFocus()) return false;
    // Returning true keeps the event from the control; leaving it ignored lets Qt offer it to the
    // parent, so the panel still scrolls.
    event->ignore();
    return true;
  }
};

// The private preview: the client's quarter-size banner on black.
class PreviewPicture : public QWidget {
 public:
  using QWidget::QWidget;
  void setImage(const std::optional<QImage>& image) {
    image_ = image;
    update();
  }
  const std::optional<QImage>& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!image_) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is stretched to the whole widget without keeping its proportions; the frame around
    // it supplies the 16:9 shape.
    painter.drawImage(QRectF(rect()), *image_);
  }

 private:
  std::optional<QImage> image_;
};

QLabel* text(const QFont& font, const QColor& color, QWidget* parent, const QString& value = {}) {
  QLabel* label = panel_parts::note(value, font, color, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QSlider* slider(double lower, double upper, QWidget* parent) {
  auto* control = new QSlider(Qt::Horizontal, parent);
  control->setRange(0, kSliderSteps);
  // The real range travels with the slider as properties, which sliderValue() and showValue()
  // read. The two ends must differ, since showValue() divides by their distance.
  control->setProperty("lower", lower);
  control->setProperty("upper", upper);
  WheelOnlyWithFocus::guard(control);
  return control;
}

// Position 500 on the range 28 to 100 gives 28 + 72 * 0.5 = 64.
double sliderValue(const QSlider* control, int position) {
  const double lower = control->property("lower").toDouble(), upper = control->property("upper").toDouble();
  return lower + (upper - lower) * double(position) / kSliderSteps;
}

// The inverse of sliderValue(): 64 on 28 to 100 gives position 500. Values outside the range go to
// the nearer end, and NaN or infinity to the lower end, because rounding those to an integer has
// no usable result.
void showValue(QSlider* control, double value) {
  const double lower = control->property("lower").toDouble(), upper = control->property("upper").toDouble();
  const double clamped = std::isfinite(value) ? std::clamp(value, lower, upper) : lower;
  const int position = int(std::lround((clamped - lower) / (upper - lower) * kSliderSteps));
  // A handle the operator is dragging is left alone, so a refresh caused by the drag cannot pull
  // it away.
  if (control->value() == position || control->isSliderDown()) return;
  // Otherwise valueChanged would write the rounded position back: a stored 64.02 lands on step 500
  // and would become 64.
  const QSignalBlocker blocker(control);
  control->setValue(position);
}

void showText(QLineEdit* field, const QString& value) {
  // setText() moves the cursor to the end, so a field that already holds the text is left alone
  // and typing in the middle is not disturbed.
  if (field->text() == value) return;
  const QSignalBlocker blocker(field);
  field->setText(value);
}

}  // namespace

QString RequestDisplayControls::durationText(double duration) {
  RequestDisplaySettings settings;
  settings.duration = duration;
  // The label shows the duration after safeDuration() and rounds down: a result of 12.9 reads
  // "12s".
  return QString::number(int(std::floor(settings.safeDuration()))) + QStringLiteral("s");
}

RequestDisplayControls::RequestDisplayControls(OperatorView& view, TunecallRequestsController& requests,
                                               QWidget* parent)
    : QWidget(parent), view_(view), requests_(&requests) {
  const QFont caption = operator_look::caption();
  const QColor secondary = operator_look::secondary();
  QVBoxLayout* rows = panel_parts::column(this, 10);
  rows->addWidget(panel_parts::boldCaption(QStringLiteral("PRIVATE SCREEN PREVIEW"), this));

  frame_ = new PictureFrame(8, std::nullopt, 145, this);
  // refresh() and shownPreview() cast the frame's picture to PreviewPicture without a check, so no
  // other kind of widget may be put in this frame.
  frame_->setPicture(new PreviewPicture);
  rows->addWidget(frame_);
  selection_ = text(operator_look::heading(15), palette().color(QPalette::WindowText), this);
  byline_ = text(caption, secondary, this);
  rows->addWidget(selection_);
  rows->addWidget(byline_);

  // Every change writes the whole record back, which redraws the preview.
  const auto edit = [this](const std::function<void(RequestDisplaySettings&)>& change) {
    if (!requests_) return;
    // Works on a copy, so the fields that `change` leaves alone keep their current values.
    RequestDisplaySettings settings = requests_->settings();
    change(settings);
    requests_->setSettings(settings);
  };
  const auto picker = [&](const QString& label, const QStringList& entries,
                          QString RequestDisplaySettings::*field) {
    // The getter and setter outlive this constructor, so they capture the entries, the field and
    // `edit` by value. A stored text that is not among the entries gives index -1.
    PickerBlock* block = view.picker(
        label, entries,
        {.get = [this, entries,
                 field] { return requests_ ? int(entries.indexOf(requests_->settings().*field)) : -1; },
         .set =
             [edit, entries, field](const int& index) {
               // Capturing by reference is enough here because edit() runs the change before it
               // returns. An index outside the list stores an empty text.
               edit([&](RequestDisplaySettings& s) { s.*field = entries.value(index); });
             }});
    WheelOnlyWithFocus::guard(block->combo());
    rows->addWidget(block);
    return block;
  };
  position_ = picker(QStringLiteral("Position"), kPositions, &RequestDisplaySettings::position);
  motion_ = picker(QStringLiteral("Motion"), kMotions, &RequestDisplaySettings::motion);
  font_ = picker(QStringLiteral("Font"), kFonts, &RequestDisplaySettings::font);

  size_ = slider(28, 100, this);
  size_->setAccessibleName(QStringLiteral("Size"));
  // Runs for the operator's moves only, as showValue() blocks the signal.
  connect(size_, &QSlider::valueChanged, this, [this, edit](int position) {
    const double value = sliderValue(size_, position);
    edit([value](RequestDisplaySettings& s) { s.size = value; });
  });
  rows->addLayout(panel_parts::row({makePlainLabel(QStringLiteral("Size"), this), size_}, false));

  const auto colourColumn = [&](const QString& label, QString RequestDisplaySettings::*field) {
    auto* box = new QWidget(this);
    QVBoxLayout* stack = panel_parts::column(box, 4);
    stack->addWidget(text(caption, secondary, box, label));
    auto* field_ = new QLineEdit(box);
    field_->setPlaceholderText(QStringLiteral("#hex"));
    field_->setAccessibleName(label);
    // textEdited fires for typing but not for setText(). Each keystroke is stored as it stands, so
    // half-typed colours such as "#ff" reach the settings too.
    connect(field_, &QLineEdit::textEdited, this, [edit, field](const QString& typed) {
      edit([&](RequestDisplaySettings& s) { s.*field = typed; });
    });
    stack->addWidget(field_);
    return std::pair{box, field_};
  };
  const auto [accentBox, accent] = colourColumn(QStringLiteral("Accent"), &RequestDisplaySettings::accent);
  const auto [textBox, textColor] =
      colourColumn(QStringLiteral("Text colour"), &RequestDisplaySettings::textColor);
  accent_ = accent;
  textColor_ = textColor;
  // With false the two columns stay on one line and share its width.
  rows->addLayout(panel_parts::row({accentBox, textBox}, false));

  duration_ = slider(5, 60, this);
  duration_->setAccessibleName(QStringLiteral("Duration"));
  durationLabel_ = text(caption, palette().color(QPalette::WindowText), this);
  connect(duration_, &QSlider::valueChanged, this, [this, edit](int position) {
    const double value = sliderValue(duration_, position);
    edit([value](RequestDisplaySettings& s) { s.duration = value; });
  });
  rows->addLayout(
      panel_parts::row({makePlainLabel(QStringLiteral("Duration"), this), duration_, durationLabel_}, false));

  show_ = new QPushButton(QStringLiteral("Show on screen"), this);
  show_->setProperty("prominent", true);
  hide_ = new QPushButton(QStringLiteral("Hide"), this);
  connect(show_, &QPushButton::clicked, this, [this] {
    if (requests_) requests_->show();
  });
  connect(hide_, &QPushButton::clicked, this, [this] {
    if (requests_) requests_->hide();
  });
  rows->addLayout(panel_parts::row({show_, hide_}));

  hint_ = text(caption, AppBrand::gold, this,
               QStringLiteral("Open the programme with Show in Performance first."));
  rows->addWidget(hint_);
  rows->addWidget(
      text(operator_look::caption2(), secondary, this,
           QStringLiteral("Show uses the open programme. Status changes never start a song or open a "
                          "display. Playing is marked by the DJ, not automatic Serato matching.")));
  // Fills the controls, which until now stand at their lowest position or empty.
  refresh();
}

std::optional<QImage> RequestDisplayControls::shownPreview() const {
  auto* picture = static_cast<PreviewPicture*>(frame_->picture());
  // isVisibleTo() ignores whether the panel itself is on screen, so the answer depends on what
  // refresh() decided and not on an open window.
  return frame_->isVisibleTo(this) ? picture->image() : std::nullopt;
}

void RequestDisplayControls::refresh() {
  if (!requests_) return;
  const TunecallRequestsController& client = *requests_;
  static_cast<PreviewPicture*>(frame_->picture())->setImage(client.previewImage());
  // Without an image the frame is hidden and the layout gives its space to the rows below.
  frame_->setVisible(client.previewImage().has_value());
  const std::optional<TunecallRequestItem>& selected = client.selected();
  selection_->setText(selected ? selected->publicText() : QString());
  selection_->setVisible(selected.has_value());
  // Unlike the selection line, this one stays visible without a selection and tells the operator
  // what to do.
  byline_->setText(selected ? selected->publicByline()
                            : QStringLiteral("Accept a request, then choose Preview."));
  const RequestDisplaySettings& settings = client.settings();
  showValue(size_, settings.size);
  showValue(duration_, settings.duration);
  durationLabel_->setText(durationText(settings.duration));
  showText(accent_, settings.accent);
  showText(textColor_, settings.textColor);
  show_->setEnabled(client.canShow());
  hide_->setEnabled(client.showing());
  // Shown only when a request is selected and the output is still closed.
  hint_->setVisible(selected.has_value() && !view_.model().outputOpen());
}

}  // namespace glowmark
