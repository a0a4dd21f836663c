// The confirmation alert of the application, on Qt's message box.

#include <QMessageBox>
#include <QPushButton>

#include "workspace/ConfirmationPrompt.h"

namespace glowmark {

namespace {

// Builds a new box for each question and blocks in exec() until it is answered.
class MessageBoxPrompt : public ConfirmationPrompt {
 public:
  bool confirm(const ConfirmationRequest& request) override {
    QMessageBox box(QMessageBox::Warning, QString(), request.message);
    // Without this Qt guesses the format, and a message that looks like markup would be rendered
    // instead of shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(request.informativeText);
    QPushButton* confirmButton = box.addButton(request.confirmButton, QMessageBox::AcceptRole);
    QPushButton* cancelButton = box.addButton(request.cancelButton, QMessageBox::RejectRole);
    box.setDefaultButton(confirmButton);
    // Escape then counts as the cancel button, so the comparison below gives false.
    box.setEscapeButton(cancelButton);
    box.exec();
    return box.clickedButton() == confirmButton;
  }
};

}  // namespace

std::unique_ptr<ConfirmationPrompt> makeMessageBoxPrompt() {
  return std::make_unique<MessageBoxPrompt>();
}

}  // namespace glowmark
