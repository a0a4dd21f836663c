#pragma once

#include <QString>
#include <stdexcept>

namespace glowmark::platform {

// A refused feed or update, with a message for the operator.
class UpdateError : public std::runtime_error {
 public:
  explicit UpdateError(QString message)
      : std::runtime_error(message.toStdString()), message_(std::move(message)) {}
  const QString& localizedDescription() const noexcept { return message_; }

 private:
  QString message_;
};

}  // namespace glowmark::platform
