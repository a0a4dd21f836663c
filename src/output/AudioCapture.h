#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <limits>
#include <memory>

#include "platform/video/MovieWriter.h"

namespace glowmark {

// An audio input the operator may record from.
struct AudioInputDevice {
  QString uniqueID;
  QString localizedName;
  friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

// One delivery of captured audio: interleaved PCM and the host media time (the
// monotonic clock, seconds) of its first frame.
struct AudioSampleBuffer {
  QByteArray data;
  platform::PcmLayout layout;
  double presentationTime = std::numeric_limits<double>::quiet_NaN();
  bool dataReady = true;

  int frameCount() const {
    return layout.bytesPerFrame() > 0 ? int(data.size() / layout.bytesPerFrame()) : 0;
  }
};

// One recording's capture from one input.
class AudioCaptureSession {
 public:
  virtual ~AudioCaptureSession() = default;
  // Opens the input and starts delivering; returns once it runs. Throws
  // RizirazavError with the reason when the input cannot be opened.
  virtual void startRunning() = 0;
  // Stops delivering; no buffer arrives after it returns.
  virtual void stopRunning() = 0;
};

// The machine's audio inputs.
class AudioCaptureSystem {
 public:
  using Delivery = std::function<void(AudioSampleBuffer)>;
  virtual ~AudioCaptureSystem() = default;

  // The inputs present now. Main thread.
  virtual QList<AudioInputDevice> audioInputs() = 0;

  // Asks whether audio may be captured from the input `deviceID`; the answer comes
  // later, on any thread. Main thread.
  virtual void requestAccess(const QString& deviceID, std::function<void(bool granted)> answer) = 0;

  // A session that hands every buffer of `device` to `deliver`, on a thread of
  // its own, once started. Throws RizirazavError when the input cannot provide
  // audio. Main thread.
  virtual std::unique_ptr<AudioCaptureSession> makeSession(const AudioInputDevice& device,
                                                           Delivery deliver) = 0;
};

// The real inputs, through Qt Multimedia.
std::shared_ptr<AudioCaptureSystem> makeSystemAudioCapture();

}  // namespace glowmark
