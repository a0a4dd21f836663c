/*
 * Operates the update dialogs without a user: a test calls the driver, searches the application's
 * top-level widgets for visible message boxes, then reads their text or clicks a button. The
 * driver hands no box back, so the search is the only way to reach one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/update/DialogUpdateUserDriver.h"

namespace glowmark::platform {
namespace {

QList<QMessageBox*> openBoxes() {
  QList<QMessageBox*> boxes;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // A closed box can exist until it is deleted; counting it would upset the checks on the number
    // of boxes.
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.append(box);
  }
  return boxes;
}

QAbstractButton* buttonTitled(QMessageBox* box, const QString& title) {
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == title) return button;
  }
  return nullptr;
}

TEST(DialogUpdateUserDriver, AsksWithFeedTextAsPlainTextAndPassesTheAnswerOn) {
  DialogUpdateUserDriver driver;
  for (const bool download : {true, false}) {
    int replies = 0;
    // Starts as the opposite of the expected answer, so a reply that never comes cannot pass.
    bool answer = !download;
    driver.showUpdateFound({.versionString = "1.3", .displayVersionString = "<b>1.3</b>"}, "1.2",
                           [&](bool wanted) {
                             ++replies;
                             answer = wanted;
                           });
    const auto boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->textFormat(), Qt::PlainText);
    EXPECT_TRUE(boxes[0]->text().contains("Glowmark <b>1.3</b> is available; you have 1.2."));
    QAbstractButton* button = buttonTitled(boxes[0], download ? "Download" : "Not Now");
    ASSERT_NE(button, nullptr);
    button->click();
    // Lets the events posted by the click run before replies are counted and the next round looks
    // for boxes.
    QApplication::processEvents();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(answer, download);
  }
}

TEST(DialogUpdateUserDriver, FailuresOfAutomaticChecksOpenNoWindow) {
  DialogUpdateUserDriver driver;
  driver.showUpdateError("Could not check for updates: the server did not answer in time.", false);
  EXPECT_TRUE(openBoxes().isEmpty());
  driver.showUpdateError("Could not check for updates: the server did not answer in time.", true);
  // Exactly one box is open, the one for the check the user asked for.
  ASSERT_EQ(openBoxes().size(), 1);
  EXPECT_TRUE(openBoxes()[0]->text().endsWith("the server did not answer in time."));
}

}  // namespace
}  // namespace glowmark::platform
