/*
 * Implements the controls that operator panels are assembled from, tying Qt widgets to functions
 * that read and write a model. Constructors leave the widgets without a value; refresh() pulls the
 * current one in and then applies the enabling and showing rules. Operator input travels the other
 * way, from a widget signal to the binding's setter. The two directions stay apart because the
 * code listens to signals Qt sends only for user input, or blocks signals while a refresh changes
 * the widget. Refreshes may run often, so they compare before they touch a widget.
 */
#include "operator/OperatorBlocks.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "operator/OperatorLook.h"
#include "operator/OperatorSymbols.h"
#include "operator/WheelFocus.h"
#include "platform/dialogs/FileDialogs.h"
#include "scene/AppBrand.h"

namespace glowmark {

namespace {

// Sets the colour for the active, inactive and disabled palette groups alike, so a disabled widget
// does not turn grey through its palette.
void setForeground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

// Constructing the layout with an owner installs it there and hands over ownership. A widget takes
// one layout, so call this once per owner.
QVBoxLayout* stack(QWidget* owner, int spacing) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// A check box drawn in the brand's look: a rounded box, filled with the accent
// and checked with a tick while on.
class BrandCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  // Takes the box and label rectangles from the style, so the drawing stays where the style lays
  // out the control.
  void paintEvent(QPaintEvent*) override {
    QStyleOptionButton option;
    initStyleOption(&option);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels: an indicator from 0 to 16
    // becomes a path from 0.5 to 15.5, whose stroke covers 0 to 16.
    const QRectF box = QRectF(style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this))
                           .adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    if (isChecked()) {
      QColor fill = enabled ? operator_look::amber() : operator_look::gray();
      if (!enabled) fill.setAlphaF(0.5f);
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill);
      painter.drawRoundedRect(box, 3.5, 3.5);
      const int size = int(box.width());
      const QColor tick =
          enabled ? QColor(Qt::white) : palette().color(QPalette::Disabled, QPalette::WindowText);
      painter.drawPixmap(box.topLeft(), operator_symbols::symbol(QStringLiteral("checkmark"), tick, size,
                                                                 devicePixelRatioF()));
    } else {
      QColor edge = AppBrand::ivory;
      edge.setAlphaF(enabled ? 0.38f : 0.16f);
      painter.setPen(QPen(edge, 1));
      painter.setBrush(palette().color(QPalette::Base));
      painter.drawRoundedRect(box, 3.5, 3.5);
    }
    if (hasFocus()) {
      painter.setPen(QPen(operator_look::amber(), 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 4.5, 4.5);
    }
    const QRect label = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    painter.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Without the mnemonic flag, an "&" in the label is drawn as written.
    painter.drawText(label, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, text());
  }
};

// A pop-up with the brand's chevron; the style sheet leaves its arrow area empty.
// It shrinks with its panel: a choice too long for it is elided by the style,
// and then its help text carries the whole choice.
class BrandComboBox : public QComboBox {
 public:
  // The size hint comes from eight characters plus the icon, not from the longest entry, so a long
  // name cannot force the panel wider.
  explicit BrandComboBox(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    connect(this, &QComboBox::currentIndexChanged, this, [this] { updateHelp(); });
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QComboBox::resizeEvent(event);
    updateHelp();
  }

  void paintEvent(QPaintEvent*) override {
    // Qt's own painting, with the choice elided to the field instead of cut.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // No selection means an empty current text, so the placeholder has to be put in by hand before
    // eliding.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) option.currentText = placeholderText();
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = AppBrand::ivory;
    if (!isEnabled()) ink.setAlphaF(0.4f);
    painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The chevron is placed from the right edge: in a box 100 wide it runs from x = 85 to 92, with
    // its tip at 88.5.
    const QPointF centre(width() - 11.5, height() / 2.0);
    painter.drawPolyline(
        QPolygonF{centre + QPointF(-3.5, -1.5), centre + QPointF(0, 2), centre + QPointF(3.5, -1.5)});
  }

