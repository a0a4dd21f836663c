// The single-deck run against a scripted follow engine: every output line, every stop and
// refusal, and the exit status of each.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "ScriptedFollowEngine.h"
#include "platform/files/FileIdentity.h"
#include "research/SeratoLiveResearch.h"
#include "support/FixtureMedia.h"

namespace glowmark {
namespace {

using test::CapturedStream;
using test::ScriptedFollowEngine;

// Follows the rates on the completion line. The paused run compares whole lines, so a change of
// wording in the run has to be made here too.
constexpr char kCompletedTail[] =
    ". Read receipt is not producer publication time. Zero moving samples or one pixel hash proves only "
    "paused/static acquisition. No calibration, synchronization, absolute latency, arbitrary pitch/reverse, "
    "mixed programme or venue signoff.";
// The first line of a run that gets past its refusals; a refused run does not print it.
constexpr char kBanner[] =
    "LIVE RESEARCH: bounded 30 seconds; exact selected file only; muted offscreen decoder; no audience "
    "view/window, no programme mix. Current app profile remains disabled.";

// Holds one scripted engine whose default state is a run that succeeds: deck 1 paused on movie_,
// deck 0 absent. Tests change that state before calling run(), or copy its decks into a
// ScriptedRun of their own when they go through a table of cases.
class LiveResearchRun : public ::testing::Test {
 protected:
  // Both movies are written to disk, because the run authorizes real files and other_ has to be a
  // real alternative to movie_. The deck's path, its loaded item and the request all use the same
  // canonical path.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    movie_ = canonical(test::writeFixtureFile(dir_.filePath("deck.mp4"), "movie"));
    other_ = canonical(test::writeFixtureFile(dir_.filePath("other.mp4"), "other movie"));
    ScriptedFollowEngine::Deck& deck = engine_.decks[1];
    deck.videoPath = movie_;
    deck.player = engine_.playerAt(2.0);
    deck.item = QUrl::fromLocalFile(movie_);
    engine_.decks[0].present = false;
  }

  static QString canonical(const QString& path) { return platform::canonicalPath(path); }

  // Runs on the fixture's own engine and streams, so the clock stays where the run left it. Table
  // tests therefore take a fresh ScriptedRun per row.
  int run(const QString& path, qint64 deck = 1) {
    const SeratoLiveResearch::Request request{.file = QUrl::fromLocalFile(path), .deck = deck};
    return SeratoLiveResearch::run(request, engine_.context(out_.file(), err_.file()));
  }
  int run() { return run(movie_); }

  // The deck runs forward at rate 1 with its player in step.
  void moving() {
    // All three changes are needed: a moving rate without observed progress gives no samples, and
    // a player left at rate 0 would fall behind the projected source position.
    ScriptedFollowEngine::Deck& deck = engine_.decks[1];
    deck.velocity = 1.0;
    deck.movingProgressObserved = true;
    deck.player = engine_.playerAt(2.0, 1.0f);
  }

  // Builds the full stop line for the fixture's engine. Call it after the run, since the now=
  // value is taken from the clock at the time of this call.
  QString stopped(const QString& reason, const QString& counts, double elapsed) const {
    return "Research stopped: " + reason + QString(" elapsed=%1 ").arg(elapsed, 0, 'f', 3) + counts +
           " materialize-last=0.000 materialize-max=0.000 hash-last=0.000 hash-max=0.000 " +
           QString("diagnostics deck=1 now=%1\n").arg(engine_.clock().now(), 0, 'f', 3);
  }

  QTemporaryDir dir_;
  QString movie_, other_;
  // Declared before engine_, which is constructed from it.
  test::FakeClock clock_;
  ScriptedFollowEngine engine_{clock_};
  CapturedStream out_, err_;
};

// Checks the whole output as one list: the banner, 33 diagnostics lines, 30 sample lines and two
// summary lines, 66 in all.
TEST_F(LiveResearchRun, ThirtySecondsOfPausedPicturesCompleteWithProof) {
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(err_.text(), "");
  const QStringList lines = out_.lines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines.front(), kBanner);

