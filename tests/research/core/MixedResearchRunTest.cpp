// The two-deck run, offscreen and in its private window, against a scripted follow engine:
// every output line, every stop and refusal, the overlays, and the exit status of each.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <cmath>

#include "ResearchScreens.h"
#include "ScriptedFollowEngine.h"
#include "platform/display/DisplayProvider.h"
#include "platform/files/FileIdentity.h"
#include "research/SeratoLiveResearch.h"
#include "research/SeratoResearchPresentation.h"
#include "support/FixtureMedia.h"

namespace glowmark {
namespace {

using test::CapturedStream;
using test::ScriptedFollowEngine;

// Drives the two-deck research run through its offscreen and private-window entry points, then
// compares its whole output, its exit status and the calls the scripted engine recorded. A pass of
// the run ends in a wait, in which the engine moves the test clock, advances the decks, calls the
// script and delivers a new snapshot, so elapsed times and counts come out exact. Exit status 0
// means a complete run with its proof, 1 a stop or a run without proof, 2 a refusal and 130 a
// cancellation. Tests of a single run use the fixture's engine, while the table tests build a new
// engine, clock and pair of streams for each case.
constexpr char kEndpointTail[] =
    ". observed mixer endpoints only; static/black pixels or paused clocks do not prove moving "
    "synchronization. No audience presentation, production profile promotion, absolute latency or venue "
    "signoff.";
// Expected as the first line of an offscreen run that has connected. A run whose connection is
// unavailable leaves the output stream empty.
constexpr char kOffscreenBanner[] =
    "MIXED LIVE RESEARCH: maximum 30 seconds; two exact files in deck order; muted offscreen views only; "
    "observed mixer endpoints only; rates0/1 only; current app profile remains disabled.";
constexpr char kPrivateBanner[] =
    "MIXED LIVE RESEARCH: maximum 30 seconds; two exact files in deck order; EXPLICIT PRIVATE PRIMARY "
    "WINDOW; "
    "muted; no audience output; EXPERIMENTAL unit-interval mapping; continuous mixer response remains "
    "unqualified; rates0/1 only; current app profile remains disabled.";

// Holds two movie files and one engine arranged so that an offscreen run passes as it stands. Each
// test then changes only what it is about, either on engine_ before the run or through `how` in
// arranged().
class MixedResearchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // folder for its movies.
    ASSERT_TRUE(dir_.isValid());
    for (int deck = 0; deck < 2; ++deck) {
      // The contents differ in the last digit, so the two movies differ in content as well as in
      // path. The canonical path is stored once and feeds both the request and the decks, which
      // keeps the two spellings equal.
      movies_[deck] = platform::canonicalPath(test::writeFixtureFile(
          dir_.filePath(QString("deck%1.mp4").arg(deck)), QByteArray("movie ") + char('0' + deck)));
    }
    arrange(engine_);
    // The count is static and outlives a test. A run that finds it at 1 refuses to open its
    // private window, so without this reset one private test would make the next one fail.
    SeratoResearchPresentation::windowCreationCount = 0;
  }

  // Both decks paused at 2 s on their own movies, the crossfader at an end.
  void arrange(ScriptedFollowEngine& engine) {
    for (int deck = 0; deck < 2; ++deck) {
      ScriptedFollowEngine::Deck& d = engine.decks[std::size_t(deck)];
      d.videoPath = movies_[deck];
      // The player's time equals the deck's default position of 2.0 and neither moves, which is
      // why paused runs report clock-min and clock-max of 2.0 and a projected error of 0.0.
      d.player = engine.playerAt(2.0);
      // The overlay check at 1 second needs a loaded movie on both decoders; without one the run
      // stops there.
      d.item = QUrl::fromLocalFile(movies_[deck]);
    }
  }

