/*
 * Maps a network failure code to one fixed sentence and keeps it in the error object in two forms,
 * as a QString for errorDescription() and as UTF-8 for what().
 */
#include "requests/NetworkError.h"

namespace glowmark {

namespace {

QString describe(NetworkError::Code code) {
  switch (code) {
    case NetworkError::Code::timedOut:
      return QStringLiteral("The request timed out.");
    case NetworkError::Code::cancelled:
      return QStringLiteral("cancelled");
    case NetworkError::Code::cannotConnect:
      return QStringLiteral("Could not connect to the server.");
    case NetworkError::Code::hostNotFound:
      return QStringLiteral("The server could not be found.");
    case NetworkError::Code::connectionLost:
      return QStringLiteral("The network connection was lost.");
    case NetworkError::Code::secureConnectionFailed:
      return QStringLiteral("A secure connection to the server could not be made.");
    case NetworkError::Code::unsupportedAddress:
      return QStringLiteral("The address is not supported.");
    case NetworkError::Code::other:
      break;
  }
  return QStringLiteral("The network connection failed.");
}

}  // namespace

// utf8_ is built from description_, so the members must stay declared in that order; what() then
// points into the object and lasts only as long as it does.
NetworkError::NetworkError(Code code)
    : code_(code), description_(describe(code)), utf8_(description_.toStdString()) {}

}  // namespace glowmark