 private:
  void updateHelp() {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QSize text(fontMetrics().horizontalAdvance(currentText()), fontMetrics().height());
    // Asks the style how wide the whole control must be for the full text, frame and arrow
    // included, because comparing the text width alone would miss choices that are only just cut.
    const int needed = style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this).width();
    const QString help = width() < needed ? currentText() : QString();
    if (toolTip() != help) setToolTip(help);
  }
};

}  // namespace

// Only stores the rule; it takes effect at the next refresh(). Clearing it later leaves the widget
// in its last enabled state.
void OperatorBlock::setEnabledRule(std::function<bool()> rule) {
  enabledRule_ = std::move(rule);
}

void OperatorBlock::setShownRule(std::function<bool()> rule) {
  shownRule_ = std::move(rule);
}

// The value is refreshed first and even while the block is hidden, so a block that its rule shows
// again already has current content.
void OperatorBlock::refresh() {
  refreshValue();
  if (enabledRule_) setEnabled(enabledRule_());
  // setVisible(true) on a widget whose window is hidden would show it as a
  // window of its own; hidden only clears the explicit flag.
  if (shownRule_) setHidden(!shownRule_());
}

// The format is set before the text so that Qt never guesses: a name such as "<b>Cam</b>" appears
// literally instead of in bold.
QLabel* makePlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QLabel* makeEyebrow(const QString& text, QWidget* parent) {
  QLabel* label = makePlainLabel(text, parent);
  label->setFont(operator_look::eyebrow());
  setForeground(label, operator_look::secondary());
  return label;
}

CaptionBlock::CaptionBlock(std::function<QString()> text, const QFont& font, const QColor& color,
                           QWidget* parent)
    : OperatorBlock(parent), text_(std::move(text)), label_(makePlainLabel(QString(), this)) {
  label_->setFont(font);
  label_->setWordWrap(true);
  setForeground(label_, color);
  stack(this, 0)->addWidget(label_);
}

// Setting a wrapped label's text can trigger a new layout, so an unchanged text is left alone.
void CaptionBlock::refreshValue() {
  const QString text = text_();
  if (label_->text() != text) label_->setText(text);
}

FieldBlock::FieldBlock(const QString& label, Binding<QString> text, QWidget* parent)
    : OperatorBlock(parent), text_(std::move(text)), edit_(new QLineEdit(this)) {
  QVBoxLayout* layout = stack(this, 5);
  layout->addWidget(makeEyebrow(label, this));
  layout->addWidget(edit_);
  edit_->setAccessibleName(label);
  // Only the operator's typing writes; setText below never reaches the binding.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& typed) { text_.set(typed); });
}

// Leaving equal text alone matters while the operator types: setText moves the cursor to the end
// and clears the undo history. If the setter stores a changed form of the text, the field takes
// that form here.
void FieldBlock::refreshValue() {
  const QString value = text_.get();
  if (edit_->text() == value) return;
  const QSignalBlocker blocker(edit_);
  edit_->setText(value);
}

// The upper bound must be greater than the lower one, since refreshValue divides by their
// difference.
SliderBlock::SliderBlock(const QString& label, Binding<double> value, double lower, double upper,
                         QWidget* parent)
    : OperatorBlock(parent),
      value_(std::move(value)),
      lower_(lower),
      upper_(upper),
      slider_(new QSlider(Qt::Horizontal, this)),
      percent_(makePlainLabel(QString(), this)) {
  QVBoxLayout* layout = stack(this, 2);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  QLabel* name = makePlainLabel(label, this);
  for (QLabel* part : {name, percent_}) {
    part->setFont(operator_look::caption());
    setForeground(part, operator_look::secondary());
  }
  row->addWidget(name);
  row->addStretch(1);
  row->addWidget(percent_);
  layout->addLayout(row);
  layout->addWidget(slider_);
  slider_->setRange(0, kSteps);
  slider_->setAccessibleName(label);
  wheel_focus::takeWheelOnlyWithFocus(slider_);
  // Maps the integer position onto the range: with bounds 0.5 and 2, the halfway position gives
  // 1.25. The signal also fires for setValue, which is why refreshValue blocks it.
  connect(slider_, &QSlider::valueChanged, this,
          [this](int position) { value_.set(lower_ + (upper_ - lower_) * double(position) / kSteps); });
}