  // The order of the files is the order of the decks: deck 0 may play only the first and deck 1
  // only the second.
  SeratoLiveResearch::MixedRequest request(bool unitInterval = false) const {
    return {.files = {QUrl::fromLocalFile(movies_[0]), QUrl::fromLocalFile(movies_[1])},
            .researchUnitInterval = unitInterval};
  }

  // A run of its own with both decks arranged, then changed by `how`.
  std::unique_ptr<test::ScriptedRun> arranged(const std::function<void(ScriptedFollowEngine&)>& how) {
    // The run lives on the heap because the context and the case lambdas keep pointers and
    // references to its engine, which must not move. Two runs share no clock, stream or recorded
    // call.
    auto run = std::make_unique<test::ScriptedRun>();
    arrange(run->engine);
    // Called after arrange(), so a case can override any default. A null function leaves the decks
    // as arranged.
    if (how) how(run->engine);
    return run;
  }

  int runOffscreen(ScriptedFollowEngine& engine, CapturedStream& out, CapturedStream& err,
                   bool unitInterval = false) {
    return SeratoLiveResearch::runMixed(request(unitInterval), engine.context(out.file(), err.file()));
  }

  // Works on the fixture's own engine and streams with the unit-interval mapping switched on. The
  // offscreen helper sets no display provider; the private window needs one.
  int runPrivate(platform::DisplayProvider& displays) {
    ResearchRunContext context = engine_.context(out_.file(), err_.file());
    context.displays = &displays;
    return SeratoLiveResearch::runPrivatePreview({.mixed = request(true)}, context);
  }

  // Builds the complete error text of a stopped run: the reason with its counts, then one
  // diagnostics line per deck. Both decks carry the same `now`, since a single arg() call fills
  // both places marked %1.
  static QString stopReport(const QString& reason, double elapsed, const QString& counts, double now) {
    return "Mixed research stopped: " + reason + " elapsed=" + research_text::decimal(elapsed) + " " +
           counts + "\n" +
           QString("diagnostics deck=0 now=%1\ndiagnostics deck=1 now=%1\n").arg(now, 0, 'f', 3);
  }

  QTemporaryDir dir_;
  QString movies_[2];
  // Declared before engine_, which is initialised from it. The engine's copy shares the time, so
  // clock_.now() after a run reads the moment at which the run ended.
  test::FakeClock clock_;
  ScriptedFollowEngine engine_{clock_};
  CapturedStream out_, err_;
};

