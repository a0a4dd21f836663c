/*
 * Turns each step of an update into a message box, or into a line on standard error when an
 * automatic check fails. The boxes share one builder and are shown with open(), which returns at
 * once, so each box frees itself on closing. Where a decision is needed, it travels back through
 * the reply callback after the box has finished.
 */
#include "platform/update/DialogUpdateUserDriver.h"

#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace glowmark::platform {

namespace {

const QString kTitle = QStringLiteral("Software Update");

// Texts from the feed are shown as plain text, never as markup; the
// informative text of a message box guesses its format, so all of it goes in
// the main text.
QMessageBox* makeBox(QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& detail) {
  auto* box =
      new QMessageBox(icon, kTitle, text + QStringLiteral("\n\n") + detail, QMessageBox::NoButton, parent);
  // The callers keep no pointer after open() returns, so closing has to free the box.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace

// The guarded pointer turns null if the window is destroyed first; later boxes then open without a
// parent.
DialogUpdateUserDriver::DialogUpdateUserDriver(QWidget* parent) : parent_(parent) {}

void DialogUpdateUserDriver::showUpToDate(const QString& installedVersion) {
  QMessageBox* box =
      makeBox(parent_, QMessageBox::Information, QStringLiteral("You’re up to date."),
              QStringLiteral("Glowmark %1 is the newest version available.").arg(installedVersion));
  box->addButton(QMessageBox::Ok);
  box->open();
}

void DialogUpdateUserDriver::showUpdateFound(const UpdateItem& item, const QString& installedVersion,
                                             std::function<void(bool download)> reply) {
  // Both versions are filled in by one arg call, so a "%2" inside the feed's version text stays as
  // it is and is not replaced by the installed version.
  QMessageBox* box = makeBox(
      parent_, QMessageBox::Question, QStringLiteral("A new version of Glowmark is available."),
      QStringLiteral("Glowmark %1 is available; you have %2. Download it and check its signature now?")
          .arg(item.displayVersionString, installedVersion));
  QPushButton* download = box->addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
  box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
  box->setDefaultButton(download);
  // Listening for finished covers Escape and the window's close button as well: whatever ends the
  // box other than Download replies false.
  QObject::connect(box, &QDialog::finished, box,
                   [box, download, reply = std::move(reply)] { reply(box->clickedButton() == download); });
  box->open();
}

void DialogUpdateUserDriver::showUpdateReady(const UpdateItem& item, const QString& path) {
  QMessageBox* box = makeBox(
      parent_, QMessageBox::Information,
      QStringLiteral("Glowmark %1 was downloaded and its signature verified.").arg(item.displayVersionString),
      QStringLiteral("It is saved as:\n%1\n\nQuit Glowmark and install it from there.").arg(path));
  // Lets the user select and copy the saved path.
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->addButton(QMessageBox::Ok);
  box->open();
}

void DialogUpdateUserDriver::showUpdateError(const QString& message, bool userInitiated) {
  if (!userInitiated) {
    std::fprintf(stderr, "Automatic update check: %s\n", qPrintable(message));
    return;
  }
  QMessageBox* box =
      makeBox(parent_, QMessageBox::Warning, QStringLiteral("The update did not succeed."), message);
  box->addButton(QMessageBox::Ok);
  box->open();
}

}  // namespace glowmark::platform