  // Observations 1 to 3 and every fourth print their diagnostics; from the fourth on, a sample
  // line comes just before.
  QStringList expected{kBanner};
  // The run moves the clock by exactly 30 s, so its start is found by going back from the end.
  const double start = clock_.now() - 30.0;
  for (int n = 1; n <= 120; ++n) {
    // The first observation comes before any wait. Number 4 is therefore at start + 0.75, and
    // number 120 at start + 29.75.
    const double now = start + 0.25 * (n - 1);
    if (n % 4 == 0)
      expected << QString(
                      "sample=%1 source=2.000 decoder=2.000 rate=0.000 read-age=0.000 "
                      "projected-receipt-clock-error=0.000 muted=true pixels=%2")
                      .arg(n)
                      .arg(64 * 36 * 4);
    if (n < 4 || n % 4 == 0) expected << QString("OBSERVATION diagnostics deck=1 now=%1").arg(now, 0, 'f', 3);
  }
  // The closing diagnostics carry the end time, 0.25 s after the last observation, because the run
  // still waits once after it.
  expected << QString(
                  "ACQUISITION COMPLETED: fresh-observations=120 usable-decoded-samples=120 moving=0 "
                  "paused=120 distinct-frame-hashes=1 decoder-clock=2.000...2.000 max-read-age=0.000s "
                  "max-projected-receipt-clock-error=0.000s rates=[0.0]") +
                  kCompletedTail
           << QString("ACQUISITION TIMINGS: materialize-max=0.000 hash-max=0.000 diagnostics deck=1 now=%1")
                  .arg(clock_.now(), 0, 'f', 3);
  EXPECT_EQ(lines, expected);

  // The run's own calibration, its private viewer of the selected deck, and a clean end.
  ASSERT_EQ(engine_.calibrations.size(), 1);
  const SeratoFollowCalibration& calibration = engine_.calibrations.front();
  EXPECT_TRUE(calibration.positionIsSeconds && calibration.positionOriginVerified);
  // Exactly these two rates are qualified; the 0.5 rate in the stop cases depends on it.
  EXPECT_EQ(calibration.qualifiedRates, (std::set<double>{0.0, 1.0}));
  EXPECT_FALSE(calibration.normalizedMixerControls);
  EXPECT_EQ(calibration.evidence,
            "Explicit bounded research flags; requires independently observed source ground truth");
  // Only the requested file is authorized, and the engine is disconnected once.
  EXPECT_EQ(engine_.authorizedRequests, QList<QUrl>{QUrl::fromLocalFile(movie_)});
  EXPECT_EQ(engine_.previewDecks, QList<int>{1});
  EXPECT_EQ(engine_.registrations, 1);
  EXPECT_EQ(engine_.disconnects, QList<bool>{false});
  EXPECT_TRUE(engine_.view.isNull()) << "the canvas is released at the end";
}

TEST_F(LiveResearchRun, MovingPicturesAreCountedHashedAndComparedWithTheProjectedPosition) {
  moving();
  int delivery = 0;
  // Gives the pictures different shades of red, so that each hash is new. The count stays well
  // below 255, the limit of a QColor channel.
  engine_.script = [&](ScriptedFollowEngine& e, double) {
    e.picture = ScriptedFollowEngine::solid(QColor(++delivery, 0, 0));
  };
  ASSERT_EQ(run(), 0);
  // The timings line is last, so the completion line is the one before it. Its decoder range ends
  // at 2 + 119 × 0.25 = 31.750.
  const QString completed = out_.lines().at(out_.lines().size() - 2);
  EXPECT_TRUE(
      completed.startsWith("ACQUISITION COMPLETED: fresh-observations=120 usable-decoded-samples=120 "
                           "moving=120 paused=0 distinct-frame-hashes=120 decoder-clock=2.000...31.750 "
                           "max-read-age=0.000s max-projected-receipt-clock-error=0.000s rates=[1.0]. "))
      << completed.toStdString();
  // Sample 8 is taken after seven waits, so source and decoder both stand at 2 + 7 × 0.25 = 3.750.
  EXPECT_TRUE(
      out_.text().contains("sample=8 source=3.750 decoder=3.750 rate=1.000 read-age=0.000 "
                           "projected-receipt-clock-error=0.000 muted=true pixels=9216\n"));
}

