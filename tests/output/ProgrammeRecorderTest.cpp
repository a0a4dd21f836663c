/*
 * Takes ProgrammeRecorder through its states, from idle through waiting and recording to
 * finishing, with a fake audio input whose permission answer and start can be held back. Holding
 * them lets a test call stop(), start again or change the programme at an exact moment of a start.
 * Status texts, the running, busy and active flags and the files left in a temporary folder are
 * what the tests judge by. One last test uses the machine's real inputs.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "MovieProbe.h"
#include "RecordingFakes.h"
#include "output/ProgrammeRecorder.h"

namespace glowmark {
namespace {

using test::waitUntil;

// The status while permission is pending. It also stays after a stop in that state, since such a
// start ends without a text of its own.
const QString kWaiting = QStringLiteral("Waiting for audio-input permission…");
const QString kNoComplete =
    QStringLiteral("No complete video/audio was recorded. Check the selected master-audio input.");

// Same name as the helper in the writer's tests. Both sit in unnamed namespaces, so the two can be
// linked into one program.
QStringList hiddenRecordings(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".Glowmark-recording-*.mp4")}, QDir::Files | QDir::Hidden);
}

class ProgrammeRecorderTest : public ::testing::Test {
 public:
  QTemporaryDir dir;
  // Must be declared before recorder, which is built from it. Members are initialised in the order
  // of declaration.
  std::shared_ptr<test::FakeCapture> capture = std::make_shared<test::FakeCapture>();
  ProgrammeRecorder recorder{capture};
  // The answer to the recorder's question whether the programme is still the one to record. It is
  // read on each call, so a test can change it in the middle of a start.
  bool allowed = true;
  std::vector<std::shared_ptr<test::Gate>> gates;  // opened at the end, whatever happened
  // Counts calls to start() and startsDone counts their completions. The two are equal once no
  // start is left open.
  int starts = 0;
  int startsDone = 0;

  // The body runs before the members are destroyed, so no start is still held at a gate when
  // recorder goes, even if an assertion ended the test early.
  ~ProgrammeRecorderTest() override {
    for (const auto& gate : gates) gate->open();
    if (capture->startGate) capture->startGate->open();
  }

  QString destinationPath() const { return dir.filePath(QStringLiteral("Glowmark-set.mp4")); }
  QUrl destination() const { return QUrl::fromLocalFile(destinationPath()); }

  void start(const QString& device = QStringLiteral("fake-mixer")) {
    // Counted before the call because the completion may run inside it, as it does for a start
    // that is refused for being second.
    ++starts;
    recorder.start(
        device, destination(), [this] { return allowed; }, [this] { ++startsDone; });
  }
  bool startReturned() {
    // Waits for each start made so far, including ignored and overtaken ones, because their
    // completions are counted too.
    return waitUntil([&] { return startsDone == starts; });
  }

  // Frames at 30 a second for `seconds`, as the workspace's timer sends them.
  void submitFrames(double seconds) {
    const auto overlay = test::bareOverlay();
    const QImage frame = test::solidFrame(QColor(40, 90, 160));
    QElapsedTimer timer;
    timer.start();
    // Paced by real time, so the number of frames varies a little from run to run, and so does the
    // length of the movie.
    while (timer.elapsed() < seconds * 1000) {
      recorder.submit(frame, overlay, false);
      waitUntil([] { return false; }, 33);
    }
  }
};

TEST_F(ProgrammeRecorderTest, RecordsAndSavesAMovieWithItsStatusAlongTheWay) {
  EXPECT_EQ(recorder.status(), QStringLiteral("Record 720p video and the selected master-audio input."));
  EXPECT_FALSE(recorder.isActive());
  // Attached before the start, so it sees the whole sequence of four statuses. The idle text
  // checked above was set earlier and is not among them.
  QSignalSpy statuses(&recorder, &ProgrammeRecorder::statusChanged);
  // Holds the permission answer back until the test gives it, which makes the waiting state last
  // long enough to be checked.
  capture->deferAccess = true;
  start();
  EXPECT_TRUE(recorder.busy());
  EXPECT_FALSE(recorder.running());
  EXPECT_EQ(recorder.status(), kWaiting);
  ASSERT_EQ(capture->pendingAnswers.size(), 1u);
  capture->pendingAnswers[0](true);
  ASSERT_TRUE(startReturned());
  EXPECT_TRUE(recorder.running());
  EXPECT_FALSE(recorder.busy());
  EXPECT_EQ(recorder.status(), QStringLiteral("Recording · H.264 1280×720 + stereo AAC · Fake Mixer"));
  EXPECT_EQ(recorder.devices(), capture->inputs);

  submitFrames(1.5);
  recorder.stop();
  EXPECT_FALSE(recorder.running());
  EXPECT_TRUE(recorder.busy());
  EXPECT_EQ(recorder.status(), QStringLiteral("Finishing recording…"));
  ASSERT_TRUE(waitUntil([&] { return !recorder.isActive(); }));
  EXPECT_EQ(recorder.status(), QStringLiteral("Saved recording: Glowmark-set.mp4"));
  QStringList seen;
  for (const QList<QVariant>& args : statuses) seen << args.at(0).toString();
  EXPECT_EQ(seen,
            (QStringList{kWaiting, QStringLiteral("Recording · H.264 1280×720 + stereo AAC · Fake Mixer"),
                         QStringLiteral("Finishing recording…"),
                         QStringLiteral("Saved recording: Glowmark-set.mp4")}));

  EXPECT_TRUE(hiddenRecordings(dir.path()).isEmpty());
  const probe::ProbeFacts facts = probe::ffprobe(destinationPath());
  ASSERT_TRUE(facts.ok && facts.video && facts.audio) << facts.error.toStdString();
  EXPECT_EQ(facts.video->width, 1280);
  EXPECT_EQ(facts.audio->channels, 2);
  // The tolerance is wide because submitFrames() follows the clock and not a count of frames.
  EXPECT_NEAR(facts.duration, 1.5, 0.25);
}

// Every refusal ends idle with its text and leaves no file behind.
TEST_F(ProgrammeRecorderTest, RefusesWithTheTextOfWhatStoodInTheWay) {
  // One refusal: arrange spoils a single thing in the fixture before the start, and status is the
  // text that must remain. The missing input needs no arranging, as its device id matches none.
  struct Case {
    const char* name;
    std::function<void(ProgrammeRecorderTest&)> arrange;
    QString device;
    QString status;
  };
  const Case cases[] = {
      {"access refused", [](ProgrammeRecorderTest& t) { t.capture->grant = false; },
       QStringLiteral("fake-mixer"), QStringLiteral("Audio-input access was not granted.")},
      {"programme changed", [](ProgrammeRecorderTest& t) { t.allowed = false; }, QStringLiteral("fake-mixer"),
       QStringLiteral("Recording cancelled: programme changed.")},
      {"input gone", [](ProgrammeRecorderTest&) {}, QStringLiteral("unplugged-mixer"),
       QStringLiteral("Selected mixer/loopback input is unavailable")},
      {"input without audio",
       [](ProgrammeRecorderTest& t) {
         t.capture->sessionError = QStringLiteral("Selected device cannot provide recording audio");
       },
       QStringLiteral("fake-mixer"), QStringLiteral("Selected device cannot provide recording audio")},
      {"input cannot be opened",
       [](ProgrammeRecorderTest& t) {
         t.capture->startError = QStringLiteral("The audio input “Fake Mixer” couldn’t be opened.");
       },
       QStringLiteral("fake-mixer"), QStringLiteral("The audio input “Fake Mixer” couldn’t be opened.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, and allowed set back to true, so that what one case spoiled does
    // not decide the next.
    capture = std::make_shared<test::FakeCapture>();
    // The fixture's own recorder was built with the first fake, so each case needs a recorder made
    // with the new one.
    ProgrammeRecorder fresh(capture);
    allowed = true;
    c.arrange(*this);
    int done = 0;
    fresh.start(
        c.device, destination(), [this] { return allowed; }, [&] { ++done; });
    // The completion and the return to idle are waited for together, so neither has to come first.
    ASSERT_TRUE(waitUntil([&] { return done == 1 && !fresh.isActive(); }));
    EXPECT_EQ(fresh.status(), c.status);
    EXPECT_FALSE(fresh.running());
    ASSERT_TRUE(waitUntil([&] { return hiddenRecordings(dir.path()).isEmpty(); }));
    EXPECT_FALSE(QFile::exists(destinationPath()));
  }
}

TEST_F(ProgrammeRecorderTest, RefusesAnExistingDestinationBeforeMakingAnything) {
  {
    QFile existing(destinationPath());
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("last week's set");
  }
  start();
  ASSERT_TRUE(startReturned());
  EXPECT_EQ(recorder.status(),
            QStringLiteral("Choose a new recording filename to preserve the existing file"));
  EXPECT_FALSE(recorder.isActive());
  // No session was made, so the existing file was noticed before the audio input was touched.
  EXPECT_EQ(capture->sessionsMade, 0);
  EXPECT_TRUE(hiddenRecordings(dir.path()).isEmpty());
  QFile existing(destinationPath());
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  EXPECT_EQ(existing.readAll(), QByteArray("last week's set"));
}

TEST_F(ProgrammeRecorderTest, ASecondStartChangesNothingWhileStartingRecordingOrFinishing) {
  capture->deferAccess = true;
  start();
  start();  // starting
  // Still one question: the second start did not ask for permission again.
  EXPECT_EQ(capture->pendingAnswers.size(), 1u);
  // The second start completes at once, inside its call, while the first is still waiting for its
  // answer. A caller that waits for the completion is thus not left hanging.
  EXPECT_EQ(startsDone, 1);
  capture->pendingAnswers[0](true);
  ASSERT_TRUE(startReturned());
  ASSERT_TRUE(recorder.running());
  const QString recording = recorder.status();
  start();  // recording
  EXPECT_EQ(recorder.status(), recording);
  EXPECT_EQ(capture->pendingAnswers.size(), 1u);
  submitFrames(0.3);
  recorder.stop();
  start();  // finishing
  EXPECT_EQ(recorder.status(), QStringLiteral("Finishing recording…"));
  EXPECT_EQ(capture->pendingAnswers.size(), 1u);
  // Four starts were made, one real and three ignored, and all four have completed.
  EXPECT_EQ(startsDone, starts);
  ASSERT_TRUE(waitUntil([&] { return !recorder.isActive(); }));
}

TEST_F(ProgrammeRecorderTest, StopWhileThePermissionQuestionIsOpenMakesTheStartGiveUpSilently) {
  capture->deferAccess = true;
  start();
  // There is no movie to finish yet, so the recorder is idle at once and skips the finishing
  // state.
  recorder.stop();
  EXPECT_FALSE(recorder.busy());
  EXPECT_FALSE(recorder.isActive());
  // The permission arrives after the stop. The start must notice that it has been overtaken: it
  // completes but makes no session, and leaves the status as it was.
  capture->pendingAnswers[0](true);
  ASSERT_TRUE(startReturned());
  EXPECT_FALSE(recorder.isActive());
  EXPECT_EQ(recorder.status(), kWaiting);
  EXPECT_EQ(capture->sessionsMade, 0);
}

TEST_F(ProgrammeRecorderTest, StopWhileTheInputStartsFinishesTheEmptyMovieAtOnce) {
  capture->startGate = std::make_shared<test::Gate>();
  start();
  // Makes sure the input is really in the middle of starting, otherwise stop() might come while
  // the start is at an earlier stage.
  ASSERT_TRUE(waitUntil([&] { return capture->startGate->someoneWaiting(); }));
  recorder.stop();
  EXPECT_EQ(recorder.status(), QStringLiteral("Finishing recording…"));
  // Finishing does not wait for the input: the gate is still closed here, yet the recorder becomes
  // idle.
  ASSERT_TRUE(waitUntil([&] { return !recorder.isActive(); }));
  EXPECT_EQ(recorder.status(), kNoComplete);
  capture->startGate->open();
  // The held start now returns to a recorder that is already idle. It must complete without
  // changing the status or becoming active again.
  ASSERT_TRUE(startReturned());
  EXPECT_FALSE(recorder.isActive());
  EXPECT_EQ(recorder.status(), kNoComplete);
  EXPECT_TRUE(hiddenRecordings(dir.path()).isEmpty());
}

TEST_F(ProgrammeRecorderTest, ProgrammeChangingWhileTheInputStartsEndsThroughStop) {
  capture->startGate = std::make_shared<test::Gate>();
  start();
  ASSERT_TRUE(waitUntil([&] { return capture->startGate->someoneWaiting(); }));
  // Changed after the start passed its first check, so it is the check after the input has started
  // that catches it. The recording then ends as a stop would end it, with the text for an empty
  // movie and not the one for a cancelled start.
  allowed = false;
  capture->startGate->open();
  ASSERT_TRUE(startReturned());
  EXPECT_FALSE(recorder.running());
  ASSERT_TRUE(waitUntil([&] { return !recorder.isActive(); }));
  EXPECT_EQ(recorder.status(), kNoComplete);
}

// A start overtaken by a stop must never end the recording that began after it.
TEST_F(ProgrammeRecorderTest, AStaleStartNeverStopsANewerRecording) {
  // Overtaken while waiting for permission.
  capture->deferAccess = true;
  start();
  recorder.stop();
  start();
  // Answer 0 belongs to the stopped start and answer 1 to the newer one. They are given in reverse
  // order, so the stale start wakes while the newer one is recording.
  ASSERT_EQ(capture->pendingAnswers.size(), 2u);
  capture->pendingAnswers[1](true);
  ASSERT_TRUE(waitUntil([&] { return recorder.running(); }));
  capture->pendingAnswers[0](true);
  ASSERT_TRUE(startReturned());
  EXPECT_TRUE(recorder.running());
  recorder.stop();
  ASSERT_TRUE(waitUntil([&] { return !recorder.isActive(); }));

  // Overtaken while its input was starting: the newer start waits on the
  // capture queue behind it and runs once the stale one has given up.
  QFile::remove(destinationPath());
  capture->deferAccess = false;
  auto staleGate = std::make_shared<test::Gate>();
  // The fake's startGate is cleared further down, so the destructor could no longer find this gate
  // there. Keeping it in the list makes sure it is opened.
  gates.push_back(staleGate);
  capture->startGate = staleGate;
  start();
  ASSERT_TRUE(waitUntil([&] { return staleGate->someoneWaiting(); }));
  recorder.stop();
  ASSERT_TRUE(waitUntil([&] { return !recorder.isActive(); }));
  // The newer start gets no gate of its own. Only the stale one ahead of it holds it up.
  capture->startGate = nullptr;
  start();
  EXPECT_TRUE(recorder.busy());
  staleGate->open();
  ASSERT_TRUE(waitUntil([&] { return recorder.running(); }));
  ASSERT_TRUE(startReturned());
  EXPECT_EQ(recorder.status(), QStringLiteral("Recording · H.264 1280×720 + stereo AAC · Fake Mixer"));
  submitFrames(0.3);
  recorder.stop();
  ASSERT_TRUE(waitUntil([&] { return !recorder.isActive(); }));
  EXPECT_EQ(recorder.status(), QStringLiteral("Saved recording: Glowmark-set.mp4"));
}

TEST_F(ProgrammeRecorderTest, StopTwiceDoesNothingTheSecondTimeAndFramesOutsideARecordingAreIgnored) {
  const auto overlay = test::bareOverlay();
  recorder.submit(test::solidFrame(Qt::red), overlay, false);  // idle: ignored
  start();
  ASSERT_TRUE(startReturned());
  submitFrames(0.5);
  // Attached once the recording runs, so it counts the finishing and saved texts only. A second
  // stop() that did anything to the status would make it three.
  QSignalSpy statuses(&recorder, &ProgrammeRecorder::statusChanged);
  recorder.stop();
  recorder.stop();
  recorder.submit(test::solidFrame(Qt::red), overlay, false);  // after stop: ignored
  ASSERT_TRUE(waitUntil([&] { return !recorder.isActive(); }));
  EXPECT_EQ(statuses.count(), 2);
  EXPECT_EQ(recorder.status(), QStringLiteral("Saved recording: Glowmark-set.mp4"));
}

// On a machine without audio inputs (as in CI) the real inputs give the Part's
// refusal rather than a crash.
TEST(ProgrammeRecorderSystemTest, AMachineWithoutTheInputRefusesWithTheUnavailableText) {
  QTemporaryDir dir;
  // Built without a fake, so it looks for the input among the machine's own.
  ProgrammeRecorder recorder;
  recorder.refreshDevices();
  int done = 0;
  recorder.start(
      QStringLiteral("no-such-input-on-this-machine"),
      QUrl::fromLocalFile(dir.filePath(QStringLiteral("set.mp4"))), [] { return true; }, [&] { ++done; });
  ASSERT_TRUE(waitUntil([&] { return done == 1; }));
  EXPECT_FALSE(recorder.isActive());
  EXPECT_EQ(recorder.status(), QStringLiteral("Selected mixer/loopback input is unavailable"));
}

}  // namespace
}  // namespace glowmark
