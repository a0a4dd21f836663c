// The playback timing measurement: which report texts make a sample, refused starts, a whole
// measurement into a private folder, cancelling, and every failure leaving no report behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cerrno>

#include "follow/SeratoPlaybackMeasurement.h"
#include "support/Waiting.h"

using namespace glowmark;
using glowmark::test::waitUntil;

namespace {

// One millisecond in nanoseconds, the unit of the waits passed to start.
constexpr std::uint64_t kMillisecond = 1'000'000;

// Mixes pairs a sample keeps with things it must drop: a counter nobody listed, a status in words
// and a clock that is not a number.
const QString kDeck0 = QStringLiteral(
    "now=10.500000 receipt=10.490000 read-age=0.010 deck=0 source-pos=12.250000 rate=1.000000 "
    "progress-age=0.033 "
    "made-up-counter=7 reads=40 status=Following observed transport clock=nan target=12.250000 decoded=9 "
    "seeks=1");
// Carries other keys than the first deck, as the lines need not match, and a negative age that has
// to survive as -1.
const QString kDeck1 = QStringLiteral(
    "now=10.500000 receipt=10.490000 read-age=0.010 deck=1 source-pos=0.000000 rate=0.000000 "
    "frame-age=-1.000 "
    "decoded=0 seeks=0 nominal-frame-interval=0.040000");

// Builds a report that qualifies when given one line for each deck. Turning `ticks` off leaves out
// the video ticks line altogether, and `connected` changes only the source line, so the caller has
// to choose deck lines that fit it.
QString report(const QStringList& decks, bool connected = true, bool ticks = true) {
  QStringList lines{
      QStringLiteral("Glowmark playback report"),
      QStringLiteral("Source connected: %1; automatic: true; fixture: false")
          .arg(connected ? QStringLiteral("true") : QStringLiteral("false")),
      QStringLiteral("Programme frame ready: true; reads: 40"),
      QStringLiteral("Real-time video activity: false; idle system/display sleep remains allowed."),
      QStringLiteral("Operator UI refreshes: 12; maximum cadence: 4 per second; engine/output checks "
                     "are immediate."),
      QStringLiteral("Programme compositions: 31; asynchronous: true; rejected: 0; worker-seconds: "
                     "0.001; pending: 0")};
  if (ticks) lines.append(QStringLiteral("Video ticks: 300; wakes: 301; coalesced: 1; pending: 0"));
  // Lines a report never has, to show that only deck lines reach a sample.
  lines.append(QStringLiteral("Loaded /home/dj/Videos/secret-set.mp4 for Guest Ophelia"));
  for (const QString& deck : decks) lines.append(deck);
  return lines.join(u'\n');
}

// A file that cannot be opened fails the test and gives an empty object, so the checks that follow
// fail too instead of crashing.
QJsonObject readJson(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(file.readAll()).object();
}

// Uses lstat so that a symbolic link would show its own mode and not that of its target. The mask
// removes the file type and leaves the permission bits, so a private file compares equal to 0600.
mode_t modeOf(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return info.st_mode & 07777;
}

QStringList reportsIn(const QString& folder) {
  // Hidden and system entries are listed too, so a temporary file left under a dot name would be
  // noticed. A folder that does not exist gives an empty list.
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// A measurement with the check modes' short times, reading `text` and counting the reads.
struct QuickRun {
  // The functions passed to start capture this struct, so it has to stay in place for as long as a
  // measurement runs.
  SeratoPlaybackMeasurement measurement;
  QString text;
  // Only whether it is set matters; the text inside is not used.
  std::optional<QString> missing;  // set: read gives nothing
  int reads = 0;
  bool foreground = true;

  // With no write function given, the measurement writes by its own means, which is how most tests
  // get real files.
  explicit QuickRun(QString report, SeratoPlaybackMeasurement::Write write = {})
      : measurement(std::move(write)), text(std::move(report)) {}

  // By default a warm-up of 1 ms, a further wait of 2 ms and three samples, so a whole measurement
  // takes a few milliseconds.
  void start(const QString& folder, int samples = 3, std::uint64_t warmup = kMillisecond) {
    measurement.start(
        QUrl::fromLocalFile(folder), warmup, 2 * kMillisecond, samples,
        [this]() -> std::optional<QString> {
          // Counted before the check for a missing text, so a read that gives nothing is counted
          // as well.
          ++reads;
          if (missing) return std::nullopt;
          return text;
        },
        [this] { return foreground; });
  }
  bool finish() {
    // Returns once the measurement has stopped, whether it saved a report or failed, so callers
    // check the status afterwards.
    return waitUntil([this] { return !measurement.running(); });
  }
};

}  // namespace

TEST(PlaybackMeasurementSample, ATwoDeckReportKeepsOnlyTheListedPlainNumbers) {
  // The second argument says whether the app was in the foreground; it is not read from the text
  // and comes back as appForeground.
  const std::optional<QJsonObject> sample =
      SeratoPlaybackMeasurement::sample(report({kDeck0, kDeck1}), false);
  ASSERT_TRUE(sample);
  // QJsonObject gives its keys in sorted order, so this comparison is exact: an extra key fails it
  // just as a missing one does.
  EXPECT_EQ(sample->keys(), QStringList({"appForeground", "compositions", "decks", "fixture", "measuredAt",
                                         "programmeFrameReady", "realtimeActivity", "sourceConnected",
                                         "uiRefreshes", "videoTicks", "videoWakes"}));
  EXPECT_FALSE(sample->value("appForeground").toBool());
  EXPECT_TRUE(sample->value("sourceConnected").toBool());
  EXPECT_FALSE(sample->value("fixture").toBool());
  EXPECT_TRUE(sample->value("programmeFrameReady").toBool());
  EXPECT_FALSE(sample->value("realtimeActivity").toBool());
  EXPECT_EQ(sample->value("compositions").toInteger(), 31);
  EXPECT_EQ(sample->value("uiRefreshes").toInteger(), 12);
  EXPECT_EQ(sample->value("videoTicks").toInteger(), 300);
  EXPECT_EQ(sample->value("videoWakes").toInteger(), 301);
  EXPECT_GT(sample->value("measuredAt").toDouble(), 0);

  const QJsonArray decks = sample->value("decks").toArray();
  ASSERT_EQ(decks.size(), 2);
  const QJsonObject first = decks[0].toObject();
  // The made-up counter and the words are dropped, and so is the clock printed as not-a-number.
  EXPECT_EQ(first.keys(), QStringList({"deck", "decoded", "now", "progress-age", "rate", "read-age", "reads",
                                       "receipt", "seeks", "source-pos", "target"}));
  EXPECT_DOUBLE_EQ(first.value("source-pos").toDouble(), 12.25);
  EXPECT_DOUBLE_EQ(decks[1].toObject().value("frame-age").toDouble(), -1);
  EXPECT_DOUBLE_EQ(decks[1].toObject().value("nominal-frame-interval").toDouble(), 0.04);

  // Searches the whole serialised sample, so a path, a name or a status word would be found under
  // whichever key or deck it had slipped in.
  const QByteArray json = QJsonDocument(*sample).toJson();
  EXPECT_FALSE(json.contains("secret-set")) << json.constData();
  EXPECT_FALSE(json.contains("Ophelia"));
  EXPECT_FALSE(json.contains("Following"));
}

TEST(PlaybackMeasurementSample, TextsThatDoNotQualify) {
  // Gives two deck lines that both say deck=0, so counting the lines is not enough to accept a
  // report.
  QString duplicate = kDeck1;
  duplicate.replace(QStringLiteral("deck=1"), QStringLiteral("deck=0"));
  QString undecoded = kDeck1;
  // The space goes with the pair, so the neighbouring pairs stay separated and only the decoded
  // count is missing.
  undecoded.replace(QStringLiteral("decoded=0 "), QString());
  QString noCompositions = report({kDeck0, kDeck1});
  noCompositions.replace(QStringLiteral("Programme compositions: 31"),
                         QStringLiteral("Programme compositions: x"));
  QString noRefreshes = report({kDeck0, kDeck1});
  // The line still holds a 4 further on, in its maximum cadence, which must not be taken for the
  // missing count.
  noRefreshes.replace(QStringLiteral("Operator UI refreshes: 12"), QStringLiteral("Operator UI refreshes:"));
  QString hugeCount = report({kDeck0, kDeck1});
  // Twenty digits, about 1e20, while an unsigned 64-bit number ends near 1.8e19. The text must be
  // refused, not cut to a number that fits.
  hugeCount.replace(QStringLiteral("compositions: 31"), QStringLiteral("compositions: 99999999999999999999"));

  const struct {
    const char* name;
    QString text;
  } cases[] = {
      {"two lines of one deck", report({kDeck0, duplicate})},
      {"one deck line", report({kDeck0})},
      {"three deck lines", report({kDeck0, kDeck1, kDeck1})},
      {"a deck line without decoded frames", report({kDeck0, undecoded})},
      {"no deck lines while connected", report({})},
      {"no compositions number", noCompositions},
      {"no UI refreshes number", noRefreshes},
      {"a count beyond 64 bits", hugeCount},
  };
  for (const auto& c : cases) EXPECT_FALSE(SeratoPlaybackMeasurement::sample(c.text, true)) << c.name;
}

TEST(PlaybackMeasurementSample, ADisconnectedSourceRecordsNoDecksAndNoInventedCounters) {
  // The same report without deck lines is refused while connected; here it qualifies because the
  // source says it is disconnected. The missing ticks line must leave both counters out, not
  // record them as zero.
  const std::optional<QJsonObject> sample = SeratoPlaybackMeasurement::sample(report({}, false, false), true);
  ASSERT_TRUE(sample);
  EXPECT_TRUE(sample->value("decks").toArray().isEmpty());
  EXPECT_FALSE(sample->value("sourceConnected").toBool());
  EXPECT_FALSE(sample->contains("videoTicks"));
  EXPECT_FALSE(sample->contains("videoWakes"));
}

TEST(PlaybackMeasurement, RefusedStartsChangeNothing) {
  QTemporaryDir scratch;
  QuickRun run(report({kDeck0, kDeck1}));
  // One sample is too few and 62 are one too many; the start below shows that 61 is still
  // accepted.
  for (int samples : {1, 62}) {
    run.start(scratch.path(), samples);
    EXPECT_FALSE(run.measurement.running()) << samples;
    EXPECT_TRUE(run.measurement.status().isEmpty()) << samples;
  }
  // The warm-up is 3,600,000 ms, one hour, so this measurement is still waiting when the second
  // start is tried.
  run.start(scratch.path(), 61, 3'600'000 * kMillisecond);
  ASSERT_TRUE(run.measurement.running());
  const QUuid generation = run.measurement.generation();
  run.start(scratch.path(), 3);
  // A start during a measurement is ignored: the generation would differ if it had begun a new
  // one.
  EXPECT_EQ(run.measurement.generation(), generation);
  EXPECT_EQ(run.measurement.status(), SeratoPlaybackMeasurement::startingStatus);
  run.measurement.cancel();
}

TEST(PlaybackMeasurement, AMeasurementWritesOnePrivateReportIntoAPrivateFolder) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString existing = scratch.path() + QStringLiteral("/shared");
  ASSERT_TRUE(QDir().mkdir(existing));
  // The mode given by mkdir depends on the umask, so it is set outright to make the later
  // comparison reliable.
  ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0755), 0);
  // Two levels that do not exist yet, to show that every folder the measurement makes is private,
  // not just the last.
  const QString folder = existing + QStringLiteral("/made/diagnostics");

  QuickRun run(report({kDeck0, kDeck1}));
  int changes = 0;
  QObject::connect(&run.measurement, &SeratoPlaybackMeasurement::changed, [&] { ++changes; });
  run.start(folder);
  EXPECT_TRUE(run.measurement.running());
  // Already set when start returns, before any event has been served.
  EXPECT_EQ(run.measurement.status(), SeratoPlaybackMeasurement::startingStatus);
  ASSERT_TRUE(run.finish());

  EXPECT_EQ(run.reads, 3);
  EXPECT_EQ(run.measurement.status(), SeratoPlaybackMeasurement::savedStatus);
  ASSERT_TRUE(run.measurement.savedURL());
  EXPECT_GE(changes, 3);
  const QString file = run.measurement.savedURL()->toLocalFile();
  EXPECT_EQ(QFileInfo(file).path(), folder);
  // The name is a UUID in capitals without braces, so reports in one folder do not overwrite each
  // other.
  EXPECT_TRUE(QFileInfo(file).fileName().contains(QRegularExpression(
      QStringLiteral("^playback-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json$"))))
      << file.toStdString();
  // Exactly one file also means that nothing temporary is left beside the report.
  EXPECT_EQ(reportsIn(folder).size(), 1);
  EXPECT_EQ(modeOf(file), mode_t(0600));
  EXPECT_EQ(modeOf(folder), mode_t(0700));
  EXPECT_EQ(modeOf(existing + QStringLiteral("/made")), mode_t(0700));
  EXPECT_EQ(modeOf(existing), mode_t(0755));  // a folder it did not make keeps its mode

  const QJsonObject json = readJson(file);
  EXPECT_EQ(json.keys(), QStringList({"audienceChanged", "build", "createdAtUTC", "samples", "schema",
                                      "sourceControlled", "uploaded", "version"}));
  EXPECT_EQ(json.value("schema").toInt(), 1);
  for (const char* fixed : {"audienceChanged", "sourceControlled", "uploaded"}) {
    // A missing key would read as false too, so the type is checked first.
    EXPECT_TRUE(json.value(fixed).isBool()) << fixed;
    EXPECT_FALSE(json.value(fixed).toBool()) << fixed;
  }
  EXPECT_TRUE(
      json.value("createdAtUTC")
          .toString()
          .contains(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))));
  const QJsonArray samples = json.value("samples").toArray();
  ASSERT_EQ(samples.size(), 3);
  EXPECT_TRUE(samples[0].toObject().value("appForeground").toBool());
  // Equal times are allowed, as samples a few milliseconds apart may read the same on a coarse
  // clock.
  EXPECT_LE(samples[0].toObject().value("measuredAt").toDouble(),
            samples[2].toObject().value("measuredAt").toDouble());

  // A second measurement in the same place writes a second file beside the first, and makes the
  // folder private again when it was opened up meanwhile.
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
  // The same object measures again once it has finished; nothing needs to be reset in between.
  run.start(folder);
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(reportsIn(folder).size(), 2);
  EXPECT_EQ(modeOf(folder), mode_t(0700));
}

