#pragma once

#include <QString>
#include <exception>
#include <string>

namespace glowmark::platform {

// A movie or sound file that cannot be opened or decoded, with a sentence for the operator.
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
inline const char* const changed = "The movie file was changed while it was open.";
}  // namespace movie_text

// The same for sound files (the karaoke audio).
namespace audio_text {
inline const char* const notFound = "The audio file could not be found.";
inline const char* const notAudio = "The file could not be opened as audio.";
inline const char* const noAudio = "The file has no audio track.";
inline const char* const unsupported = "The audio format is not supported.";
inline const char* const undecodable = "The audio could not be decoded.";
inline const char* const changed = "The audio file was changed while it was open.";
inline const char* const noOutput = "No audio output device · playing silently";
inline const char* const outputLost = "The audio output device stopped · playing silently";
}  // namespace audio_text

}  // namespace glowmark::platform
