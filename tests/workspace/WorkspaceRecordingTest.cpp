/*
 * Tests recording, overlay publishing, PNG export and playback as the workspace runs them, with
 * scripted doubles that keep what they are handed. Starting a recording goes in stages: the save
 * panel answers at once, the event loop prepares the output and calls the recorder, and a stored
 * callback reports the end of the start; the tests step in between these stages. Frames and
 * published images are then compared by identity as well as by pixels, to tell a cached picture
 * from one drawn again. The last test swaps in the real recorder adapter and examines the finished
 * movie.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "FakePorts.h"
#include "MovieProbe.h"
#include "output/RecordedFrameRenderer.h"
#include "output/RecordingFakes.h"
#include "output/RecordingOverlay.h"
#include "platform/video/MovieFile.h"
#include "scene/SceneRenderer.h"
#include "support/RecordingFormat.h"
#include "support/TestSupport.h"
#include "workspace/ports/RecorderAdapter.h"

namespace glowmark {
namespace {

using testing::_;
using testing::NiceMock;

// Keeps what the workspace hands over: every overlay it builds and every frame.
class ScriptedRecorder : public test::FakeRecorder {
 public:
  // QImage shares its pixels when copied, so the base kept here still has the cacheKey of the
  // image the workspace submitted.
  struct Frame {
    QImage base;
    RecordingOverlayRef overlay;
    bool blackout = false;
    std::optional<CanvasPicture> camera;
  };
  std::vector<RecordingOverlayRef> built;
  std::vector<Frame> frames;

  // Builds a real overlay and remembers it. The length of built is thus the number of rebuilds,
  // and a frame can be matched to the overlay it was sent with.
  RecordingOverlayRef makeOverlay(const Scene& scene, const LogoOverlaySettings& logo, bool text) override {
    built.push_back(RecordingOverlay::make(scene, logo, text));
    return built.back();
  }
  void submit(const QImage& base, const RecordingOverlayRef& overlay, bool blackout,
              const std::optional<CanvasPicture>& camera, const RequestVisualRef&) override {
    frames.push_back({base, overlay, blackout, camera});
  }
};

class ScriptedOutput : public test::FakeOutput {
 public:
  // An empty optional means that nothing is live, that there is no programme picture, or that no
  // player exists; each test fills in what it needs.
  std::optional<Scene> scene;
  std::optional<QImage> base;
  std::optional<double> rate;
  int prepared = 0;

  std::optional<Scene> currentScene() const override { return scene; }
  std::optional<QImage> recordingBase() const override { return base; }
  std::optional<double> playerRate() const override { return rate; }
  void prepareRecording() override { ++prepared; }
};

class ScriptedSharing : public test::FakeSharing {
 public:
  bool starts = true, publishes = true, clients = false;
  QString error;
  std::vector<QImage> published;

  bool start() override { return starts; }
  // Only accepted images are kept, so the length of published does not grow on a failed publish.
  bool publishImage(const QImage& image) override {
    if (publishes) published.push_back(image);
    return publishes;
  }
  bool hasClients() const override { return clients; }
  QString lastError() const override { return error; }
};

class ReadyCamera : public test::FakeCamera {
 public:
  bool ready() const override { return true; }
  std::optional<QImage> frame() const override { return test::solidFrame(Qt::green, 640, 480); }
};

// The save panel as a script: what it was asked, and the answer it gives.
struct Chooser {
  std::vector<SaveRequest> asked;
  std::optional<QString> answer;
  // The function holds a pointer to this object and reads answer at the time of the call, so a
  // test may change the answer later, but the Chooser must stay where it is.
  SaveChooser function() {
    return [this](const SaveRequest& request) {
      asked.push_back(request);
      return answer;
    };
  }
};

Scene textScene(const QString& name = QStringLiteral("Maria")) {
  Scene scene;
  scene.headline = QStringLiteral("HAPPY BIRTHDAY");
  scene.name = name;
  scene.subtitle = QString();
  return scene;
}

// 170 wide letters, far more than the large text can hold, to bring about the refusal for text
// that does not fit.
QString overflowText() {
  return QString(170, QLatin1Char('W'));
}

// For checks that something does not happen, where there is no condition to wait for and the full
// time has to pass.
void processFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Turns the event loop until `done` holds, for at most `ms`: a loaded machine
// may take far longer than the timers' own periods.
void processUntil(const std::function<bool()>& done, int ms = 10000) {
  // Reaching the limit is not reported, so callers repeat the condition in an assertion
  // afterwards.
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The workspace comes after the chooser and the folder, so it is destroyed before the things it
// refers to.
struct Rig {
  test::FakePorts ports;
  ScriptedRecorder* recorder = new NiceMock<ScriptedRecorder>;
  ScriptedOutput* output = new NiceMock<ScriptedOutput>;
  ScriptedSharing* sharing = new NiceMock<ScriptedSharing>;
  Chooser chooser;
  QTemporaryDir dir;
  std::unique_ptr<Workspace> workspace;
  // The recorder's start as the workspace called it.
  std::function<bool()> stillAllowed;
  // One entry for each start, so that a test can end overlapping starts in any order; stillAllowed
  // holds the latest one only.
  std::vector<std::function<void()>> startsDone;

  Rig() {
    // Each default double is deleted before its pointer is overwritten, because nothing else would
    // release it. The copies kept in the Rig let tests script the doubles after take() has handed
    // them over.
    delete ports.recorder;
    ports.recorder = recorder;
    delete ports.output;
    ports.output = output;
    delete ports.publisher;
    ports.publisher = sharing;
  }
  // Built without persistence, so these tests involve no workspace file. A port replaced after
  // this call no longer reaches the workspace.
  Workspace& make() {
    ON_CALL(*recorder, start(_, _, _, _))
        .WillByDefault([this](const QString&, const QString&, std::function<bool()> allowed,
                              std::function<void()> done) {
          stillAllowed = std::move(allowed);
          startsDone.push_back(std::move(done));
        });
    workspace = std::make_unique<Workspace>(false, ports.take());
    workspace->setSaveChooser(chooser.function());
    chooser.answer = dir.filePath(QStringLiteral("set.mp4"));
    return *workspace;
  }
  // An open output with a live scene and a programme picture, ready to record.
  Workspace& makeRecordable() {
    Workspace& w = make();
    w.setOutputOpen(true);
    w.setRecordingAudioDeviceID(QStringLiteral("mixer"));
    output->scene = textScene();
    output->base = test::solidFrame(QColor(20, 40, 120));
    return w;
  }
  // Starts a recording that the recorder accepts.
  void startRunning() {
    // Needs makeRecordable() first and can serve only the first start of a Rig, since it expects
    // exactly one stored callback. isRunning is set before the callback, because a recorder that
    // is not running at that point counts as having refused.
    workspace->startRecording();
    QCoreApplication::processEvents();
    ASSERT_EQ(startsDone.size(), 1u);
    recorder->isRunning = true;
    startsDone.back()();
  }
};

TEST(WorkspaceRecording, RecordIsRefusedWithoutOutputAudioInputOrWhileActive) {
  const QString refusal =
      QStringLiteral("Open the programme and select its mixer/loopback audio input first.");
  struct Case {
    const char* what;
    bool open;
    QString device;
    bool recorderBusy;
  } cases[] = {
      {"output closed", false, QStringLiteral("mixer"), false},
      {"no audio input", true, QString(), false},
      {"recorder active", true, QStringLiteral("mixer"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Workspace& w = rig.make();
    w.setOutputOpen(c.open);
    w.setRecordingAudioDeviceID(c.device);
    // Set through the kept pointer after the workspace was built; the recorder's state is asked
    // for at each start.
    rig.recorder->isBusy = c.recorderBusy;
    EXPECT_CALL(*rig.recorder, start(_, _, _, _)).Times(0);
    w.startRecording();
    EXPECT_EQ(w.status(), refusal);
    // The refusal has to come before the save panel, so the operator is not asked for a name in
    // vain.
    EXPECT_TRUE(rig.chooser.asked.empty());
    // Gives a preparation that was queued by mistake the chance to run, which the next line would
    // then notice.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.output->prepared, 0);
  }

  // A start that is still being prepared refuses a second one.
  Rig rig;
  Workspace& w = rig.makeRecordable();
  w.startRecording();
  // No events are processed between the two calls, so the first start is still waiting. One panel
  // for two calls shows that the second was turned away early.
  w.startRecording();
  EXPECT_EQ(w.status(), refusal);
  EXPECT_EQ(rig.chooser.asked.size(), 1u);
}

TEST(WorkspaceRecording, TheSavePanelsOfferTheirDefaultNamesAndACancelChangesNothing) {
  EXPECT_EQ(Workspace::defaultRecordingName(QDateTime(QDate(2026, 5, 2), QTime(21, 7, 9), Qt::UTC)),
            QStringLiteral("Glowmark-set-2026-05-02T21-07-09Z.mp4"));
  // The offset is 7200 seconds, so 23:07:09 local time is 21:07:09 UTC and gives the same name as
  // above: names go by UTC, whatever the zone of the time passed in.
  EXPECT_EQ(
      Workspace::defaultRecordingName(QDateTime(QDate(2026, 5, 2), QTime(23, 7, 9), Qt::OffsetFromUTC, 7200)),
      QStringLiteral("Glowmark-set-2026-05-02T21-07-09Z.mp4"));

  Rig rig;
  Workspace& w = rig.makeRecordable();
  rig.chooser.answer.reset();
  w.setStatus(QStringLiteral("before"));
  w.startRecording();
  ASSERT_EQ(rig.chooser.asked.size(), 1u);
  // A reference into asked, good only until the next panel, when the vector may move its elements.
  // It is not used after the second startRecording.
  const SaveRequest& movie = rig.chooser.asked[0];
  EXPECT_TRUE(movie.fileName.contains(
      QRegularExpression(QStringLiteral("^Glowmark-set-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ\\.mp4$"))))
      << movie.fileName.toStdString();
  EXPECT_EQ(movie.message,
            QStringLiteral("Save programme video plus the selected audio input. Choose a new filename."));
  EXPECT_EQ(movie.suffix, QStringLiteral("mp4"));
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.output->prepared, 0);
  EXPECT_TRUE(rig.startsDone.empty());
  EXPECT_EQ(w.status(), QStringLiteral("before"));
  // Only a cancel that also ended the pending state lets this call through to the panel; otherwise
  // it would be refused.
  w.startRecording();  // nothing is being prepared: the panel comes again
  EXPECT_EQ(rig.chooser.asked.size(), 2u);

  w.exportPNG();
  ASSERT_EQ(rig.chooser.asked.size(), 3u);
  const SaveRequest& png = rig.chooser.asked[2];
  EXPECT_EQ(png.fileName, QStringLiteral("Glowmark-overlay.png"));
  EXPECT_EQ(
      png.message,
      QStringLiteral("Export the draft text and photo with a transparent background. Video is excluded."));
  EXPECT_EQ(png.suffix, QStringLiteral("png"));
  EXPECT_EQ(w.status(), QStringLiteral("before"));
}

TEST(WorkspaceRecording, AStartIsPreparedLaterAndAllowedOnlyWhileOutputAndScopeStay) {
  Rig rig;
  Workspace& w = rig.makeRecordable();
  w.startRecording();
  EXPECT_EQ(rig.output->prepared, 0);  // startRecording returns at once
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.output->prepared, 1);
  ASSERT_EQ(rig.startsDone.size(), 1u);
  EXPECT_TRUE(rig.stillAllowed());
  // The same stored function is asked again after each change, so it has to look at the current
  // scope and output and not at what held when the start was made.
  rig.ports.cloud->scope = QStringLiteral("/scopes/other");  // the workspace scope changed
  EXPECT_FALSE(rig.stillAllowed());
  rig.ports.cloud->scope.reset();
  w.setOutputOpen(false);
  EXPECT_FALSE(rig.stillAllowed());

  // The recorder refused: the recording attachment is cleared and no frames follow.
  EXPECT_CALL(*rig.output, clearRecording());
  // isRunning was left false, so this callback tells the workspace that the recording did not
  // begin.
  rig.startsDone.back()();
  // Opened again so that a closed output cannot be the reason why no frames arrive.
  w.setOutputOpen(true);
  processFor(100);
  EXPECT_TRUE(rig.recorder->frames.empty());
}

TEST(WorkspaceRecording, AStartSupersededDuringItsPreparationEndsSilently) {
  // The change falls between startRecording and the event loop's turn. A stop withdraws the start
  // before anything is prepared, hence 0; the other two are noticed only after the output was
  // prepared once, and still before the recorder is called.
  struct Case {
    const char* what;
    std::function<void(Rig&)> meanwhile;
    int prepared;
    int cleared;
  } cases[] = {
      {"stopped", [](Rig& rig) { rig.workspace->stopRecording(); }, 0, 1},
      {"output closed", [](Rig& rig) { rig.workspace->setOutputOpen(false); }, 1, 1},
      {"scope changed", [](Rig& rig) { rig.ports.cloud->scope = QStringLiteral("/scopes/new"); }, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Workspace& w = rig.makeRecordable();
    w.setStatus(QStringLiteral("before"));
    EXPECT_CALL(*rig.output, clearRecording()).Times(c.cleared);
    EXPECT_CALL(*rig.recorder, start(_, _, _, _)).Times(0);
    w.startRecording();
    c.meanwhile(rig);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.output->prepared, c.prepared);
    EXPECT_EQ(w.status(), QStringLiteral("before"));
    // Nothing is being prepared any more: a new start is accepted.
    w.setOutputOpen(true);
    // Output and scope are put right again whichever case ran, so that only a leftover pending
    // start could refuse the next one.
    rig.ports.cloud->scope.reset();
    w.startRecording();
    EXPECT_EQ(rig.chooser.asked.size(), 2u);
    // The counts are settled here, so calls made while the Rig is taken down do not count towards
    // them.
    testing::Mock::VerifyAndClearExpectations(rig.recorder);
    testing::Mock::VerifyAndClearExpectations(rig.output);
  }
}

TEST(WorkspaceRecording, AStaleStartNeverUndoesANewerRecording) {
  Rig rig;
  Workspace& w = rig.makeRecordable();
  w.startRecording();
  QCoreApplication::processEvents();
  ASSERT_EQ(rig.startsDone.size(), 1u);
  w.stopRecording();  // while the recorder starts; the stop clears the attachment
  w.startRecording();
  QCoreApplication::processEvents();
  ASSERT_EQ(rig.startsDone.size(), 2u);
  // The second start completes first, with the recorder running for it; startRunning cannot be
  // used here because two callbacks are stored.
  rig.recorder->isRunning = true;
  rig.startsDone[1]();
  // The first start ends late, the recorder not having begun it.
  EXPECT_CALL(*rig.output, clearRecording()).Times(0);
  // This callback belongs to the start that was stopped. If it were taken for the current one, it
  // could clear the attachment the newer recording depends on.
  rig.startsDone[0]();
  processUntil([&] { return !rig.recorder->frames.empty(); });
  EXPECT_FALSE(rig.recorder->frames.empty());  // the newer recording still gets its frames
}

TEST(WorkspaceRecording, TheFrameTimerSubmitsTheProgrammeWithACachedOverlay) {
  Rig rig;
  // Replaced before makeRecordable(), which hands the ports over.
  delete rig.ports.camera;
  rig.ports.camera = new NiceMock<ReadyCamera>;
  Workspace& w = rig.makeRecordable();
  rig.startRunning();
  QElapsedTimer clock;
  clock.start();
  // Refers to the recorder's own vector, so its size grows as the event loop turns.
  const auto& frames = rig.recorder->frames;
  processUntil([&] { return frames.size() >= 4 && clock.elapsed() >= 400; });
  ASSERT_GE(frames.size(), 4u);
  // At 400 ms the bound is 400 * 30 / 1000 + 2 = 14 frames; the two extra allow for ticks at
  // either end of the measured time.
  EXPECT_LE(double(frames.size()), clock.elapsed() * 30 / 1000.0 + 2) << "at most thirty frames a second";
  ASSERT_EQ(rig.recorder->built.size(), 1u);
  for (const auto& frame : frames) {
    EXPECT_EQ(frame.overlay, rig.recorder->built[0]);
    // Equal cache keys mean the same pixel data, not merely the same picture: the programme goes
    // to the recorder without being copied or redrawn.
    EXPECT_EQ(frame.base.cacheKey(), rig.output->base->cacheKey());
    EXPECT_FALSE(frame.blackout);
    // The camera is ready all along, so its absence shows that readiness alone does not put it on
    // the programme.
    EXPECT_FALSE(frame.camera);
  }
  EXPECT_EQ(rig.recorder->built[0]->scene(), *rig.output->scene);

  // The text switch and a new live scene each rebuild the overlay once; blackout
  // and the camera only change what goes with each frame.
  const auto framesAfter = [&](size_t from) {
    return std::vector<ScriptedRecorder::Frame>(frames.begin() + long(from), frames.end());
  };
  // Taken right before the change, with no events in between, so each frame from here on must
  // already carry the new overlay.
  size_t mark = frames.size();
  w.setTextEnabled(false);
  processUntil([&] { return frames.size() > mark + 1; });
  ASSERT_EQ(rig.recorder->built.size(), 2u);
  for (const auto& frame : framesAfter(mark)) EXPECT_EQ(frame.overlay, rig.recorder->built[1]);
  EXPECT_FALSE(rig.recorder->built[1]->hasText());

  mark = frames.size();
  rig.output->scene = textScene(QStringLiteral("Lena"));
  // Scene, blackout and camera change together, yet only one more overlay may be built, which
  // takes the count from two to three.
  w.setBlackout(true);
  w.setCameraOnProgramme(true);
  processUntil([&] { return frames.size() > mark + 1; });
  ASSERT_EQ(rig.recorder->built.size(), 3u);
  ASSERT_GT(frames.size(), mark);
  for (const auto& frame : framesAfter(mark)) {
    EXPECT_EQ(frame.overlay, rig.recorder->built[2]);
    EXPECT_TRUE(frame.blackout);
    ASSERT_TRUE(frame.camera);
    EXPECT_EQ(frame.camera->rect, CameraOverlaySettings{}.rect());
  }

  // No base picture, or no live scene: nothing is recorded.
  rig.output->base.reset();
  processFor(100);
  // Counted after some ticks without a base have passed. The 150 ms that follow cover more than
  // four frame periods, so a timer that still submitted would be seen.
  mark = frames.size();
  processFor(150);
  EXPECT_EQ(frames.size(), mark);
  // The base is back, which leaves the missing scene as the only reason for the count to stand
  // still.
  rig.output->base = test::solidFrame(Qt::red);
  rig.output->scene.reset();
  processFor(150);
  EXPECT_EQ(frames.size(), mark);

  // Stop: the timer and the cached overlay go, the recorder is stopped.
  rig.output->scene = textScene(QStringLiteral("Lena"));
  // Base and scene are both present again, so only the stop can account for the silence that
  // follows.
  EXPECT_CALL(*rig.recorder, stop());
  w.stopRecording();
  processFor(150);
  EXPECT_EQ(frames.size(), mark);
}

TEST(WorkspaceSyphon, PublishesTheLiveOverlayAndRepublishesItUntilStopped) {
  Rig rig;
  Workspace& w = rig.make();
  // A server that does not start must leave the switch off and pass its own error on as the
  // status.
  rig.sharing->starts = false;
  rig.sharing->error = QStringLiteral("The local MixEmergency Syphon framework was not found.");
  w.toggleSyphon();
  EXPECT_FALSE(w.syphonRunning());
  EXPECT_EQ(w.syphonStatus(), rig.sharing->error);

  // Nothing live: a fully transparent canvas.
  rig.sharing->starts = true;
  w.toggleSyphon();
  ASSERT_TRUE(w.syphonRunning());
  ASSERT_EQ(rig.sharing->published.size(), 1u);
  const QImage clear = rig.sharing->published[0];
  EXPECT_EQ(clear.size(), QSize(1920, 1080));
  EXPECT_EQ(qAlpha(clear.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(clear.pixel(960, 540)), 0);
  EXPECT_EQ(w.syphonStatus(), QStringLiteral("Publishing · no receiver"));

  // Each 0.5 s tick sends the cached frame again; its status follows the receiver.
  rig.sharing->clients = true;
  // No call is made in between, so the second image can only come from the republishing timer.
  processUntil([&] { return rig.sharing->published.size() >= 2; });
  ASSERT_GE(rig.sharing->published.size(), 2u);
  // The same cache key shows that the tick sent the kept image and did not draw an equal one.
  EXPECT_EQ(rig.sharing->published.back().cacheKey(), clear.cacheKey());
  EXPECT_EQ(w.syphonStatus(), QStringLiteral("Publishing · receiver detected"));

  // A refresh renders anew: black under blackout, else the live scene's overlay.
  w.setBlackout(true);
  // Calls for a new picture at once; without it the timer would go on sending the cached frame.
  w.publishLive(true);
  const QImage black = rig.sharing->published.back();
  EXPECT_EQ(black.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(black.pixel(960, 540), qRgb(0, 0, 0));
  w.setBlackout(false);
  w.setLive(textScene());
  w.publishLive(true);
  const QImage overlay = rig.sharing->published.back();
  EXPECT_EQ(qAlpha(overlay.pixel(0, 0)), 0);
  const QImage expected = SceneRenderer::overlay(textScene(), true, true, 0);
  // Brought to one format first, so the comparison is about pixels and not about how each image
  // stores them.
  EXPECT_EQ(overlay.convertToFormat(QImage::Format_ARGB32_Premultiplied),
            expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));

  // A text that does not fit is not published; the receiver keeps its frame.
  const size_t sent = rig.sharing->published.size();
  w.setLive(textScene(overflowText()));
  w.publishLive(true);
  // The count must not move, because sending an empty or clipped overlay would wipe the frame the
  // receiver still shows.
  EXPECT_EQ(rig.sharing->published.size(), sent);
  EXPECT_TRUE(w.syphonStatus().startsWith(QStringLiteral("This message is too long for large text.")));
  EXPECT_EQ(w.status(), w.syphonStatus());

  // A failed publish keeps publishing on.
  w.setLive(textScene());
  rig.sharing->publishes = false;
  rig.sharing->error = QStringLiteral("Could not allocate the overlay pixel buffer.");
  w.publishLive(true);
  EXPECT_EQ(w.syphonStatus(),
            QStringLiteral("Publishing failed: Could not allocate the overlay pixel buffer."));
  // A failed frame may be a passing trouble, so the server is left on and the status alone reports
  // it.
  EXPECT_TRUE(w.syphonRunning());

  rig.sharing->publishes = true;
  EXPECT_CALL(*rig.sharing, stop());
  w.toggleSyphon();
  EXPECT_FALSE(w.syphonRunning());
  EXPECT_EQ(w.syphonStatus(), QStringLiteral("Syphon stopped · receiver may retain its last frame"));
  const size_t stopped = rig.sharing->published.size();
  // One full period and 200 ms more, long enough for a timer that was still running to send at
  // least once.
  processFor(Workspace::kSyphonRepublishMs + 200);
  EXPECT_EQ(rig.sharing->published.size(), stopped);
}

TEST(WorkspaceSyphon, PublishingNeedsAnAuthorizedWorkspace) {
  Rig rig;
  Workspace& w = rig.make();
  // Without authorization the start has to be refused before a single image goes out.
  rig.ports.cloud->showPrepared = false;
  w.toggleSyphon();
  EXPECT_FALSE(w.syphonRunning());
  EXPECT_EQ(w.syphonStatus(),
            QStringLiteral("Reconnect this workspace and close any retained programme before publishing "
                           "an overlay."));
  EXPECT_TRUE(rig.sharing->published.empty());

  // Starting refuses a live text that does not fit.
  rig.ports.cloud->showPrepared = true;
  w.setLive(textScene(overflowText()));
  w.toggleSyphon();
  EXPECT_FALSE(w.syphonRunning());
  EXPECT_TRUE(w.syphonStatus().startsWith(QStringLiteral("This message is too long for large text.")));

  // The pairing's lease runs out while publishing: the next tick stops it.
  w.setLive(textScene());
  w.toggleSyphon();
  ASSERT_TRUE(w.syphonRunning());
  // Nothing tells the workspace about this change; it has to ask again on each tick.
  rig.ports.cloud->showPrepared = false;
  processUntil([&] { return !w.syphonRunning(); });
  EXPECT_FALSE(w.syphonRunning());
  EXPECT_EQ(w.syphonStatus(),
            QStringLiteral("Workspace authorization changed · overlay stopped and cached frame cleared"));
}

TEST(WorkspaceExport, ThePNGHoldsOnlyTheDraftsTextAndPhotoOnTransparency) {
  Rig rig;
  Workspace& w = rig.make();
  const QString photo = rig.dir.filePath(QStringLiteral("photo.png"));
  const QString backdrop = rig.dir.filePath(QStringLiteral("backdrop.png"));
  // Each source has a colour of its own: red for the photo, green for the poster and blue for the
  // backdrop. A stray pixel in the export thus tells where it came from.
  ASSERT_TRUE(test::solidFrame(Qt::red, 400, 600).save(photo));
  ASSERT_TRUE(test::solidFrame(Qt::blue, 1920, 1080).save(backdrop));
  const QByteArray poster = test::pngOf(test::solidFrame(Qt::green, 1920, 1080));
  Scene draft = textScene();
  draft.imagePath = photo;
  draft.videoPath = rig.dir.filePath(QStringLiteral("movie.mp4"));
  draft.posterPNG = poster;
  draft.backgroundImagePath = backdrop;
  w.setDraft(draft);
  const QString target = rig.dir.filePath(QStringLiteral("overlay.png"));
  rig.chooser.answer = target;
  w.exportPNG();
  EXPECT_EQ(w.status(), QStringLiteral("Transparent PNG exported: overlay.png"));

  const QImage png(target);
  ASSERT_EQ(png.size(), QSize(1920, 1080));
  ASSERT_TRUE(png.hasAlphaChannel());
  int photoPixels = 0, textPixels = 0;
  // Every fourth pixel in both directions gives 480 * 270 = 129600 samples, so the limits below
  // count samples and not pixels of the full image.
  for (int y = 0; y < png.height(); y += 4) {
    for (int x = 0; x < png.width(); x += 4) {
      const QColor c = png.pixelColor(x, y);
      if (c.alpha() == 0) continue;
      // Opaque red counts as the photo and whatever else is visible as text, soft edges included.
      if (c.alpha() == 255 && test::nearColor(c, Qt::red, 12))
        ++photoPixels;
      else if (c.alpha() > 0)
        ++textPixels;
      ASSERT_FALSE(test::nearColor(c, Qt::green, 40)) << "poster at " << x << "," << y;
      ASSERT_FALSE(test::nearColor(c, Qt::blue, 40)) << "backdrop at " << x << "," << y;
    }
  }
  EXPECT_GT(photoPixels, 1000);
  EXPECT_GT(textPixels, 100);
  // The corners are clear of text and photo, so an alpha other than 0 there would mean that a
  // background was painted.
  for (const QPoint corner : {QPoint(0, 0), QPoint(1919, 0), QPoint(0, 1079), QPoint(1919, 1079)})
    EXPECT_EQ(png.pixelColor(corner).alpha(), 0);
}

TEST(WorkspaceExport, ExportRefusesTextThatDoesNotFitAndReportsAFileThatCannotBeWritten) {
  Rig rig;
  Workspace& w = rig.make();
  w.setDraft(textScene(overflowText()));
  w.exportPNG();
  EXPECT_TRUE(w.status().startsWith(QStringLiteral("This message is too long for large text.")));
  // The text is checked before the panel opens, so no filename is asked for an export that cannot
  // be made.
  EXPECT_TRUE(rig.chooser.asked.empty());

  w.setDraft(textScene());
  // The folder "missing" is not created, so the write fails although the panel gave an answer.
  rig.chooser.answer = rig.dir.filePath(QStringLiteral("missing/overlay.png"));
  w.exportPNG();
  EXPECT_TRUE(
      w.status().startsWith(QStringLiteral("Export failed: The file “overlay.png” couldn’t be saved: ")))
      << w.status().toStdString();
  EXPECT_FALSE(QFile::exists(*rig.chooser.answer));
}

TEST(WorkspacePlayback, PlayPauseTogglesTheOutputsPlayer) {
  Rig rig;
  Workspace& w = rig.make();
  w.setStatus(QStringLiteral("before"));
  EXPECT_CALL(*rig.output, setPlaying(_)).Times(0);
  w.togglePlayback();  // no player
  EXPECT_FALSE(w.playbackPaused());
  EXPECT_EQ(w.status(), QStringLiteral("before"));
  // Ends the ban on setPlaying here, before the next part expects such calls.
  testing::Mock::VerifyAndClearExpectations(rig.output);

  // The scripted rate stays 1.0 even after the pause, so the second toggle cannot learn from the
  // player that it is paused and has to go by the workspace's own state.
  rig.output->rate = 1.0;
  {
    testing::InSequence order;
    EXPECT_CALL(*rig.output, setPlaying(false));
    EXPECT_CALL(*rig.output, setPlaying(true));
  }
  w.togglePlayback();
  EXPECT_TRUE(w.playbackPaused());
  w.togglePlayback();
  EXPECT_FALSE(w.playbackPaused());
  testing::Mock::VerifyAndClearExpectations(rig.output);

  // The player still has a rate, so it is the guest video alone that blocks the toggle.
  rig.ports.guestVideo->isActive = true;
  EXPECT_CALL(*rig.output, setPlaying(_)).Times(0);
  w.togglePlayback();
  EXPECT_EQ(w.status(),
            QStringLiteral("Guest video repeats independently. Use Eject to return to the programme."));
  EXPECT_FALSE(w.playbackPaused());
}

// The real recorder behind the workspace, with an audio input that plays a tone
// and an audience output whose programme picture is a dark blue canvas.
TEST(WorkspaceRecordingEndToEnd, ARecordingStartedFromTheWorkspaceShowsTheProgrammeWithItsOverlay) {
  test::FakePorts ports;
  auto* output = new NiceMock<ScriptedOutput>;
  delete ports.output;
  ports.output = output;
  WorkspaceComponents components = ports.take();
  // Exchanged after take(), since this one is a finished component and not a double; the
  // assignment releases the fake recorder that was there.
  components.recorder = std::make_unique<RecorderAdapter>(std::make_shared<test::FakeCapture>());
  Workspace w(false, std::move(components));
  QTemporaryDir dir;
  const QString moviePath = dir.filePath(QStringLiteral("set.mp4"));
  Chooser chooser{.answer = moviePath};
  w.setSaveChooser(chooser.function());
  const QColor blue(20, 40, 120);
  const Scene scene = textScene();
  output->scene = scene;
  output->base = test::solidFrame(blue);
  w.setOutputOpen(true);
  w.setRecordingAudioDeviceID(QStringLiteral("fake-mixer"));

  w.startRecording();
  // The real recorder starts in its own time, so the two seconds of recording are counted only
  // from when it reports running.
  ASSERT_TRUE(test::waitUntil([&] { return w.recorder().running(); })) << w.recorder().status().toStdString();
  processFor(2000);
  w.stopRecording();
  // Stopping is not finished when stopRecording returns. The movie may be read only once the
  // recorder is no longer active.
  ASSERT_TRUE(test::waitUntil([&] { return !w.recorder().isActive(); }));
  EXPECT_EQ(w.recorder().status(), QStringLiteral("Saved recording: set.mp4"));

  const probe::ProbeFacts facts = probe::ffprobe(moviePath);
  ASSERT_TRUE(facts.ok && facts.video && facts.audio) << facts.error.toStdString();
  test::expectRecordingFormat(facts);
  // Well under the two seconds recorded, to leave room for a slow start and end.
  EXPECT_GT(facts.duration, 1.5);
  // The frame timer's ticks come unevenly; the movie still has one frame every 1/30 s.
  EXPECT_EQ(facts.video->frameRate, QStringLiteral("30/1"));
  EXPECT_EQ(probe::decodeErrors(moviePath), QString());
  // Neighbouring frames must lie 33.3 ms apart to within half a millisecond, so a dropped or
  // doubled frame anywhere in the movie fails.
  const probe::DecodedMovie decoded = probe::decode(moviePath);
  for (size_t i = 1; i < decoded.frameTimes.size(); ++i)
    EXPECT_NEAR(decoded.frameTimes[i] - decoded.frameTimes[i - 1], 1.0 / 30, 0.0005) << i;

  // The frame as the overlay makes it (the text does not move), probed where the
  // text covers a patch of the programme and where the programme shows alone.
  RecordedFrameRenderer renderer;
  const auto overlay = RecordingOverlay::make(scene, LogoOverlaySettings{}, true);
  // Drawn at the overlay's own start time, and copied so that the picture does not depend on what
  // the renderer keeps.
  const QImage expected = renderer.render(*output->base, *overlay, overlay->startedAt(), false).copy();
  // Adds up the distances of the three channels. White against this blue gives 235 + 215 + 135 =
  // 585, far above 200, while faint edges and shadows stay below.
  const auto differs = [&](int x, int y) {
    const QColor c = expected.pixelColor(x, y);
    return std::abs(c.red() - blue.red()) + std::abs(c.green() - blue.green()) +
               std::abs(c.blue() - blue.blue()) >
           200;
  };
  std::optional<QPoint> text;
  // Looks for a 7 by 7 patch that is covered throughout, because video compression smears single
  // pixels and edges. The margin of 4 keeps the patch, which reaches 3 pixels each way, inside the
  // 1280 by 720 frame.
  for (int y = 4; y < 716 && !text; ++y) {
    for (int x = 4; x < 1276 && !text; ++x) {
      bool patch = true;
      for (int dy = -3; dy <= 3 && patch; ++dy)
        for (int dx = -3; dx <= 3 && patch; ++dx) patch = differs(x + dx, y + dy);
      if (patch) text = QPoint(x, y);
    }
  }
  ASSERT_TRUE(text) << "the overlay puts text on the programme";
  platform::MovieFile movie(moviePath);
  // One second in lies well inside the recording, away from its first and last frames.
  const QImage recorded = movie.frameAt(1.0);
  ASSERT_EQ(recorded.size(), QSize(1280, 720));
  EXPECT_TRUE(test::nearColor(recorded.pixelColor(10, 10), blue, 12)) << "the programme";
  // The tolerance is 40 here against 12 for the flat programme colour, since compression alters
  // detailed areas more.
  EXPECT_TRUE(test::nearColor(recorded.pixelColor(*text), expected.pixelColor(*text), 40))
      << "the overlay's text";
}

}  // namespace
}  // namespace glowmark