// Takes a fraction, so 0.256 reads "26%" and 1.5 reads "150%". Halves round away from zero, so
// 0.125 reads "13%".
QString SliderBlock::percentText(double value) {
  // Rounded first, so that a small negative value reads "0%", never "-0%".
  double percent = std::round(value * 100);
  if (percent == 0) percent = 0;  // also turns −0 into 0
  return QString::asprintf("%.0f%%", percent);
}

void SliderBlock::refreshValue() {
  const double value = value_.get();
  // The text uses the stored value before clamping: on a range of 0 to 1, a stored 1.4 reads
  // "140%" with the handle at the right end.
  const QString text = percentText(value);
  if (percent_->text() != text) percent_->setText(text);
  // A stored value outside the range shows at the nearer end and stays as stored.
  const double clamped = std::isfinite(value) ? std::clamp(value, lower_, upper_) : lower_;
  // Rounding to the nearest step brings a value set from a position back to that position;
  // truncating could lose a step to floating-point error. A value that is not finite was replaced
  // by the lower bound, since it has no position.
  const int position = int(std::lround((clamped - lower_) / (upper_ - lower_) * kSteps));
  if (slider_->value() == position) return;
  // Unblocked, setValue would write the stored value back, rounded to a step or forced into the
  // range.
  const QSignalBlocker blocker(slider_);
  slider_->setValue(position);
}

PickerBlock::PickerBlock(const QString& label, const QStringList& entries, Binding<int> selection,
                         QWidget* parent)
    : OperatorBlock(parent),
      selection_(std::move(selection)),
      label_(makePlainLabel(label, this)),
      combo_(new BrandComboBox(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(label_);
  row->addWidget(combo_, 1);
  combo_->addItems(entries);
  combo_->setAccessibleName(label);
  wheel_focus::takeWheelOnlyWithFocus(combo_);
  // Adding entries to an empty combo box selects the first one, which would look like a choice
  // before the first refresh.
  combo_->setCurrentIndex(-1);
  // activated comes only from the operator's choice, also of the entry already shown.
  connect(combo_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) selection_.set(index);
  });
}

void PickerBlock::refreshValue() {
  const int index = selection_.get();
  // An index without an entry shows no choice: with three entries, both 3 and -1 become -1. The
  // stored selection is not changed.
  const int shown = index >= 0 && index < combo_->count() ? index : -1;
  if (combo_->currentIndex() == shown) return;
  const QSignalBlocker blocker(combo_);
  combo_->setCurrentIndex(shown);
}

