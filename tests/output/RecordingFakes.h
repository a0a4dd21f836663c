/*
 * Stands in for audio input and frame rendering so that recording tests run without devices and
 * can hold a start or a frame at a chosen moment. FakeCapture makes FakeSession objects and hands
 * them its gate and start error; a started session pushes pcmBuffer chunks to the delivery
 * callback from its own thread. BlockingRender puts a gate in front of the real renderer.
 * FakeCapture's fields are read when a method is called, so a test sets them before the step they
 * should affect.
 */
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "output/AudioCapture.h"
#include "output/ProgrammeMovieWriter.h"
#include "output/RecordingOverlay.h"
#include "scene/RizirazavError.h"
#include "support/Gate.h"
#include "support/Waiting.h"

namespace glowmark::test {

// Stereo float PCM: 440 Hz at 0.3, or silence, for the samples of a chunk.
inline AudioSampleBuffer pcmBuffer(double presentationTime, int frames, bool tone = true, int64_t first = 0) {
  AudioSampleBuffer buffer{.layout = {}, .presentationTime = presentationTime};
  buffer.data.resize(frames * buffer.layout.bytesPerFrame());
  auto* samples = reinterpret_cast<float*>(buffer.data.data());
  for (int i = 0; i < frames; ++i) {
    // `first + i` counts samples from the start of the stream, so consecutive chunks join without
    // a jump in phase: chunk 3 starts at sample 1440, which is 0.03 s.
    const float value =
        tone ? float(0.3 * std::sin(2 * 3.14159265358979 * 440 * double(first + i) / 48000)) : 0.f;
    samples[2 * i] = samples[2 * i + 1] = value;
  }
  return buffer;
}

// Delivers 10 ms buffers of tone in real time, each stamped with the host time of
// its first sample, from its own thread.
class FakeSession : public AudioCaptureSession {
 public:
  FakeSession(AudioCaptureSystem::Delivery deliver, std::shared_ptr<Gate> startGate,
              std::optional<QString> startError)
      : deliver_(std::move(deliver)), startGate_(std::move(startGate)), startError_(std::move(startError)) {}
  // The thread must be joined before the members go: destroying a joinable std::thread ends the
  // process.
  ~FakeSession() override { stopRunning(); }

  void startRunning() override {
    // The gate comes before the error, so a test can hold back a failing start too.
    if (startGate_) startGate_->wait();
    if (startError_) throw RizirazavError::message(*startError_);
    const double origin = ProgrammeMovieWriter::currentHostTime();
    thread_ = std::thread([this, origin] {
      for (int64_t k = 0; !stopping_; ++k) {
        // Each start is worked out from the origin, not from the last delivery, so late wake-ups
        // don't add up: chunk 100 is stamped origin + 1 s however long the earlier ones took.
        const double begins = origin + k * 0.01;
        while (!stopping_ && ProgrammeMovieWriter::currentHostTime() < begins + 0.01)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stopping_) break;
        deliver_(pcmBuffer(begins, 480, true, k * 480));
      }
    });
  }
  void stopRunning() override {
    // Once the join returns, no further buffer is delivered. A second call finds nothing to join.
    // The flag is not cleared again, so a stopped session delivers nothing if it is started anew.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  AudioCaptureSystem::Delivery deliver_;
  std::shared_ptr<Gate> startGate_;
  std::optional<QString> startError_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

class FakeCapture : public AudioCaptureSystem {
 public:
  QList<AudioInputDevice> inputs{{QStringLiteral("fake-mixer"), QStringLiteral("Fake Mixer")}};
  bool deferAccess = false;
  bool grant = true;
  // Filled only while deferAccess is set; the test then calls the answers itself, and `grant`
  // plays no part.
  std::vector<std::function<void(bool)>> pendingAnswers;
  std::optional<QString> sessionError;
  std::optional<QString> startError;
  std::shared_ptr<Gate> startGate;
  int sessionsMade = 0;

  QList<AudioInputDevice> audioInputs() override { return inputs; }
  void requestAccess(const QString&, std::function<void(bool)> answer) override {
    if (deferAccess)
      pendingAnswers.push_back(std::move(answer));
    else
      answer(grant);
  }
  std::unique_ptr<AudioCaptureSession> makeSession(const AudioInputDevice&, Delivery deliver) override {
    // Thrown before the count goes up, so sessionsMade leaves out failed attempts.
    if (sessionError) throw RizirazavError::message(*sessionError);
    ++sessionsMade;
    return std::make_unique<FakeSession>(std::move(deliver), startGate, startError);
  }
};

// An overlay with nothing on it: recorded frames show the base alone, fitted by `fit`.
inline std::shared_ptr<const RecordingOverlay> bareOverlay(const QString& fit = QStringLiteral("Fit")) {
  Scene scene;
  scene.style = CelebrationStyle{.fit = fit};
  return RecordingOverlay::make(scene, LogoOverlaySettings{}, false);
}

// The recording's own frame renderer, holding each frame until the test lets it go.
struct BlockingRender {
  // Shared with the function that render() returns, which can therefore outlive this struct.
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>>(0);

  ProgrammeMovieWriter::FrameRender render() const {
    return [gate = gate, entered = entered, real = ProgrammeMovieWriter::frameRenderer()](
               const QImage& base, const RecordingOverlay& overlay, double at, bool blackout,
               const CanvasPicture* camera, const RequestVisual* visual) {
      // Counted before the wait, so a test can see that a frame has arrived while it is still
      // held.
      ++*entered;
      gate->wait();
      return real(base, overlay, at, blackout, camera, visual);
    };
  }
};

inline QImage solidFrame(const QColor& color, int width = 1920, int height = 1080) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

}  // namespace glowmark::test
