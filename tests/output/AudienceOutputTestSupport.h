#pragma once

// Fixtures for the audience output's tests: displays made up for the test, media made with
// ffmpeg at test time, a fake sound device, and doubles of the follow engine and the guest loop.

#include <gtest/gtest.h>

#include <QAudioFormat>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "output/AudienceOutput.h"
#include "output/AudienceSources.h"
#include "output/OutputView.h"
#include "platform/display/DisplayProvider.h"
#include "platform/layers/MediaClock.h"
#include "platform/video/AudioOutput.h"

namespace glowmark::test {

// Two displays side by side, as the system would list them: the operator's with a panel
// along its top edge, and a smaller audience display to its right.
inline QList<platform::ScreenDescription> twoDisplays() {
  return {{.connector = "DP-1",
           .model = "Desk",
           .frame = QRect(0, 0, 1920, 1080),
           .visibleFrame = QRect(0, 32, 1920, 1048)},
          {.connector = "HDMI-1",
           .model = "Projector",
           .frame = QRect(1920, 0, 1280, 720),
           .visibleFrame = QRect(1920, 0, 1280, 720)}};
}

// Where a sound device's PCM went.
struct FakeSoundRecord {
  std::atomic<qint64> bytes{0};
  std::atomic<qint64> soundingBytes{0};  // bytes that were not silence
};

// A sound device that takes PCM in real time, a tenth of a second ahead, and has played it
// `latency` seconds after taking it.
class FakeSoundDevice final : public platform::AudioOutput {
 public:
  FakeSoundDevice(std::shared_ptr<FakeSoundRecord> record, double latency)
      : record_(std::move(record)), latency_(latency) {
    format_.setSampleRate(44100);
    format_.setChannelCount(2);
    format_.setSampleFormat(QAudioFormat::Int16);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { pull(); });
  }
  QAudioFormat format() const override { return format_; }
  bool start(QIODevice* source) override {
    source_ = source;
    consumed_ = 0;
    before_ = 0;
    since_ = platform::currentMediaTime();
    running_ = true;
    pull();
    timer_.start(10);
    return true;
  }
  void suspend() override {
    before_ = elapsed();
    running_ = false;
    timer_.stop();
  }
  void resume() override {
    since_ = platform::currentMediaTime();
    running_ = true;
    timer_.start(10);
  }
  void stop() override {
    timer_.stop();
    running_ = false;
    source_ = nullptr;
  }
  qint64 playedMicroseconds() const override {
    return qint64(std::clamp(elapsed() - latency_, 0.0, double(consumed_) / (44100.0 * 4)) * 1e6);
  }
  bool isWorking() const override { return true; }
  bool isAudible() const override { return true; }

 private:
  double elapsed() const { return before_ + (running_ ? platform::currentMediaTime() - since_ : 0); }
  void pull() {
    if (!source_ || !running_) return;
    const qint64 due = qint64((elapsed() + 0.1) * 44100) * 4;
    char buffer[8192];
    while (consumed_ < due) {
      const qint64 got = source_->read(buffer, std::min<qint64>(sizeof buffer, due - consumed_));
      if (got <= 0) break;
      consumed_ += got;
      record_->bytes += got;
      record_->soundingBytes += std::count_if(buffer, buffer + got, [](char c) { return c != 0; });
    }
  }

  std::shared_ptr<FakeSoundRecord> record_;
  double latency_;
  QAudioFormat format_;
  QTimer timer_;
  QIODevice* source_ = nullptr;
  qint64 consumed_ = 0;
  double before_ = 0, since_ = 0;
  bool running_ = false;
};

inline platform::AudioFilePlayerOptions noSoundDevice() {
  return {.makeOutput = [] { return std::unique_ptr<platform::AudioOutput>(); }};
}

inline platform::AudioFilePlayerOptions fakeSoundDevice(std::shared_ptr<FakeSoundRecord> record,
                                                        double latency = 0.02) {
  return {.makeOutput = [record, latency] { return std::make_unique<FakeSoundDevice>(record, latency); }};
}

// Media files made once per test process.
class MediaFixtures {
 public:
  static MediaFixtures& get() {
    static MediaFixtures fixtures;
    return fixtures;
  }

  // One second at 10 frames a second; frame n has the grey level 16 + 20n (TV range), so a
  // picture names the frame it came from.
  const QString& indexedMovie() {
    if (indexed_.isEmpty())
      indexed_ = make("indexed.mp4",
                      {"-f", "lavfi", "-i", "nullsrc=s=64x36:r=10:d=1,geq=lum='16+N*20':cb=128:cr=128",
                       "-c:v", "libx264", "-g", "5", "-pix_fmt", "yuv420p"});
    return indexed_;
  }
  // A tone of `seconds`.
  QString tone(double seconds) {
    const QString name = QStringLiteral("tone-%1.mp3").arg(int(seconds * 1000));
    return make(name, {"-f", "lavfi", "-i",
                       QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                       "-c:a", "libmp3lame", "-b:a", "128k"});
  }
  // Writes `bytes` as a file called `name`.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }
  QString path(const QString& name) const { return dir_.filePath(name); }

 private:
  QString make(const QString& name, const QStringList& arguments) {
    const QString path = dir_.filePath(name);
    if (QFile::exists(path)) return path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + arguments + QStringList{path});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    return path;
  }

  QTemporaryDir dir_;
  QString indexed_;
};

// The frame index that a picture of the indexed movie shows at its centre; −1 for none.
inline int movieFrameIndex(const QImage& picture) {
  if (picture.isNull()) return -1;
  const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
  return int(std::lround((centre.green() * 219.0 / 255.0) / 20.0));
}

// The programme as the audience sees it now, small.
inline QImage programmeNow(const AudienceOutput& output) {
  return output.root() ? output.root()->renderProgramme(platform::currentMediaTime(), QSize(192, 108))
                       : QImage();
}

// A scene with no media and no text, so that probes see only the backdrop or the media.
inline Scene plainScene() {
  Scene scene;
  scene.headline.clear();
  scene.name.clear();
  scene.subtitle.clear();
  return scene;
}

class FakeFollowSource final : public AudienceFollowSource {
 public:
  std::vector<OutputView*> views;
  std::vector<Scene> overlays;
  std::vector<bool> blackouts;
  Scene committed;

  void registerAudienceView(OutputView* view) override {
    if (std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
  }
  void unregisterView(OutputView* view) override { std::erase(views, view); }
  void takeOverlay(const Scene& scene) override {
    overlays.push_back(scene);
    committed = scene;
  }
  void setBlackout(bool on) override { blackouts.push_back(on); }
  Scene committedOverlay() const override { return committed; }
};

class FakeGuestSource final : public AudienceGuestSource {
 public:
  bool playing = false;
  QImage current;
  QImage poster;
  std::vector<OutputView*> views;

  void registerView(OutputView* view) override {
    views.push_back(view);
    view->setGuestFrame(playing ? current : poster);
  }
  void unregisterView(OutputView* view) override {
    std::erase(views, view);
    view->setGuestFrame(QImage());
  }
  bool active() const override { return playing; }
  QImage frame() const override { return current; }
};

}  // namespace glowmark::test
