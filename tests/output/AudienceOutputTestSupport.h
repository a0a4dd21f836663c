#pragma once

// Fixtures for the audience output's tests: displays made up for the test, media made with
// ffmpeg at test time, a fake sound device, and doubles of the follow engine and the guest loop.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "output/AudienceOutput.h"
#include "output/AudienceSources.h"
#include "output/OutputView.h"
#include "platform/display/DisplayProvider.h"
#include "platform/layers/MediaClock.h"
#include "platform/video/AudioOutput.h"
#include "support/FakeSoundDevice.h"
#include "support/FixtureMedia.h"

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
    return writeFixtureFile(dir_.filePath(name), bytes);
  }
  QString path(const QString& name) const { return dir_.filePath(name); }

 private:
  QString make(const QString& name, const QStringList& arguments) {
    const QString path = dir_.filePath(name);
    return QFile::exists(path) ? path : makeWithFfmpeg(path, arguments);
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
