/*
 * Lays out items from left to right and breaks them into further lines when the width runs out.
 * Measuring and placing share one routine, arrange: heightForWidth runs it without moving anything
 * and setGeometry runs it for real, so the height promised and the height used follow the same
 * rules. Items that report themselves empty, such as hidden widgets, take no room and no gap.
 */
#include "operator/WrappingRow.h"

#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace glowmark {

WrappingRow::WrappingRow(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items. takeAt gives up one at a time and answers null once the list is
// empty, which ends the loop.
WrappingRow::~WrappingRow() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrappingRow::addItem(QLayoutItem* item) {
  items_.append(item);
  invalidate();
}

QLayoutItem* WrappingRow::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// Ownership passes to the caller; the widget inside the item is not deleted.
QLayoutItem* WrappingRow::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  QLayoutItem* item = items_.takeAt(index);
  invalidate();
  return item;
}

int WrappingRow::gap() const {
  if (spacing() >= 0) return spacing();
  // The style's spacing between controls, as a box layout would use it.
  const QWidget* owner = parentWidget();
  const QStyle* style = owner ? owner->style() : nullptr;
  // A style may answer a negative number when it has no single spacing, and that counts as 0.
  // Without a parent widget there is no style to ask and the gap is 6.
  return style ? std::max(0, style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner)) : 6;
}

int WrappingRow::heightForWidth(int width) const {
  return arrange(QRect(0, 0, width, 0), false);
}

QSize WrappingRow::minimumSize() const {
  // As narrow as the widest item; the height for that is asked through heightForWidth.
  QSize size;
  for (const QLayoutItem* item : items_)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrappingRow::sizeHint() const {
  // All on one line.
  int width = 0, height = 0, shown = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // The gap is added from the second visible item on: widths 40 and 30 with a gap of 6 give 76.
    width += hint.width() + (shown++ > 0 ? gap() : 0);
    height = std::max(height, hint.height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void WrappingRow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int WrappingRow::arrange(const QRect& rect, bool place) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int space = gap();
  // Lines of items first, so that each line can be centred vertically.
  QList<QList<QLayoutItem*>> lines(1);
  int x = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    // The preferred width, cut to the line but never below the minimum. With a hint of 200 and a
    // line of 120, a minimum of 80 gives 120 and a minimum of 150 gives 150.
    const int width = std::min(item->sizeHint().width(), std::max(area.width(), item->minimumSize().width()));
    // The first item of a line stays there even if it is too wide. In a width of 100 with a gap of
    // 6, items of 40, 40 and 30 break before the third, since 86 + 6 + 30 is 122.
    if (!lines.last().isEmpty() && x + space + width > area.width()) {
      lines.append(QList<QLayoutItem*>());
      x = 0;
    }
    x += (lines.last().isEmpty() ? 0 : space) + width;
    lines.last().append(item);
  }
  int y = area.y();
  for (const QList<QLayoutItem*>& line : lines) {
    // With no visible item the one starting line is empty and adds no height.
    if (line.isEmpty()) continue;
    int height = 0;
    for (const QLayoutItem* item : line) height = std::max(height, item->sizeHint().height());
    int left = area.x();
    for (QLayoutItem* item : line) {
      const QSize hint = item->sizeHint();
      const int width = std::min(hint.width(), std::max(area.width(), item->minimumSize().width()));
      if (place) item->setGeometry(QRect(left, y + (height - hint.height()) / 2, width, hint.height()));
      left += width + space;
    }
    y += height + space;
  }
  // Each line added a gap below itself and the last one is taken off: lines of 30 and 20 with a
  // gap of 6 advance y by 62 and use 56.
  const int used = y - area.y() - (y > area.y() ? space : 0);
  const QMargins m = contentsMargins();
  return used + m.top() + m.bottom();
}

}  // namespace glowmark
