/*
 * Feeds ProgrammeMovieWriter made-up sound and pictures, then examines the finished MP4 from
 * outside with a probe and decoder. The writer works on its own queue, so the tests poll its
 * counters or a Finished object instead of expecting a result when a call returns. The first audio
 * buffer sets the zero of the movie's timeline, and pictures take places on a 1/30 s grid counted
 * from it. While recording, the movie lives in a hidden file beside the destination, and the tests
 * check that it is moved, kept or removed according to how the recording ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <mutex>

#include "MovieProbe.h"
#include "RecordingFakes.h"
#include "output/ProgrammeMovieWriter.h"
#include "support/RecordingFormat.h"
#include "support/TestSupport.h"

namespace glowmark {
namespace {

using test::waitUntil;

// The outcome of finish(), handed over from the writer's queue.
struct Finished {
  // Guards outcome, which the completion sets on the writer's side while the test thread polls it.
  std::mutex mutex;
  std::optional<ProgrammeMovieWriter::Outcome> outcome;
  // The callback holds a bare pointer to this object, so it must not run after the object is gone.
  ProgrammeMovieWriter::Completion completion() {
    return [this](ProgrammeMovieWriter::Outcome o) {
      std::lock_guard lock(mutex);
      outcome = std::move(o);
    };
  }
  bool done() {
    std::lock_guard lock(mutex);
    return outcome.has_value();
  }
  // Dereferences outcome without a check, so call it only once done() has returned true. A
  // successful finish holds a QUrl and gives an empty string.
  QString error() {
    std::lock_guard lock(mutex);
    const auto* e = std::get_if<RizirazavError>(&*outcome);
    return e ? e->localizedDescription() : QString();
  }
};

// QDir::Hidden is needed because the name starts with a dot. Without it the list would be empty
// even with a recording left behind, and the checks for leftovers would prove nothing.
QStringList hiddenRecordings(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".Glowmark-recording-*.mp4")}, QDir::Files | QDir::Hidden);
}

// `seconds` of programme from host time `origin`: 10 ms audio buffers and a frame
// every 1/30 s, each frame waited for. A flash frame and a beep start together
// every second at half past.
void feedProgramme(ProgrammeMovieWriter& writer, double origin, double seconds) {
  const auto overlay = test::bareOverlay();
  const QImage dark = test::solidFrame(QColor(10, 10, 10));
  const QImage white = test::solidFrame(Qt::white);
  int64_t sample = 0;
  const int frames = int(seconds * 30);
  for (int f = 0; f < frames; ++f) {
    // The number of samples that have sounded by the end of frame f, so the audio is ahead of each
    // picture when it is submitted. For f = 0 it is 1600, and four buffers of 480 take sample to
    // 1920. For f = 1 it is 3200, and three more take it to 3360.
    const int64_t due = int64_t(std::llround((f + 1) / 30.0 * 48000));
    while (sample < due) {
      AudioSampleBuffer buffer = test::pcmBuffer(origin + sample / 48000.0, 480, false);
      // The buffer is interleaved stereo: sample i has its left value at 2 * i and its right value
      // at 2 * i + 1, and both get the same tone.
      auto* pcm = reinterpret_cast<float*>(buffer.data.data());
      for (int i = 0; i < 480; ++i) {
        const double t = (sample + i) / 48000.0;
        // The place within the current second. At t = 1.52 it is 0.52, inside the 0.5 to 0.6
        // window, so a 1 kHz tone sounds for the first 100 ms after each half second.
        const double phase = t - std::floor(t);
        const float v =
            phase >= 0.5 && phase < 0.6 ? float(0.5 * std::sin(2 * 3.14159265358979 * 1000 * t)) : 0.f;
        pcm[2 * i] = pcm[2 * i + 1] = v;
      }
      writer.appendAudio(std::move(buffer));
      sample += 480;
    }
    // The writer drops a picture that arrives while the one before is being written, so each must
    // be counted before the next is sent. The count is read before submitting, otherwise a quick
    // writer could raise it first and the wait would never end well.
    const int64_t before = writer.videoFrames();
    // Frame 15 is due at 0.5 s, frame 45 at 1.5 s and frame 75 at 2.5 s, the same instants at
    // which the beeps begin.
    writer.appendVideo(f % 30 == 15 ? white : dark, overlay, false, origin + f / 30.0);
    ASSERT_TRUE(waitUntil([&] { return writer.videoFrames() > before; })) << "frame " << f;
  }
}

// Each test gets its own fixture and so its own empty folder. Whatever hidden recording is found
// there was made by that test.
class ProgrammeMovieWriterTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString destinationPath() const { return dir.filePath(QStringLiteral("set.mp4")); }
  QUrl destination() const { return QUrl::fromLocalFile(destinationPath()); }
};

TEST_F(ProgrammeMovieWriterTest, MovesACompleteMovieIntoPlaceWithPicturesOnTheAudioTimeline) {
  auto writer = ProgrammeMovieWriter::create(destination());
  // The hidden file exists as soon as create() returns, before any sound or picture has come.
  EXPECT_EQ(hiddenRecordings(dir.path()), QStringList{writer->temporaryName()});
  EXPECT_TRUE(writer->temporaryName().contains(QRegularExpression(QStringLiteral(
      "^\\.Glowmark-recording-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4$"))));

  const double origin = 5000.0;  // host times are taken as given
  feedProgramme(*writer, origin, 3.0);
  Finished finished;
  writer->finish(finished.completion());
  ASSERT_TRUE(waitUntil([&] { return finished.done(); }));
  ASSERT_TRUE(std::holds_alternative<QUrl>(*finished.outcome)) << finished.error().toStdString();
  EXPECT_EQ(std::get<QUrl>(*finished.outcome), destination());
  EXPECT_TRUE(hiddenRecordings(dir.path()).isEmpty());

  const probe::ProbeFacts facts = probe::ffprobe(destinationPath());
  ASSERT_TRUE(facts.ok && facts.video && facts.audio) << facts.error.toStdString();
  test::expectRecordingFormat(facts);
  EXPECT_NEAR(facts.duration, 3.0, 0.12);
  EXPECT_EQ(facts.video->frameRate, QStringLiteral("30/1"));
  EXPECT_EQ(probe::decodeErrors(destinationPath()), QString());
  // A regular movie: its whole index at the front, its length in its header.
  const std::vector<QString> boxes = probe::topLevelBoxes(destinationPath());
  // The size is asserted first because the next lines index into the list.
  ASSERT_GE(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], QStringLiteral("ftyp"));
  EXPECT_EQ(boxes[1], QStringLiteral("moov"));
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), QStringLiteral("moof")), 0);
  EXPECT_NEAR(probe::headerDuration(destinationPath()), 3.0, 0.12);
  // In place it is the operator's document: the mode the umask gives, not the private 0600.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(destinationPath()).constData(), &st), 0);
  // With a umask of 022 this is 0644. The mask can only be read by setting another, which is why
  // it is set and put straight back above.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // Each flash (submitted at host origin + k + 0.5) shows when its beep sounds.
  const probe::DecodedMovie movie = probe::decode(destinationPath());
  const std::vector<double> flashes = probe::flashTimes(movie);
  const std::vector<double> beeps = probe::toneOnsets(movie);
  ASSERT_EQ(flashes.size(), 3u);
  ASSERT_EQ(beeps.size(), 3u);
  // The first check ties each picture to its sound. The second ties the flashes to each other, so
  // that a drift shared by both tracks would still show: flash 2 must come 2.0 s after flash 0,
  // give or take 1 ms.
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(flashes[k] - beeps[k], 0.0, 0.005) << "flash " << k;
    EXPECT_NEAR(flashes[k] - flashes[0], double(k), 0.001);
  }
}

TEST_F(ProgrammeMovieWriterTest, StampsFramesFromTheFirstAudioBufferAndDropsThoseBeforeIt) {
  auto writer = ProgrammeMovieWriter::create(destination());
  const auto overlay = test::bareOverlay();
  const double A = 100.0;
  writer->appendVideo(test::solidFrame(Qt::red), overlay, false, A - 0.5);  // before any audio
  ASSERT_TRUE(waitUntil([&] { return writer->videoFrames() == 0 && writer->audioBuffers() == 0; }));
  // 300 buffers of 10 ms make 3 s of sound, and the last argument is the number of samples before
  // each buffer.
  for (int k = 0; k < 300; ++k) writer->appendAudio(test::pcmBuffer(A + k * 0.01, 480, true, k * 480));
  ASSERT_TRUE(waitUntil([&] { return writer->audioBuffers() == 300; }));
  // 1.5 s after the first audio is place 45 on the grid (1.5 * 30). It becomes the movie's first
  // picture, as the red one came before there was a timeline.
  writer->appendVideo(test::solidFrame(Qt::white), overlay, false, A + 1.5);
  ASSERT_TRUE(waitUntil([&] { return writer->videoFrames() == 1; }));
  // For the same place on the frame grid: dropped. Earlier: dropped.
  writer->appendVideo(test::solidFrame(Qt::white), overlay, false, A + 1.5 + 0.01);
  ASSERT_TRUE(waitUntil([&] { return writer->audioBuffers() == 300; }));
  // A dropped picture changes no counter, so there is nothing to wait for. The pause gives the
  // writer time to count it wrongly. The dropped times are 1.51 s, still place 45 (45.3), and 1.0
  // s, place 30.
  QThread::msleep(50);
  writer->appendVideo(test::solidFrame(Qt::white), overlay, false, A + 1.0);
  QThread::msleep(100);
  EXPECT_EQ(writer->videoFrames(), 1);
  // Half a second later: the fourteen places between show the picture before them.
  writer->appendVideo(test::solidFrame(Qt::white), overlay, false, A + 2.0);
  // 2.0 s is place 60. Places 46 to 59 are fourteen repeats, which with the new picture and the
  // first one make 16.
  ASSERT_TRUE(waitUntil([&] { return writer->videoFrames() == 16; }));

  Finished finished;
  writer->finish(finished.completion());
  ASSERT_TRUE(waitUntil([&] { return finished.done(); }));
  const probe::DecodedMovie movie = probe::decode(destinationPath());
  ASSERT_EQ(movie.frameTimes.size(), 16u);
  // The audio starts at A: its first sample is the movie's origin, a sample of
  // 440 Hz at 0.3 peak is audible from its first period.
  const std::vector<double> tones = probe::toneOnsets(movie, 0.1f, 0.0);
  ASSERT_FALSE(tones.empty());
  // The tone starts with the first audio sample, so its onset marks time A in the movie. The first
  // picture was submitted at A + 1.5 and must be seen 1.5 s after it.
  EXPECT_NEAR(movie.frameTimes[0] - tones.front(), 1.5, 0.002);
  for (size_t i = 1; i < movie.frameTimes.size(); ++i)
    EXPECT_NEAR(movie.frameTimes[i] - movie.frameTimes[i - 1], 1.0 / 30, 0.0005) << i;
}

// The frame timer fires 25 to 42 ms apart and the encoder may drop a frame: every
// picture still lands on the 1/30 s grid of the audio timeline, with no place left
// empty, so the movie has a constant frame rate.
TEST_F(ProgrammeMovieWriterTest, PicturesLandOnTheFrameGridWhateverTheTimerDoes) {
  auto writer = ProgrammeMovieWriter::create(destination());
  const auto overlay = test::bareOverlay();
  const double A = 50.0;
  for (int k = 0; k < 300; ++k)
    writer->appendAudio(test::pcmBuffer(A + k * 0.01, 480, k % 100 < 10, k * 480));
  ASSERT_TRUE(waitUntil([&] { return writer->audioBuffers() == 300; }));
  // The seven gaps add up to 235 ms, about 33.6 ms each, so the pictures keep near 30 a second
  // while hardly any falls exactly on the grid.
  const double gaps[] = {0.025, 0.042, 0.033, 0.040, 0.028, 0.031, 0.036};
  double at = A + 0.004;
  for (int i = 0; at < A + 2.9; ++i) {
    // Some come while the one before is still being written, and are dropped.
    writer->appendVideo(test::solidFrame(i % 2 ? Qt::white : Qt::black), overlay, false, at);
    // Real time passes at 15 ms a picture although their stamps are 25 to 42 ms apart. Places
    // therefore have to follow from the stamps and not from when a picture arrives.
    QThread::msleep(15);
    at += gaps[i % std::size(gaps)];
  }
  Finished finished;
  writer->finish(finished.completion());
  ASSERT_TRUE(waitUntil([&] { return finished.done(); }));
  ASSERT_TRUE(std::holds_alternative<QUrl>(*finished.outcome)) << finished.error().toStdString();

  const probe::ProbeFacts facts = probe::ffprobe(destinationPath());
  ASSERT_TRUE(facts.ok && facts.video) << facts.error.toStdString();
  EXPECT_EQ(facts.video->frameRate, QStringLiteral("30/1"));
  EXPECT_EQ(probe::decodeErrors(destinationPath()), QString());
  const probe::DecodedMovie movie = probe::decode(destinationPath());
  // 2.9 s holds 87 places. Pictures dropped in between are made up for by repeats, so only those
  // missing at the ends can lower the count, and 80 leaves room for that.
  ASSERT_GE(movie.frameTimes.size(), 80u);
  for (size_t i = 1; i < movie.frameTimes.size(); ++i)
    EXPECT_NEAR(movie.frameTimes[i] - movie.frameTimes[i - 1], 1.0 / 30, 0.0005) << i;
}

TEST_F(ProgrammeMovieWriterTest, DropsAFrameSubmittedWhileThePreviousOneIsStillBeingWritten) {
  const test::BlockingRender slow;
  auto writer = ProgrammeMovieWriter::create(destination(), {}, slow.render());
  // One buffer is enough to start the timeline at 10.0. Without it the pictures would be dropped
  // for want of audio, and the test would pass for the wrong reason.
  writer->appendAudio(test::pcmBuffer(10.0, 480));
  ASSERT_TRUE(waitUntil([&] { return writer->audioBuffers() == 1; }));
  const auto overlay = test::bareOverlay();
  writer->appendVideo(test::solidFrame(Qt::blue), overlay, false, 10.1);
  // The first picture must be held inside the render before the next five are sent, otherwise one
  // of them could find the writer free and be taken.
  ASSERT_TRUE(waitUntil([&] { return slow.gate->someoneWaiting(); }));
  for (int i = 0; i < 5; ++i)
    writer->appendVideo(test::solidFrame(Qt::blue), overlay, false, 10.2 + i * 0.03);
  slow.gate->open();
  ASSERT_TRUE(waitUntil([&] { return writer->videoFrames() == 1; }));
  QThread::msleep(50);
  // The render was entered for the first picture only, so the five were turned away before any
  // drawing and not queued for later.
  EXPECT_EQ(slow.entered->load(), 1);
  EXPECT_EQ(writer->videoFrames(), 1);
  // The next frame comes 0.4 s on: the eleven places the dropped frames left
  // show the picture before them, without making it again.
  writer->appendVideo(test::solidFrame(Qt::blue), overlay, false, 10.5);
  // 10.1 is place 3 and 10.5 is place 15. Places 3 to 15 make 13 pictures, of which just the two
  // ends were rendered.
  ASSERT_TRUE(waitUntil([&] { return writer->videoFrames() == 13; }));
  EXPECT_EQ(slow.entered->load(), 2);
}

TEST_F(ProgrammeMovieWriterTest, ARecordingWithoutBothAudioAndVideoLeavesNothingBehind) {
  for (const bool withAudio : {false, true}) {
    SCOPED_TRACE(withAudio ? "audio only" : "nothing");
    auto writer = ProgrammeMovieWriter::create(destination());
    if (withAudio) {
      for (int k = 0; k < 20; ++k) writer->appendAudio(test::pcmBuffer(k * 0.01, 480));
    } else {
      // Video alone is dropped: there is no audio clock to place it on.
      writer->appendVideo(test::solidFrame(Qt::green), test::bareOverlay(), false, 1.0);
    }
    Finished finished;
    writer->finish(finished.completion());
    ASSERT_TRUE(waitUntil([&] { return finished.done(); }));
    EXPECT_EQ(finished.error(),
              QStringLiteral("No complete video/audio was recorded. Check the selected master-audio input."));
    EXPECT_TRUE(hiddenRecordings(dir.path()).isEmpty());
    EXPECT_FALSE(QFile::exists(destinationPath()));
  }
}

TEST_F(ProgrammeMovieWriterTest, NeverOverwritesADestinationThatAppearedDuringTheRecording) {
  auto writer = ProgrammeMovieWriter::create(destination());
  feedProgramme(*writer, 0.0, 1.0);
  {
    // The inner block closes the file, so its contents are on disk before finish() looks at the
    // destination.
    QFile other(destinationPath());
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's file");
  }
  Finished finished;
  writer->finish(finished.completion());
  ASSERT_TRUE(waitUntil([&] { return finished.done(); }));
  EXPECT_EQ(finished.error(), QStringLiteral("Destination exists. Completed recording is preserved at ") +
                                  writer->temporaryName());
  QFile other(destinationPath());
  ASSERT_TRUE(other.open(QIODevice::ReadOnly));
  EXPECT_EQ(other.readAll(), QByteArray("someone else's file"));
  // The refused movie is whole: its hidden file can be probed and has both tracks at full length,
  // so nothing recorded is lost.
  const probe::ProbeFacts facts = probe::ffprobe(writer->temporaryPath());
  EXPECT_TRUE(facts.ok && facts.video && facts.audio);
  EXPECT_NEAR(facts.duration, 1.0, 0.12);
}

TEST_F(ProgrammeMovieWriterTest, AFinishedWriterIgnoresEverythingAfterwards) {
  auto writer = ProgrammeMovieWriter::create(destination());
  feedProgramme(*writer, 0.0, 0.5);
  Finished first, second;
  writer->finish(first.completion());
  // The second finish() comes before the first has reported. Its completion is dropped and not
  // called with the same outcome, so a caller must not wait for it.
  writer->finish(second.completion());
  writer->appendAudio(test::pcmBuffer(0.6, 480));
  writer->appendVideo(test::solidFrame(Qt::white), test::bareOverlay(), false, 0.6);
  ASSERT_TRUE(waitUntil([&] { return first.done(); }));
  QThread::msleep(100);
  EXPECT_FALSE(second.done());
  // Half a second gives int(0.5 * 30) = 15 pictures, and the white one sent after finish() must
  // not add to them.
  EXPECT_EQ(writer->videoFrames(), 15);
}

TEST_F(ProgrammeMovieWriterTest, ReportsWhyItCannotStart) {
  try {
    // create() reports trouble by throwing, so no writer exists to finish. ADD_FAILURE is reached
    // only if it did not throw, and lets the second case run all the same.
    ProgrammeMovieWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing/set.mp4"))));
    ADD_FAILURE() << "a writer in a missing folder";
  } catch (const RizirazavError& error) {
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("The folder “missing” couldn’t be opened: No such file or directory."));
  }
  try {
    ProgrammeMovieWriter::create(destination(),
                                 platform::MovieWriterSettings{.preset = QStringLiteral("no-such-preset")});
    ADD_FAILURE() << "an encoder with an unknown preset";
  } catch (const RizirazavError& error) {
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Cannot configure H.264/AAC recording"));
  }
  EXPECT_TRUE(hiddenRecordings(dir.path()).isEmpty());
}

TEST_F(ProgrammeMovieWriterTest, AWriterReleasedUnusedRemovesItsHiddenFile) {
  // Lets go of the writer without finish(). The folder is checked straight afterwards with no
  // wait, so the file has to be gone by the time reset() returns.
  ProgrammeMovieWriter::create(destination()).reset();
  EXPECT_TRUE(hiddenRecordings(dir.path()).isEmpty());
}

}  // namespace
}  // namespace glowmark
