/*
 * Breaks a text into a limited number of lines and paints them itself. shownLines serves both
 * measuring and painting: heightForWidth counts its lines and paintEvent draws them, so the height
 * asked for and the text drawn agree. Setters that can change the number of lines also ask for a
 * new layout; the others only repaint.
 */
#include "operator/LineLimitedText.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "operator/OperatorLook.h"

namespace glowmark {

LineLimitedText::LineLimitedText(QWidget* parent) : QWidget(parent), color_(operator_look::secondary()) {
  // Ignored lets the layout give any width, so a long text cannot widen its panel. The height flag
  // is what makes a layout ask heightForWidth.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void LineLimitedText::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  setToolTip(text);
  setAccessibleName(text);
  updateGeometry();
  update();
}

void LineLimitedText::setLineLimit(int lines) {
  if (lineLimit_ == lines) return;
  lineLimit_ = lines;
  updateGeometry();
  update();
}

void LineLimitedText::setElideMode(Qt::TextElideMode mode) {
  if (elide_ == mode) return;
  elide_ = mode;
  update();
}

void LineLimitedText::setColor(const QColor& color) {
  if (color_ == color) return;
  color_ = color;
  update();
}

QStringList LineLimitedText::shownLines(int width) const {
  QStringList lines;
  if (width < 0) width = this->width();
  width = std::max(1, width);
  const QFontMetrics metrics(font());
  QTextLayout layout(text_, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (lines.size() < lineLimit_) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // With a limit of 2, 30 characters and a second line covering 12 to 21, text is left over, so
    // everything from 12 on is elided. Starting at the line's beginning lets middle elision keep
    // the text's real end.
    if (lines.size() + 1 == lineLimit_ && line.textStart() + line.textLength() < text_.size()) {
      // The last line allowed carries the rest, elided.
      lines.append(metrics.elidedText(text_.mid(line.textStart()).simplified(), elide_, width));
      break;
    }
    lines.append(text_.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

int LineLimitedText::heightForWidth(int width) const {
  // An empty text still takes the height of one line.
  const qsizetype lines = std::max<qsizetype>(1, shownLines(width).size());
  return int(lines) * QFontMetrics(font()).lineSpacing();
}

QSize LineLimitedText::sizeHint() const {
  return QSize(120, heightForWidth(std::max(width(), 120)));
}

QSize LineLimitedText::minimumSizeHint() const {
  return QSize(10, QFontMetrics(font()).lineSpacing());
}

void LineLimitedText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

void LineLimitedText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(color_);
  painter.setFont(font());
  const QFontMetrics metrics(font());
  // y is a baseline, not a top edge: with ascent 12 and line spacing 16, two lines are drawn at 12
  // and 28.
  int y = metrics.ascent();
  for (const QString& line : shownLines()) {
    painter.drawText(0, y, line);
    y += metrics.lineSpacing();
  }
}

}  // namespace glowmark
