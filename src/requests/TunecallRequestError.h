#pragma once

#include <QString>
#include <exception>
#include <string>

namespace glowmark {

// The error of the song-request client: a refusal with a short fixed text, or
// the service's own answer to a call (its description is the detail alone).
class TunecallRequestError : public std::exception {
 public:
  enum class Case { invalid, http };

  static TunecallRequestError invalid(const QString& text) {
    return TunecallRequestError(Case::invalid, 0, text);
  }
  static TunecallRequestError http(int status, const QString& detail) {
    return TunecallRequestError(Case::http, status, detail);
  }

  Case kind() const noexcept { return case_; }
  // The HTTP status of `http`; 0 for `invalid`.
  int status() const noexcept { return status_; }
  const QString& errorDescription() const noexcept { return text_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  TunecallRequestError(Case kind, int status, QString text)
      : case_(kind), status_(status), text_(std::move(text)), utf8_(text_.toStdString()) {}

  Case case_;
  int status_;
  QString text_;
  std::string utf8_;
};

namespace tunecall_text {
inline const QString kInvalidRequest = QStringLiteral("Invalid request data");
inline const QString kNotApproved = QStringLiteral("Request has not been approved");
inline const QString kInvalidConnection = QStringLiteral("Invalid event connection");
inline const QString kConnectionChanged = QStringLiteral("Event connection changed");
inline const QString kRequestChanged = QStringLiteral("Request changed. Preview it again.");
inline const QString kKeychainWrite = QStringLiteral("Unable to save this event connection in the keyring");
inline const QString kInvalidUpdate = QStringLiteral("Invalid request update");
inline const QString kOffline = QStringLiteral("Offline fixture · network disabled");
inline const QString kUnavailable = QStringLiteral("Tunecall connection unavailable");
}  // namespace tunecall_text

}  // namespace glowmark
