/*
 * Shows plain text in a frameless, read-only text edit without scroll bars that takes the height
 * its wrapped lines need. The layout asks heightForWidth, which lays the text out in a scratch
 * document and remembers the last result; a new text, font or width makes the layout ask again
 * through updateGeometry. The measured text is text_, so text has to be set through setText for
 * the height to follow it.
 */
#include "operator/SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QResizeEvent>
#include <QTextDocument>
#include <cmath>

namespace glowmark {

namespace {

QTextOption wrapping() {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

}  // namespace

SelectableText::SelectableText(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setAcceptRichText(false);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::ClickFocus);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document()->setDocumentMargin(0);
  setContentsMargins(0, 0, 0, 0);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void SelectableText::setText(const QString& text) {
  // An equal text stops here, so repeated refreshes leave the operator's selection alone.
  if (text_ == text) return;
  text_ = text;
  setPlainText(text);
  setAccessibleName(text);
  // The remembered height is keyed by width alone, so a new text must drop it; -1 stands for
  // nothing measured.
  measuredWidth_ = -1;
  updateGeometry();
}

void SelectableText::setColor(const QColor& color) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::WindowText, color);
  setPalette(palette);
}

int SelectableText::heightForWidth(int width) const {
  if (width == measuredWidth_) return measuredHeight_;
  // Font, margin and wrap mode must match the visible document, or the height would not fit the
  // lines shown.
  QTextDocument measure;
  measure.setDefaultFont(font());
  measure.setDocumentMargin(0);
  measure.setDefaultTextOption(wrapping());
  // An empty text is measured as one space and so keeps the height of a line.
  measure.setPlainText(text_.isEmpty() ? QStringLiteral(" ") : text_);
  measure.setTextWidth(std::max(1, width));
  measuredWidth_ = width;
  measuredHeight_ = int(std::ceil(measure.size().height()));
  return measuredHeight_;
}

QSize SelectableText::sizeHint() const {
  const int width = std::max(this->width(), 120);
  return QSize(120, heightForWidth(width));
}

QSize SelectableText::minimumSizeHint() const {
  return QSize(10, fontMetrics().lineSpacing());
}

void SelectableText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    document()->setDefaultFont(font());
    measuredWidth_ = -1;
    updateGeometry();
  }
  QTextEdit::changeEvent(event);
}

void SelectableText::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  // The height a new width needs is asked of the layout again.
  if (event->size().width() != event->oldSize().width()) updateGeometry();
}

}  // namespace glowmark
