#pragma once

#include <QLayout>
#include <QList>

namespace glowmark {

// A row of controls, left to right with the default spacing, that carries on
// on a new line when the panel is too narrow for all of them, instead of
// pushing the panel wider. Items of one line are centred on it vertically.
class WrappingRow : public QLayout {
 public:
  explicit WrappingRow(QWidget* parent = nullptr);
  ~WrappingRow() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in the rectangle (or only measures, with `place` false);
  // answers the height used.
  int arrange(const QRect& rect, bool place) const;
  int gap() const;

  QList<QLayoutItem*> items_;
};

}  // namespace glowmark
