/*
 * Small building blocks that give the operator panels a common look: labels, bound buttons, rows,
 * columns and two caption blocks, plus one helper that edits the workspace's draft. Buttons and
 * captions take functions instead of fixed text, so a refresh can read the current value. New
 * widgets and layouts are handed over to Qt's parent ownership.
 */
#include "operator/PanelParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "operator/LineLimitedText.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/SelectableText.h"
#include "operator/WrappingRow.h"
#include "workspace/Workspace.h"

namespace glowmark::panel_parts {

// The palette is a copy, so it has to be set back on the label for the colour to take effect.
QLabel* note(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  QLabel* label = makePlainLabel(text, parent);
  label->setFont(font);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

QLabel* boldCaption(const QString& text, QWidget* parent) {
  QLabel* label = makePlainLabel(text, parent);
  label->setFont(operator_look::caption(QFont::Bold));
  return label;
}

// The view binds the finished block before it is returned, so callers need not bind it again.
ButtonBlock* button(OperatorView& view, std::function<QString()> label, std::function<void()> action,
                    ButtonBlock::Look look) {
  auto* block = new ButtonBlock(std::move(label), std::move(action), look);
  block->button()->setFont(
      operator_look::caption(look == ButtonBlock::Look::prominent ? QFont::DemiBold : QFont::Normal));
  return view.bind(block);
}

// The label is captured by value because the block calls the function long after the caller's
// string may be gone.
ButtonBlock* button(OperatorView& view, const QString& label, std::function<void()> action) {
  return button(
      view, [label] { return label; }, std::move(action));
}

// The layout has no parent yet: the caller must add it to a layout or widget, which then takes
// over the items. With stretchAtEnd the items go into a wrapping row; otherwise they stay on one
// line, centred vertically.
QLayout* row(std::initializer_list<QWidget*> items, bool stretchAtEnd) {
  if (stretchAtEnd) {
    auto* wrapping = new WrappingRow;
    for (QWidget* item : items) wrapping->addWidget(item);
    return wrapping;
  }
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* item : items) layout->addWidget(item, 0, Qt::AlignVCenter);
  return layout;
}

// Installs the layout on the owner at once. A Qt widget holds one layout, so call this once per
// owner.
QVBoxLayout* column(QWidget* owner, int spacing) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// The change works on a fresh copy and the model receives the result in a single call, so several
// edits arrive together and none arrive if the change throws.
void editDraft(Workspace& model, const std::function<void(Scene&)>& change) {
  Scene draft = model.draft();
  change(draft);
  model.setDraft(draft);
}

// Only stores the text function; the label is filled by refreshValue.
LimitedCaptionBlock::LimitedCaptionBlock(std::function<QString()> text, int lines, const QFont& font,
                                         const QColor& color, QWidget* parent)
    : OperatorBlock(parent), text_(std::move(text)), label_(new LineLimitedText(this)) {
  label_->setFont(font);
  label_->setColor(color);
  label_->setLineLimit(lines);
  column(this, 0)->addWidget(label_);
}

void LimitedCaptionBlock::refreshValue() {
  label_->setText(text_());
}

SelectableCaptionBlock::SelectableCaptionBlock(std::function<QString()> text, const QFont& font,
                                               const QColor& color, QWidget* parent)
    : OperatorBlock(parent), text_(std::move(text)), label_(new SelectableText(this)) {
  label_->setFont(font);
  label_->setColor(color);
  column(this, 0)->addWidget(label_);
}

void SelectableCaptionBlock::refreshValue() {
  label_->setText(text_());
}

}  // namespace glowmark::panel_parts
