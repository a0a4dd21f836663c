#include <gtest/gtest.h>

#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>

#include "AudienceOutputTestSupport.h"
#include "media/CDGDecoder.h"
#include "media/CDGPackets.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"
#include "platform/video/MovieError.h"

using namespace glowmark;
using glowmark::test::CDGPackets;
using glowmark::test::MediaFixtures;
using glowmark::test::plainScene;

namespace {

// Three seconds of CD+G: the whole picture red from the start, green from 1 s, blue from 2 s.
QByteArray threeColourPackets() {
  CDGPackets packets;
  packets.colours(false, {{0, 0, 0}, {15, 0, 0}, {0, 15, 0}, {0, 0, 15}}).memoryPreset(1);
  for (int colour = 1; colour <= 3; ++colour) {
    if (colour > 1) packets.memoryPreset(colour);
    while (packets.bytes().size() < qsizetype(colour) * 300 * 24) packets.empty();
  }
  return packets.bytes();
}

QColor centreOf(const QImage& picture) {
  return picture.isNull() ? QColor() : picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

class AudienceOutputKaraoke : public ::testing::Test {
 protected:
  ~AudienceOutputKaraoke() override {
    if (output) output->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void make(platform::AudioFilePlayerOptions audio) {
    output =
        std::make_unique<AudienceOutput>(AudienceOutputOptions{.displays = &displays, .karaokeAudio = audio});
  }
  static Scene karaokeScene(bool audible) {
    Scene scene = plainScene();
    scene.isKaraoke = true;
    scene.karaokeAudio = audible;
    scene.cdgPath = MediaFixtures::get().file("three.cdg", threeColourPackets());
    scene.karaokeAudioPath = MediaFixtures::get().tone(3);
    return scene;
  }
  void showOnDesk(const Scene& scene) {
    output->show(scene, displays.displays()[0], false, std::nullopt, false);
  }
  // The CD+G picture's colour at `seconds`, from a decoder of its own.
  static QColor colourAt(double seconds) {
    static const CDGProgram program = CDGProgram::fromData(threeColourPackets());
    CDGDecoder decoder;
    decoder.seek(seconds, program);
    return centreOf(decoder.image());
  }
  QColor shown() const { return centreOf(output->root()->backdropImage()); }

  platform::FixedDisplayProvider displays{test::twoDisplays()};
  std::unique_ptr<AudienceOutput> output;
};

// Every picture on the canvas is the one for the karaoke audio's position, at most one
// 30 Hz tick (and a little timer slack) behind; a seek brings the picture along at once.
TEST_F(AudienceOutputKaraoke, TheCDGPictureFollowsTheAudioClock) {
  make(test::noSoundDevice());
  showOnDesk(karaokeScene(true));
  platform::AudioFilePlayer* player = output->karaokePlayer();
  ASSERT_TRUE(player);
  EXPECT_FALSE(output->videoPlayer());
  EXPECT_EQ(output->playerRate(), 1.0);
  EXPECT_EQ(output->root()->backdropImage().size(), QSize(288, 192)) << "the first tick came with play";

  std::set<QRgb> colours;
  int samples = 0, mismatches = 0;
  const double end = platform::currentMediaTime() + 2.5;
  while (platform::currentMediaTime() < end) {
    const double now = player->currentTime();
    const QColor picture = shown();
    colours.insert(picture.rgb());
    ++samples;
    if (picture != colourAt(now) && picture != colourAt(std::max(0.0, now - 1.0 / 30 - 0.02))) ++mismatches;
    QTest::qWait(7);
  }
  // Every sample is checked; how many fit in the time depends on the machine's load (a
  // sanitizer build under a parallel run manages a hundred or so), so only enough to span it.
  EXPECT_GT(samples, 25);
  EXPECT_EQ(mismatches, 0);
  // Black first: no packet has been applied at 0 s.
  EXPECT_EQ(colours, (std::set<QRgb>{qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}));

  player->seek(0.5);
  EXPECT_EQ(shown(), QColor(255, 0, 0)) << "back to the start: decoded again from the beginning";
  player->pause();
  player->seek(2.5);
  EXPECT_EQ(shown(), QColor(0, 0, 255));

  EXPECT_EQ(output->recordingBase()->size(), QSize(288, 192)) << "the recording base is the CD+G picture";
}

// The scene backdrop is on the canvas until the first tick; the unseen output never plays
// and keeps the karaoke audio muted.
TEST_F(AudienceOutputKaraoke, PrepareOffscreenKeepsTheSceneBackdropAndSilence) {
  make(test::noSoundDevice());
  output->prepareOffscreen(karaokeScene(true));
  ASSERT_TRUE(output->karaokePlayer());
  EXPECT_TRUE(output->karaokePlayer()->isMuted());
  EXPECT_EQ(output->playerRate(), 0.0);
  QTest::qWait(100);
  EXPECT_EQ(output->root()->backdropImage().size(), QSize(1920, 1080));
}

// The MP3 reaches the speakers only while the scene's karaoke audio is on; muted, it still
// plays in silence so that its clock keeps drawing the pictures.
TEST_F(AudienceOutputKaraoke, TheKaraokeAudioIsHeardOnlyWhenEnabled) {
  auto record = std::make_shared<test::FakeSoundRecord>();
  make(test::fakeSoundDevice(record));
  showOnDesk(karaokeScene(false));
  EXPECT_TRUE(output->karaokePlayer()->isMuted());
  QTest::qWait(400);
  EXPECT_GT(record->bytes.load(), 44100);
  EXPECT_EQ(record->soundingBytes.load(), 0);
  EXPECT_GT(output->karaokePlayer()->currentTime(), 0.25);
  EXPECT_TRUE(output->mediaStatus().isEmpty());

  platform::AudioFilePlayer* player = output->karaokePlayer();
  showOnDesk(karaokeScene(true));  // the same media: the player plays on, now audibly
  EXPECT_EQ(output->karaokePlayer(), player);
  EXPECT_FALSE(player->isMuted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return record->soundingBytes.load() > 0; }, 2000));

  showOnDesk(karaokeScene(false));
  EXPECT_TRUE(player->isMuted());
  QTest::qWait(250);  // what the device already held drains
  const qint64 sounding = record->soundingBytes.load();
  QTest::qWait(250);
  EXPECT_EQ(record->soundingBytes.load(), sounding);
}

// Without a sound device the karaoke scene plays in silence on the monotonic clock, and the
// output says so while the audio is meant to be heard.
TEST_F(AudienceOutputKaraoke, NoSoundDeviceIsAStatusAndSilence) {
  make(test::noSoundDevice());
  QSignalSpy status(output.get(), &AudienceOutput::mediaStatusChanged);
  showOnDesk(karaokeScene(true));
  EXPECT_EQ(output->mediaStatus().toStdString(), platform::audio_text::noOutput);
  EXPECT_EQ(status.count(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == QColor(0, 255, 0); }, 3000)) << "the pictures move on";

