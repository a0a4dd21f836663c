// The application's research runs against a real shared-memory segment published by the fixture
// producer, with two real movies: each form runs side by side with the others for its whole
// bound, and each is stopped early by what its source does. Runs as an ordinary user (see
// tests/serato/segment/run-unprivileged.sh): the segment reader refuses the superuser.
//
// The runs keep the real time; the test waits for what it expects and asserts nothing about
// durations.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "FixtureProducerClient.h"
#include "support/FixtureMedia.h"
#include "support/TestSupport.h"

using glowmark::fixture::FixtureProducer;

namespace {

// Takes plain and exponent forms such as 12.5, -0.003 and 1e-05, but not nan or inf, so a
// measurement that was never made fails the match.
const QString kNumber = QStringLiteral("-?[0-9.]+(e[-+][0-9]+)?");

// One run of the application, its output collected as it comes.
struct ResearchProcess {
  // The handlers below capture `this`, so a run must stay at one address; runs_ therefore holds
  // pointers. Output reaches `out` and `err` when QProcess signals it, which in these tests
  // happens while waitFor turns the event loop.
  QProcess process;
  QByteArray out, err;

  ResearchProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
    process.setProcessEnvironment(env);
    process.setProgram(program);
    process.setArguments(arguments);
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { out += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [this] { err += process.readAllStandardError(); });
    process.start();
  }
  bool finished() const { return process.state() == QProcess::NotRunning; }
  // A crash gives -1, which cannot be confused with the exit codes 0, 1 and 2 the tests expect.
  // The value means something once finished() is true.
  int status() const { return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1; }
  QStringList outLines() const { return lines(out); }
  QStringList errLines() const { return lines(err); }
  // The newline that ends the output leaves an empty last piece, which is dropped: "a\nb\n" gives
  // two lines and empty output gives none. Empty lines in between are kept, so the line counts in
  // the tests include them.
  static QStringList lines(const QByteArray& bytes) {
    QStringList all = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!all.isEmpty() && all.last().isEmpty()) all.removeLast();
    return all;
  }
  std::string report() const {
    return (QString::fromUtf8(out) + "\n--- stderr ---\n" + QString::fromUtf8(err)).toStdString();
  }
};

// The pattern has to cover the whole line. Alternatives in it need their own parentheses, since in
// ^a|b$ each anchor would hold for one side only.
bool matches(const QString& line, const QString& pattern) {
  return QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')).match(line).hasMatch();
}

int countMatching(const QStringList& lines, const QString& pattern) {
  int n = 0;
  for (const QString& line : lines) n += matches(line, pattern) ? 1 : 0;
  return n;
}

// A follow engine's diagnostics line for one deck, from the clock reading to the deck engine's
// retry.
const QString kDiagnostics = QStringLiteral("now=\\S+ receipt=\\S+ read-age=.* deck=[01] .* retry-in=\\S+");

