// The follow controller's plain-text playback report and the operator's measurement over it:
// the lines in order, each deck's flags, nothing private in it, the diagnostics folder per scope
// and a scope change ending a measurement.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "FollowControllerRig.h"
#include "follow/PlaybackSystemInfo.h"
#include "follow/SeratoFollowRules.h"

using namespace glowmark;
using glowmark::test::FollowControllerRig;
using glowmark::test::seratoDeck;
using glowmark::test::seratoSnapshot;

namespace {

// Empty parts are kept, so a trailing newline in the report would add an entry and fail the line
// counts the tests assert.
QStringList reportLines(const SeratoFollowController& controller) {
  return controller.playbackReport().split(u'\n');
}

// The user's cache folder for one test, restored afterwards.
struct CacheHome {
  // The initializer of `before` runs ahead of this body, so the old value is already captured when
  // the variable is overwritten.
  explicit CacheHome(const QString& path) { qputenv("XDG_CACHE_HOME", QFile::encodeName(path)); }
  ~CacheHome() {
    // A variable that was unset comes back as a null array, one set to nothing as an empty array.
    // Testing with isEmpty() instead would mix the two up and leave an unset variable defined for
    // later tests.
    if (before.isNull())
      qunsetenv("XDG_CACHE_HOME");
    else
      qputenv("XDG_CACHE_HOME", before);
  }
  QByteArray before = qgetenv("XDG_CACHE_HOME");
};

// The application's version for one test, restored afterwards.
struct ApplicationVersion {
  // As with the cache folder, the old version is taken by the member's initializer before this
  // body replaces it.
  explicit ApplicationVersion(const QString& version) { QCoreApplication::setApplicationVersion(version); }
  ~ApplicationVersion() { QCoreApplication::setApplicationVersion(before); }
  QString before = QCoreApplication::applicationVersion();
};

}  // namespace

TEST(PlaybackReport, BeforeTheFirstSnapshotItHasFourteenLines) {
  // The braces matter: with round brackets the line would declare a function and the version would
  // stay as it was. The object also needs its name, since a temporary would put the old version
  // back at the end of the statement.
  ApplicationVersion none{QString()};
  FollowControllerRig rig;
  const QStringList lines = reportLines(*rig.controller);
  // The count is asserted, not just expected, because the indexing below would run past the end of
  // a shorter report.
  ASSERT_EQ(lines.size(), 14) << rig.controller->playbackReport().toStdString();
  EXPECT_EQ(lines[0], "Glowmark playback report");
  EXPECT_EQ(lines[1], "App: fixture (fixture)");
  // The system and machine lines differ from host to host, so the expected text comes from the
  // same helpers and only the prefix is fixed here.
  EXPECT_EQ(lines[2], "Linux: " + playback_system::operatingSystem());
  EXPECT_EQ(lines[3], "Machine: " + playback_system::machineModel());
  EXPECT_EQ(lines[4], "Programme: held or preparing");
  EXPECT_EQ(lines[5], "Source connected: false; automatic: false; fixture: true");
  EXPECT_EQ(lines[6], "Supported source build: 4093054; observed: none");
  EXPECT_EQ(lines[7], "Programme frame ready: false; reads: 0");
  EXPECT_EQ(lines[8], "Private deck previews: native muted video layers; programme: gated compositor.");
  EXPECT_EQ(lines[9], "Real-time video activity: false; idle system/display sleep remains allowed.");
  EXPECT_EQ(lines[10], "No file paths, guest text, credentials, camera pixels or media are included.");
  EXPECT_EQ(lines[11],
            "Operator UI refreshes: 0; maximum cadence: 4 per second; engine/output checks are immediate.");
  EXPECT_EQ(lines[12], "Output window permitted: false; current picture eligible: false");
  // With no composition made yet, both latencies read -1.0, a value no elapsed time can take, so
  // they can't be confused with a measured zero.
  EXPECT_EQ(lines[13],
            "Programme compositions: 0; asynchronous: false; rejected: 0; worker-seconds: 0.0; pending: 0; "
            "tick-to-composed-seconds: -1.0; tick-to-painted-seconds: -1.0");
  // A measurement parses this same text, so a report without decks must still give a sample.
  // Rewording a line above can break that parser as well as this test.
  EXPECT_TRUE(SeratoPlaybackMeasurement::sample(rig.controller->playbackReport(), true));

  // The controller isn't rebuilt, so this also shows that the version is read anew for each
  // report. At the end of the test this object goes first and restores the empty version, then
  // `none` restores the real one.
  ApplicationVersion released{QStringLiteral("0.1.0")};
  EXPECT_EQ(reportLines(*rig.controller)[1], "App: 0.1.0 (0.1.0)");
}