  showOnDesk(karaokeScene(false));
  EXPECT_TRUE(output->mediaStatus().isEmpty());
}

// The same on this machine's own default output, whatever it has.
TEST_F(AudienceOutputKaraoke, TheSystemDefaultOutputNeverBlocksThePictures) {
  make({});
  showOnDesk(karaokeScene(true));
  ASSERT_TRUE(output->karaokePlayer());
  if (QMediaDevices::defaultAudioOutput().isNull()) {
    EXPECT_EQ(output->mediaStatus().toStdString(), platform::audio_text::noOutput);
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == QColor(0, 255, 0); }, 4000));
  output->close();
}

// A CD+G pair that cannot be played leaves a video scene, or a scene without media; the
// reason is kept for the workspace's status line.
TEST_F(AudienceOutputKaraoke, ACDGPairThatCannotBeLoadedFallsBack) {
  make(test::noSoundDevice());
  Scene scene = karaokeScene(true);
  scene.cdgPath = MediaFixtures::get().file("junk.cdg", QByteArray(10, 'x'));
  showOnDesk(scene);
  EXPECT_FALSE(output->hasPlayer());
  EXPECT_FALSE(output->mediaStatus().isEmpty());
  EXPECT_EQ(output->root()->backdropImage().size(), QSize(1920, 1080));

  scene = karaokeScene(true);
  scene.karaokeAudioPath = MediaFixtures::get().path("missing.mp3");
  scene.videoPath = MediaFixtures::get().indexedMovie();
  showOnDesk(scene);
  EXPECT_FALSE(output->karaokePlayer());
  ASSERT_TRUE(output->videoPlayer());
  EXPECT_FALSE(output->videoPlayer()->isLooping());
  EXPECT_EQ(output->mediaStatus().toStdString(), platform::audio_text::notFound);

  // Not a karaoke scene: the CD+G pair is not even looked at.
  scene = karaokeScene(true);
  scene.isKaraoke = false;
  showOnDesk(scene);
  EXPECT_FALSE(output->hasPlayer());
  EXPECT_TRUE(output->mediaStatus().isEmpty());
}

// New media redraw the scene backdrop even when its fields equal the last commit's, so the
// last CD+G picture never stays behind; the same media keep the CD+G picture.
TEST_F(AudienceOutputKaraoke, NewMediaNeverLeaveTheOldCDGPicture) {
  make(test::noSoundDevice());
  const Scene karaoke = karaokeScene(false);
  showOnDesk(karaoke);
  ASSERT_EQ(output->root()->backdropImage().size(), QSize(288, 192));

  Scene edited = karaoke;
  edited.headline = "NEXT SINGER";
  const int drawn = output->root()->redrawCounts().backdrop;
  showOnDesk(edited);
  EXPECT_EQ(output->root()->redrawCounts().backdrop, drawn);
  EXPECT_EQ(output->root()->backdropImage().size(), QSize(288, 192));

  Scene plain = karaoke;
  plain.isKaraoke = false;  // the same backdrop fields, other media
  showOnDesk(plain);
  EXPECT_FALSE(output->hasPlayer());
  EXPECT_EQ(output->root()->backdropImage().size(), QSize(1920, 1080));
  QTest::qWait(100);
  EXPECT_EQ(output->root()->backdropImage().size(), QSize(1920, 1080)) << "no tick of the old player";
}

}  // namespace
