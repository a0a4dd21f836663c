#pragma once

#include <QString>
#include <memory>

namespace glowmark {

struct ConfirmationRequest {
  QString message;
  QString informativeText;
  QString confirmButton;  // the first and default button
  QString cancelButton;
};

// The modal alert that asks the operator before something that cannot be
// undone. Main thread only.
class ConfirmationPrompt {
 public:
  virtual ~ConfirmationPrompt() = default;
  // True only when the operator chose the confirming button.
  virtual bool confirm(const ConfirmationRequest& request) = 0;
};

// The application's alert.
std::unique_ptr<ConfirmationPrompt> makeMessageBoxPrompt();

}  // namespace glowmark