TEST(PlaybackMeasurement, TheVersionAndBuildComeFromTheApplication) {
  // The version belongs to the whole process, so it is put back at the end for the tests that run
  // later.
  const QString before = QCoreApplication::applicationVersion();
  QTemporaryDir scratch;
  // An empty application version is recorded as the word fixture, while a set one is recorded
  // unchanged, in both fields.
  for (const auto& [version, expected] : {std::pair{QString(), QStringLiteral("fixture")},
                                          std::pair{QStringLiteral("0.1.0"), QStringLiteral("0.1.0")}}) {
    QCoreApplication::setApplicationVersion(version);
    QuickRun run(report({}, false));
    // Each version gets a folder of its own, which the measurement has to make.
    run.start(scratch.path() + u'/' + expected);
    ASSERT_TRUE(run.finish());
    ASSERT_TRUE(run.measurement.savedURL()) << run.measurement.status().toStdString();
    const QJsonObject json = readJson(run.measurement.savedURL()->toLocalFile());
    EXPECT_EQ(json.value("version").toString(), expected);
    EXPECT_EQ(json.value("build").toString(), expected);
  }
  QCoreApplication::setApplicationVersion(before);
}

TEST(PlaybackMeasurement, ACancelledMeasurementNeverSamplesOrWrites) {
  QTemporaryDir scratch;
  const QString cancelledFolder = scratch.path() + QStringLiteral("/cancelled");
  QuickRun cancelled(report({kDeck0, kDeck1}));
  cancelled.start(cancelledFolder);
  // Cancelled before any event is served, so the warm-up never ends and the read count must stay
  // 0.
  cancelled.measurement.cancel();
  EXPECT_FALSE(cancelled.measurement.running());
  EXPECT_TRUE(cancelled.measurement.status().isEmpty());
  EXPECT_FALSE(cancelled.measurement.savedURL());

  // A measurement cancelled from inside its own read ends as silently.
  QuickRun reentrant(report({kDeck0, kDeck1}));
  // Calls the measurement directly, because the helper's read function cannot cancel. The read
  // still returns a text that would make a sample, and that text has to be ignored.
  reentrant.measurement.start(QUrl::fromLocalFile(scratch.path() + QStringLiteral("/reentrant")),
                              kMillisecond, 2 * kMillisecond, 3, [&]() -> std::optional<QString> {
                                reentrant.measurement.cancel();
                                return reentrant.text;
                              });

  // Destroying a measurement that waits cancels it as well.
  auto destroyed = std::make_unique<QuickRun>(report({kDeck0, kDeck1}));
  destroyed->start(scratch.path() + QStringLiteral("/destroyed"));
  destroyed.reset();

  // By the time a later measurement with the same waits has finished, the others would have too.
  QuickRun later(report({kDeck0, kDeck1}));
  // Serves as the clock for the others: it starts last with the same waits, so its end shows that
  // their time has passed too.
  later.start(scratch.path() + QStringLiteral("/later"));
  ASSERT_TRUE(later.finish());
  ASSERT_TRUE(waitUntil([&] { return !reentrant.measurement.running(); }));
  EXPECT_EQ(cancelled.reads, 0);
  EXPECT_TRUE(cancelled.measurement.status().isEmpty());
  EXPECT_TRUE(reentrant.measurement.status().isEmpty());
  EXPECT_FALSE(reentrant.measurement.savedURL());
  for (const char* name : {"/cancelled", "/reentrant", "/destroyed"})
    EXPECT_FALSE(QFileInfo::exists(scratch.path() + QLatin1String(name))) << name;
}

