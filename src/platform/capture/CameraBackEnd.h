#pragma once

// The machine's cameras, for video only. Nothing here ever opens a microphone:
// a session has a camera and a picture output and nothing else.

#include <QImage>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace glowmark::platform {

struct CameraDevice {
  QString uniqueID;
  QString localizedName;
  friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// One picture as the camera delivered it, converted only when asked.
class CameraSample {
 public:
  virtual ~CameraSample() = default;
  // False for a sample that carries no picture (an empty or unmappable buffer).
  virtual bool hasImageBuffer() const = 0;
  // The whole picture as 32-bit BGRA (QImage::Format_RGB32); null when it cannot be converted.
  virtual QImage render() const = 0;
};

// Why a session could not be put together.
class CameraConfigurationError : public std::exception {
 public:
  enum class Step {
    deviceInput,  // the device itself refused; `message` is the system's own text
    input,        // the device is there but cannot be added (in use)
    output,       // no picture output can be attached
  };
  CameraConfigurationError(Step step, QString message)
      : step_(step), message_(std::move(message)), utf8_(message_.toStdString()) {}
  Step step() const { return step_; }
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  Step step_;
  QString message_;
  std::string utf8_;
};

// A configured capture of one camera. Destroying it stops the capture and lets
// the device go; no handler is called once the destructor has returned.
class CameraSession {
 public:
  virtual ~CameraSession() = default;
  virtual void startRunning() = 0;
  virtual bool isRunning() const = 0;
};

struct CameraSessionHandlers {
  // Every sample, on a thread of the back-end's.
  std::function<void(std::shared_ptr<const CameraSample>)> sample;
  // The running capture failed or was taken away (unplugged, claimed by
  // another program), on a thread of the back-end's.
  std::function<void()> interrupted;
};

class CameraBackEnd {
 public:
  virtual ~CameraBackEnd() = default;

  // The cameras present now, in the system's order (an identifier may repeat).
  // Main thread.
  virtual QList<CameraDevice> devices() = 0;

  // Whether this user may open the camera. `answer` comes later, on any thread.
  virtual void requestAccess(const QString& uniqueID, std::function<void(bool granted)> answer) = 0;

  // A session for a device listed by devices(): video only, 640×480 when the
  // camera offers it, else a medium size, else a small one. Throws
  // CameraConfigurationError. Any thread but the main thread.
  virtual std::unique_ptr<CameraSession> configure(const CameraDevice& device,
                                                   CameraSessionHandlers handlers) = 0;
};

// The cameras that Qt Multimedia lists (V4L2 devices through GStreamer on Linux).
std::shared_ptr<CameraBackEnd> makeSystemCameraBackEnd();

}  // namespace glowmark::platform
