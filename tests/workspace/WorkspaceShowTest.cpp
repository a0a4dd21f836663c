/*
 * Drives Show, Take, Return to DJ, blackout, the text switch and saved designs of a Workspace
 * against fakes that record what reaches them. A test makes a Stage, calls make() for the
 * workspace, arranges the fake ports and sets a draft, then acts and compares the status text, the
 * live scene and the output's shown and taken lists. Ports are reached through the Stage after
 * make(), and mock expectations are set before the action they watch. Pictures are prepared
 * without queuing here, so a result can be checked as soon as show() or takeOverlay() returns. The
 * last test builds its components by hand to get the workspace's own follow engine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "ShowFakes.h"

namespace glowmark {
namespace {

using test::Stage;
using testing::_;
using testing::InSequence;

const QString kStandaloneLive = QStringLiteral(
    "Standalone live. Same-media Show preserves the player and clock; Take changes only text/photo.");
// Show and Take refuse with this same text, both for a message that does not fit and for marks
// that reach past the picture.
const QString kOverflow = QStringLiteral(
    "This message is too long for large text. Shorten it, reduce Type size, or choose Marquee to show the "
    "full "
    "message.");

// Returns the path for use in a scene. The QFile closes as it goes out of scope, so the bytes are
// on disk before the workspace looks at the file. EXPECT is used because ASSERT cannot return from
// a function that has a value to return.
QString writeFile(const Stage& stage, const QString& name, const QByteArray& bytes) {
  QFile file(stage.file(name));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return file.fileName();
}

// One packet of television graphics: the smallest CD+G file that reads.
QByteArray cdgBytes() {
  // A CD+G packet is 24 bytes long and starts with its command; 9 is the television graphics
  // command. The other 23 bytes stay zero, which is enough for the pair to pass as readable.
  QByteArray packet(24, '\0');
  packet[0] = 9;
  return packet;
}

// Thirty times the five characters of "word " make 150, and trimming the last space leaves 149:
// too much for large text at the default size.
QString tooLongMessage() {
  QString essay;
  for (int i = 0; i < 30; ++i) essay += QStringLiteral("word ");
  return essay.trimmed();
}

// A message that fits, whose stacked accents and marks reach past the picture
// at the largest text size.
void overreachingText(Scene& d) {
  // Twenty acute accents stack upwards from the A on the first line and twenty dots stack
  // downwards from the g on the second, so both the top and the bottom edge are tried. The letters
  // themselves are only two short lines, which is what lets the message pass the plain fit check.
  d.name =
      QStringLiteral("A") + QString(20, QChar(0x0301)) + QStringLiteral("\ng") + QString(20, QChar(0x0323));
  d.textScale = 1.6;
}

// Each row breaks one thing and names the refusal it must cause. A row that aims at a later check
// has to satisfy the earlier ones, or it would be refused with another text. Every row runs on a
// new Stage, so no state carries over.
TEST(WorkspaceShow, RefusesWithTheTextOfTheFirstFailedCheck) {
  struct Case {
    const char* what;
    PerformanceMode mode;
    // Runs after the workspace is made and its mode is set, so it may change the ports and the
    // workspace as well as the draft.
    std::function<void(Stage&, Scene&)> arrange;
    QString status;
    // True when the refusal is also kept as the output error; false when the refusal leaves no
    // output error at all, not even an earlier one.
    bool alsoOutputError;
  };
  // A path inside the stage's folder that is never written, so the file check fails on it.
  const auto missing = [](const Stage& s) { return s.file("gone"); };
  const Case cases[] = {
      {"text does not fit", PerformanceMode::standalone, [](Stage&, Scene& d) { d.name = tooLongMessage(); },
       kOverflow, true},
      {"text reaches past the picture", PerformanceMode::standalone,
       [](Stage&, Scene& d) { overreachingText(d); }, kOverflow, true},
      {"cloud lease", PerformanceMode::karaoke, [](Stage& s, Scene&) { s.ports.cloud->showPrepared = false; },
       "Offline device lease expired. Reconnect before showing another cloud scene. Current audience is "
       "unchanged.",
       true},
      {"full screen without a choice", PerformanceMode::standalone,
       [](Stage& s, Scene&) {
         s.workspace->setOutputPresentation(ProgrammeWindowPresentation::fillDisplay);
         s.workspace->setSelectedDisplay(QString());
       },
       "Choose a display before opening full-screen audience output.", true},
      {"fixture follow engine", PerformanceMode::follow, [](Stage& s, Scene&) { s.follow->opens = false; },
       "Fixture playback cannot open audience output.", true},
      {"follow photo", PerformanceMode::follow, [&](Stage& s, Scene& d) { d.imagePath = missing(s); },
       "Overlay photo has moved.", true},
      {"video", PerformanceMode::standalone, [&](Stage& s, Scene& d) { d.videoPath = missing(s); },
       "Video has moved. Choose it again before Show.", false},
      {"photo with a cut-out flag but no data", PerformanceMode::standalone,
       [&](Stage& s, Scene& d) {
         // The flag alone does not replace the file: without cutoutPNG the missing photo is still
         // refused. APhotoWhoseFileHasGoneShowsFromItsStoredCutout covers the case with data.
         d.imagePath = missing(s);
         d.useCutout = true;
       },
       "Photo has moved. Choose it again before Show.", false},
      {"flyer", PerformanceMode::karaoke,
       [&](Stage& s, Scene& d) {
         // The video really exists, so karaoke has its media and the flyer is the first thing to
         // fail.
         d.videoPath = writeFile(s, "clip.mp4", "movie");
         d.backgroundImagePath = missing(s);
       },
       "Flyer background has moved. Choose it again before Show.", false},
      {"CD+G outside karaoke", PerformanceMode::standalone,
       [](Stage& s, Scene& d) {
         // Both files of the pair are present and the graphics are readable, which leaves the mode
         // as the only reason to refuse.
         d.cdgPath = writeFile(s, "song.cdg", cdgBytes());
         d.karaokeAudioPath = writeFile(s, "song.mp3", "mp3");
       },
       "Choose Karaoke mode before showing a CDG/MP3 pair.", false},
      {"karaoke without media", PerformanceMode::karaoke, [](Stage&, Scene&) {},
       "Prepare a local karaoke video or CDG/MP3 pair first.", false},
      {"karaoke without its MP3", PerformanceMode::karaoke,
       [](Stage& s, Scene& d) { d.cdgPath = writeFile(s, "song.cdg", cdgBytes()); },
       "Karaoke pair is missing or invalid. Prepare it again.", false},
      {"karaoke MP3 gone", PerformanceMode::karaoke,
       [&](Stage& s, Scene& d) {
         // The graphics file is good, so the refusal comes from the MP3 alone.
         d.cdgPath = writeFile(s, "song.cdg", cdgBytes());
         d.karaokeAudioPath = missing(s);
       },
       "Karaoke pair is missing or invalid. Prepare it again.", false},
      // Pictures are decoded off the main thread before the commit; one that does not decode is
      // refused as a moved one is.
      {"follow photo that does not decode", PerformanceMode::follow,
       [](Stage& s, Scene& d) { d.imagePath = writeFile(s, "photo.jpg", "not a picture"); },
       "Overlay photo has moved.", true},
      {"photo that does not decode", PerformanceMode::standalone,
       [](Stage& s, Scene& d) { d.imagePath = writeFile(s, "photo.jpg", "not a picture"); },
       "Photo has moved. Choose it again before Show.", false},
      {"flyer that does not decode", PerformanceMode::standalone,
       [](Stage& s, Scene& d) { d.backgroundImagePath = writeFile(s, "flyer.png", "not a picture"); },
       "Flyer background has moved. Choose it again before Show.", false},
      {"unreadable CD+G", PerformanceMode::karaoke,
       [](Stage& s, Scene& d) {
         // Eleven bytes of text are less than one 24-byte packet, so the file exists but holds no
         // graphics to read. The MP3 is there to keep the missing-file case out of it.
         d.cdgPath = writeFile(s, "song.cdg", "not packets");
         d.karaokeAudioPath = writeFile(s, "song.mp3", "mp3");
       },
       "Karaoke pair is missing or invalid. Prepare it again.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    Workspace& w = stage.make();
    w.setMode(c.mode);
    // An error left from before shows the difference between the two kinds of refusal: it is
    // either replaced by the new text or cleared.
    w.setOutputError(QStringLiteral("earlier"));
    Scene draft;
    c.arrange(stage, draft);
    w.setDraft(draft);
    w.show();
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.outputError(), c.alsoOutputError ? std::optional(c.status) : std::nullopt);
    // Whatever the reason, a refused Show leaves the output untouched: nothing shown, no window
    // open and no live scene.
    EXPECT_TRUE(stage.output->shown.empty());
    EXPECT_FALSE(w.outputOpen());
    EXPECT_FALSE(w.live());
  }
}

// The missing video is found only after the display was settled, so the choice made on the way
// stays although Show fails. With the movable presentation an absent choice is filled in; the
// full-screen row of the table above is refused instead.
TEST(WorkspaceShow, ARefusalAfterTheDisplayCheckKeepsTheTargetSelected) {
  Stage stage;
  Workspace& w = stage.make();
  w.setSelectedDisplay(QString());
  Scene draft;
  draft.videoPath = stage.file("gone.mp4");
  w.setDraft(draft);
  w.show();
  EXPECT_EQ(w.selectedDisplay(), w.displays()[0].id);  // movable: the operator's display
}

TEST(WorkspaceShow, APhotoWhoseFileHasGoneShowsFromItsStoredCutout) {
  Stage stage;
  Workspace& w = stage.make();
  Scene draft;
  draft.imagePath = stage.file("gone.jpg");
  draft.useCutout = true;
  // The flag and the data are both set, so the missing file is not asked for. The three bytes are
  // no real picture, and this Show does not depend on that.
  draft.cutoutPNG = QByteArray("png");
  w.setDraft(draft);
  w.show();
  EXPECT_EQ(w.status(), kStandaloneLive);
  ASSERT_EQ(stage.output->shown.size(), 1u);
}

TEST(WorkspaceShow, ARunningRecordingEndsEvenWhenShowIsRefused) {
  Stage stage;
  Workspace& w = stage.make();
  stage.ports.recorder->isRunning = true;
  Scene draft;
  draft.name = tooLongMessage();
  w.setDraft(draft);
  // Set before show(), because the recorder has to be stopped although the draft is then refused
  // for its length.
  EXPECT_CALL(*stage.ports.recorder, stop());
  w.show();
  EXPECT_EQ(w.status(), kOverflow);
}

// A Show during the guest loop takes a path of its own: it neither stops the recorder nor closes
// or opens the output, and it hands over no scene.
TEST(WorkspaceShow, WithTheGuestLoopOnAirOnlyLiftsTheBlackout) {
  Stage stage;
  Workspace& w = stage.make(true);
  stage.ports.guestVideo->isActive = true;
  stage.ports.recorder->isRunning = true;
  w.setBlackout(true);
  // Unlike the refusals above, this path leaves an earlier output error as it was.
  w.setOutputError(QStringLiteral("kept"));
  EXPECT_CALL(*stage.ports.recorder, stop()).Times(0);
  EXPECT_CALL(*stage.output, close()).Times(0);
  w.show();
  EXPECT_FALSE(w.blackout());
  EXPECT_EQ(stage.output->guestReveals, std::vector<bool>{true});
  EXPECT_TRUE(stage.output->shown.empty());
  EXPECT_EQ(w.outputError(), "kept");
  EXPECT_FALSE(w.outputOpen());
  EXPECT_EQ(w.status(),
            "Guest loop continues. Use Eject to return to Serato; Take changes committed overlays.");
}

TEST(WorkspaceShow, StandaloneShowsACopyThatIsNoKaraokeScene) {
  Stage stage;
  Workspace& w = stage.make(true);
  Scene draft;
  draft.headline = "LIVE";
  // Both karaoke flags are set in a draft shown in standalone mode. The scene handed to the output
  // has them cleared, while the draft keeps its own, so a later change to karaoke mode does not
  // lose the switch.
  draft.karaokeAudio = true;
  draft.isKaraoke = true;
  w.setDraft(draft);
  w.setBlackout(true);
  // Show takes the paused state from the output's player: rate 0 gives playbackPaused() true
  // below, while the quiet stage, which has no player, gives false.
  stage.output->rate = 0;  // the output's player stands still
  EXPECT_CALL(*stage.output, setTextVisible(true));
  w.show();

  ASSERT_EQ(stage.output->shown.size(), 1u);
  const auto& shown = stage.output->shown[0];
  EXPECT_EQ(shown.scene.headline, "LIVE");
  EXPECT_FALSE(shown.scene.isKaraoke);
  EXPECT_FALSE(shown.scene.karaokeAudio);
  EXPECT_EQ(shown.screen, nullptr);  // the second display, the first audience display
  EXPECT_FALSE(shown.isOperator);
  EXPECT_EQ(shown.presentation, ProgrammeWindowPresentation::movable);
  EXPECT_TRUE(shown.present);
  EXPECT_EQ(shown.source, nullptr);
  // What is live is the adjusted copy that the output received, not the draft.
  EXPECT_EQ(w.live(), shown.scene);
  EXPECT_TRUE(w.draft().karaokeAudio);  // the draft itself is untouched
  EXPECT_TRUE(w.outputOpen());
  EXPECT_FALSE(w.blackout());
  EXPECT_TRUE(w.playbackPaused());
  EXPECT_FALSE(w.programmeFullScreen());
  EXPECT_EQ(w.selectedDisplay(), w.displays()[1].id);
  EXPECT_EQ(w.status(), kStandaloneLive);

  // On the operator's own display, full screen, from a workspace that does not persist.
  Stage quiet;
  // The same Show without persistence: the scene still reaches the output, but present is false,
  // where the persisting workspace above had true.
  Workspace& q = quiet.make(false);
  q.setSelectedDisplay(q.displays()[0].id);
  q.setOutputPresentation(ProgrammeWindowPresentation::fillDisplay);
  q.show();
  ASSERT_EQ(quiet.output->shown.size(), 1u);
  EXPECT_EQ(quiet.output->shown[0].screen, QGuiApplication::primaryScreen());
  EXPECT_TRUE(quiet.output->shown[0].isOperator);
  EXPECT_EQ(quiet.output->shown[0].presentation, ProgrammeWindowPresentation::fillDisplay);
  EXPECT_FALSE(quiet.output->shown[0].present);
  EXPECT_TRUE(q.programmeFullScreen());
  EXPECT_FALSE(q.playbackPaused());  // no player at all
}

// The draft never sets isKaraoke; Show sets it from the mode. The audio switch is carried over
// from the draft, where a standalone Show would clear it.
TEST(WorkspaceShow, KaraokeShowsTheCDGPairWithItsAudioSwitch) {
  Stage stage;
  Workspace& w = stage.make();
  w.setMode(PerformanceMode::karaoke);
  Scene draft;
  draft.cdgPath = writeFile(stage, "song.cdg", cdgBytes());
  draft.karaokeAudioPath = writeFile(stage, "song.mp3", "mp3");
  draft.karaokeAudio = true;
  w.setDraft(draft);
  w.show();
  ASSERT_EQ(stage.output->shown.size(), 1u);
  EXPECT_TRUE(stage.output->shown[0].scene.isKaraoke);
  EXPECT_TRUE(stage.output->shown[0].scene.karaokeAudio);
  EXPECT_EQ(w.status(),
            "Karaoke live. Same-media Show preserves the player and clock; Take changes only text/photo.");
}

TEST(WorkspaceShow, FollowModeHandsTheDraftToTheFollowEngine) {
  // Show opens the window whether or not the engine has something to show; the two rounds differ
  // only in the status, which says what is being waited for.
  for (const bool showable : {true, false}) {
    Stage stage;
    Workspace& w = stage.make();
    w.setMode(PerformanceMode::follow);
    stage.follow->showable = showable;
    Scene draft;
    draft.videoPath = stage.file("never-checked.mp4");  // the follow engine plays the video
    draft.headline = "FOLLOW";
    w.setDraft(draft);
    // Paused beforehand so that the check below proves that Show resets it.
    w.setPlaybackPaused(true);
    w.show();
    ASSERT_EQ(stage.output->shown.size(), 1u);
    EXPECT_EQ(stage.output->shown[0].scene, draft);
    EXPECT_EQ(stage.output->shown[0].source, stage.follow);
    EXPECT_EQ(w.live(), stage.output->current);  // as the output reports it
    EXPECT_TRUE(w.outputOpen());
    EXPECT_FALSE(w.playbackPaused());
    EXPECT_EQ(w.status(), showable
                              ? QString("Experimental Serato programme live · video muted · overlay Take "
                                        "preserves both decks")
                              : QString("Programme window open · waiting for authorized video. Waiting for "
                                        "Serato. No video folder granted"));
  }
}

// Take has two outcomes here. With the output closed the whole draft becomes live; with it open
// only the text and photo layer is merged, and the video of the live scene stays.
TEST(WorkspaceShow, TakeMergesIntoWhatIsLiveWithoutOpeningTheOutput) {
  Stage stage;
  Workspace& w = stage.make();
  Scene draft;
  draft.headline = "FIRST";
  w.setDraft(draft);
  EXPECT_CALL(*stage.output, close()).Times(0);

  // Closed: the draft itself becomes live.
  w.takeOverlay();
  EXPECT_EQ(w.live(), draft);
  EXPECT_TRUE(stage.output->shown.empty());
  EXPECT_FALSE(w.outputOpen());
  EXPECT_EQ(w.status(), "Text/photo layer taken. Audience output remains closed.");

  // Open on a video scene: the text changes, the video stays.
  draft.videoPath = writeFile(stage, "clip.mp4", "movie");
  w.setDraft(draft);
  w.show();
  Scene edited = w.draft();
  edited.headline = "SECOND";
  // This file is never written. Take does not adopt the draft's video, so it neither refuses the
  // path nor lets it into the live scene.
  edited.videoPath = stage.file("other.mp4");
  w.setDraft(edited);
  w.takeOverlay();
  // The one entry comes from show() above; Take added none.
  ASSERT_EQ(stage.output->shown.size(), 1u);
  ASSERT_TRUE(w.live());
  EXPECT_EQ(w.live()->headline, "SECOND");
  EXPECT_EQ(w.live()->videoPath, draft.videoPath);
  EXPECT_EQ(w.status(), "Text/photo layer taken. Video, audio state and audience window are preserved.");
}

TEST(WorkspaceShow, TakeRefusesWithTheTextOfTheFirstFailedCheck) {
  struct Case {
    const char* what;
    std::function<void(Stage&, Scene&)> arrange;
    QString status;
  };
  const Case cases[] = {
      {"text does not fit", [](Stage&, Scene& d) { d.name = tooLongMessage(); }, kOverflow},
      {"text reaches past the picture", [](Stage&, Scene& d) { overreachingText(d); }, kOverflow},
      {"follow engine not ready", [](Stage& s, Scene&) { s.workspace->setMode(PerformanceMode::follow); },
       "Programme not ready. Waiting for Serato. No video folder granted"},
      {"another scope's programme",
       [](Stage& s, Scene&) {
         // The first Take makes the programme belong to scope a. Changing to scope b afterwards
         // makes the Take under test come from another scope, which is refused.
         s.ports.cloud->scope = s.file("scopes/a");
         s.workspace->takeOverlay();  // goes live in scope a
         s.ports.cloud->scope = s.file("scopes/b");
       },
       "This retained programme belongs to a disconnected workspace. Close output before taking local "
       "content "
       "or pairing another workspace."},
      {"cloud lease", [](Stage& s, Scene&) { s.ports.cloud->showPrepared = false; },
       "Reconnect this device before taking another cloud scene."},
      {"photo", [](Stage& s, Scene& d) { d.imagePath = s.file("gone.jpg"); },
       "Overlay photo has moved. Choose it again before Take."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    Workspace& w = stage.make();
    Scene draft;
    draft.headline = "NEW";
    c.arrange(stage, draft);
    // Read after arrange, since the scope row already has a scene live by then. A refused Take
    // must leave exactly that scene, or none in the other rows.
    const std::optional<Scene> before = w.live();
    w.setDraft(draft);
    w.takeOverlay();
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.live(), before);
  }
}

TEST(WorkspaceShow, TakeInTheFollowModeGoesToTheEngineUnlessTheOutputFollows) {
  Stage stage;
  Workspace& w = stage.make();
  w.setMode(PerformanceMode::follow);
  stage.follow->showable = true;
  // Set apart from the draft's headline, so the check on live() shows that the scene comes from
  // what the engine reports as committed and not from the draft.
  stage.follow->committed.headline = "ON THE DECKS";
  Scene draft;
  draft.headline = "TAKEN";
  w.setDraft(draft);
  EXPECT_CALL(*stage.follow, takeOverlay(draft));
  w.takeOverlay();
  EXPECT_EQ(w.live()->headline, "ON THE DECKS");
  EXPECT_TRUE(stage.output->taken.empty());

  // A guest loop on air lets Take through to the output, even before the engine can show.
  stage.follow->showable = false;
  stage.ports.guestVideo->isActive = true;
  EXPECT_CALL(*stage.follow, takeOverlay(_)).Times(0);
  w.takeOverlay();
  EXPECT_EQ(stage.output->taken.size(), 1u);
  EXPECT_EQ(w.live(), draft);  // nothing on air in the output: the draft
}

TEST(WorkspaceShow, ReturnToDJTakesEverythingDownInOrder) {
  Stage stage;
  Workspace& w = stage.make();
  Scene draft;
  draft.videoPath = writeFile(stage, "clip.mp4", "movie");
  w.setDraft(draft);
  w.show();
  // From here the blackout, the camera, an output error and a running recorder are all put in
  // place, so that each step of Return to DJ has something to undo.
  w.clear();
  w.setCameraOnProgramme(true);
  w.setOutputError(QStringLiteral("stale"));
  stage.ports.recorder->isRunning = true;
  {
    // Ties the expectations made in this block into one sequence: a call out of turn fails the
    // test. It ends with the block, so the expectations further down are not ordered.
    InSequence order;
    EXPECT_CALL(*stage.ports.requests, hide());
    EXPECT_CALL(*stage.output, setCameraFrame(std::optional<QImage>(), _));
    EXPECT_CALL(*stage.ports.camera, publishProgramme(std::optional<QImage>(), _));
    EXPECT_CALL(*stage.ports.camera, stop(LiveCameraPort::defaultStopMessage()));
    EXPECT_CALL(*stage.ports.recorder, stop());
    EXPECT_CALL(*stage.output, setGuestLoop(nullptr));
    EXPECT_CALL(*stage.ports.guestVideo, stopPlayback());
    EXPECT_CALL(*stage.output, close());
    EXPECT_CALL(*stage.follow, setBlackout(false));
  }
  w.returnToDJ();
  EXPECT_FALSE(w.cameraOnProgramme());
  EXPECT_FALSE(w.outputOpen());
  EXPECT_FALSE(w.programmeFullScreen());
  EXPECT_FALSE(w.outputError());
  EXPECT_FALSE(w.live());
  EXPECT_FALSE(w.blackout());
  const QString closed =
      "Glowmark audience output closed; overlay cleared. DJ software stays under your control.";
  EXPECT_EQ(w.status(), closed);
  // Checks the whole sequence now and drops it, so the second Return to DJ is judged by its own
  // expectations only. The list holds void pointers because the mocks have different types.
  for (void* mock :
       std::initializer_list<void*>{stage.output, stage.follow, stage.ports.requests, stage.ports.camera,
                                    stage.ports.recorder, stage.ports.guestVideo})
    testing::Mock::VerifyAndClearExpectations(mock);

  // Again on the closed output: every step runs once more.
  stage.ports.recorder->isRunning = false;
  // Overwritten so that the closing text must be written again, not merely left over.
  w.setStatus(QStringLiteral("other"));
  EXPECT_CALL(*stage.output, close());
  EXPECT_CALL(*stage.ports.requests, hide());
  w.returnToDJ();
  EXPECT_EQ(w.status(), closed);
}

// A Take in scope a claims the programme even though no window is open, which is why scope b is
// refused. Return to DJ gives up that claim, and the same Take from b then succeeds.
TEST(WorkspaceShow, ReturnToDJLetsAnotherScopeTakeAgain) {
  Stage stage;
  Workspace& w = stage.make();
  stage.ports.cloud->scope = stage.file("scopes/a");
  w.takeOverlay();
  stage.ports.cloud->scope = stage.file("scopes/b");
  w.takeOverlay();
  EXPECT_TRUE(w.status().startsWith("This retained programme belongs to a disconnected workspace."));
  w.returnToDJ();
  w.takeOverlay();
  EXPECT_EQ(w.status(), "Text/photo layer taken. Audience output remains closed.");
}

TEST(WorkspaceShow, BlackoutKeepsTheLiveSceneAndShowLiftsIt) {
  Stage stage;
  Workspace& w = stage.make();
  w.show();
  const std::optional<Scene> live = w.live();
  EXPECT_CALL(*stage.follow, setBlackout(true)).Times(0);  // not following
  w.clear();
  EXPECT_TRUE(w.blackout());
  EXPECT_EQ(stage.output->blackouts, 1);
  EXPECT_EQ(w.live(), live);
  EXPECT_TRUE(w.outputOpen());
  EXPECT_EQ(w.status(), "Blackout. Output is opaque black; use Show or Return to DJ.");
  w.show();
  EXPECT_FALSE(w.blackout());
  // Ends the ban on blacking out the engine, which the follow half below requires.
  testing::Mock::VerifyAndClearExpectations(stage.follow);

  // While the output follows, every audience canvas of the engine blacks out too.
  w.setMode(PerformanceMode::follow);
  stage.follow->showable = true;
  // The mode alone is not enough for this half: this Show puts the engine on air in the output,
  // and the blackout then has to reach the engine too.
  w.show();
  EXPECT_CALL(*stage.follow, setBlackout(true));
  w.clear();
}

TEST(WorkspaceShow, TheTextSwitchSavesAtOnceAndRefusesTextForAnotherScope) {
  Stage stage;
  Workspace& w = stage.make(true);
  EXPECT_CALL(*stage.output, setTextVisible(false));
  EXPECT_CALL(*stage.follow, setTextVisible(false));
  w.toggleTextVisibility();
  EXPECT_FALSE(w.textEnabled());
  EXPECT_EQ(w.status(), "Programme text off. Video, images and DJ logo continue.");
  // Writes any pending save now, so the file can be read back without waiting.
  w.flushSaves();
  QFile file(stage.file("workspace.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The fallback is true, so a file without the key fails the check as surely as one that still
  // says the text is on.
  EXPECT_FALSE(QJsonDocument::fromJson(file.readAll()).object().value("textEnabled").toBool(true));
  testing::Mock::VerifyAndClearExpectations(stage.output);
  testing::Mock::VerifyAndClearExpectations(stage.follow);

  // The live output belongs to another scope: turning text on is refused.
  stage.ports.cloud->scope = stage.file("scopes/a");
  // Claims the live output for scope a while the text is off; the toggle from scope b must then
  // reach neither the output nor textEnabled().
  w.takeOverlay();
  stage.ports.cloud->scope = stage.file("scopes/b");
  EXPECT_CALL(*stage.output, setTextVisible(_)).Times(0);
  w.toggleTextVisibility();
  EXPECT_FALSE(w.textEnabled());
  EXPECT_EQ(w.status(), "Close the retained output before enabling text for another workspace.");
  testing::Mock::VerifyAndClearExpectations(stage.output);

  // Back in its own scope the text comes back on.
  stage.ports.cloud->scope = stage.file("scopes/a");
  EXPECT_CALL(*stage.output, setTextVisible(true));
  w.toggleTextVisibility();
  EXPECT_TRUE(w.textEnabled());
  EXPECT_EQ(w.status(), "Programme text on. Your committed message is unchanged.");
}

TEST(WorkspaceShow, TheTextOfAnotherScopesOutputStaysHidden) {
  Stage stage;
  Workspace& w = stage.make();
  stage.ports.cloud->scope = stage.file("scopes/a");
  w.takeOverlay();
  // Having no scope at all also counts as another scope than a. The engine still gets the
  // workspace's own setting, true, while the output is told to hide the text.
  stage.ports.cloud->scope = std::nullopt;
  EXPECT_CALL(*stage.follow, setTextVisible(true));
  EXPECT_CALL(*stage.output, setTextVisible(false));
  w.applyTextVisibility();
}

TEST(WorkspaceShow, ASavedDesignGoesOnTheOpenProgrammeWithItsTextOn) {
  Stage stage;
  Workspace& w = stage.make();
  Scene saved;
  saved.headline = "SAVED";
  saved.karaokeAudio = true;
  const SavedCelebration entry{.title = "Anniversary", .scene = saved};
  w.setLibrary({entry});

  // The programme is closed, so the request is refused before the draft is replaced.
  w.showSavedCelebration(entry.id);
  EXPECT_EQ(w.status(),
            "Open the programme from Performance first. Preview a design privately, then press Show design.");
  EXPECT_NE(w.draft().headline, "SAVED");

  w.show();
  // A fresh random id matches no library entry; the programme is open by now, so this is the
  // refusal that remains.
  w.showSavedCelebration(QUuid::createUuid());
  EXPECT_EQ(w.status(), "This saved design is no longer available.");

  // Text is switched off first to prove that showing a saved design turns it on again.
  w.toggleTextVisibility();
  ASSERT_FALSE(w.textEnabled());
  w.showSavedCelebration(entry.id);
  EXPECT_EQ(w.draft().headline, "SAVED");
  // The saved scene had the audio switch on; it is dropped on the way into the draft.
  EXPECT_FALSE(w.draft().karaokeAudio);
  EXPECT_EQ(w.selectedSceneID(), entry.id);
  EXPECT_EQ(w.live()->headline, "SAVED");
  EXPECT_EQ(stage.output->taken.size(), 1u);
  EXPECT_EQ(stage.output->shown.size(), 1u);  // Take, not Show
  EXPECT_TRUE(w.textEnabled());
  EXPECT_EQ(w.status(), "Showing Anniversary. Video and the programme window keep running.");
}

TEST(WorkspaceShow, ShowControlAndRevealFollowTheMode) {
  Stage stage;
  Workspace& w = stage.make();
  EXPECT_TRUE(w.programmeWindowEnabled(false));
  w.setBusy(true);
  EXPECT_FALSE(w.programmeWindowEnabled(true));
  w.setMode(PerformanceMode::follow);
  // The test has not set busy back. In follow mode the answer goes by the argument, and an active
  // guest loop then makes it true even for false.
  EXPECT_TRUE(w.programmeWindowEnabled(true));
  EXPECT_FALSE(w.programmeWindowEnabled(false));
  stage.ports.guestVideo->isActive = true;
  EXPECT_TRUE(w.programmeWindowEnabled(false));

  stage.ports.guestVideo->isActive = false;
  w.setMode(PerformanceMode::standalone);
  w.revealProgramme();  // no window: Show
  EXPECT_EQ(stage.output->shown.size(), 1u);
  // The window is open now, so the second call only brings it forward: still one Show, and one
  // window reveal.
  w.revealProgramme();
  EXPECT_EQ(stage.output->shown.size(), 1u);
  EXPECT_EQ(stage.output->windowReveals, 1);

  Scene tooLong;
  tooLong.name = tooLongMessage();
  EXPECT_FALSE(w.validatePublishedTypography(tooLong));
  EXPECT_EQ(w.status(), kOverflow);
  // A marker: a scene that passes must leave the status alone, where one that fails writes the
  // refusal into it.
  w.setStatus("kept");
  EXPECT_TRUE(w.validatePublishedTypography(Scene{}));
  EXPECT_EQ(w.status(), "kept");
}

// A workspace that does not persist makes its follow engine as an offline
// fixture: Show in the follow mode refuses to open the audience output.
TEST(WorkspaceShow, TheOwnFollowEngineOfAnUnsavedWorkspaceIsAFixture) {
  test::FakePorts ports;
  WorkspaceComponents components = ports.take();
  // Dropping the fake makes the workspace build its own engine. The pointer in ports is nulled as
  // well, since the fake it referred to is gone.
  components.follow = nullptr;
  ports.follow = nullptr;
  Workspace workspace(false, std::move(components));
  EXPECT_FALSE(workspace.follow().canOpenProgramme());
  ASSERT_NE(workspace.follow().audienceSource(), nullptr) << "the real engine feeds the audience canvas";
  workspace.setMode(PerformanceMode::follow);
  workspace.show();
  EXPECT_EQ(workspace.status(), "Fixture playback cannot open audience output.");
  EXPECT_FALSE(workspace.outputOpen());
}

}  // namespace
}  // namespace glowmark
