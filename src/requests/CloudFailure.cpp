/*
 * Words each failure once, when it is built, so that reading the text later neither formats nor
 * allocates.
 */
#include "requests/CloudFailure.h"

namespace glowmark {

namespace {

QString describe(CloudFailure::Case kind, const QString& text, int status) {
  switch (kind) {
    case CloudFailure::Case::invalid:
      return text;
    case CloudFailure::Case::http:
      return QStringLiteral("Server returned HTTP ") + QString::number(status);
    case CloudFailure::Case::disconnected:
      return QStringLiteral("Connection changed; preparation discarded");
    case CloudFailure::Case::revoked:
      return QStringLiteral("Device revoked or credential expired. Pair again.");
  }
  return text;
}

}  // namespace

// Later members are computed from earlier ones, so the declaration order in the class must stay.
// utf8_ is stored because what() returns a pointer into it.
CloudFailure::CloudFailure(Case kind, QString text, int status)
    : case_(kind),
      text_(std::move(text)),
      status_(status),
      description_(describe(case_, text_, status_)),
      utf8_(description_.toStdString()) {}

}  // namespace glowmark