ChoicePickerBlock::ChoicePickerBlock(const QString& label, std::function<QList<Entry>()> entries,
                                     Binding<QString> value, QWidget* parent)
    : OperatorBlock(parent),
      entries_(std::move(entries)),
      value_(std::move(value)),
      combo_(new BrandComboBox(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(makePlainLabel(label, this));
  row->addWidget(combo_, 1);
  combo_->setAccessibleName(label);
  wheel_focus::takeWheelOnlyWithFocus(combo_);
  // The entries may be replaced while the pop-up is closed; its width follows the panel.
  connect(combo_, &QComboBox::activated, this, [this](int index) {
    // Looks the row up in the list that filled the pop-up, not in a fresh one. If the entries have
    // changed since the last refresh, the operator still gets the entry that was on screen.
    if (index >= 0 && index < shown_.size()) value_.set(shown_[index].value);
  });
}

void ChoicePickerBlock::refreshValue() {
  const QList<Entry> entries = entries_();
  const QSignalBlocker blocker(combo_);
  // Rebuilds the rows only when the list differs. The copy and the rows must stay in step, index
  // for index, because both the click handler and the search below rely on it.
  if (entries != shown_) {
    shown_ = entries;
    combo_->clear();
    for (const Entry& entry : shown_) combo_->addItem(entry.label);
  }
  const QString value = value_.get();
  // Stays -1 when the value is not in the list, for example after its entry has gone, and that
  // also clears the row Qt selects by itself during a rebuild. With duplicate values the first
  // match wins.
  int index = -1;
  for (int i = 0; i < shown_.size(); ++i)
    if (shown_[i].value == value) {
      index = i;
      break;
    }
  if (combo_->currentIndex() != index) combo_->setCurrentIndex(index);
}

ToggleBlock::ToggleBlock(const QString& label, Binding<bool> value, QWidget* parent)
    : OperatorBlock(parent), value_(std::move(value)), box_(new BrandCheckBox(label, this)) {
  stack(this, 0)->addWidget(box_);
  // clicked comes only from the operator (or click()), never from setChecked.
  connect(box_, &QCheckBox::clicked, this, [this](bool on) { value_.set(on); });
}

// A click flips the box before the setter runs. If the model does not take the change, this puts
// the box back to the stored state.
void ToggleBlock::refreshValue() {
  const bool on = value_.get();
  if (box_->isChecked() == on) return;
  const QSignalBlocker blocker(box_);
  box_->setChecked(on);
}

ColorWellBlock::ColorWellBlock(const QString& label, Binding<QColor> color, QWidget* parent)
    : OperatorBlock(parent), color_(std::move(color)), title_(label), well_(new QPushButton(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(makePlainLabel(label, this));
  row->addWidget(well_);
  row->addStretch(1);
  well_->setFixedSize(38, 22);
  well_->setAccessibleName(label);
  well_->setCursor(Qt::PointingHandCursor);
  chooser_ = [](const QColor& initial, QWidget* owner, const QString& title) {
    // Qt's own colour dialog keeps its custom colours in the same history file as the file dialogs.
    platform::keepDialogHistoryInMemory();
    // Runs modally and returns an invalid colour when the operator cancels.
    return QColorDialog::getColor(initial, owner, title, QColorDialog::DontUseNativeDialog);
  };
  connect(well_, &QPushButton::clicked, this, [this] { pick(chooser_(shown_, this, title_)); });
}

// An invalid colour means no choice was made, so the stored one is kept.
void ColorWellBlock::pick(const QColor& color) {
  if (color.isValid()) color_.set(color);
}

void ColorWellBlock::refreshValue() {
  const QColor color = color_.get();
  // The empty style sheet marks a well that has not been painted yet. Without that test, a first
  // colour equal to the initial shown_ would never be drawn.
  if (color == shown_ && !well_->styleSheet().isEmpty()) return;
  shown_ = color;
  // The swatch drops alpha, so half-transparent red is drawn as #ff0000, while shown_ keeps the
  // full colour for the dialog.
  well_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; border: 1px solid rgba(255, 255, 255, 60);"
                     " border-radius: 5px; padding: 0; }")
          .arg(color.name(QColor::HexRgb)));
}