TEST(PlaybackMeasurement, AFailedMeasurementLeavesNoReport) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString elsewhere = scratch.path() + QStringLiteral("/elsewhere");
  ASSERT_TRUE(QDir().mkdir(elsewhere));
  const QString linked = scratch.path() + QStringLiteral("/linked");
  // The link leads to a real folder that can be written to, so following it would succeed; the
  // case fails only because links are refused.
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(linked).constData()), 0);

  // Writes half of what it is given, then finds the disk full.
  int writes = 0;
  // The first call stores half the bytes and reports that number, as a real write may. Later calls
  // return -1 with ENOSPC, so the measurement is left with a partly written file to remove.
  const SeratoPlaybackMeasurement::Write halfThenFull = [&](int fd, const char* data, qint64 size) -> qint64 {
    if (writes++ == 0) return qint64(::write(fd, data, size_t(size / 2)));
    errno = ENOSPC;
    return -1;
  };

  const struct {
    const char* name;
    QString text;
    bool readNothing;
    QString folder;
    SeratoPlaybackMeasurement::Write write;
  } cases[] = {
      {"read gives no text", report({kDeck0, kDeck1}), true, scratch.path() + QStringLiteral("/a"), {}},
      {"a text that is no sample", report({kDeck0}), false, scratch.path() + QStringLiteral("/b"), {}},
      {"the folder is a symbolic link", report({kDeck0, kDeck1}), false, linked, {}},
      {"a folder that is not absolute",
       report({kDeck0, kDeck1}),
       false,
       QStringLiteral("relative/folder"),
       {}},
      {"the disk fills during the write", report({kDeck0, kDeck1}), false,
       scratch.path() + QStringLiteral("/c"), halfThenFull},
  };
  for (const auto& c : cases) {
    QuickRun run(c.text, c.write);
    // An empty string still counts as set, so the read gives nothing from the first sample on.
    if (c.readNothing) run.missing = QString();
    // The helper would turn the path into a file URL. The relative one is passed as a plain URL
    // instead, which has no scheme.
    if (QDir::isAbsolutePath(c.folder))
      run.start(c.folder);
    else
      run.measurement.start(QUrl(c.folder), kMillisecond, 2 * kMillisecond, 3,
                            [&] { return std::optional(c.text); });
    ASSERT_TRUE(run.finish()) << c.name;
    EXPECT_EQ(run.measurement.status(), SeratoPlaybackMeasurement::failedStatus) << c.name;
    EXPECT_FALSE(run.measurement.savedURL()) << c.name;
    // A relative path would be looked up from the working directory; that nothing was made there
    // is checked after the loop.
    if (QDir::isAbsolutePath(c.folder)) {
      EXPECT_TRUE(reportsIn(c.folder).isEmpty()) << c.name;
    }
  }
  // At least two calls show that the short first write was followed by another attempt, so the
  // failure came from the full disk.
  EXPECT_GE(writes, 2);
  // Looks at the link's target by its own path, to show that nothing was written through the link.
  EXPECT_TRUE(reportsIn(elsewhere).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative")));
}
