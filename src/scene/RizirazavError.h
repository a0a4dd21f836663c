#pragma once

#include <QString>
#include <exception>
#include <string>

namespace glowmark {

// The one error that operations throw when they refuse or fail with a message
// for the operator. It carries the text and nothing else; callers show it as is
// or after their own fixed prefix.
class RizirazavError : public std::exception {
 public:
  static RizirazavError message(const QString& text) { return RizirazavError(text); }
  explicit RizirazavError(QString text) : text_(std::move(text)), utf8_(text_.toStdString()) {}

  const QString& errorDescription() const noexcept { return text_; }
  const QString& localizedDescription() const noexcept { return text_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString text_;
  std::string utf8_;
};

}  // namespace glowmark
