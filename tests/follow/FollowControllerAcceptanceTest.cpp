// The follow controller's construction, its rules for one snapshot and the acceptance of
// snapshots: status lines, labels, readouts, stalls, tempo evidence and the fallback loop.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStandardPaths>

#include "FollowControllerRig.h"
#include "follow/SeratoFollowRules.h"

using namespace glowmark;
using glowmark::test::FollowControllerRig;
using glowmark::test::seratoDeck;
using glowmark::test::seratoSnapshot;

namespace {

// The built-in profile is the calibration in force only while following automatically; the
// offline tests give the controller the same profile as its own.
SeratoFollowCalibration profile() {
  return follow_rules::localTestProfile();
}

// The options left out keep their defaults, which give an offline fixture with synchronous
// composition; its snapshots come in through accept() and next(), not from a source.
FollowControllerRig::Options calibrated() {
  return FollowControllerRig::Options{.calibration = profile()};
}

TEST(FollowController, StartsAsTheFixtureTheChecksExpect) {
  FollowControllerRig rig;
  SeratoFollowController& c = *rig.controller;
  EXPECT_FALSE(c.canOpenProgramme());
  EXPECT_FALSE(c.asynchronousComposition());
  EXPECT_EQ(c.status(), "Experimental Serato 4.0.9 · disconnected");
  EXPECT_EQ(c.deckReadouts(), (QStringList{"No deck state", "No deck state"}));
  EXPECT_EQ(c.deckLabels(), (QStringList{"Deck 1 · no source", "Deck 2 · no source"}));
  EXPECT_EQ(c.mixReadout(), "Source mix unknown");
  EXPECT_EQ(c.privatePreviewDeck(), -1);
  EXPECT_EQ(c.sourcePermissions(), "Not connected");
  EXPECT_EQ(c.accessStatus(), "Authorize your video folder once to load matching Serato videos");
  EXPECT_EQ(c.fallbackLabel(), "No fallback video selected");
  EXPECT_EQ(c.activeTransition(), DeckTransitionEffect::dissolve);
  EXPECT_FALSE(c.connected() || c.frameReady() || c.automaticFollowing() || c.canShow());
  const Scene overlay = c.committedOverlay();
  EXPECT_TRUE(overlay.headline.isEmpty() && overlay.name.isEmpty() && overlay.subtitle.isEmpty());
  EXPECT_FALSE(overlay.visualStyle().flair);
  EXPECT_EQ(c.researchTimings(), SeratoFollowController::ResearchTimings{});

  // The rig composes synchronously unless asked, so a result is there as soon as a call returns;
  // the default-constructed controller below is the live one, asynchronous and able to open the
  // programme.
  FollowControllerRig asynchronous(FollowControllerRig::Options{.asynchronous = true});
  EXPECT_TRUE(asynchronous.controller->asynchronousComposition());
  SeratoFollowController live;
  EXPECT_TRUE(live.canOpenProgramme());
  EXPECT_TRUE(live.asynchronousComposition());
  EXPECT_TRUE(live.permissionAuthorityDirectory().endsWith("/Tessaloom Companion/serato-media-authority"));
  EXPECT_TRUE(live.permissionAuthorityDirectory().startsWith(
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
}

// A published value that changes asks for one throttled notification; the same value for none.
TEST(FollowController, OnlyAChangedValueIsAnnounced) {
  FollowControllerRig rig;
  QSignalSpy announced(rig.controller.get(), &SeratoFollowController::objectWillChange);
  rig.controller->connect();
  ASSERT_EQ(rig.controller->status(), "OFFLINE FIXTURE · live connection disabled");
  // The change is queued in the rig's refresh and not yet announced; the signal comes when
  // runAll() runs the pending call, which lets the test count requests and notifications apart.
  ASSERT_EQ(rig.refresh.pending.size(), 1u);
  rig.refresh.runAll();
  EXPECT_EQ(announced.count(), 1);
  rig.controller->connect();  // the same text again
  EXPECT_TRUE(rig.refresh.pending.empty());
  EXPECT_EQ(announced.count(), 1);
  EXPECT_EQ(rig.controller->researchTimings(), SeratoFollowController::ResearchTimings{})
      << "a fixture's connect leaves the timings";
}

TEST(FollowRules, DeckKindsFollowTheirPaths) {
  struct Case {
    std::optional<QString> audio, video;
    bool fallback, ownMovie;
    std::optional<QString> moviePath;
  };
  // A video path wins over the audio path (song.mp3 with clip.mov plays clip.mov). Without one, an
  // audio path with a movie extension is itself the movie, and other audio, an unknown extension
  // included, falls to the loop. With neither path there is nothing to show, so both flags are
  // false.
  const std::vector<Case> cases{
      {"/m/song.mp3", std::nullopt, true, false, std::nullopt},
      {"/m/clip.mp4", std::nullopt, false, true, "/m/clip.mp4"},
      {"/m/song.mp3", "/m/clip.mov", false, true, "/m/clip.mov"},
      {std::nullopt, std::nullopt, false, false, std::nullopt},
      {"/m/song.unknownext", std::nullopt, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const SeratoDeckState deck = seratoDeck(0, c.video, 0, 0, c.audio);
    SCOPED_TRACE(c.audio.value_or("-").toStdString() + " " + c.video.value_or("-").toStdString());
    EXPECT_EQ(follow_rules::usesFallback(deck), c.fallback);
    EXPECT_EQ(follow_rules::playsOwnMovie(deck), c.ownMovie);
    EXPECT_EQ(follow_rules::sourceVideoPath(deck), c.moviePath);
  }
  // Audio-only decks need not move; a deck with neither path must.
  const SeratoSnapshot snapshot = seratoSnapshot(seratoDeck(0, std::nullopt, 0, 1, "/m/song.mp3"),
                                                 seratoDeck(1, std::nullopt), {0.5, 1, 1});
  // With the crossfader at 0.5 and both faders open both decks contribute; deck 0 drops out as
  // audio-only although its rate is 1, which leaves {1}.
  EXPECT_EQ(follow_rules::requiredMovingDecks(profile(), snapshot), (std::set<int>{1}));
}

TEST(FollowRules, TheMixerDecidesWhichDecksContribute) {
  struct Case {
    SeratoMixState mix;
    // An empty set is a verdict, that no deck is heard; nullopt means the mixer gives no verdict.
    // The two must be kept apart, because the latter makes both decks required.
    std::optional<std::set<int>> decks;
  };
  // NaN compares false with every number, so a check for "below 0 or above 1" would let it
  // through; it needs a row of its own.
  const double nan = std::nan("");
  // The mix is crossfader, left fader, right fader. At crossfader 0 deck 1 is out even with its
  // fader open, so {0, 0, 1} leaves nothing: the crossfader shuts out deck 1 and the closed left
  // fader deck 0. A missing fader, NaN or 1.01 spoils the whole verdict, not just one deck's.
  for (const Case& c : std::vector<Case>{{{0, 1, 1}, std::set<int>{0}},
                                         {{1, 1, 1}, std::set<int>{1}},
                                         {{0.5, 1, 1}, std::set<int>{0, 1}},
                                         {{0.5, 0, 1}, std::set<int>{1}},
                                         {{0, 0, 1}, std::set<int>{}},
                                         {{0.5, 1, std::nullopt}, std::nullopt},
                                         {{nan, 1, 1}, std::nullopt},
                                         {{1.01, 1, 1}, std::nullopt}}) {
    EXPECT_EQ(follow_rules::contributingDecks(profile(), c.mix), c.decks);
  }
  EXPECT_EQ(follow_rules::contributingDecks(std::nullopt, {0.5, 1, 1}), std::nullopt) << "no calibration";
  SeratoFollowCalibration unverified = profile();
  // A calibration that is there but does not vouch for the mixer's scale counts like none at all
  // for this rule.
  unverified.normalizedMixerControls = false;
  EXPECT_EQ(follow_rules::contributingDecks(unverified, {0.5, 1, 1}), std::nullopt);
  // Without a verdict of the mixer both decks are required.
  const SeratoSnapshot snapshot = seratoSnapshot(seratoDeck(0, "/m/a.mp4"), seratoDeck(1, "/m/b.mp4"), {});
  EXPECT_EQ(follow_rules::requiredMovingDecks(profile(), snapshot), (std::set<int>{0, 1}));
}

// Snapshots of another build, with the wrong decks or out of order change nothing at all.
TEST(FollowAcceptance, GuardsIgnoreWhatCannotBeTrusted) {
  FollowControllerRig rig(calibrated());
  rig.accept(seratoSnapshot(seratoDeck(0, std::nullopt), seratoDeck(1, std::nullopt)));
  ASSERT_EQ(rig.controller->researchTimings().acceptedReads, 1);
  const double receipt = rig.controller->receipt();

  // This snapshot and the two after it name a movie on deck 0, so a leak into the controller would
  // show in lastSnapshot() further down.
  SeratoSnapshot otherBuild = seratoSnapshot(seratoDeck(0, "/m/a.mp4"), seratoDeck(1, std::nullopt));
  otherBuild.version = 4093055;
  SeratoSnapshot threeDecks = otherBuild;
  // The copy brings the refused build number along; it is set right so that the third deck is the
  // one reason left for refusal.
  threeDecks.version = SeratoSnapshot::supportedBuild;
  threeDecks.decks.push_back(seratoDeck(1, std::nullopt));
  // Two decks as required, but with the indices 0 and 2; a check of the count alone would let this
  // one pass.
  SeratoSnapshot zeroAndTwo = seratoSnapshot(seratoDeck(0, "/m/a.mp4"), seratoDeck(2, std::nullopt));
  for (const SeratoSnapshot& refused : {otherBuild, threeDecks, zeroAndTwo}) {
    rig.next(refused);
    EXPECT_EQ(rig.controller->researchTimings().acceptedReads, 1);
  }
  // Valid in itself, this snapshot is received one second before the accepted one, so order is the
  // reason it is refused.
  rig.controller->acceptOffline(seratoSnapshot(seratoDeck(0, "/m/a.mp4"), seratoDeck(1, std::nullopt)),
                                receipt - 1);
  EXPECT_EQ(rig.controller->researchTimings().acceptedReads, 1);
  EXPECT_EQ(rig.controller->receipt(), receipt);
  EXPECT_EQ(rig.controller->lastSnapshot()->decks[0].videoPath, std::nullopt);

  // A controller that is not a fixture takes no synthetic snapshot.
  FollowControllerRig live(FollowControllerRig::Options{.offlineFixture = false, .calibration = profile()});
  live.accept(seratoSnapshot(seratoDeck(0, std::nullopt), seratoDeck(1, std::nullopt)));
  EXPECT_EQ(live.controller->researchTimings().acceptedReads, 0);
}

TEST(FollowAcceptance, WithoutACalibrationTheDecksAreOnlyObserved) {
  FollowControllerRig rig;
  rig.accept(seratoSnapshot(seratoDeck(0, "/m/a.mp4", 12, 1), seratoDeck(1, std::nullopt, 3.5, 0)));
  EXPECT_EQ(rig.controller->status(), "Serato observed · playback validation pending");
  EXPECT_EQ(rig.controller->deckLabels(), (QStringList{"Deck 1 · raw position 12.000 · raw rate 1.000",
                                                       "Deck 2 · raw position 3.500 · raw rate 0.000"}));
  EXPECT_TRUE(rig.loader->requests.empty()) << "no deck engine is driven";
  EXPECT_EQ(rig.controller->deckReadouts()[0], "Raw position 12.000 · rate 1.000 · video unavailable");
}

// The status line names the first thing that holds the programme, in the rules' order.
TEST(FollowAcceptance, TheStatusSaysWhatHoldsTheProgramme) {
  FollowControllerRig rig(calibrated());
  SeratoFollowController& c = *rig.controller;
  rig.accept(seratoSnapshot(seratoDeck(0, std::nullopt), seratoDeck(1, std::nullopt)));
  EXPECT_EQ(c.status(), "Serato connected · load a video onto a deck");

  const QString granted = rig.grantedMovie("granted.mp4");
  const QString ungranted = rig.file("ungranted.mp4");
  // The default mix has the crossfader at 0.5, so deck 2 contributes and its missing access holds
  // the programme.
  rig.next(seratoSnapshot(seratoDeck(0, granted), seratoDeck(1, ungranted)));
  EXPECT_EQ(c.status(), "VIDEO HELD · a deck in the mix needs video-folder access");
  EXPECT_EQ(c.accessStatus(), "Deck 2 needs video access · choose its folder or exact file");
  // Out of the mix the missing access holds nothing.
  rig.next(seratoSnapshot(seratoDeck(0, granted), seratoDeck(1, ungranted), {0, 1, 1}));
  EXPECT_NE(c.status(), "VIDEO HELD · a deck in the mix needs video-folder access");

  rig.next(seratoSnapshot(seratoDeck(0, granted, 1, -1), seratoDeck(1, std::nullopt), {0, 1, 1}));
  EXPECT_EQ(c.status(), "VIDEO HELD · unsupported source rate; reverse/scratch is not qualified");
  EXPECT_FALSE(c.canShow());

  rig.next(seratoSnapshot(seratoDeck(0, std::nullopt, 1, 0, "/m/song.mp3"), seratoDeck(1, std::nullopt),
                          {0, 1, 1}));
  EXPECT_EQ(c.status(), "Audio-only track · choose a fallback loop in Images");
  EXPECT_EQ(c.deckLabels()[0], "Deck 1 · song.mp3 · No fallback loop");

  // Rate 0 with a granted movie on the one contributing deck passes the earlier rules, so the
  // fixture line is reached.
  rig.next(seratoSnapshot(seratoDeck(0, granted, 1, 0), seratoDeck(1, std::nullopt), {0, 1, 1}));
  EXPECT_EQ(c.status(), "OFFLINE FIXTURE · no live Serato connection") << "a fixture says so before the rest";
}

// What a connected controller says once nothing else holds the programme.
TEST(FollowAcceptance, AConnectedControllerSaysWhetherTheMixIsLive) {
  // Not a fixture but given a source, so snapshots arrive through connect() and poll(), and the
  // fixture line does not cover the statuses tested here.
  FollowControllerRig rig(FollowControllerRig::Options{
      .offlineFixture = false, .withSource = true, .asynchronous = false, .calibration = profile()});
  SeratoFollowController& c = *rig.controller;
  const QString movie = rig.grantedMovie("deck.mp4");
  c.connect();
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(c.sourcePermissions(), "0600");
  const auto state = [&](SeratoMixState mix) {
    return seratoSnapshot(seratoDeck(0, movie, 1, 0), seratoDeck(1, std::nullopt), mix);
  };
  rig.poll(state({0, 1, 1}));
  EXPECT_EQ(c.status(), "VIDEO HELD · waiting for a current decoded frame");
  // At the first poll the deck has no decoded frame; settle() lets the outstanding work finish,
  // and the next poll of the same state finds the frame.
  rig.settle();
  rig.poll(state({0, 1, 1}));
  EXPECT_EQ(c.status(), "Following Serato · experimental connection");
  EXPECT_EQ(c.deckLabels(), (QStringList{"Deck 1 · deck.mp4 · Paused · following Serato",
                                         "Deck 2 · No media · No video loaded"}));
  EXPECT_TRUE(c.frameReady());
  EXPECT_TRUE(c.canShow());
  // The left fader at 1.5 is out of range, so there is no verdict on the mix; the programme is
  // held though the deck's frame was ready one poll earlier.
  rig.poll(state({0, 1.5, 1}));
  EXPECT_EQ(c.status(), "Unqualified mixer value · programme held");
  EXPECT_FALSE(c.frameReady());
  EXPECT_FALSE(c.canShow());

  SeratoFollowCalibration transportOnly = profile();
  transportOnly.normalizedMixerControls = false;
  FollowControllerRig unverified(FollowControllerRig::Options{
      .offlineFixture = false, .withSource = true, .asynchronous = false, .calibration = transportOnly});
  // This rig has its own controller, so the movie that came from the first rig is authorised here
  // explicitly before connecting.
  unverified.controller->authorizeSelections({QUrl::fromLocalFile(movie)});
  unverified.controller->connect();
  unverified.poll(state({0, 1, 1}));
  EXPECT_EQ(unverified.controller->status(),
            "Serato transport connected · mixer unverified; private single-deck preview only");
}

TEST(FollowAcceptance, ReadoutsRefreshAtMostFourTimesASecond) {
  FollowControllerRig rig(calibrated());
  const QString movie = rig.grantedMovie("deck.mp4");
  rig.accept(seratoSnapshot(seratoDeck(0, movie, 10, 0), seratoDeck(1, std::nullopt, 0, 0, "/m/song.mp3")));
  EXPECT_EQ(rig.controller->deckReadouts(),
            (QStringList{"Source seconds 10.000 · rate 0.000 · video unavailable",
                         "Source seconds 0.000 · rate 0.000 · fallback loop unavailable"}));
  EXPECT_EQ(rig.controller->mixReadout(), "Reflected source mix · cross 0.500 · left 1.000 · right 1.000");
  rig.settle();
  // Seven steps of 1/30 s make 0.233 s, so the crossfader moves from 0.51 to 0.57 while the
  // readout keeps the 0.500 published at first.
  for (int i = 1; i <= 7; ++i) {
    rig.next(seratoSnapshot(seratoDeck(0, movie, 10, 0), seratoDeck(1, std::nullopt, 0, 0, "/m/song.mp3"),
                            {0.5 + i * 0.01, std::nullopt, 1}));
    EXPECT_EQ(rig.controller->mixReadout(), "Reflected source mix · cross 0.500 · left 1.000 · right 1.000");
  }
  // 7/30 s is still short of 0.25 s; the eighth snapshot is past it.
  rig.next(seratoSnapshot(seratoDeck(0, movie, 10, 0), seratoDeck(1, std::nullopt, 0, 0, "/m/song.mp3"),
                          {0.58, std::nullopt, 1}));
  // After 8/30 s, or 0.267 s, the readout takes the latest values at once; the 0.51 to 0.57 in
  // between are skipped, and a missing fader reads unknown, not 0.
  EXPECT_EQ(rig.controller->mixReadout(), "Reflected source mix · cross 0.580 · left unknown · right 1.000");
  // The two prefixes accept 9.900 to 9.999 and 10.000 to 10.099, since the parked player may land
  // slightly to either side of 10 s.
  EXPECT_TRUE(
      rig.controller->deckReadouts()[0].startsWith("Source seconds 10.000 · rate 0.000 · video 9.9") ||
      rig.controller->deckReadouts()[0].startsWith("Source seconds 10.000 · rate 0.000 · video 10.0"))
      << rig.controller->deckReadouts()[0].toStdString() << ": the player's own time";
}

// A playhead that stands still at a moving rate freezes its deck; the next moving snapshot
// lets it go again.
TEST(FollowAcceptance, AFrozenPlayheadHoldsItsDeck) {
  FollowControllerRig rig(calibrated());
  SeratoFollowController& c = *rig.controller;
  const QString movie = rig.grantedMovie("deck.mp4");
  // Crossfader at 1 puts deck index 1 alone in the mix, at rate 1; the position is passed in so
  // that repeating it makes a standstill.
  const auto state = [&](double position) {
    return seratoSnapshot(seratoDeck(0, std::nullopt, 0, 0), seratoDeck(1, movie, position, 1), {1, 1, 1});
  };
  rig.accept(state(2));
  rig.settle();
  for (int i = 0; i < 18; ++i) rig.next(state(2));  // 0.6 s without progress
  EXPECT_EQ(c.stalledDecks(), (std::set<int>{1}));
  EXPECT_EQ(c.deck(1).status(), "Serato transport not progressing");
  EXPECT_EQ(c.status(), "VIDEO HELD · Serato playhead not advancing on deck 2");
  EXPECT_FALSE(c.frameReady());
  EXPECT_TRUE(c.researchDiagnostics(1, c.now()).contains("stalled-deck=1 stalled-decks=1 "));
  // Asked for deck 0, stalled-deck is -1 because that deck is not stalled itself, while
  // stalled-decks still lists deck 1.
  EXPECT_TRUE(c.researchDiagnostics(0, c.now()).contains("stalled-deck=-1 stalled-decks=1 "));
  EXPECT_TRUE(c.researchObservation(1, c.now())->stalled);

  // One forward step, from 2 to 2.1, is enough to clear the stall and to count as observed
  // movement.
  rig.next(state(2.1));
  EXPECT_TRUE(c.stalledDecks().empty());
  EXPECT_TRUE(c.movingProgressObserved().contains(1));
  EXPECT_NE(c.status(), "VIDEO HELD · Serato playhead not advancing on deck 2");
}

// A tempo outside the qualified rates waits for the deck's playhead to bear it out.
TEST(FollowAcceptance, AnUnqualifiedTempoWaitsForItsEvidence) {
  FollowControllerRig rig(calibrated());
  SeratoFollowController& c = *rig.controller;
  const QString movie = rig.grantedMovie("deck.mp4");
  double position = 20;
  const auto state = [&] {
    return seratoSnapshot(seratoDeck(0, movie, position, 1.3), seratoDeck(1, std::nullopt), {0, 1, 1});
  };
  rig.accept(state());
  // One snapshot gives a single position, nothing to compare the 1.3 against, so the deck has to
  // wait.
  EXPECT_EQ(c.status(), "VIDEO HELD · checking tempo against Serato playhead movement");
  // The loop ends as soon as the status moves on and after 12 rounds, 1.2 s of clock time, at the
  // latest; if the evidence never suffices, the checks after it fail rather than the test hanging.
  for (int i = 0; i < 12 && c.status() == "VIDEO HELD · checking tempo against Serato playhead movement";
       ++i) {
    // At rate 1.3 a step of 0.1 s moves the playhead 0.13 s, from 20 to 20.13, then 20.26, which
    // is the movement that bears the tempo out.
    position += 1.3 * 0.1;
    rig.next(state(), 0.1);
  }
  EXPECT_EQ(c.positiveTransport(0).rate(), 1.3);
  EXPECT_NE(c.status(), "VIDEO HELD · checking tempo against Serato playhead movement");
}

TEST(FollowAcceptance, AnAudioOnlyDeckIsShownByTheFallbackLoop) {
  FollowControllerRig rig(FollowControllerRig::Options{
      .offlineFixture = false, .withSource = true, .asynchronous = false, .calibration = profile()});
  SeratoFollowController& c = *rig.controller;
  // The file gets no separate grant here; choosing it as the fallback is enough for it to load and
  // play.
  const QString loop = rig.file("loop.mov");
  c.setFallbackVideo(QUrl::fromLocalFile(loop));
  EXPECT_EQ(c.fallbackLabel(), "loop.mov");
  c.connect();
  // Both polls give position 5 at rate 1. That holds nothing, because an audio-only deck need not
  // move.
  const auto state = seratoSnapshot(seratoDeck(0, std::nullopt, 5, 1, "/music/song.mp3"),
                                    seratoDeck(1, std::nullopt), {0, 1, 1});
  rig.poll(state);
  rig.settle();
  rig.poll(state);
  EXPECT_TRUE(c.frameReady());
  EXPECT_EQ(c.status(), "Following Serato mix · independent fallback loop");
  EXPECT_EQ(c.deckLabels()[0], "Deck 1 · song.mp3 · Independent fallback loop · muted");
  EXPECT_FALSE(c.deck(0).player()) << "the deck's own engine stays empty";
  c.setFallbackVideo(std::nullopt);
  EXPECT_EQ(c.fallbackLabel(), "No fallback video selected");
}

}  // namespace
