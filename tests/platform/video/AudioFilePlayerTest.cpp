/*
 * Plays short generated tones through AudioFilePlayer and compares its clock with the monotonic
 * media clock, with no sound device, with a fake one and with a fake one that fails. The fake
 * device counts the bytes it is given in a record shared with the test, which shows how far ahead
 * the player feeds and whether the sound is silence. Waiting goes through QTest::qWait or a signal
 * spy, which keep the event loop running so that timers and queued signals arrive. The timing
 * checks allow tolerances because such waits can overrun.
 */
#include <gtest/gtest.h>

#include <QIODevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/layers/MediaClock.h"
#include "platform/video/AudioDecoder.h"
#include "platform/video/AudioFilePlayer.h"
#include "platform/video/MovieError.h"
#include "support/FakeSoundDevice.h"
#include "support/FixtureMedia.h"

using namespace glowmark::platform;
using glowmark::test::FakeSoundRecord;
using glowmark::test::noSoundDevice;

namespace {

class AudioFilePlayerTest : public ::testing::Test {
 protected:
  // Encodes the tracks once for the whole suite, before the first test; the tests share them and
  // leave them unchanged.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    song_ = make("song.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:a",
                              "libmp3lame", "-b:a", "128k"});
    short_ = make("short.mp3", {"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=0.6",
                                "-c:a", "libmp3lame", "-b:a", "128k"});
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes the directory with the encoded files.
    delete dir_;
    dir_ = nullptr;
  }
  static QString make(const QString& name, const QStringList& arguments) {
    return glowmark::test::makeWithFfmpeg(dir_->filePath(name), arguments);
  }

  // A device that takes Float samples.
  static AudioFilePlayerOptions fakeDevice(std::shared_ptr<FakeSoundRecord> record, double latency) {
    return glowmark::test::fakeSoundDevice(std::move(record), latency, QAudioFormat::Float);
  }

  // Static because SetUpTestSuite fills them before a fixture object exists.
  static QTemporaryDir* dir_;
  static QString song_;
  static QString short_;
};

QTemporaryDir* AudioFilePlayerTest::dir_ = nullptr;
QString AudioFilePlayerTest::song_;
QString AudioFilePlayerTest::short_;

TEST_F(AudioFilePlayerTest, DecodesTheWholeTrackIntoTheFormatAsked) {
  AudioDecoder decoder(song_);
  EXPECT_NEAR(decoder.duration(), 3.0, 0.06);
  EXPECT_EQ(decoder.sourceSampleRate(), 44100);
  decoder.setOutputFormat(48000, 2, AudioDecoder::SampleFormat::Int16);
  std::vector<char> buffer(1 << 16);
  qint64 frames = 0;
  int peak = 0;
  // A read of 0 bytes ends the loop. With two Int16 channels a frame takes 4 bytes, so got / 4
  // counts frames and got / 2 counts single samples.
  while (qint64 got = decoder.read(buffer.data(), qint64(buffer.size()))) {
    ASSERT_EQ(got % 4, 0);
    frames += got / 4;
    const auto* samples = reinterpret_cast<const qint16*>(buffer.data());
    for (qint64 i = 0; i < got / 2; ++i) peak = std::max(peak, std::abs(int(samples[i])));
  }
  EXPECT_TRUE(decoder.atEnd());
  EXPECT_NEAR(double(frames) / 48000, 3.0, 0.03);
  EXPECT_NEAR(decoder.position(), double(frames) / 48000, 1e-9);
  EXPECT_GT(peak, 1000);  // the tone, not silence

  // An exact seek: what is left is the rest of the track.
  decoder.seek(1.0);
  EXPECT_DOUBLE_EQ(decoder.position(), 1.0);
  qint64 rest = 0;
  while (qint64 got = decoder.read(buffer.data(), qint64(buffer.size()))) rest += got / 4;
  // Compared with the length counted above rather than a nominal 3 s, since an MP3 may decode to
  // slightly more or less. The tolerance of 0.003 s is 144 frames at 48000 Hz.
  EXPECT_NEAR(double(rest) / 48000, double(frames) / 48000 - 1.0, 0.003);
}

