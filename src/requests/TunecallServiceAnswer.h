#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "scene/JsonCodec.h"

namespace glowmark::tunecall {

// What went wrong in a service call, as the status line shows it; with the
// HTTP status when the service itself refused the call.
struct CallFailure {
  QString description;
  int serviceStatus = 0;
};

// A service call's outcome: the body of a 2xx answer, or the failure.
struct Answer {
  std::optional<QByteArray> body;
  CallFailure failure;
};

// The answer's record, or none with the failure set (the JSON reader's own text
// for an answer that does not decode).
template <class Record>
std::optional<Record> decode(const Answer& answer, CallFailure& failure) {
  if (!answer.body) {
    failure = answer.failure;
    return std::nullopt;
  }
  try {
    return Record::fromJson(json::parseObject(*answer.body));
  } catch (const json::DecodeError& error) {
    failure = {QString::fromUtf8(error.what()), 0};
    return std::nullopt;
  }
}

}  // namespace glowmark::tunecall
