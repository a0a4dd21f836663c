/*
 * Checks how WrappingRow places controls of fixed size for a given width: where a line breaks, how
 * high the row becomes, and what hidden or shorter controls do to it.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "operator/WrappingRow.h"

namespace glowmark {
namespace {

TEST(WrappingRow, CarriesOnOnANewLineOnlyWhereTheWidthRunsOut) {
  // Three controls and two gaps need 3 × 100 + 2 × 6 = 312. One pixel less moves the third down to
  // y = 20 + 6 = 26, for a height of 46. Two fit down to 100 + 6 + 100 = 206; below that there are
  // three lines, 3 × 20 + 2 × 6 = 72.
  const struct {
    int width;
    int height;               // of the row
    QList<QPoint> positions;  // of the three 100 × 20 controls
  } cases[] = {
      {400, 20, {{0, 0}, {106, 0}, {212, 0}}},
      {312, 20, {{0, 0}, {106, 0}, {212, 0}}},  // exactly wide enough
      {311, 46, {{0, 0}, {106, 0}, {0, 26}}},
      {206, 46, {{0, 0}, {106, 0}, {0, 26}}},
      {205, 72, {{0, 0}, {0, 26}, {0, 52}}},
      {60, 72, {{0, 0}, {0, 26}, {0, 52}}},  // narrower than one: each on its own line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    QWidget owner;
    auto* row = new WrappingRow(&owner);
    row->setSpacing(6);
    QList<QWidget*> controls;
    for (int i = 0; i < 3; ++i) {
      auto* control = new QWidget(&owner);
      control->setFixedSize(100, 20);
      row->addWidget(control);
      controls.append(control);
    }
    EXPECT_EQ(row->heightForWidth(c.width), c.height);
    row->setGeometry(QRect(0, 0, c.width, c.height));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(controls[i]->pos(), c.positions[i]) << i;
    EXPECT_EQ(row->minimumSize().width(), 100) << "never wider than its widest control needs";
  }
}

TEST(WrappingRow, AHiddenControlTakesNoPlaceAndShorterOnesAreCentredOnTheirLine) {
  QWidget owner;
  auto* row = new WrappingRow(&owner);
  row->setSpacing(6);
  auto* tall = new QWidget(&owner);
  tall->setFixedSize(100, 30);
  auto* hidden = new QWidget(&owner);
  hidden->setFixedSize(100, 20);
  hidden->hide();
  auto* short_ = new QWidget(&owner);
  short_->setFixedSize(100, 10);
  for (QWidget* w : {tall, hidden, short_}) row->addWidget(w);
  EXPECT_EQ(row->heightForWidth(206), 30);
  row->setGeometry(QRect(0, 0, 206, 30));
  // The hidden control adds neither its width nor a gap, so x = 100 + 6 = 106. The line is 30
  // high, so y = (30 - 10) / 2 = 10.
  EXPECT_EQ(short_->pos(), QPoint(106, 10));
}

}  // namespace
}  // namespace glowmark
