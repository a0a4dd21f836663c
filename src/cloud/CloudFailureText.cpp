/*
 * Turns a stored exception back into something the caller can use: a text, a yes or no, or a
 * status number. Each function rethrows the pointer inside its own try block and lets the catch
 * clauses pick the type, so the pointer must hold an exception.
 */
#include "cloud/CloudFailureText.h"

#include "platform/files/FileError.h"
#include "requests/CloudFailure.h"
#include "requests/NetworkError.h"
#include "scene/JsonCodec.h"
#include "scene/RizirazavError.h"

namespace glowmark::cloud_failure {

QString describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CloudFailure& error) {
    return error.errorDescription();
  } catch (const NetworkError& error) {
    return error.errorDescription();
  } catch (const platform::FileError& error) {
    return error.localizedDescription();
  } catch (const RizirazavError& error) {
    return error.errorDescription();
  } catch (const json::DecodeError& error) {
    return QStringLiteral("The answer could not be read: ") + QString::fromUtf8(error.what());
  } catch (const std::bad_alloc&) {
    return QStringLiteral("Not enough memory");
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("Unknown failure");
  }
}

bool isRevoked(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CloudFailure& error) {
    return error.kind() == CloudFailure::Case::revoked;
  } catch (...) {
    return false;
  }
}

int httpStatus(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CloudFailure& error) {
    // The status is read only for the http kind; other kinds give 0.
    return error.kind() == CloudFailure::Case::http ? error.status() : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace glowmark::cloud_failure
