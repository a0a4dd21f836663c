// The follow controller against a real shared-memory segment published by the fixture producer,
// with two real movies: attaching, following positions and rates, the crossfader through every
// transition, a producer that dies and one that comes back. Runs as an ordinary user (see
// tests/serato/segment/run-unprivileged.sh): the segment reader refuses the superuser.
//
// Everything runs on the real clock, ticker, movie loader and compositor, so the test waits for
// what it expects (never for a fixed time) and asserts nothing about durations.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "FixtureProducerClient.h"
#include "follow/LatestVideoCompositor.h"
#include "follow/SeratoFollowController.h"
#include "output/OutputView.h"
#include "serato/SeratoSourceReader.h"
#include "support/FixtureMedia.h"
#include "support/TestSupport.h"

using namespace glowmark;
using glowmark::fixture::FixtureProducer;

namespace {

// Frame n of either movie has the luma 16 + 3n; the second movie is strongly coloured.
constexpr int kFrames = 60;
constexpr double kFps = 10;

int frameNumber(QColor centre) {
  return int(std::lround(centre.green() * 219.0 / 255.0 / 3.0));
}

bool coloured(QColor centre) {
  return std::abs(centre.red() - centre.blue()) > 60;
}

class FollowSegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() == 0) GTEST_SKIP() << "the reader refuses root; run through run-unprivileged.sh";
    const QString producer = qEnvironmentVariable("GLOWMARK_SERATO_PRODUCER");
    ASSERT_FALSE(producer.isEmpty()) << "GLOWMARK_SERATO_PRODUCER names the fixture producer";
    ASSERT_TRUE(scratch_.isValid());
    folder_ = QDir(scratch_.path()).canonicalPath();
    executable_ = folder_ + QStringLiteral("/serato-producer");
    ASSERT_TRUE(QFile::copy(producer, executable_));
    ASSERT_TRUE(QFile::setPermissions(executable_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    settings_ = SeratoSourceSettings{
        .producerExecutablePath = executable_,
        .expectedExecutableDigest = QString::fromStdString(test::fileDigest(executable_))};
    const QString source = QStringLiteral("nullsrc=s=64x48:r=10:d=6,geq=lum='16+N*3':cb=%1:cr=%2");
    greyMovie_ = test::makeWithFfmpeg(folder_ + QStringLiteral("/grey.mp4"),
                                      {"-f", "lavfi", "-i", source.arg(128).arg(128), "-c:v", "libx264", "-g",
                                       "10", "-pix_fmt", "yuv420p"});
    colourMovie_ = test::makeWithFfmpeg(
        folder_ + QStringLiteral("/colour.mp4"),
        {"-f", "lavfi", "-i", source.arg(60).arg(220), "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p"});
    fixture::removeSharedState();
    makeController(settings_);
  }

  // The controller as the application makes it (the shared-state reader, opened off the main
  // thread while following automatically), trusting `settings`.
  void makeController(const SeratoSourceSettings& settings) {
    controller_.reset();
    controller_ = std::make_unique<SeratoFollowController>(SeratoFollowController::Parameters{
        .offlineFixture = false,
        .sourceSettings = [settings] { return settings; },
        .permissionAuthorityDirectory = folder_ + QStringLiteral("/authority"),
        .compositor = compositor_,
    });
    controller_->authorizeSelections({QUrl::fromLocalFile(greyMovie_), QUrl::fromLocalFile(colourMovie_)});
    controller_->registerView(&audience_, true, std::nullopt);
  }

  void TearDown() override {
    controller_.reset();
    producer_.reset();
    fixture::removeSharedState();
  }

  void startProducer() {
    producer_ = std::make_unique<FixtureProducer>(QFile::encodeName(executable_).toStdString());
    command("deck 0 video " + greyMovie_);
    command("deck 1 video " + colourMovie_);
    command("deck 0 position 1");
    command("deck 1 position 2");
    command("mixer crossfader 0");
  }
  void command(const QString& line) { producer_->command(line.toStdString()); }

  // Turns the event loop until `done` holds, for at most 20 s of waiting.
  bool waitFor(const std::function<bool()>& done, const std::function<void()>& meanwhile = {}) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
      if (waited.elapsed() > 20'000) return false;
      if (meanwhile) meanwhile();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  QColor shown() const {
    const QImage picture = audience_.backdropImage();
    return picture.isNull() ? QColor() : picture.pixelColor(picture.width() / 2, picture.height() / 2);
  }
  bool showsGrey(int frame) const {
    return shown().isValid() && !coloured(shown()) && frameNumber(shown()) == frame;
  }
  bool showsColour() const { return shown().isValid() && coloured(shown()); }
  std::string state() const {
    return controller_->status().toStdString() + " | " + controller_->deckLabels().join(" | ").toStdString();
  }
  bool following() const {
    return controller_->status() ==
           QStringLiteral("EXPERIMENTAL · Following Serato · experimental connection");
  }

  QTemporaryDir scratch_;
  QString folder_;
  QString executable_;
  SeratoSourceSettings settings_;
  QString greyMovie_, colourMovie_;
  std::unique_ptr<FixtureProducer> producer_;
  OutputView audience_;
  std::shared_ptr<LatestVideoCompositor> compositor_ = std::make_shared<LatestVideoCompositor>();
  std::unique_ptr<SeratoFollowController> controller_;
};

// Attach, follow a paused deck's position, then its playing, then the crossfader through each
// of the eight transitions: the audience canvas shows deck 1 at one end and deck 2 at the other.
TEST_F(FollowSegmentTest, FollowsTheDecksAndTheCrossfader) {
  startProducer();
  controller_->startAutomaticFollowing(true);
  ASSERT_TRUE(waitFor([&] { return controller_->connected(); })) << state();
  EXPECT_EQ(controller_->sourcePermissions(), "0600");
  ASSERT_TRUE(waitFor([&] { return following() && showsGrey(10); })) << state();
  EXPECT_TRUE(controller_->canShow());

  command("deck 0 position 2.5");
  ASSERT_TRUE(waitFor([&] { return showsGrey(25); })) << state();

  // Playing at normal speed: the producer's position runs with the clock, the picture with it.
  QElapsedTimer playing;
  playing.start();
  double position = 2.5;
  command("deck 0 velocity 1");
  const auto run = [&] {
    const double now = 2.5 + playing.elapsed() / 1000.0;
    if (now - position >= 0.03) {
      position = now;
      command(QStringLiteral("deck 0 position %1").arg(position, 0, 'f', 4));
    }
  };
  ASSERT_TRUE(waitFor([&] { return shown().isValid() && frameNumber(shown()) >= 35; }, run)) << state();
  EXPECT_TRUE(following()) << state();
  EXPECT_TRUE(controller_->stalledDecks().empty());
  command("deck 0 velocity 0");
  command("deck 0 position 1");
  ASSERT_TRUE(waitFor([&] { return showsGrey(10); })) << state();

  for (DeckTransitionEffect effect : allDeckTransitionEffects) {
    SCOPED_TRACE(rawValue(effect).toStdString());
    controller_->configureTransitions(DeckTransitionSettings{.effect = effect});
    command("mixer crossfader 0");
    ASSERT_TRUE(waitFor([&] { return showsGrey(10); })) << state();
    const int published = controller_->publishedCompositions();
    command("mixer crossfader 0.5");
    ASSERT_TRUE(waitFor([&] { return controller_->publishedCompositions() > published; })) << state();
    EXPECT_EQ(controller_->activeTransition(), effect);
    command("mixer crossfader 1");
    ASSERT_TRUE(waitFor([&] { return showsColour(); })) << state();
  }
  EXPECT_GT(controller_->researchTimings().acceptedReads, 0);
}

// The reader is opened, and the executable's digest taken, on a worker: starting to follow returns
// at once, and the attach completes when the worker is done. A digest that does not match is
// refused as ever.
TEST_F(FollowSegmentTest, AttachingCompletesAfterTheWorkersDigest) {
  startProducer();
  const QString waiting = QStringLiteral("Waiting for Serato · automatic retry · ");
  struct Case {
    const char* name;
    QString digest;
    QString refusal;  // empty: connects
  } cases[] = {
      {"the executable's digest", settings_.expectedExecutableDigest, QString()},
      {"another digest", QString(64, QLatin1Char('0')),
       waiting + QStringLiteral("Supported Serato source unavailable. Open Serato 4.0.9 and load a video; "
                                "automatic retry is active")},
      // Nothing configured: the status says where to trust the executable, and names no version.
      {"no digest", QString(), waiting + seratoUntrustedText()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeratoSourceSettings settings = settings_;
    settings.expectedExecutableDigest = c.digest;
    makeController(settings);
    controller_->startAutomaticFollowing(true);
    EXPECT_FALSE(controller_->connected());
    EXPECT_EQ(controller_->status(), QStringLiteral("Experimental Serato 4.0.9 · disconnected"));
    if (c.refusal.isEmpty()) {
      ASSERT_TRUE(waitFor([&] { return controller_->connected(); })) << state();
      EXPECT_EQ(controller_->sourcePermissions(), "0600");
    } else {
      ASSERT_TRUE(waitFor([&] { return controller_->status().startsWith(waiting); })) << state();
      EXPECT_EQ(controller_->status(), c.refusal);
      EXPECT_FALSE(controller_->connected());
    }
  }
}

// A producer that dies leaves the last picture on the audience canvas; one that comes back is
// attached again by itself.
TEST_F(FollowSegmentTest, ALostSourceHoldsTheLastFrameAndIsAttachedAgain) {
  startProducer();
  controller_->startAutomaticFollowing(true);
  ASSERT_TRUE(waitFor([&] { return following() && showsGrey(10); })) << state();

  ASSERT_EQ(kill(producer_->pid(), SIGKILL), 0);
  ASSERT_TRUE(waitFor([&] {
    return controller_->status().startsWith(QStringLiteral("Source lost · retrying automatically · "));
  })) << state();
  EXPECT_FALSE(controller_->connected());
  // A composition submitted before the loss may still land; after it nothing may replace the picture.
  ASSERT_TRUE(waitFor([&] {
    const auto work = compositor_->statistics();
    return !work.running && work.pending == 0;
  }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(showsGrey(10)) << "the last frame holds";
  const qint64 held = audience_.backdropImage().cacheKey();
  producer_.reset();
  fixture::removeSharedState();

  ASSERT_TRUE(waitFor([&] {
    return controller_->status().startsWith(QStringLiteral("Waiting for Serato · automatic retry · "));
  })) << state();
  EXPECT_EQ(audience_.backdropImage().cacheKey(), held);

  startProducer();
  command("deck 0 position 2");
  ASSERT_TRUE(waitFor([&] { return controller_->connected(); })) << state();
  // The audience view was suspended by the loss until it is registered again, as Show does.
  controller_->registerView(&audience_, true, std::nullopt);
  ASSERT_TRUE(waitFor([&] { return following() && showsGrey(20); })) << state();
}

}  // namespace