// Compares the entire output, so an extra, missing or reordered line fails the test. The canvas
// gets the same picture on each delivery, hence a single hash for 120 pixel samples, and
// pixel-work-max stays 0.0 because the test clock stands still while the pixels are handled.
TEST_F(MixedResearchRun, ThirtySecondsWithPixelsAndSixVerifiedOverlaysComplete) {
  ASSERT_EQ(runOffscreen(engine_, out_, err_), 0);
  EXPECT_EQ(err_.text(), "");
  // The start is worked back from the end: 120 passes of 0.25 s make up the 30 seconds.
  const double start = clock_.now() - 30.0;
  QStringList expected{kOffscreenBanner};
  for (int n = 1; n <= 120; ++n) {
    // The run prints passes 1, 2 and 3 and then every fourth one, so 33 of the 120 observations
    // appear: 1, 2, 3, 4, 8 and so on up to 120.
    if (n >= 4 && n % 4 != 0) continue;
    // Pass 1 happens at 0 s, before any wait, so pass n lies n - 1 waits after the start and pass
    // 120 falls at 29.75 s.
    const double elapsed = 0.25 * (n - 1);
    // One overlay is added at each full second from 1 to 6. Pass 8 at 1.75 s therefore shows 1,
    // pass 28 at 6.75 s shows 6, and later passes stay at 6.
    const int overlays = std::min(6, int(std::floor(elapsed)));
    expected << QString(
                    "MIXED observation=%1 pixels=%1 overlays=%2 cross=Optional(0.0) left=Optional(1.0) "
                    "right=Optional(1.0)")
                    .arg(n)
                    .arg(overlays)
             << QString("diagnostics deck=0 now=%1").arg(start + elapsed, 0, 'f', 3)
             << QString("diagnostics deck=1 now=%1").arg(start + elapsed, 0, 'f', 3);
  }
  expected
      << QString(
             "MIXED ACQUISITION COMPLETED: observations=120 pixels=120 hashes=1 overlay-identity-checks=6 "
             "moving=[0, 0] paused=[120, 120] clock-min=[2.0, 2.0] clock-max=[2.0, 2.0] "
             "projected-receipt-error-max=[0.0, 0.0] pixel-work-max=0.0") +
             kEndpointTail;
  EXPECT_EQ(out_.lines(), expected);

  // The overlays: numbered captions at 1 to 6 seconds, alternately scrolling and pulsing.
  ASSERT_EQ(engine_.overlays.size(), 6);
  // The name carries the number while the headline stays that of a default Scene, so the two are
  // checked separately.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(engine_.overlays[i].name, QString("RESEARCH OVERLAY %1").arg(i + 1));
    EXPECT_EQ(engine_.overlays[i].visualStyle().motion, i % 2 == 0 ? "Marquee" : "Pulse");
    EXPECT_EQ(engine_.overlays[i].headline, Scene().headline);
  }
  const SeratoFollowCalibration& calibration = engine_.calibrations.front();
  EXPECT_TRUE(calibration.normalizedMixerControls);
  EXPECT_EQ(calibration.mixerDomain, SeratoMixerDomain::observedEndpoints);
  EXPECT_EQ(
      calibration.evidence,
      "Explicit bounded two-file research: observed mixer endpoints only; not production qualification");
  EXPECT_EQ(engine_.authorizedRequests, request().files);
  EXPECT_TRUE(engine_.previewDecks.isEmpty()) << "the canvas shows the programme";
  EXPECT_EQ(engine_.unregistrations, 1) << "closing the presentation takes the canvas back";
  EXPECT_EQ(engine_.disconnects, QList<bool>{false});
}

// Deck positions advance by 0.25 per wait, from 2.0 on the first pass to 2.0 + 29.75 = 31.75 on
// the last. Deck 1's decoder covers 1.75 to 31.5, and its constant lag is the reported maximum
// error of 0.25.
TEST_F(MixedResearchRun, MovingDecksAreMeasuredAgainstTheirProjectedPositions) {
  for (ScriptedFollowEngine::Deck& d : engine_.decks) {
    d.velocity = 1.0;
    // Velocity alone is not enough: a deck at rate 1 without observed progress yields no pixel
    // samples.
    d.movingProgressObserved = true;
    d.player = engine_.playerAt(d.position, 1.0f);
  }
  // Deck 1's decoder runs a quarter of a second behind its deck.
  engine_.decks[1].player->setTime(2.0 - 0.25);
  engine_.decks[1].player->play(1.0f);
  ASSERT_EQ(runOffscreen(engine_, out_, err_), 0);
  EXPECT_TRUE(out_.lines().last().startsWith(
      "MIXED ACQUISITION COMPLETED: observations=120 pixels=120 hashes=1 overlay-identity-checks=6 "
      "moving=[120, 120] paused=[0, 0] clock-min=[2.0, 1.75] clock-max=[31.75, 31.5] "
      "projected-receipt-error-max=[0.0, 0.25] pixel-work-max=0.0. "))
      << out_.lines().last().toStdString();
}

