#pragma once

#include <QString>
#include <exception>

namespace glowmark::cloud_failure {

// The user-readable text of whatever an operation of the companion threw.
QString describe(const std::exception_ptr& failure);

// True for CloudFailure::revoked.
bool isRevoked(const std::exception_ptr& failure);

// The status of a CloudFailure::http; 0 otherwise.
int httpStatus(const std::exception_ptr& failure);

}  // namespace glowmark::cloud_failure