TEST_F(AudioFilePlayerTest, RefusesWhatItCannotPlay) {
  const QString picture = make("still.png", {"-f", "lavfi", "-i", "color=red:s=8x8", "-frames:v", "1"});
  const QString silentMovie = make(
      "movie.mp4", {"-f", "lavfi", "-i", "color=red:s=64x64:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  struct Case {
    QString path;
    const char* text;
  };
  // A picture is no sound container at all; a movie is one, without sound.
  for (const Case& c : std::vector<Case>{{dir_->filePath("missing.mp3"), audio_text::notFound},
                                         {picture, audio_text::notAudio},
                                         {silentMovie, audio_text::noAudio},
                                         {dir_->path(), audio_text::notAudio}}) {
    try {
      // The constructor itself has to throw; reaching the next line means the file was accepted.
      AudioFilePlayer player(c.path, noSoundDevice());
      ADD_FAILURE() << "opened " << c.path.toStdString();
    } catch (const MovieError& error) {
      EXPECT_EQ(error.message().toStdString(), c.text) << c.path.toStdString();
    }
  }
}

TEST_F(AudioFilePlayerTest, WithoutADeviceItPlaysSilentlyOnTheMonotonicClock) {
  AudioFilePlayer player(song_, noSoundDevice());
  EXPECT_FALSE(player.hasOutputDevice());
  EXPECT_EQ(player.outputStatus().toStdString(), audio_text::noOutput);
  EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);

  const double start = currentMediaTime();
  player.play();
  QTest::qWait(500);
  // Measured against the clock rather than a fixed 0.5 s, because qWait may take longer than
  // asked.
  EXPECT_NEAR(player.currentTime(), currentMediaTime() - start, 0.06);

  player.pause();
  const double paused = player.currentTime();
  QTest::qWait(200);
  EXPECT_DOUBLE_EQ(player.currentTime(), paused);

  player.seek(2.0);
  EXPECT_DOUBLE_EQ(player.currentTime(), 2.0);
  player.play();
  QTest::qWait(300);
  EXPECT_NEAR(player.currentTime(), 2.3, 0.08);
}

TEST_F(AudioFilePlayerTest, TheSystemDefaultWithoutAnyDeviceIsAStatusNotAFailure) {
  // With a real device the default output would be used, and the case tested here would not arise.
  if (!QMediaDevices::defaultAudioOutput().isNull()) GTEST_SKIP() << "this machine has a sound device";
  AudioFilePlayer player(short_);
  EXPECT_FALSE(player.hasOutputDevice());
  // The spy is connected before play, so the signal cannot slip by before the wait starts.
  QSignalSpy ended(&player, &AudioFilePlayer::ended);
  player.play();
  EXPECT_TRUE(ended.wait(3000));
}

TEST_F(AudioFilePlayerTest, EndsAtTheEndOfTheTrackAndPauses) {
  AudioFilePlayer player(short_, noSoundDevice());
  QSignalSpy ended(&player, &AudioFilePlayer::ended);
  const double start = currentMediaTime();
  player.play();
  ASSERT_TRUE(ended.wait(3000));
  // The 0.6 s track has to take about 0.6 s of real time even with no device to pace it.
  EXPECT_NEAR(currentMediaTime() - start, 0.6, 0.15);
  EXPECT_EQ(ended.count(), 1);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_NEAR(player.currentTime(), 0.6, 0.03);
  EXPECT_NEAR(player.duration(), 0.6, 0.03);
  // Nothing more to play at the end; from the start again it plays.
  player.play();
  EXPECT_FALSE(player.isPlaying());
  player.seek(0);
  player.play();
  EXPECT_TRUE(player.isPlaying());
}

TEST_F(AudioFilePlayerTest, TheClockIsWhatTheDeviceHasPlayedWithoutItsLatency) {
  auto record = std::make_shared<FakeSoundRecord>();
  AudioFilePlayer player(song_, fakeDevice(record, 0.08));
  EXPECT_TRUE(player.hasOutputDevice());
  const double start = currentMediaTime();
  player.play();
  // 60 ms is still within the device's latency of 80 ms, so the clock should have barely moved.
  QTest::qWait(60);
  // Nothing has left the speakers yet.
  EXPECT_LT(player.currentTime(), 0.01);
  QTest::qWait(540);
  // Sound heard so far is the time since play less the latency: after about 0.6 s that is 0.52 s.
  const double heard = currentMediaTime() - start - 0.08;
  EXPECT_NEAR(player.currentTime(), heard, 0.04);
  // The device was given the tone, about a tenth of a second ahead of what it played.
  EXPECT_GT(record->soundingBytes.load(), record->bytes.load() / 2);
  // Two Float channels take 8 bytes a frame, so 44100 * 8 bytes make one second. The 0.18 is the
  // latency of 0.08 s plus a lead of about 0.1 s: with 0.52 s heard, about 0.70 s has been handed
  // over.
  EXPECT_NEAR(double(record->bytes.load()) / (44100 * 8), heard + 0.18, 0.06);

  // Readings taken from the main thread never go back.
  double last = 0;
  for (int i = 0; i < 50; ++i) {
    const double now = player.currentTime();
    EXPECT_GE(now, last);
    last = now;
    QTest::qWait(3);
  }
}