// These runs last the full 30 seconds and write their completion line, yet return 1. No stop
// happened, so the error stream stays empty and only the counts show what was lacking.
TEST_F(MixedResearchRun, WithoutSixVerifiedOverlaysOrAnyPixelsTheRunHasNoProof) {
  struct Case {
    const char* name;
    std::function<void(ScriptedFollowEngine&)> arrange;
    QString counts;
  } cases[] = {
      {"no programme frame", [](ScriptedFollowEngine& e) { e.ready = false; },
       "observations=120 pixels=0 hashes=0 overlay-identity-checks=0 moving=[0, 0] paused=[0, 0] "
       "clock-min=[inf, inf] clock-max=[-inf, -inf] projected-receipt-error-max=[0.0, 0.0] "
       "pixel-work-max=0.0"},
      // Pictures from 28.75 s on leave room for five overlays, one per pass.
      {"late pictures",
       [](ScriptedFollowEngine& e) {
         // Needed as well as the script, because the first pass comes before the first wait and so
         // before the first script call. One unusable deck is enough to withhold the sample, which
         // is why both decks count 5 paused samples, taken at 28.75, 29.0, 29.25, 29.5 and 29.75
         // s.
         e.decks[0].frameUsable = false;
         e.script = [](ScriptedFollowEngine& engine, double t) { engine.decks[0].frameUsable = t >= 28.75; };
       },
       "observations=120 pixels=5 hashes=1 overlay-identity-checks=5 moving=[0, 0] paused=[5, 5] "
       "clock-min=[2.0, 2.0] clock-max=[2.0, 2.0] projected-receipt-error-max=[0.0, 0.0] pixel-work-max=0.0"},
      {"moving without observed progress",
       [](ScriptedFollowEngine& e) {
         // movingProgressObserved stays false, so no pass counts as moving or paused. The clock
         // minimum and maximum keep their starting infinities because no decoder clock was ever
         // measured.
         e.decks[1].velocity = 1.0;
         e.decks[1].player->play(1.0f);
       },
       "observations=120 pixels=0 hashes=0 overlay-identity-checks=0 moving=[0, 0] paused=[0, 0] "
       "clock-min=[inf, inf] clock-max=[-inf, -inf] projected-receipt-error-max=[0.0, 0.0] "
       "pixel-work-max=0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = arranged(c.arrange);
    ScriptedFollowEngine& engine = run->engine;
    CapturedStream &out = run->out, &err = run->err;
    EXPECT_EQ(runOffscreen(engine, out, err), 1);
    EXPECT_EQ(err.text(), "");
    // The tail begins with its own full stop and space, so it joins the counts directly.
    EXPECT_EQ(out.lines().last(), "MIXED ACQUISITION COMPLETED: " + c.counts + kEndpointTail);
  }
}

// The counts in each case show how far a pass got before it stopped. File, rate and mixer faults
// are found before the observation is counted, a late pixel copy after that but before its sample
// counts, and decoder faults after both.
TEST_F(MixedResearchRun, EveryStopWritesItsReportAndBothDiagnostics) {
  struct Case {
    const char* name;
    std::function<void(ScriptedFollowEngine&)> arrange;
    QString reason;
    double elapsed;
    QString counts;
    bool unitInterval = false;
  } cases[] = {
      {"no source", [](ScriptedFollowEngine& e) { e.connects = false; },
       "connection unavailable: Waiting for Serato · automatic retry · Supported Serato source unavailable",
       0, "observations=0 mixed-pixel-samples=0 overlays=0 pixel-work-max=0.0"},
      {"source lost",
       [](ScriptedFollowEngine& e) {
         e.script = [](ScriptedFollowEngine& engine, double t) {
           // The script runs before the delivery of the same wait, so a change made at t is seen
           // by the pass at t. Passes at 0, 0.25, 0.5 and 0.75 s count, and the one at 1.0 s
           // stops.
           if (t >= 1.0) engine.loseConnection("Source closed");
         };
       },
       "source disconnected or missing", 1.0,
       "observations=4 mixed-pixel-samples=4 overlays=0 pixel-work-max=0.0"},
      // A first read that met the writer mid-update waits for the next pass; no sample at all
      // within the freshness bound stops the run.
      {"no first sample", [](ScriptedFollowEngine& e) { e.delivering = false; },
       "source disconnected or missing", 0.5,
       "observations=0 mixed-pixel-samples=0 overlays=0 pixel-work-max=0.0"},
      {"first read retried",
       [](ScriptedFollowEngine& e) {
         e.delivering = false;
         // The first wait turns delivery on, so the first sample arrives at 0.25 s. With those at
         // 0.5 and 0.75 s that makes 3 observations before deck 0 disappears from the snapshot at
         // 1.0 s.
         e.script = [](ScriptedFollowEngine& engine, double t) {
           engine.delivering = true;
           engine.decks[0].present = t < 1.0;
         };
       },
       "missing deck observation", 1.0, "observations=3 mixed-pixel-samples=3 overlays=0 pixel-work-max=0.0"},
      {"deck 0 gone",
       [](ScriptedFollowEngine& e) {
         e.script = [](ScriptedFollowEngine& engine, double t) { engine.decks[0].present = t < 0.5; };
       },
       "missing deck observation", 0.5, "observations=2 mixed-pixel-samples=2 overlays=0 pixel-work-max=0.0"},
      // The freshness test comes before the new-receipt test.
      {"source stops",
       [](ScriptedFollowEngine& e) {
         // The last receipt is from 0.75 s. The passes at 1.0 and 1.25 s find nothing new and are
         // not counted; at 1.25 s the receipt is 0.5 s old and still accepted, at 1.5 s it is 0.75
         // s old and stops the run.
         e.script = [](ScriptedFollowEngine& engine, double t) { engine.delivering = t < 1.0; };
       },
       "deck 0 stale or nonprogressing", 1.5,
       "observations=4 mixed-pixel-samples=4 overlays=0 pixel-work-max=0.0"},
      {"deck 1 stalled",
       [](ScriptedFollowEngine& e) {
         e.script = [](ScriptedFollowEngine& engine, double t) { engine.decks[1].stalled = t >= 0.25; };
       },
       "deck 1 stale or nonprogressing", 0.25,
       "observations=1 mixed-pixel-samples=1 overlays=0 pixel-work-max=0.0"},
      {"deck 0 plays the other deck's file",
       [this](ScriptedFollowEngine& e) {
         e.script = [this](ScriptedFollowEngine& engine, double t) {
           // Both files are granted, so this stop comes from the deck order and not from a missing
           // grant.
           if (t >= 0.25) engine.decks[0].videoPath = movies_[1];
         };
       },
       "deck 0 file/rate outside exact research grant", 0.25,
       "observations=1 mixed-pixel-samples=1 overlays=0 pixel-work-max=0.0"},
      {"deck 1 at half speed", [](ScriptedFollowEngine& e) { e.decks[1].velocity = 0.5; },
       "deck 1 file/rate outside exact research grant", 0,
       "observations=0 mixed-pixel-samples=0 overlays=0 pixel-work-max=0.0"},
      {"deck 1 in reverse", [](ScriptedFollowEngine& e) { e.decks[1].velocity = -1; },
       "deck 1 file/rate outside exact research grant", 0,
       "observations=0 mixed-pixel-samples=0 overlays=0 pixel-work-max=0.0"},
      {"crossfader between the endpoints",
       [](ScriptedFollowEngine& e) {
         e.mix = {0.5, 1.0, 1.0};
       },
       "mixer outside selected research domain: cross=Optional(0.5) left=Optional(1.0) right=Optional(1.0)",
       0, "observations=0 mixed-pixel-samples=0 overlays=0 pixel-work-max=0.0"},
      {"right level missing",
       [](ScriptedFollowEngine& e) {
         e.mix = {0.0, 1.0, std::nullopt};
       },
       "mixer outside selected research domain: cross=Optional(0.0) left=Optional(1.0) right=nil", 0,
       "observations=0 mixed-pixel-samples=0 overlays=0 pixel-work-max=0.0"},
      {"crossfader past the unit interval",
       [](ScriptedFollowEngine& e) {
         // Run with the unit-interval flag on, which admits values between the endpoints but
         // nothing above 1. The value is so close to 1 that rounding, in the test or in the
         // message, would show up here.
         e.mix = {1.0000001, 1.0, 1.0};
       },
       "mixer outside selected research domain: cross=Optional(1.0000001) left=Optional(1.0) "
       "right=Optional(1.0)",
       0, "observations=0 mixed-pixel-samples=0 overlays=0 pixel-work-max=0.0", true},
      {"slow copy",
       [](ScriptedFollowEngine& e) {
         // The captured clock shares its time with the run's clock, so the readiness query makes
         // 0.75 s pass between reading the source and using its pixels. The observation is already
         // counted, but the sample is dropped.
         e.onFrameReadyQuery = [clock = e.clock()]() mutable { clock.advance(0.75); };
       },
       "source read expired during mixed-pixel materialization/hash", 0.75,
       "observations=1 mixed-pixel-samples=0 overlays=0 pixel-work-max=0.0"},
      {"unmuted decoder", [](ScriptedFollowEngine& e) { e.decks[0].muted = false; },
       "missing or unmuted decoder", 0, "observations=1 mixed-pixel-samples=1 overlays=0 pixel-work-max=0.0"},
      {"decoder without a clock",
       [](ScriptedFollowEngine& e) { e.decks[1].player->setTime(std::numeric_limits<double>::quiet_NaN()); },
       "nonfinite decoder clock", 0, "observations=1 mixed-pixel-samples=1 overlays=0 pixel-work-max=0.0"},
      {"decoder without a movie", [](ScriptedFollowEngine& e) { e.decks[1].item.reset(); },
       "overlay check missing decoders", 1.0,
       "observations=5 mixed-pixel-samples=5 overlays=0 pixel-work-max=0.0"},
      {"overlay replaces a player",
       [](ScriptedFollowEngine& e) {
         // The new player stands at the same 2.0 s with the same movie, so a comparison of clocks
         // or files would miss the change; only the player's identity gives it away. The overlay
         // count stays 0 because an overlay counts only once its check has passed.
         e.onTakeOverlay = [&e](const Scene&) { e.decks[0].player = e.playerAt(2.0); };
       },
       "overlay changed decoder identity or reset clock", 1.0,
       "observations=5 mixed-pixel-samples=5 overlays=0 pixel-work-max=0.0"},
      {"overlay loads the same movie again",
       [](ScriptedFollowEngine& e) { e.onTakeOverlay = [&e](const Scene&) { ++e.decks[1].itemToken; }; },
       "overlay changed decoder identity or reset clock", 1.0,
       "observations=5 mixed-pixel-samples=5 overlays=0 pixel-work-max=0.0"},
      {"overlay resets a clock",
       [](ScriptedFollowEngine& e) {
         // Player and movie stay the same and only the time falls back, from 2.0 to 1.5.
         e.onTakeOverlay = [&e](const Scene&) { e.decks[1].player->setTime(1.5); };
       },
       "overlay changed decoder identity or reset clock", 1.0,
       "observations=5 mixed-pixel-samples=5 overlays=0 pixel-work-max=0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = arranged(c.arrange);
    ScriptedFollowEngine& engine = run->engine;
    CapturedStream &out = run->out, &err = run->err;
    EXPECT_EQ(runOffscreen(engine, out, err, c.unitInterval), 1);
    // Evaluated after the run, so the clock holds the time of the stop, which the diagnostics
    // lines print.
    EXPECT_EQ(err.text(), stopReport(c.reason, c.elapsed, c.counts, run->clock.now()));
    // The banner is written after the connection succeeds, so the output is empty in exactly the
    // case where connecting failed.
    EXPECT_EQ(out.text().isEmpty(), c.reason.startsWith("connection unavailable")) << "the banner";
    EXPECT_FALSE(out.text().contains("COMPLETED"));
    // A stopped run still disconnects once without keeping the frame, and hands its canvas back
    // once.
    EXPECT_EQ(engine.disconnects, QList<bool>{false});
    EXPECT_EQ(engine.unregistrations, 1);
  }
}

// The same mixer values stop a run at 0 s when the flag is off.
TEST_F(MixedResearchRun, AnIntermediateCrossfaderPassesOnlyUnderTheUnitIntervalFlag) {
  engine_.mix = {0.5, 1.0, 1.0};
  EXPECT_EQ(runOffscreen(engine_, out_, err_, true), 0);
  EXPECT_TRUE(out_.text().contains("cross=Optional(0.5) left=Optional(1.0) right=Optional(1.0)\n"));
}

// The files are checked before an engine is made, and the grants before a connection is tried. The
// size of `calibrations` tells the two stages apart, since each engine made appends one entry.
TEST_F(MixedResearchRun, RefusalsComeBeforeAnyConnection) {
  struct Case {
    const char* name;
    QList<QUrl> files;
    std::function<void(ScriptedFollowEngine&)> arrange;
    QString line;
    bool engineMade;
  } cases[] = {
      {"one file twice",
       {QUrl::fromLocalFile(movies_[0]), QUrl::fromLocalFile(movies_[0])},
       nullptr,
       "Mixed research refused: two distinct exact regular local movies are required before any "
       "connection.\n",
       false},
      {"a folder",
       {QUrl::fromLocalFile(movies_[0]), QUrl::fromLocalFile(dir_.path())},
       nullptr,
       "Mixed research refused: two distinct exact regular local movies are required before any "
       "connection.\n",
       false},
      {"engine refuses", request().files, [](ScriptedFollowEngine& e) { e.authorizeRefusal = "no"; },
       "Mixed research refused: exact file grants failed.\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = arranged(c.arrange);
    ScriptedFollowEngine& engine = run->engine;
    CapturedStream &out = run->out, &err = run->err;
    EXPECT_EQ(SeratoLiveResearch::runMixed({.files = c.files}, run->context()), 2);
    // The engine's own message, "no", does not reach the output; the run writes a fixed line
    // instead.
    EXPECT_EQ(err.text(), c.line);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(engine.calibrations.size(), c.engineMade ? 1 : 0);
    EXPECT_EQ(engine.connectAttempts, 0);
  }
}

// --- the private window -----------------------------------------------------

TEST_F(MixedResearchRun, ThePrivateWindowShowsSixResearchOverlaysAndCompletes) {
  platform::FixedDisplayProvider displays(test::primaryScreenOnly());
  const auto windowShown = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<NonKeyResearchWindow*>(widget) && widget->isVisible()) return true;
    return false;
  };
  bool shown = true;
  // Called after each wait of the connected run. The `&&` keeps a single miss, so a window hidden
  // for one pass and shown again still fails the test.
  engine_.script = [&](ScriptedFollowEngine&, double) { shown = shown && windowShown(); };
  ASSERT_EQ(runPrivate(displays), 0);
  EXPECT_EQ(err_.text(), "");
  EXPECT_EQ(out_.lines().front(), kPrivateBanner);
  EXPECT_TRUE(
      out_.lines().last().startsWith("MIXED ACQUISITION COMPLETED: observations=120 pixels=120 hashes=1 "
                                     "overlay-identity-checks=6 "));
  EXPECT_TRUE(
      out_.lines().last().endsWith(". EXPERIMENTAL unit-interval mapping; continuous mixer response "
                                   "remains unqualified; static/black pixels or paused clocks do not "
                                   "prove moving synchronization. No audience presentation, production "
                                   "profile promotion, absolute latency or venue signoff."));

  // First the connecting caption, then the six research scenes at 4 to 24 seconds.
  ASSERT_EQ(engine_.overlays.size(), 7);
  EXPECT_EQ(engine_.overlays[0].name, "PRIVATE TEST · CONNECTING");
  EXPECT_EQ(engine_.overlays[0].headline, "GLOWMARK · PRIVATE RESEARCH");
  // Offset by one because the connecting caption takes the first place. That caption is not among
  // the 6 overlay-identity-checks.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(engine_.overlays[i + 1], SeratoLiveResearch::privateOverlay(i));
  EXPECT_TRUE(shown) << "the private window was shown throughout";
  EXPECT_FALSE(windowShown()) << "and is closed at the end";
  EXPECT_EQ(SeratoResearchPresentation::windowCreationCount, 1);
}

// A cancellation is neither a stop nor a refusal: it returns 130, writes its closing line to the
// output and leaves the error stream empty, while the engine is released as after any other run.
TEST_F(MixedResearchRun, ClosingThePrivateWindowOrChangingTheDisplaysCancelsTheRun) {
  struct Case {
    const char* name;
    std::function<void(platform::FixedDisplayProvider&)> act;
    QString reason;
  } cases[] = {
      {"operator",
       [](platform::FixedDisplayProvider&) {
         for (QWidget* widget : QApplication::topLevelWidgets())
           if (qobject_cast<NonKeyResearchWindow*>(widget) && widget->isVisible()) widget->close();
       },
       "operatorClosed"},
      {"display added",
       [](platform::FixedDisplayProvider& displays) {
         // The primary screen stays as it was and only a second one joins it, so any change of the
         // display list ends the run, even one that leaves the window's own screen alone.
         QList<platform::ScreenDescription> screens = test::primaryScreenOnly();
         screens.append({.connector = "HDMI-2",
                         .frame = QRect(4000, 0, 800, 600),
                         .visibleFrame = QRect(4000, 0, 800, 600)});
         displays.setScreens(screens);
       },
       "displayChanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp resets the count once per test, not per case, and the first case leaves it at 1, which
    // would make the second one a refusal.
    SeratoResearchPresentation::windowCreationCount = 0;
    platform::FixedDisplayProvider displays(test::primaryScreenOnly());
    const auto run = arranged([&](ScriptedFollowEngine& e) {
      e.script = [&](ScriptedFollowEngine&, double t) {
        // Forty waits of 0.25 s lead here. A quarter is exact in binary, so the sum gathers no
        // rounding error and the equality holds on one pass only.
        if (t == 10.0) c.act(displays);
      };
    });
    ScriptedFollowEngine& engine = run->engine;
    CapturedStream &out = run->out, &err = run->err;
    ResearchRunContext context = run->context();
    context.displays = &displays;
    // Called directly, since runPrivate() is bound to the fixture's engine and streams.
    EXPECT_EQ(SeratoLiveResearch::runPrivatePreview({.mixed = request(true)}, context), 130);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(out.lines().last(),
              "PRIVATE RESEARCH CANCELED: " + c.reason + "; no appearance or synchronization signoff.");
    EXPECT_EQ(engine.disconnects, QList<bool>{false});
    EXPECT_EQ(engine.unregistrations, 1);
    // The third research overlay would be due at 12 seconds, after the cancellation at 10.
    EXPECT_EQ(engine.overlays.size(), 3) << "the connecting caption and the overlays of 4 and 8 seconds";
  }
}

TEST_F(MixedResearchRun, ASecondPrivateWindowIsRefused) {
  // Stands in for a window opened earlier in the process, without having to open one.
  SeratoResearchPresentation::windowCreationCount = 1;
  platform::FixedDisplayProvider displays(test::primaryScreenOnly());
  EXPECT_EQ(runPrivate(displays), 2);
  EXPECT_EQ(err_.text(), "Private research refused: primary operator desktop unavailable.\n");
  EXPECT_EQ(out_.text(), "");
  // The engine exists by the time the window is refused, so it is still disconnected once,
  // although no connection was ever tried.
  EXPECT_EQ(engine_.disconnects, QList<bool>{false});
  EXPECT_EQ(engine_.connectAttempts, 0);
}

}  // namespace
}  // namespace glowmark
