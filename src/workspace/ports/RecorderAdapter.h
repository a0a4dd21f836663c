#pragma once

#include <memory>

#include "output/AudioCapture.h"
#include "output/ProgrammeRecorder.h"
#include "workspace/ports/ProgrammeRecorderPort.h"

namespace glowmark {

// The workspace's recorder: the programme recorder of the programme output,
// which writes the movie with the chosen audio input.
class RecorderAdapter final : public ProgrammeRecorderPort {
 public:
  // `capture` is the machine's audio inputs by default; tests pass their own.
  explicit RecorderAdapter(std::shared_ptr<AudioCaptureSystem> capture = nullptr,
                           platform::MovieWriterSettings settings = {});

  // The recorder itself, for what only it offers (its list of audio inputs).
  ProgrammeRecorder& recorder() { return recorder_; }

  bool running() const override { return recorder_.running(); }
  bool busy() const override { return recorder_.busy(); }
  QString status() const override { return recorder_.status(); }
  QList<AudioInputDevice> devices() const override { return recorder_.devices(); }
  void refreshDevices() override { recorder_.refreshDevices(); }
  void start(const QString& audioDeviceID, const QString& moviePath, std::function<bool()> stillAllowed,
             std::function<void()> done) override;
  void stop() override { recorder_.stop(); }
  RecordingOverlayRef makeOverlay(const Scene& scene, const LogoOverlaySettings& logo,
                                  bool textEnabled) override;
  void submit(const QImage& base, const RecordingOverlayRef& overlay, bool blackout,
              const std::optional<CanvasPicture>& camera, const RequestVisualRef& requestVisual) override;
  std::optional<QString> recordingFileName() const override { return recorder_.recordingFileName(); }

 private:
  ProgrammeRecorder recorder_;
};

}  // namespace glowmark
