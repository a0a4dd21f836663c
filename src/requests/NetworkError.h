#pragma once

#include <QString>
#include <exception>
#include <string>

namespace glowmark {

// A failure of the network itself, before or while an answer arrives: no
// connection, a time-out, a refused secure connection, or the exchange
// cancelled by its owner. Its text never holds an address, a header or a body.
class NetworkError : public std::exception {
 public:
  enum class Code {
    timedOut,
    cancelled,
    cannotConnect,
    hostNotFound,
    connectionLost,
    secureConnectionFailed,
    unsupportedAddress,
    other,
  };

  explicit NetworkError(Code code);

  Code code() const noexcept { return code_; }
  const QString& errorDescription() const noexcept { return description_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

  friend bool operator==(const NetworkError& a, const NetworkError& b) { return a.code_ == b.code_; }

 private:
  Code code_;
  QString description_;
  std::string utf8_;
};

}  // namespace glowmark