// Gives each test a private folder with a copy of the producer and two generated movies, and the
// environment that points the application at them. A test calls startProducer() first, then
// start() for each run, and does its waiting through waitFor(), which also keeps the source
// playing.
class ResearchLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() == 0) GTEST_SKIP() << "the reader refuses root; run through run-unprivileged.sh";
    const QString producer = qEnvironmentVariable("GLOWMARK_SERATO_PRODUCER");
    application_ = qEnvironmentVariable("GLOWMARK_COPY_GLOWMARK");
    if (producer.isEmpty() || application_.isEmpty())
      GTEST_SKIP() << "run through run-unprivileged.sh with the application copied beside it";
    ASSERT_TRUE(scratch_.isValid());
    // Resolves symbolic links, so the paths handed to the application are the real ones. The last
    // check of the early-stop test also searches the output for this folder.
    folder_ = QDir(scratch_.path()).canonicalPath();
    executable_ = folder_ + QStringLiteral("/serato-producer");
    // The producer runs from this copy, and the application is told its path and digest below. All
    // three have to describe the same file, so the digest is taken from the copy.
    ASSERT_TRUE(QFile::copy(producer, executable_));
    ASSERT_TRUE(QFile::setPermissions(executable_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Frame n has the grey level 16 + 5 (n mod 40): 40 s at 10 frames a second, longer than a run.
    const QString source = QStringLiteral("nullsrc=s=64x48:r=10:d=40,geq=lum='16+mod(N,40)*5':cb=%1:cr=%2");
    // Both movies have the same brightness steps, from 16 to 16 + 39 · 5 = 211, and start again
    // every 4 s. The colour values set them apart: 128 and 128 make deck 0 grey, 60 and 220 tint
    // deck 1. A key frame every 10 frames is one for each second.
    deck0_ = glowmark::test::makeWithFfmpeg(folder_ + QStringLiteral("/deck-0.mp4"),
                                            {"-f", "lavfi", "-i", source.arg(128).arg(128), "-c:v", "libx264",
                                             "-g", "10", "-pix_fmt", "yuv420p"});
    deck1_ = glowmark::test::makeWithFfmpeg(
        folder_ + QStringLiteral("/deck-1.mp4"),
        {"-f", "lavfi", "-i", source.arg(60).arg(220), "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p"});

    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    env_.insert("GLOWMARK_RESOURCES", qEnvironmentVariable("GLOWMARK_COPY_RESOURCES"));
    env_.insert("GLOWMARK_SERATO_EXECUTABLE", executable_);
    env_.insert("GLOWMARK_SERATO_EXECUTABLE_SHA256",
                QString::fromStdString(glowmark::test::fileDigest(executable_)));
    // Removes what an interrupted earlier run may have left, before a new producer publishes.
    glowmark::fixture::removeSharedState();
  }

  // Runs after a skipped SetUp too, when there are no runs and no producer. The application runs
  // end first, as destroying a QProcess kills one still going; then the producer goes, and the
  // shared state is removed when nothing here uses it any longer.
  void TearDown() override {
    runs_.clear();
    producer_.reset();
    glowmark::fixture::removeSharedState();
  }

  // Deck 0 plays its movie from 1 s at normal speed, deck 1 rests at 2 s, the crossfader at
  // deck 0's end and both channels open.
  void startProducer() {
    producer_ = std::make_unique<FixtureProducer>(QFile::encodeName(executable_).toStdString());
    command("deck 0 video " + deck0_);
    command("deck 1 video " + deck1_);
    command("deck 0 position 1");
    command("deck 1 position 2");
    command("deck 0 velocity 1");
    command("mixer crossfader 0");
    command("mixer left 1");
    command("mixer right 1");
    // Started right after the commands, since waitFor computes deck 0's position as 1 s plus the
    // time on this clock.
    playing_.start();
  }
  // Needs a living producer: call it after startProducer() and before producer_ is reset.
  void command(const QString& line) { producer_->command(line.toStdString()); }

  // Works on its own copy of the environment, so the screen configuration for one run does not
  // reach the others. The reference stays valid when more runs are added, because runs_ moves its
  // pointers and not the processes. A failed start is recorded with EXPECT, as ASSERT cannot be
  // used in a function that returns a value.
  ResearchProcess& start(const QStringList& arguments, bool namedScreens = false) {
    QProcessEnvironment env = env_;
    if (namedScreens)
      env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + qEnvironmentVariable("GLOWMARK_COPY_SCREENS"));
    runs_.push_back(std::make_unique<ResearchProcess>(application_, arguments, env));
    EXPECT_TRUE(runs_.back()->process.waitForStarted(10000));
    return *runs_.back();
  }
  // The movie and the deck number have to belong together, so both are chosen from `deck`.
  QStringList single(int deck) const {
    return {"--serato-live-offscreen-research",
            "--authorize-live-read-and-exact-muted-file",
            deck == 0 ? deck0_ : deck1_,
            "--qualified-seconds-origin-and-rates-zero-one",
            "--deck",
            QString::number(deck)};
  }
  // The two files are positional, deck 0's first. `mixer` is kEndpoints or kUnitInterval and
  // decides which crossfader positions the run accepts.
  QStringList mixed(const QString& mixer) const {
    return {"--serato-mixed-offscreen-research", "--authorize-live-read-and-two-exact-muted-files", deck0_,
            deck1_, mixer};
  }
  QStringList privateWindow() const {
    return {"--serato-private-preview-research",
            "--authorize-live-read-and-two-exact-muted-files",
            deck0_,
            deck1_,
            "--research-unit-interval-mixer",
            "--authorize-one-private-primary-window"};
  }

  // Turns the event loop until `done` holds, keeping deck 0's position running with the clock
  // while the producer lives; false after 90 s.
  bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    double position = 1;
    while (!done()) {
      if (waited.elapsed() > 90'000) return false;
      if (producer_) {
        // The position comes from the clock and is not added up, so a slow turn of the loop causes
        // no drift: 12 s after the start it is 13.0000, however many updates were sent. Updates
        // are at least 0.03 s apart. Between two calls of waitFor the position stands still, so a
        // test should not linger there.
        const double now = 1 + playing_.elapsed() / 1000.0;
        if (now - position >= 0.03) {
          position = now;
          command(QStringLiteral("deck 0 position %1").arg(position, 0, 'f', 4));
        }
      }
      // Delivers the runs' output and their endings; without it `done` would not see any progress.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  // Declared first and so destroyed last: the movies and the producer's copy stay on disk until
  // the processes using them are gone.
  QTemporaryDir scratch_;
  QString folder_, executable_, application_;
  QString deck0_, deck1_;
  QProcessEnvironment env_;
  QElapsedTimer playing_;
  std::unique_ptr<FixtureProducer> producer_;
  std::vector<std::unique_ptr<ResearchProcess>> runs_;
};

const QString kEndpoints = QStringLiteral("--qualified-seconds-origin-rates-zero-one-and-mixer-endpoints");
// Takes crossfader values between the ends as well. At 0.5 a run with this option goes on, while
// one with kEndpoints stops.
const QString kUnitInterval = QStringLiteral("--research-unit-interval-mixer");

// The three forms side by side, each for its whole 30 s: every one completes with proof.
TEST_F(ResearchLiveTest, EachFormCompletesItsBoundAgainstAPlayingSource) {
  startProducer();
  ResearchProcess& live = start(single(0));
  ResearchProcess& offscreen = start(mixed(kEndpoints));
  ResearchProcess& window = start(privateWindow(), true);
  // The runs overlap, so this takes about one bound of 30 s and not three, well within the 90 s
  // that waitFor allows.
  ASSERT_TRUE(waitFor([&] { return live.finished() && offscreen.finished() && window.finished(); }));

  EXPECT_EQ(live.status(), 0) << live.report();
  EXPECT_TRUE(live.err.isEmpty()) << live.report();
  const QStringList l = live.outLines();
  ASSERT_GE(l.size(), 4) << live.report();
  EXPECT_EQ(
      l.first(),
      "LIVE RESEARCH: bounded 30 seconds; exact selected file only; muted offscreen decoder; no audience "
      "view/window, no programme mix. Current app profile remains disabled.");
  EXPECT_GE(countMatching(l, "OBSERVATION " + kDiagnostics), 3) << live.report();
  // Each of these lines reports a decoded picture together with the source position. The rate must
  // read 1.000, because deck 0 plays at normal speed.
  EXPECT_GE(countMatching(l, QString("sample=[0-9]+ source=%1 decoder=%1 rate=1.000 read-age=%1 "
                                     "projected-receipt-clock-error=%1 muted=true pixels=[0-9]+")
                                 .arg(kNumber)),
            1)
      << live.report();
  // The summary is the last line but one. Deck 0 never rests, so paused is 0 and moving at least
  // 1. The hash pattern takes 2 to 9 or a number of two digits or more: 2 and 37 pass, 0 and 1 do
  // not, so a picture that never changed fails.
  EXPECT_TRUE(
      matches(l.at(l.size() - 2),
              QString("ACQUISITION COMPLETED: fresh-observations=[0-9]+ usable-decoded-samples=[1-9][0-9]* "
                      "moving=[1-9][0-9]* paused=0 distinct-frame-hashes=([2-9]|[1-9][0-9]+) "
                      "decoder-clock=%1\\.\\.\\.%1 max-read-age=%1s max-projected-receipt-clock-error=%1s "
                      "rates=\\[1\\.0\\]\\. Read receipt is not producer publication time\\. .*")
                  .arg(kNumber)))
      << live.report();
  EXPECT_TRUE(matches(
      l.last(), QString("ACQUISITION TIMINGS: materialize-max=%1 hash-max=%1 ").arg(kNumber) + kDiagnostics))
      << live.report();

  for (ResearchProcess* run : {&offscreen, &window}) {
    EXPECT_EQ(run->status(), 0) << run->report();
    EXPECT_TRUE(run->err.isEmpty()) << run->report();
    const QStringList m = run->outLines();
    // The opening line, three observations and the closing line make five.
    ASSERT_GE(m.size(), 5) << run->report();
    EXPECT_GE(
        countMatching(
            m, QString("MIXED observation=[0-9]+ pixels=[0-9]+ overlays=[0-6] cross=Optional\\(0\\.0\\) "
                       "left=Optional\\(1\\.0\\) right=Optional\\(1\\.0\\)")),
        3)
        << run->report();
    // The lists are in deck order. Deck 0 plays and deck 1 rests, so the first must have moving
    // samples and no paused ones, and the second the reverse. The six overlay checks must all have
    // been made by the end.
    EXPECT_TRUE(
        matches(m.last(), QString("MIXED ACQUISITION COMPLETED: observations=[0-9]+ pixels=[1-9][0-9]* "
                                  "hashes=[1-9][0-9]* overlay-identity-checks=6 moving=\\[[1-9][0-9]*, 0\\] "
                                  "paused=\\[0, [1-9][0-9]*\\] .*; static/black pixels or paused clocks do "
                                  "not prove moving synchronization\\. No audience presentation, production "
                                  "profile promotion, absolute latency or venue signoff\\.")))
        << run->report();
  }
  EXPECT_EQ(
      offscreen.outLines().first(),
      "MIXED LIVE RESEARCH: maximum 30 seconds; two exact files in deck order; muted offscreen views only; "
      "observed mixer endpoints only; rates0/1 only; current app profile remains disabled.");
  EXPECT_TRUE(
      window.outLines().first().startsWith("MIXED LIVE RESEARCH: maximum 30 seconds; two exact files in deck "
                                           "order; EXPLICIT PRIVATE PRIMARY WINDOW; "
                                           "muted; no audience output; EXPERIMENTAL unit-interval mapping; "))
      << window.report();
}

// Each form stopped early by its source: a crossfader between the ends stops the run that
// qualifies only the endpoints; the producer quitting stops the others. A run refused before it
// connects answers 2 beside them.
TEST_F(ResearchLiveTest, TheSourceStopsEachFormEarly) {
  startProducer();
  ResearchProcess& endpoints = start(mixed(kEndpoints));
  ResearchProcess& live = start(single(0));
  ResearchProcess& unit = start(mixed(kUnitInterval));
  // Names the folder where a movie file belongs, so the run is turned down for its argument and
  // has no part in the waits on the source.
  ResearchProcess& refused =
      start({"--serato-live-offscreen-research", "--authorize-live-read-and-exact-muted-file", folder_,
             "--qualified-seconds-origin-and-rates-zero-one", "--deck", "0"});
  // Two matching lines show that a run is past its start and still observing. The added .* is
  // needed because matches() compares whole lines and the patterns are only beginnings.
  const auto observed = [](const ResearchProcess& run, const QString& pattern) {
    return countMatching(run.outLines(), pattern + ".*") >= 2;
  };
  // An early end of one of the three also ends the wait, so such a failure shows at once with its
  // report instead of after 90 s. The refused run is left out, since it is expected to end.
  ASSERT_TRUE(waitFor([&] {
    return (observed(endpoints, "MIXED observation=") && observed(unit, "MIXED observation=") &&
            observed(live, "OBSERVATION ")) ||
           endpoints.finished() || live.finished() || unit.finished();
  }));
  ASSERT_FALSE(endpoints.finished() || live.finished() || unit.finished())
      << endpoints.report() << live.report() << unit.report();

  // Changed while the producer still plays, so the crossfader is the reason the endpoints run
  // gives. It has to stop before the producer quits, or it could report the lost source instead.
  command("mixer crossfader 0.5");
  ASSERT_TRUE(waitFor([&] { return endpoints.finished(); }));
  EXPECT_EQ(endpoints.status(), 1) << endpoints.report();
  const QStringList e = endpoints.errLines();
  // One line for the reason, then one line of diagnostics for each deck.
  ASSERT_EQ(e.size(), 3) << endpoints.report();
  EXPECT_TRUE(matches(
      e[0],
      QString("Mixed research stopped: mixer outside selected research domain: cross=Optional\\(0\\.5\\) "
              "left=Optional\\(1\\.0\\) right=Optional\\(1\\.0\\) elapsed=%1 observations=[0-9]+ "
              "mixed-pixel-samples=[0-9]+ "
              "overlays=[0-6] pixel-work-max=%1")
          .arg(kNumber)))
      << endpoints.report();
  EXPECT_TRUE(matches(e[1], kDiagnostics) && matches(e[2], kDiagnostics)) << endpoints.report();

  producer_->finish("quit");
  // With producer_ empty, waitFor sends no more positions and just waits for the remaining runs to
  // end.
  producer_.reset();
  ASSERT_TRUE(waitFor([&] { return live.finished() && unit.finished() && refused.finished(); }));
  EXPECT_EQ(live.status(), 1) << live.report();
  // The run for a single deck puts its reason and its diagnostics on one line, where the mixed
  // runs use three.
  ASSERT_EQ(live.errLines().size(), 1) << live.report();
  EXPECT_TRUE(
      matches(live.errLines()[0],
              QString("Research stopped: source disconnected: .+ "
                      "elapsed=%1 samples=[0-9]+ decoded=[0-9]+ moving=[0-9]+ paused=0 materialize-last=%1 "
                      "materialize-max=%1 hash-last=%1 hash-max=%1 ")
                      .arg(kNumber) +
                  kDiagnostics))
      << live.report();
  EXPECT_EQ(unit.status(), 1) << unit.report();
  const QStringList u = unit.errLines();
  ASSERT_EQ(u.size(), 3) << unit.report();
  // Which of the two is noticed first depends on timing: the connection is found gone, or deck 0's
  // position has stopped advancing. Either is a proper stop.
  EXPECT_TRUE(
      matches(u[0], QString("Mixed research stopped: (source disconnected or missing|deck 0 stale or "
                            "nonprogressing) elapsed=%1 observations=[0-9]+ mixed-pixel-samples=[0-9]+ "
                            "overlays=[0-6] pixel-work-max=%1")
                        .arg(kNumber)))
      << unit.report();

  // Status 2 means refused before any reading began, 1 that a run was stopped on the way. The
  // message has to match exactly and does not repeat the path it was given.
  EXPECT_EQ(refused.status(), 2) << refused.report();
  EXPECT_EQ(refused.err, "Research refused: exact regular local movie file authorization failed.\n");
  // The movies and the producer's copy all lie under folder_, so this shows that none of the four
  // runs prints where they are, in its normal output or its errors.
  for (const auto& run : runs_)
    EXPECT_FALSE(run->out.contains(folder_.toUtf8()) || run->err.contains(folder_.toUtf8()));
}

}  // namespace
