/*
 * Records short synthetic movies through MovieWriter, then reads the files back with ffprobe and a
 * decoder to check tracks, timing, keyframes, refusals and failures. The usual path is createFile
 * for a descriptor, record or a local loop for interleaved audio and video, finish(), then the
 * probes. Writers whose files are probed live in an inner block, so they are destroyed before the
 * file is read. Video times count 60000 ticks a second, while audio is counted in samples.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "MovieProbe.h"
#include "platform/video/MovieWriter.h"
#include "support/RecordingFormat.h"

namespace glowmark::platform {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The bar steps 17 pixels a frame and wraps at the width, so neighbouring frames differ and the
// encoder has motion to code. At 1920 wide, frame 112 puts it at 1904, mostly clipped by the right
// edge, and frame 113 at 1921 % 1920 = 1.
QImage patternFrame(int width, int height, int index) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(20, 30, 60));
  QPainter painter(&image);
  painter.fillRect((index * 17) % width, height / 3, width / 8, height / 3, QColor(230, 180, 40));
  return image;
}

// Interleaved float stereo: a 440 Hz tone from sample `first`.
std::vector<float> sine(int64_t first, int frames, int rate = 48000, int channels = 2) {
  std::vector<float> pcm(size_t(frames) * channels);
  // The phase comes from the absolute sample number `first + i`, not from the chunk's own start,
  // so chunks made one after another join without a jump in the wave.
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm[size_t(i) * channels + c] = float(0.3 * std::sin(2 * kPi * 440 * double(first + i) / rate));
  return pcm;
}

// O_EXCL makes the open fail with -1 when the path already exists, so a test can't write over an
// older file. The tests hand the descriptor to a MovieWriter and don't close it themselves.
int createFile(const QString& path) {
  return ::open(path.toUtf8().constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
}

// `seconds` of frames at 30 per second with 10 ms audio chunks between them.
void record(MovieWriter& writer, double seconds, const QSize& size = {1920, 1080}) {
  const int chunk = 480;
  int64_t samples = 0;
  const int frames = int(std::lround(seconds * 30));
  for (int f = 0; f < frames; ++f) {
    // Audio is written up to the end of the frame before the frame itself. Frame 0 is due at 1600
    // samples, which takes four chunks (1920), and frame 1 at 3200 needs three more (3360). Three
    // seconds come out even: 144000 samples, 300 chunks.
    const int64_t due = int64_t(std::llround((f + 1) / 30.0 * 48000));
    while (samples < due) {
      const std::vector<float> pcm = sine(samples, chunk);
      // A refused write ends the recording quietly; callers learn of it from failed() or from the
      // finished file.
      if (!writer.writeAudio(pcm.data(), chunk, PcmLayout{})) return;
      samples += chunk;
    }
    // 2000 ticks are 1/30 s, so frame 89, the last of a three-second movie, starts at 178000 ticks
    // or 2.967 s.
    if (!writer.writeVideo(patternFrame(size.width(), size.height(), f), f * 2000)) return;
  }
}

TEST(MovieWriterTest, WritesH264AndStereoAacThatFfprobeReads) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("movie.mp4"));
  {
    MovieWriter writer(createFile(path), QStringLiteral("movie.mp4"));
    record(writer, 3.0);
    ASSERT_FALSE(writer.failed());
    writer.finish();
    EXPECT_EQ(writer.videoFramesWritten(), 90);
  }
  const probe::ProbeFacts facts = probe::ffprobe(path);
  ASSERT_TRUE(facts.ok) << facts.error.toStdString();
  ASSERT_TRUE(facts.video && facts.audio);
  glowmark::test::expectRecordingFormat(facts);
  EXPECT_EQ(facts.video->profile, QStringLiteral("Main"));
  // Both tracks start after the encoders' start-up delay (under a tenth of a second).
  const probe::DecodedMovie movie = probe::decode(path);
  // Stops here on a wrong count, which also keeps front() below from reading an empty list.
  ASSERT_EQ(movie.frameTimes.size(), 90u);
  const double lead = movie.frameTimes.front();
  EXPECT_GE(lead, 0.0);
  EXPECT_LT(lead, 0.1);
  // Lengths are measured from time zero, so the lead is added to the three recorded seconds. The
  // 0.03 allowed for audio is a little more than one AAC frame of 1024 samples, about 21 ms.
  EXPECT_NEAR(facts.duration, 3.0 + lead, 0.03);
  EXPECT_NEAR(movie.videoEnd(), 3.0 + lead, 0.01);
  EXPECT_NEAR(movie.audioEnd(), 3.0 + lead, 0.03);
}

TEST(MovieWriterTest, KeyframesComeAtLeastEveryTwoSecondsWhateverTheFrameTimes) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("gaps.mp4"));
  {
    MovieWriter writer(createFile(path), QStringLiteral("gaps.mp4"),
                       MovieWriterSettings{.keyframeSeconds = 2.0});
    // Irregular times: 25 frames a second with every seventh frame missing,
    // and a still picture, so the encoder has no reason of its own for a keyframe.
    const QImage still = patternFrame(1280, 720, 0);
    int64_t samples = 0;
    for (int f = 0; f < 25 * 7; ++f) {
      // Each step adds 1920 samples, also for the frames left out below, so the sound has no gaps
      // while the picture does.
      const int64_t due = int64_t(std::llround((f + 1) / 25.0 * 48000));
      const std::vector<float> pcm = sine(samples, int(due - samples));
      writer.writeAudio(pcm.data(), int(due - samples), PcmLayout{});
      samples = due;
      // Leaves out frames 3, 10, 17 and so on, 25 of 175. Around each hole the step grows from
      // 2400 to 4800 ticks, 80 ms instead of 40, so counting frames would not give the right
      // keyframe spacing.
      if (f % 7 != 3) {
        ASSERT_TRUE(writer.writeVideo(still, f * 2400));
      }
    }
    writer.finish();
  }
  QProcess process;
  process.start(
      QStringLiteral("ffprobe"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v"),
       QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,flags"), QStringLiteral("-of"),
       QStringLiteral("csv=p=0"), path});
  ASSERT_TRUE(process.waitForFinished(60000));
  std::vector<double> keys;
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> fields = line.split(',');
    // Each output line is a time and its flags, with K first for a keyframe. The empty piece after
    // the last newline has one field and is passed over by the size check.
    if (fields.size() >= 2 && fields[1].startsWith('K')) keys.push_back(fields[0].toDouble());
  }
  // Packets are listed in file order, which need not be the order of their presentation times.
  std::sort(keys.begin(), keys.end());
  // Seven seconds with gaps of at most two need keyframes near 0, 2, 4 and 6.
  ASSERT_GE(keys.size(), 4u);
  EXPECT_LT(keys.front(), 0.1);
  for (size_t i = 1; i < keys.size(); ++i)
    EXPECT_LE(keys[i] - keys[i - 1], 2.0) << "after key at " << keys[i - 1];
}

TEST(MovieWriterTest, RefusesAFrameThatIsNotLaterThanTheLastOne) {
  QTemporaryDir dir;
  MovieWriter writer(createFile(dir.filePath(QStringLiteral("m.mp4"))), QStringLiteral("m.mp4"));
  const QImage frame = patternFrame(1280, 720, 0);
  EXPECT_TRUE(writer.writeVideo(frame, 1000));
  EXPECT_FALSE(writer.writeVideo(frame, 1000));
  // A refusal leaves the last accepted time at 1000 and the writer usable: 1001 is still taken,
  // and the count rises for the two accepted frames alone.
  EXPECT_FALSE(writer.writeVideo(frame, 999));
  EXPECT_TRUE(writer.writeVideo(frame, 1001));
  EXPECT_EQ(writer.videoFramesWritten(), 2);
}

// Inputs deliver what their hardware has; the movie is always 48 kHz stereo.
TEST(MovieWriterTest, ConvertsEveryInputLayoutToTheMoviesAudio) {
  struct Case {
    PcmLayout layout;
    const char* name;
  };
  const Case cases[] = {
      {{44100, 1, PcmSampleType::Int16}, "mono 16-bit 44.1 kHz"},
      {{48000, 2, PcmSampleType::Int32}, "stereo 32-bit"},
      {{96000, 2, PcmSampleType::Float32}, "stereo float 96 kHz"},
      {{48000, 6, PcmSampleType::Float32}, "5.1 float"},
      {{22050, 2, PcmSampleType::UInt8}, "8-bit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.mp4"));
    {
      MovieWriter writer(createFile(path), QStringLiteral("a.mp4"));
      const int frames = c.layout.sampleRate * 2;  // two seconds
      std::vector<char> pcm(size_t(frames) * c.layout.bytesPerFrame());
      for (int i = 0; i < frames; ++i) {
        const double v = 0.3 * std::sin(2 * kPi * 440 * i / double(c.layout.sampleRate));
        for (int ch = 0; ch < c.layout.channels; ++ch) {
          // Bytes per frame divided by channels is the width of one sample. In the 5.1 float case
          // that is 4, so channel 2 of frame 1 lies at (6 + 2) * 4 = byte 32.
          char* at = pcm.data() +
                     (size_t(i) * c.layout.channels + ch) * (c.layout.bytesPerFrame() / c.layout.channels);
          // Unsigned 8-bit sound has its silence at 128, so the 0.3 tone runs from 89 to 166; the
          // signed and float types swing around zero.
          switch (c.layout.type) {
            case PcmSampleType::UInt8:
              *reinterpret_cast<uint8_t*>(at) = uint8_t(128 + v * 127);
              break;
            case PcmSampleType::Int16:
              *reinterpret_cast<int16_t*>(at) = int16_t(v * 32767);
              break;
            case PcmSampleType::Int32:
              *reinterpret_cast<int32_t*>(at) = int32_t(v * 2147483647.0);
              break;
            case PcmSampleType::Float32:
              *reinterpret_cast<float*>(at) = float(v);
              break;
          }
        }
      }
      ASSERT_TRUE(writer.writeAudio(pcm.data(), frames, c.layout));
      ASSERT_TRUE(writer.writeVideo(patternFrame(1280, 720, 0), 0));
      writer.finish();
      // The count is in output samples: 88200 frames at 44.1 kHz also become about 96000. The 200
      // allowed are roughly 4 ms.
      EXPECT_NEAR(double(writer.audioSamplesWritten()), 96000, 200);
    }
    const probe::ProbeFacts facts = probe::ffprobe(path);
    ASSERT_TRUE(facts.ok && facts.audio);
    EXPECT_EQ(facts.audio->sampleRate, 48000);
    EXPECT_EQ(facts.audio->channels, 2);
    const probe::DecodedMovie movie = probe::decode(path);
    EXPECT_NEAR(movie.audioEnd(), 2.0, 0.03);
  }
}

TEST(MovieWriterTest, AFileCutOffWithoutFinishingPlaysUpToItsLastFragment) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("cut.mp4"));
  {
    MovieWriter writer(createFile(path), QStringLiteral("cut.mp4"));
    record(writer, 4.0, {1280, 720});
    // Dropped here without finish(), as a crash would leave it.
  }
  const probe::DecodedMovie movie = probe::decode(path);
  ASSERT_TRUE(movie.opened);
  // Lost: the encoder's delay (about half a second) and the fragment under way.
  EXPECT_GE(movie.videoEnd(), 2.8);
  EXPECT_GE(movie.audioEnd(), 2.8);
}

TEST(MovieWriterTest, AFileThatCannotBeWrittenFailsWithTheSystemsReason) {
  // On Linux this device opens normally and fails each write with "no space left", so the error
  // shows up during recording and not in the constructor.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  MovieWriter writer(fd, QStringLiteral(".Glowmark-recording-X.mp4"));
  // The first fragment, which the encoder's delay holds back for about a
  // second, is the first write.
  record(writer, 2.0, {1280, 720});
  const QString expected = QStringLiteral(
      "The recording file “.Glowmark-recording-X.mp4” couldn’t be written: No space left on device.");
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(writer.failureMessage(), expected);
  // The time is far later than the last frame record could send (59 * 2000 = 118000), so the
  // refusal comes from the earlier failure and not from the order of times.
  EXPECT_FALSE(writer.writeVideo(patternFrame(1280, 720, 0), 999999));
  try {
    writer.finish();
    ADD_FAILURE() << "finished a movie that went nowhere";
  } catch (const MovieWriterError& error) {
    EXPECT_EQ(error.kind(), MovieWriterError::Kind::io);
    EXPECT_EQ(error.message(), expected);
  }
}

}  // namespace
}  // namespace glowmark::platform