TEST_F(AudioFilePlayerTest, MutedItFeedsSilenceAndItsClockRunsOn) {
  auto record = std::make_shared<FakeSoundRecord>();
  AudioFilePlayer player(song_, fakeDevice(record, 0.02));
  // Muted before play, so that no sounding byte can reach the device ahead of the check for 0
  // below.
  player.setMuted(true);
  EXPECT_TRUE(player.isMuted());
  player.play();
  QTest::qWait(400);
  // 44100 * 8 / 4 is 88200 bytes, a quarter of a second of sound, well under the 0.4 s waited.
  EXPECT_GT(record->bytes.load(), 44100 * 8 / 4);
  EXPECT_EQ(record->soundingBytes.load(), 0);
  EXPECT_GT(player.currentTime(), 0.3);

  player.setMuted(false);
  QTest::qWait(300);
  EXPECT_GT(record->soundingBytes.load(), 0);
  // The muted 0.4 s counts too: 0.4 + 0.3 less the latency of 0.02 gives 0.68.
  EXPECT_NEAR(player.currentTime(), 0.68, 0.08);
}

TEST_F(AudioFilePlayerTest, ADeviceThatCannotOpenOrFailsLeavesTheClockRunningInSilence) {
  {
    auto record = std::make_shared<FakeSoundRecord>();
    // Set before play, so the device refuses at its first start and the player has to fall back to
    // the silent clock.
    record->refuseStart = true;
    AudioFilePlayer player(song_, fakeDevice(record, 0));
    QSignalSpy status(&player, &AudioFilePlayer::outputStatusChanged);
    const double start = currentMediaTime();
    player.play();
    ASSERT_TRUE(status.wait(2000));
    EXPECT_EQ(player.outputStatus().toStdString(), audio_text::noOutput);
    QTest::qWait(300);
    // Counted from play, not from the failure, so the time spent finding out about the device must
    // not be lost.
    EXPECT_NEAR(player.currentTime(), currentMediaTime() - start, 0.06);
  }
  {
    auto record = std::make_shared<FakeSoundRecord>();
    AudioFilePlayer player(song_, fakeDevice(record, 0.05));
    QSignalSpy status(&player, &AudioFilePlayer::outputStatusChanged);
    player.play();
    QTest::qWait(400);
    const double before = player.currentTime();
    // Breaks the device in the middle of playing; the player reports it through
    // outputStatusChanged.
    record->breakDown = true;
    ASSERT_TRUE(status.wait(2000));
    EXPECT_EQ(player.outputStatus().toStdString(), audio_text::outputLost);
    EXPECT_FALSE(player.hasOutputDevice());
    QTest::qWait(300);
    const double after = player.currentTime();
    // Over the 0.3 s wait plus the time to notice the failure, the lower bound rules out a clock
    // that stalls and the upper one a clock that jumps ahead.
    EXPECT_GT(after, before + 0.25);
    EXPECT_LT(after, before + 0.45);
  }
}

TEST_F(AudioFilePlayerTest, PeriodicObserversTickWhilePlaying) {
  AudioFilePlayer player(song_, noSoundDevice());
  std::vector<double> times;
  player.addPeriodicTimeObserver(1.0 / 30, [&](double t) { times.push_back(t); });
  player.play();
  QTest::qWait(500);
  player.pause();
  // 30 ticks a second over 0.5 s make about 15; the bounds leave five either way for timer jitter.
  EXPECT_GE(times.size(), 10u);
  EXPECT_LE(times.size(), 20u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1]);
  // Taken after pause, so a tick that still comes during the wait would make the count differ.
  const size_t atPause = times.size();
  QTest::qWait(200);
  EXPECT_EQ(times.size(), atPause);
}

}  // namespace
