// The runs over the real follow controller, its source a stand-in reader on the test's clock and
// ticks: what the controller reports reaches the run's refusal and stop lines.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "ScriptedFollowEngine.h"
#include "follow/FollowControllerRig.h"
#include "platform/files/FileIdentity.h"
#include "research/SeratoLiveResearch.h"
#include "support/FixtureMedia.h"

namespace glowmark {
namespace {

using test::CapturedStream;

// One run over a real controller: its source, movie loader, ticks and clock are the test's.
struct ControllerRun {
  QTemporaryDir dir;
  QString deck0, deck1;
  // Stands before source and loader, which are built from it: members are initialised in the order
  // of their declaration.
  test::FakeClock clock;
  test::FakeSeratoSource source{clock};
  std::shared_ptr<test::FakeMovieLoader> loader = std::make_shared<test::FakeMovieLoader>(clock);
  test::FollowTickBoard ticks;
  test::FollowRefreshBoard refresh;
  // Seconds waited in total, counted from 0 whatever the clock shows at the start.
  double elapsed = 0;
  // Changes the source after every wait, given the seconds waited so far.
  std::function<void(test::FakeSeratoSource&, double elapsed)> script;
  CapturedStream out, err;

  // The paths are canonical so that a temporary directory reached through a symbolic link does not
  // make the deck's file differ from the requested one. The crossfader starts at 0.0, an end
  // position, which the endpoint-only mixed run accepts.
  ControllerRun() {
    EXPECT_TRUE(dir.isValid());
    deck0 = platform::canonicalPath(test::writeFixtureFile(dir.filePath("deck-0.mp4"), "movie 0"));
    deck1 = platform::canonicalPath(test::writeFixtureFile(dir.filePath("deck-1.mp4"), "movie 1"));
    source.snapshot = test::seratoSnapshot(test::seratoDeck(0, deck0, 2), test::seratoDeck(1, deck1, 3),
                                           SeratoMixState{0.0, 1.0, 1.0});
  }

  // The callbacks capture this, so the object has to outlive the run. Set script before running:
  // the wait callback calls it unconditionally, and an empty std::function throws.
  ResearchRunContext context() {
    ResearchRunContext c;
    c.makeEngine = [this](const SeratoFollowCalibration& calibration) {
      return makeResearchFollowEngine(SeratoFollowParameters{
          .calibration = calibration,
          .readerFactory = source.factory(),
          .asynchronousComposition = false,
          .clock = clock.function(),
          .loader = loader,
          .tickSources = ticks.factory(),
          .refreshClock = refresh.clock(),
          .refreshScheduler = refresh.scheduler(),
      });
    };
    c.clock = clock.function();
    // No real time passes. The clock moves first, then the source changes, and the tick comes last
    // so that the controller meets the new source state at the new time.
    c.wait = [this](double seconds) {
      clock.advance(seconds);
      elapsed += seconds;
      script(source, elapsed);
      ticks.tick();
    };
    c.out = out.file();
    c.err = err.file();
    return c;
  }

  int single() { return SeratoLiveResearch::run({.file = QUrl::fromLocalFile(deck0), .deck = 0}, context()); }
  // With researchUnitInterval false only the ends of the crossfader are accepted, which the 0.5
  // case below relies on.
  int mixed() {
    const SeratoLiveResearch::MixedRequest request{
        .files = {QUrl::fromLocalFile(deck0), QUrl::fromLocalFile(deck1)}, .researchUnitInterval = false};
    return SeratoLiveResearch::runMixed(request, context());
  }
};

TEST(ControllerResearchRun, WhatTheControllerReportsEndsTheRun) {
  struct Case {
    const char* name;
    bool mixed;
    std::function<void(test::FakeSeratoSource&, double elapsed)> source;
    int status;
    QString errorStart;
    QString outContains;
  } cases[] = {
      {"no source", false, [](auto& s, double) { s.openFailure = "Serato source unavailable"; }, 1,
       "Research refused: Waiting for Serato · automatic retry · Serato source unavailable\n"},
      {"no source (two decks)", true, [](auto& s, double) { s.openFailure = "Serato source unavailable"; }, 1,
       "Mixed research stopped: connection unavailable: Waiting for Serato · automatic retry · Serato source "
       "unavailable elapsed="},
      {"another movie on the deck", false,
       [](auto& s, double t) {
         if (t > 1) s.snapshot.decks[0].videoPath = s.snapshot.decks[1].videoPath;
       },
       1,
       "Research stopped: selected source file/rate no longer matches narrow authorization/profile elapsed="},
      {"the source goes stale", false, [](auto& s, double t) { s.changing = t > 1; }, 1,
       "Research stopped: source read outside freshness bound elapsed=1.750 samples="},
      {"the read fails", false,
       [](auto& s, double t) {
         if (t > 1) s.readFailure = "Serato source identity changed; disconnect required";
       },
       1,
       "Research stopped: source disconnected: Serato source identity changed; disconnect required elapsed="},
      {"the crossfader between the ends", true,
       [](auto& s, double t) {
         if (t > 1) s.snapshot.mix.crossfader = 0.5;
       },
       1,
       "Mixed research stopped: mixer outside selected research domain: cross=Optional(0.5) "
       "left=Optional(1.0) "
       "right=Optional(1.0) elapsed=1.25 observations="},
      // Pictures never load: the run completes its 30 s without a usable sample.
      {"no pictures", false, [](auto&, double) {}, 1, "",
       "ACQUISITION COMPLETED: fresh-observations=120 usable-decoded-samples=0 moving=0 paused=0 "
       "distinct-frame-hashes=0 decoder-clock=none max-read-age=0.000s "
       "max-projected-receipt-clock-error=0.000s "
       "rates=[0.0]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock, source and controller for each row, so that no failure carries over.
    ControllerRun run;
    run.script = c.source;
    // Applied once at 0 so that an open failure is in place before the first connection attempt;
    // otherwise the script runs only after a wait. The t > 1 changes stay off here.
    run.script(run.source, 0);
    EXPECT_EQ(c.mixed ? run.mixed() : run.single(), c.status);
    // An empty prefix would match any text, so rows without an expected error check instead that
    // nothing was written to err.
    EXPECT_TRUE(c.errorStart.isEmpty() ? run.err.text().isEmpty() : run.err.text().startsWith(c.errorStart))
        << run.err.text().toStdString();
    EXPECT_TRUE(c.outContains.isEmpty() || run.out.text().contains(c.outContains))
        << run.out.text().toStdString();
    EXPECT_FALSE(run.ticks.running()) << "the run's controller is disconnected at its end";
  }
}

}  // namespace
}  // namespace glowmark