TEST(PlaybackReport, TheMachineLineIsOneBoundedLineOfTheFirmwaresModelName) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  // The model is the first line without its newline, cut at 127 characters: 300 letters in give
  // 127 out. The second row's extra line starts with "now=", like the report's own per-deck lines,
  // so letting it through would forge one.
  const struct {
    const char* name;
    QByteArray contents;
    QString model;
  } cases[] = {
      {"a model name", "Standard PC (Q35 + ICH9, 2009)\n", QStringLiteral("Standard PC (Q35 + ICH9, 2009)")},
      {"more lines", "ThinkStation P3\nnow=1 deck=0\n", QStringLiteral("ThinkStation P3")},
      {"a long name", QByteArray(300, 'M'), QString(127, u'M')},
      {"an empty file", QByteArray(), QString()},
  };
  for (const auto& c : cases) {
    const QString file = scratch.filePath(QString::fromLatin1(c.name));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(c.contents);
    // Closing flushes the buffered bytes; machineModel opens the file by its path and could
    // otherwise find it still empty.
    out.close();
    EXPECT_EQ(playback_system::machineModel(file), c.model) << c.name;
  }
  // A missing file gives the same empty model as an empty one, so the report keeps its machine
  // line and the lines after it keep their places.
  EXPECT_EQ(playback_system::machineModel(scratch.filePath(QStringLiteral("missing"))), QString());
  EXPECT_FALSE(playback_system::operatingSystem().contains(u'\n'));
}

TEST(PlaybackReport, AVideoTickerAddsItsCounters) {
  FollowControllerRig rig({.offlineFixture = false, .withSource = true});
  // The failure has to be in place before following starts. The refused open then leaves the
  // source unconnected while automatic following stays on, which is the pair of flags checked
  // below.
  rig.source.openFailure = QStringLiteral("Serato is not running");
  rig.controller->startAutomaticFollowing();
  const QStringList lines = reportLines(*rig.controller);
  // The ticker's counters come as a fifteenth line after the usual fourteen, so the positions of
  // the earlier lines don't change.
  ASSERT_EQ(lines.size(), 15) << rig.controller->playbackReport().toStdString();
  EXPECT_EQ(lines[5], "Source connected: false; automatic: true; fixture: false");
  EXPECT_EQ(lines[12], "Output window permitted: true; current picture eligible: false");
  EXPECT_EQ(lines[14], "Video ticks: 0; wakes: 0; coalesced: 0; pending: 0");
}