TEST_F(LiveResearchRun, WithoutAUsablePictureTheRunCompletesWithoutProof) {
  struct Case {
    const char* name;
    std::function<void(ScriptedFollowEngine&)> arrange;
    QString tail;
  } cases[] = {
      {"no usable frame", [](ScriptedFollowEngine& e) { e.decks[1].frameUsable = false; }, "rates=[0.0]"},
      // A rate that snaps to pause but is not exactly pause counts as moving, and moving pictures
      // are examined only once moving progress was observed.
      {"near-pause rate", [](ScriptedFollowEngine& e) { e.decks[1].velocity = 1e-7; }, "rates=[1e-07]"},
      {"no picture", [](ScriptedFollowEngine& e) { e.picture = QImage(); }, "rates=[0.0]"},
      {"no player", [](ScriptedFollowEngine& e) { e.decks[1].player.reset(); }, "rates=[0.0]"},
      {"unmuted", [](ScriptedFollowEngine& e) { e.decks[1].muted = false; }, "rates=[0.0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedRun run;
    ScriptedFollowEngine& engine = run.engine;
    engine.decks[1] = engine_.decks[1];
    // The copied player came from the fixture's engine, so the deck gets one from this run's
    // engine. It must be set before arrange, or the case without a player would get one back.
    engine.decks[1].player = engine.playerAt(2.0);
    engine.decks[0].present = false;
    c.arrange(engine);
    CapturedStream &out = run.out, &err = run.err;
    const SeratoLiveResearch::Request request{.file = QUrl::fromLocalFile(movie_), .deck = 1};
    // Finishing without a usable picture gives status 1 but no error line, unlike a stop.
    EXPECT_EQ(SeratoLiveResearch::run(request, engine.context(out.file(), err.file())), 1);
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(
        out.text().contains("ACQUISITION COMPLETED: fresh-observations=120 usable-decoded-samples=0 "
                            "moving=0 paused=0 distinct-frame-hashes=0 decoder-clock=none "
                            "max-read-age=0.000s max-projected-receipt-clock-error=0.000s " +
                            c.tail + ". "))
        << out.text().toStdString();
    EXPECT_FALSE(out.text().contains("sample="));
  }
}

TEST_F(LiveResearchRun, ADeckWithoutAVideoPathIsMatchedThroughItsAudioPath) {
  // The optional is emptied, not set to an empty path, so the match has to come from audioPath.
  engine_.decks[1].videoPath.reset();
  engine_.decks[1].audioPath = movie_;
  EXPECT_EQ(run(), 0);
}

TEST_F(LiveResearchRun, EveryStopEndsTheRunWithItsReasonAndTheCountsStandingThen) {
  struct Case {
    const char* name;
    std::function<void(ScriptedFollowEngine&, double elapsed)> script;
    QString reason;
    // Shows where in a pass the check sits. A deck gone at 0.5 leaves two samples, from 0 and
    // 0.25, as the pass stops before counting. The gate opened at 0.25 also gives two, because it
    // is checked after that pass's picture has been counted.
    QString counts;
    // The script's thresholds are multiples of the 0.25 s wait, so a change stops the run in the
    // same pass. Only the stale case takes longer.
    double elapsed;
  } cases[] = {
      {"source lost",
       [](ScriptedFollowEngine& e, double t) {
         if (t >= 1.0) e.loseConnection("Source closed");
       },
       "source disconnected: Source closed", "samples=4 decoded=4 moving=0 paused=4", 1.0},
      {"deck gone",
       [](ScriptedFollowEngine& e, double t) {
         if (t >= 0.5) e.decks[1].present = false;
       },
       "selected deck observation unavailable", "samples=2 decoded=2 moving=0 paused=2", 0.5},
      {"stalled",
       [](ScriptedFollowEngine& e, double t) {
         if (t >= 0.5) e.decks[1].stalled = true;
       },
       "moving transport not progressing", "samples=2 decoded=2 moving=0 paused=2", 0.5},
      // The source stops: stale passes print nothing until the read is older than 0.5 s.
      {"stale",
       [](ScriptedFollowEngine& e, double t) {
         // The last read is from 0.75. At 1.25 it is 0.5 s old, which is still allowed; at 1.5 it
         // is 0.75 s old and the run stops.
         if (t >= 1.0) e.delivering = false;
       },
       "source read outside freshness bound", "samples=4 decoded=4 moving=0 paused=4", 1.5},
      {"another file",
       [this](ScriptedFollowEngine& e, double t) {
         if (t >= 0.75) e.decks[1].videoPath = other_;
       },
       "selected source file/rate no longer matches narrow authorization/profile",
       "samples=3 decoded=3 moving=0 paused=3", 0.75},
      {"unqualified rate",
       [](ScriptedFollowEngine& e, double t) {
         // 0.5 is not a qualified rate. It shares its reason text with the wrong file, so the two
         // cases differ only in counts and time.
         if (t >= 0.25) e.decks[1].velocity = 0.5;
       },
       "selected source file/rate no longer matches narrow authorization/profile",
       "samples=1 decoded=1 moving=0 paused=1", 0.25},
      {"gate opened",
       [](ScriptedFollowEngine& e, double t) {
         if (t >= 0.25) e.showable = true;
       },
       "programme output must remain gated", "samples=2 decoded=2 moving=0 paused=2", 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedRun run;
    ScriptedFollowEngine& engine = run.engine;
    engine.decks = engine_.decks;
    // Copying the decks also copies the fixture's player, which is replaced by one from this
    // engine.
    engine.decks[1].player = engine.playerAt(2.0);
    engine.script = c.script;
    CapturedStream &out = run.out, &err = run.err;
    const SeratoLiveResearch::Request request{.file = QUrl::fromLocalFile(movie_), .deck = 1};
    EXPECT_EQ(SeratoLiveResearch::run(request, engine.context(out.file(), err.file())), 1);
    // Read after the run, because the stop line ends with the time at which the run stopped.
    const double now = run.clock.now();
    EXPECT_EQ(err.text(),
              "Research stopped: " + c.reason + QString(" elapsed=%1 ").arg(c.elapsed, 0, 'f', 3) + c.counts +
                  " materialize-last=0.000 materialize-max=0.000 hash-last=0.000 hash-max=0.000 " +
                  QString("diagnostics deck=1 now=%1\n").arg(now, 0, 'f', 3));
    EXPECT_FALSE(out.text().contains("ACQUISITION"));
    EXPECT_EQ(engine.disconnects, QList<bool>{false});
  }
}

TEST_F(LiveResearchRun, AStaleSourcePrintsNothingUntilItStops) {
  engine_.script = [](ScriptedFollowEngine& e, double t) {
    if (t >= 1.0) e.delivering = false;
  };
  ASSERT_EQ(run(), 1);
  // Four fresh observations; the two stale passes after them add no line.
  EXPECT_EQ(out_.lines().size(), 1 + 4 + 1);
  EXPECT_TRUE(out_.lines().last().startsWith("OBSERVATION "));
}

TEST_F(LiveResearchRun, AReadThatExpiresWhileThePictureIsHashedStopsTheRun) {
  // Copying and hashing the first picture take 0.6 s.
  engine_.onObservation = [&](int call) {
    // Moves the clock past the 0.5 s bound in the middle of the first pass, before any wait, which
    // is why the stop reports 0.6 s.
    if (call == 1) clock_.advance(0.6);
  };
  ASSERT_EQ(run(), 1);
  // The observation was already counted but its picture is dropped, hence samples=1 and decoded=0.
  EXPECT_EQ(err_.text(), stopped("source read expired during pixel materialization/hash",
                                 "samples=1 decoded=0 moving=0 paused=0", 0.6));
  EXPECT_EQ(out_.lines(), QStringList{kBanner});
}

TEST_F(LiveResearchRun, RefusalsComeBeforeAnySampling) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder"));
  // A folder is refused with status 2 before makeEngine is used, so no calibration is recorded.
  EXPECT_EQ(run(dir_.filePath("folder")), 2);
  EXPECT_EQ(err_.text(), "Research refused: exact regular local movie file authorization failed.\n");
  EXPECT_TRUE(engine_.calibrations.isEmpty()) << "no follow engine for a refused file";

  struct Case {
    const char* name;
    std::function<void(ScriptedFollowEngine&)> arrange;
    QString line;
    // 2 when the file authorization is refused, 1 when the source cannot be reached.
    int status;
  } cases[] = {
      {"engine refuses the grant", [](ScriptedFollowEngine& e) { e.authorizeRefusal = "no"; },
       "Research refused: exact local file authorization failed.\n", 2},
      {"engine grants more",
       [this](ScriptedFollowEngine& e) { e.extraGrantedFiles = {QUrl::fromLocalFile(other_)}; },
       "Research refused: choose one exact regular video file, never a folder.\n", 2},
      {"no source", [](ScriptedFollowEngine& e) { e.connects = false; },
       "Research refused: Waiting for Serato · automatic retry · Supported Serato source unavailable\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedRun run;
    ScriptedFollowEngine& engine = run.engine;
    engine.decks = engine_.decks;
    // Deck 1 keeps the fixture's player here, as these runs end before any sampling.
    c.arrange(engine);
    CapturedStream &out = run.out, &err = run.err;
    const SeratoLiveResearch::Request request{.file = QUrl::fromLocalFile(movie_), .deck = 1};
    EXPECT_EQ(SeratoLiveResearch::run(request, engine.context(out.file(), err.file())), c.status);
    EXPECT_EQ(err.text(), c.line);
    // Not even the banner appears, since it is printed only after the refusals.
    EXPECT_EQ(out.text(), "");
    // A refused run still disconnects the engine it made, exactly once.
    EXPECT_EQ(engine.disconnects, QList<bool>{false});
  }
}

}  // namespace
}  // namespace glowmark