ButtonBlock::ButtonBlock(std::function<QString()> label, std::function<void()> action, Look look,
                         QWidget* parent)
    : OperatorBlock(parent), label_(std::move(label)), button_(new QPushButton(this)) {
  stack(this, 0)->addWidget(button_);
  if (look == Look::prominent) button_->setProperty("prominent", true);
  connect(button_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
}

// The button owns the action, and adding it to the button is what makes the key live in that
// window. Each call adds another action and leaves earlier shortcuts in place.
QAction* ButtonBlock::setShortcut(const QKeySequence& key) {
  auto* action = new QAction(button_);
  action->setShortcut(key);
  action->setShortcutContext(Qt::WindowShortcut);
  button_->addAction(action);
  // click() does nothing while the button is disabled.
  connect(action, &QAction::triggered, button_, &QPushButton::click);
  return action;
}

void ButtonBlock::setSymbolRule(std::function<QString()> symbol, int size) {
  symbol_ = std::move(symbol);
  symbolSize_ = size;
  button_->setProperty("symbol", true);
  button_->setIconSize(QSize(size, size));
  // Forces the next refresh past its early return, so the icon is built and the new property
  // reaches the style even if symbol and tint look unchanged.
  polished_ = false;
}

// The switch has no default, so compilers can warn when a new tint is not handled; none leaves it
// and gets ivory.
QColor tintColor(ButtonBlock::Tint tint) {
  switch (tint) {
    case ButtonBlock::Tint::accent:
      return operator_look::amber();
    case ButtonBlock::Tint::gray:
      return operator_look::gray();
    case ButtonBlock::Tint::green:
      return operator_look::green();
    case ButtonBlock::Tint::none:
      break;
  }
  return AppBrand::ivory;
}

namespace {

// These names become the button's "tint" property, so the style sheet's selectors must use the
// same spelling.
const char* tintName(ButtonBlock::Tint tint) {
  switch (tint) {
    case ButtonBlock::Tint::accent:
      return "accent";
    case ButtonBlock::Tint::gray:
      return "gray";
    case ButtonBlock::Tint::green:
      return "green";
    case ButtonBlock::Tint::none:
      break;
  }
  return "";
}

}  // namespace

void ButtonBlock::refreshValue() {
  const QString label = label_();
  // A button with a symbol gets its label only as the accessible name, since the icon replaces the
  // text.
  if (symbol_) {
    if (button_->accessibleName() != label) button_->setAccessibleName(label);
  } else if (button_->text() != label) {
    button_->setText(label);
    button_->setAccessibleName(label);
  }
  if (help_) {
    const QString help = help_();
    if (button_->toolTip() != help) button_->setToolTip(help);
  }
  if (state_) {
    const QString state = state_();
    if (button_->accessibleDescription() != state) button_->setAccessibleDescription(state);
  }
  const Tint tint = tint_ ? tint_() : Tint::none;
  const QString symbol = symbol_ ? symbol_() : QString();
  // Polishing again is costly, so it is skipped while tint and symbol match what is shown. Label,
  // help and state are handled above this return because they change independently.
  if (polished_ && tint == shownTint_ && symbol == shownSymbol_) return;
  polished_ = true;
  shownTint_ = tint;
  shownSymbol_ = symbol;
  // Without a tint the symbol takes the secondary colour, not the ivory that tintColor gives for
  // none.
  if (symbol_)
    button_->setIcon(QIcon(
        operator_symbols::symbol(symbol, tint == Tint::none ? operator_look::secondary() : tintColor(tint),
                                 symbolSize_, button_->devicePixelRatioF())));
  button_->setProperty("tint", QString::fromLatin1(tintName(tint)));
  // A property read by the style sheet takes effect only after the style polishes the button again.
  button_->style()->unpolish(button_);
  button_->style()->polish(button_);
}

DisclosureGroup::DisclosureGroup(const QString& title, const QFont& font, bool expanded, QWidget* parent)
    : QWidget(parent), title_(title), header_(new QToolButton(this)), content_(new QWidget(this)) {
  QVBoxLayout* layout = stack(this, 0);
  header_->setObjectName(QStringLiteral("disclosure"));
  // A tool button reads "&" as a mnemonic marker; the title shows it as written.
  header_->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
  header_->setFont(font);
  header_->setCheckable(true);
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setAutoRaise(true);
  header_->setCursor(Qt::PointingHandCursor);
  layout->addWidget(header_);
  layout->addWidget(content_);
  contentLayout_ = stack(content_, 0);
  // Both a click and setExpanded arrive here, so arrow, content and signal change together.
  connect(header_, &QToolButton::toggled, this, [this](bool open) {
    header_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    content_->setHidden(!open);
    Q_EMIT expandedChanged(open);
  });
  header_->setChecked(expanded);
  // An unchecked button sends no toggled signal when set to false, so a group that starts closed
  // needs its arrow and hidden content set directly.
  header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  content_->setHidden(!expanded);
}

bool DisclosureGroup::expanded() const {
  return header_->isChecked();
}

// Setting the state it already has does nothing and sends no expandedChanged.
void DisclosureGroup::setExpanded(bool expanded) {
  header_->setChecked(expanded);
}

QWidget* makeDivider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setObjectName(QStringLiteral("divider"));
  line->setFixedHeight(1);
  // A bare QWidget paints nothing of its own; this attribute has Qt draw the background the style
  // gives it.
  line->setAttribute(Qt::WA_StyledBackground);
  return line;
}

}  // namespace glowmark