TEST(PlaybackReport, EachDeckTellsWhetherItsMediaWasFoundAndMayBeOpened) {
  FollowControllerRig rig;
  const QString movie = rig.grantedMovie(QStringLiteral("clip.mp4"));
  const QString song = rig.file(QStringLiteral("song.mp3"));
  // The flags are independent of each other. The first row shows that a movie arriving in the
  // audio path still isn't audio-only and keeps its grant, and the next two that a file can be
  // found yet not be open to access. This controller has no calibration, so even a rate of 1.0
  // isn't accepted.
  const struct {
    const char* name;
    SeratoDeckState deck;
    QString line;
  } cases[] = {
      {"a granted movie named as audio", seratoDeck(1, std::nullopt, 12.5, 1, movie),
       "Deck 2: media=true; access=true; audio-only=false; position=12.5; rate=1.0; rate accepted=false; "
       "evidence=Waiting for advancing source positions"},
      {"a plain audio file", seratoDeck(1, std::nullopt, 3, 0, song),
       "Deck 2: media=true; access=false; audio-only=true; position=3.0; rate=0.0; rate accepted=false; "
       "evidence=Waiting for advancing source positions"},
      {"a video outside the grants", seratoDeck(1, rig.file(QStringLiteral("other.mov"))),
       "Deck 2: media=true; access=false; audio-only=false; position=0.0; rate=0.0; rate accepted=false; "
       "evidence=Waiting for advancing source positions"},
      {"no media", seratoDeck(1, std::nullopt),
       "Deck 2: media=false; access=false; audio-only=false; position=0.0; rate=0.0; rate accepted=false; "
       "evidence=Waiting for advancing source positions"},
  };
  for (const auto& c : cases) {
    rig.next(seratoSnapshot(seratoDeck(0, std::nullopt), c.deck));
    const QStringList lines = reportLines(*rig.controller);
    // Nineteen lines are the fourteen fixed ones, one for the mix and two for each of the two
    // decks.
    ASSERT_EQ(lines.size(), 19) << c.name;
    EXPECT_EQ(lines[6], "Supported source build: 4093054; observed: 4093054") << c.name;
    EXPECT_EQ(lines[14], "Mix: cross=0.5 left=1.0 right=1.0") << c.name;
    EXPECT_TRUE(lines[15].startsWith("Deck 1: media=false;")) << c.name;
    EXPECT_TRUE(lines[16].startsWith("now=")) << c.name;
    EXPECT_EQ(lines[17], c.line) << c.name;
    EXPECT_TRUE(lines[18].startsWith("now=")) << c.name;
    // The readable line counts decks from 1, while the "now=" line keeps the source's index from
    // 0, so "Deck 2" and "deck=1" are the same deck.
    EXPECT_TRUE(lines[18].contains(" deck=1 ")) << c.name;
  }

  // A calibrated controller accepts the rate it qualifies; absent mixer values read "unknown".
  FollowControllerRig calibrated({.calibration = follow_rules::localTestProfile()});
  // The empty mix leaves all three mixer values absent. One snapshot is enough for the rate to be
  // accepted here, because it comes from the calibration and not from positions advancing over
  // several samples.
  calibrated.accept(seratoSnapshot(seratoDeck(0, std::nullopt, 1, 1), seratoDeck(1, std::nullopt), {}));
  const QStringList lines = reportLines(*calibrated.controller);
  ASSERT_EQ(lines.size(), 19);
  EXPECT_EQ(lines[14], "Mix: cross=unknown left=unknown right=unknown");
  EXPECT_TRUE(lines[15].contains("; rate=1.0; rate accepted=true;")) << lines[15].toStdString();
}

TEST(PlaybackReport, HoldsNoPathGuestTextOrScopeAndStillMakesASample) {
  FollowControllerRig rig;
  // The scope, file names and guest text use odd words that the report's fixed wording doesn't
  // contain, so a match further down can only mean that input has leaked.
  const QString scope = QStringLiteral("/home/dj/Parlovane scope Ophelia-private");
  rig.controller->setScope(scope, {}, false);
  const QString movie = rig.grantedMovie(QStringLiteral("Ophelia-Wedding-Entrance.mp4"));
  const QString loop = rig.grantedMovie(QStringLiteral("Quiet-Loop-Zebedee.mov"));
  rig.controller->setFallbackVideo(QUrl::fromLocalFile(loop));
  const QString song = rig.file(QStringLiteral("First-Dance-Xanthe.mp3"));
  Scene guest;
  guest.headline = QStringLiteral("HAPPY 40TH MARGUERITE");
  guest.name = QStringLiteral("Guest Quillon Ashdown");
  guest.subtitle = QStringLiteral("from table nine");
  rig.controller->takeOverlay(guest);
  rig.accept(seratoSnapshot(seratoDeck(0, movie, 4, 0), seratoDeck(1, std::nullopt, 2, 0, song)));
  rig.settle();
  rig.next(seratoSnapshot(seratoDeck(0, movie, 4, 0), seratoDeck(1, std::nullopt, 2, 0, song)));

  const QString report = rig.controller->playbackReport();
  // The full nineteen lines show that both decks are in the report; without them the search for
  // secrets would pass with nothing to find.
  ASSERT_EQ(report.split(u'\n').size(), 19) << report.toStdString();
  const QStringList secrets{rig.folder,
                            scope,
                            QStringLiteral("Ophelia"),
                            QStringLiteral("Wedding"),
                            QStringLiteral("Zebedee"),
                            QStringLiteral("Xanthe"),
                            QStringLiteral(".mp4"),
                            QStringLiteral(".mov"),
                            QStringLiteral(".mp3"),
                            QStringLiteral("MARGUERITE"),
                            QStringLiteral("Quillon"),
                            QStringLiteral("table nine"),
                            QStringLiteral("/home/")};
  // Ignoring case also catches a name that was lowercased on its way into the report, and the bare
  // extensions catch a file name that was shortened or renamed.
  for (const QString& secret : secrets)
    EXPECT_FALSE(report.contains(secret, Qt::CaseInsensitive)) << secret.toStdString() << "\n"
                                                               << report.toStdString();

  // Leaving out the private text must not cost the measurement anything: the same report still
  // yields both decks and the fixture flag.
  const std::optional<QJsonObject> sample = SeratoPlaybackMeasurement::sample(report, true);
  ASSERT_TRUE(sample) << report.toStdString();
  EXPECT_EQ(sample->value("decks").toArray().size(), 2);
  EXPECT_TRUE(sample->value("fixture").toBool());
}

