#pragma once

#include <QString>
#include <exception>
#include <string>

namespace glowmark {

// The failure of the guarded HTTP transport and of the cloud companion's own
// checks, with the text that the owners put into their status lines.
class CloudFailure : public std::exception {
 public:
  enum class Case { invalid, http, disconnected, revoked };

  static CloudFailure invalid(const QString& text) { return CloudFailure(Case::invalid, text, 0); }
  static CloudFailure http(int status) { return CloudFailure(Case::http, {}, status); }
  static CloudFailure disconnected() { return CloudFailure(Case::disconnected, {}, 0); }
  static CloudFailure revoked() { return CloudFailure(Case::revoked, {}, 0); }

  Case kind() const noexcept { return case_; }
  // The text of `invalid`; empty for the other cases.
  const QString& text() const noexcept { return text_; }
  // The status of `http`; 0 for the other cases.
  int status() const noexcept { return status_; }

  const QString& errorDescription() const noexcept { return description_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

  friend bool operator==(const CloudFailure& a, const CloudFailure& b) {
    return a.case_ == b.case_ && a.text_ == b.text_ && a.status_ == b.status_;
  }

 private:
  CloudFailure(Case kind, QString text, int status);

  Case case_;
  QString text_;
  int status_;
  QString description_;
  std::string utf8_;
};

}  // namespace glowmark
