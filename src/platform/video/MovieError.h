#pragma once

#include <QString>
#include <exception>
#include <string>

namespace glowmark::platform {

// A movie that cannot be opened or decoded, with a sentence for the operator.
class MovieError : public std::exception {
 public:
  explicit MovieError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
  const QString& message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};

// The sentences, shared by everything that reads movies.
namespace movie_text {
inline const char* const notFound = "The movie file could not be found.";
inline const char* const notAMovie = "The file could not be opened as a movie.";
inline const char* const noVideo = "The movie has no video track.";
inline const char* const unsupported = "The movie's video format is not supported.";
inline const char* const undecodable = "The movie's video could not be decoded.";
inline const char* const noMemory = "There is not enough memory to decode the movie.";
}  // namespace movie_text

}  // namespace glowmark::platform