TEST(PlaybackReport, TheMeasurementsFolderIsPerScopeAndAScopeChangeEndsIt) {
  QTemporaryDir caches;
  ASSERT_TRUE(caches.isValid());
  // This stands between the temporary folder and the rig on purpose. The controller is built with
  // the new cache path, and on the way out it is destroyed before the variable is restored and the
  // folder removed.
  const CacheHome cacheHome(caches.path());

  FollowControllerRig rig;
  SeratoFollowController& controller = *rig.controller;
  controller.setScope(QStringLiteral("owned-local-workspace"), {}, false);
  const QString folder = controller.diagnosticsFolder();
  // The folder is named by the SHA-256 of the scope in hex, 64 characters, so each scope has a
  // stable folder of its own and its text doesn't show up in the path.
  EXPECT_EQ(folder,
            caches.path() + "/Glowmark/PlaybackDiagnostics/" +
                QCryptographicHash::hash("owned-local-workspace", QCryptographicHash::Sha256).toHex());

  controller.measurePlayback();
  EXPECT_TRUE(controller.playbackMeasurement().running());
  // No events have been processed yet, so the starting status is set within the call itself.
  EXPECT_EQ(controller.playbackMeasurement().status(), SeratoPlaybackMeasurement::startingStatus);
  // Changing the scope stops the run and clears its status at once, so samples taken under one
  // scope can't end up in another's folder.
  controller.setScope(QStringLiteral("revoked-workspace"), {}, false);
  EXPECT_FALSE(controller.playbackMeasurement().running());
  EXPECT_TRUE(controller.playbackMeasurement().status().isEmpty());
  EXPECT_NE(controller.diagnosticsFolder(), folder);

  // A controller that ends while measuring takes its measurement with it.
  controller.measurePlayback();
  // The `controller` reference dangles from here on and must not be used again. Processing events
  // afterwards gives anything still queued its chance to run, and the missing folder shows that
  // neither interrupted measurement wrote a file.
  rig.controller.reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(QFileInfo::exists(caches.path() + "/Glowmark"));
}

// The operator's measurement runs its real 35 seconds: one private report, nothing else in its folder.
TEST(PlaybackMeasurementRun, TheOperatorsMeasurementWritesOnePrivateReportAfterItsThirtyFiveSeconds) {
  QTemporaryDir caches;
  ASSERT_TRUE(caches.isValid());
  const CacheHome cacheHome(caches.path());

  FollowControllerRig rig;
  SeratoFollowController& controller = *rig.controller;
  controller.setScope(QStringLiteral("owned-local-workspace"), {}, false);
  controller.measurePlayback();
  const SeratoPlaybackMeasurement& measurement = controller.playbackMeasurement();
  QElapsedTimer waited;
  waited.start();
  // Events have to be processed while waiting, as a plain sleep would hold up the controller on
  // this thread. The 90-second limit keeps a stuck run from hanging the suite; the status check
  // below then fails.
  while (measurement.running() && waited.elapsed() < 90'000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

  EXPECT_EQ(measurement.status(), SeratoPlaybackMeasurement::savedStatus);
  const QDir folder(controller.diagnosticsFolder());
  // Hidden and system entries are listed too, so a leftover dot-file from writing the report would
  // count as a second file.
  const QStringList files = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  EXPECT_EQ(measurement.savedURL(), QUrl::fromLocalFile(folder.filePath(files[0])));
  QFile report(folder.filePath(files[0]));
  // Qt reports the owner's rights and the current user's separately, hence both pairs for a file
  // only its owner can read and write. Comparing for equality rules out any group or other
  // permission.
  EXPECT_EQ(report.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  const QJsonDocument json = QJsonDocument::fromJson(report.readAll());
  EXPECT_EQ(json.object().value(QStringLiteral("samples")).toArray().size(), 21);
}

