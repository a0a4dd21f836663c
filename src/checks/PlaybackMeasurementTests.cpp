/*
 * Takes one measurement object through four starts in a fixed order, each with a folder name of
 * its own, so that the files of one section are never counted in another. The measurement, the
 * read counter and the scratch folder live together in Run and carry over between sections, which
 * is why later sections also show that the results of an earlier one are gone. Each section starts
 * the measurement, waits or cancels, then compares its state with what lies in the folder. The
 * check on the scratch folder has to come first, because every later path is built from it.
 */
#include "checks/PlaybackMeasurementTests.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "checks/CheckFiles.h"
#include "checks/CheckOutput.h"
#include "checks/CheckPictures.h"
#include "checks/MainThreadWait.h"
#include "follow/SeratoPlaybackMeasurement.h"

namespace glowmark::PlaybackMeasurementTests {

namespace {

// The number of nanoseconds in a millisecond; Run::start passes one and two of them as its times.
constexpr std::uint64_t kMillisecond = 1'000'000;
constexpr int kSamples = 3;

// What the follow engine's playback report says of two decks; the sample keeps only its numbers.
const QString kReport = QStringLiteral(
    "Glowmark playback report\n"
    "Source connected: true; automatic: true; fixture: false\n"
    "Programme frame ready: true; reads: 40\n"
    "Real-time video activity: false; idle system/display sleep remains allowed.\n"
    "Operator UI refreshes: 12; maximum cadence: 4 per second; engine/output checks are immediate.\n"
    "Programme compositions: 31; asynchronous: true; rejected: 0; worker-seconds: 0.001; pending: 0\n"
    "Video ticks: 300; wakes: 301; coalesced: 1; pending: 0\n"
    "now=10.500000 receipt=10.490000 read-age=0.010 deck=0 source-pos=12.250000 rate=1.000000 "
    "progress-age=0.033 reads=40 status=Following Serato clock=12.240000 target=12.250000 decoded=9 seeks=1\n"
    "now=10.500000 receipt=10.490000 read-age=0.010 deck=1 source-pos=0.000000 rate=0.000000 "
    "frame-age=-1.000 decoded=0 seeks=0 nominal-frame-interval=0.040000");

// Hidden and system entries are listed too, so that a leftover dot file counts as a file left
// behind. A folder that was never made gives an empty list, so the checks for an empty folder hold
// whether or not it exists.
QStringList reportsIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Uses lstat, which does not follow a symbolic link, so a link to a private file is refused as not
// regular. The permission bits must be exactly 0600: 0644 fails, and so does a missing file.
bool ownerOnly(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & 0777) == 0600;
}

// A new temporary folder below ".build/playback-measurement" in the current folder; invalid
// when it cannot be made.
std::unique_ptr<QTemporaryDir> temporaryFolder() {
  const QString base =
      checks::belowCurrentFolder(QStringLiteral(".build/playback-measurement")).toLocalFile();
  try {
    checks::makeFolders(base);
  } catch (const std::exception&) {
    return nullptr;
  }
  // Qt replaces the XXXXXX with characters that make the name unique, and removes the folder with
  // its contents when the object is destroyed.
  auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/run-XXXXXX"));
  return folder->isValid() ? std::move(folder) : nullptr;
}

// The callbacks given to the measurement capture `this`, so a Run must stay where it is while a
// measurement is going on. The measurement is declared after the scratch folder and is therefore
// destroyed before the folder is removed.
struct Run {
  checks::CheckOutput out;
  std::unique_ptr<QTemporaryDir> scratch;
  SeratoPlaybackMeasurement measurement;
  // How often the measurement has asked for report text; it adds up over several starts unless it
  // is set back to 0.
  int reads = 0;

  QString folder(const QString& name) const { return scratch->filePath(name); }

  // The text is captured by value because the measurement asks for it after this call has
  // returned.
  void start(const QString& into, int samples, std::optional<QString> text = kReport) {
    measurement.start(
        QUrl::fromLocalFile(into), kMillisecond, 2 * kMillisecond, samples,
        [this, text] {
          ++reads;
          return text;
        },
        [] { return true; });
  }

  // Until the measurement stops by itself; a bounded wait, so that a stuck one fails its check.
  void finish() {
    checks::waitUntil([this] { return !measurement.running(); }, 200, 10);
  }
};

}  // namespace

void run(FinishRun finish) {
  Run run;
  checks::CheckOutput& out = run.out;
  run.scratch = temporaryFolder();
  out.check(run.scratch != nullptr, QStringLiteral("a temporary folder for the measurement exists"));

  const QString refusedFolder = run.folder(QStringLiteral("refused"));
  run.start(refusedFolder, 1);
  out.check(!run.measurement.running() && run.measurement.status().isEmpty() && run.reads == 0,
            QStringLiteral("a measurement of fewer than two samples is refused without any change"));

  const QString saved = run.folder(QStringLiteral("saved"));
  run.start(saved, kSamples);
  // Taken between the two starts: an unchanged value afterwards shows that the refused one did not
  // replace the measurement under way.
  const QUuid generation = run.measurement.generation();
  run.start(saved, kSamples);
  out.check(run.measurement.running() &&
                run.measurement.status() == SeratoPlaybackMeasurement::startingStatus &&
                run.measurement.generation() == generation,
            QStringLiteral(
                "a measurement starts with its warm-up status, and a second start meanwhile is refused"));
  run.finish();
  const std::optional<QUrl> url = run.measurement.savedURL();
  const QStringList reports = reportsIn(saved);
  out.check(!run.measurement.running() &&
                run.measurement.status() == SeratoPlaybackMeasurement::savedStatus && run.reads == kSamples &&
                url && reports.size() == 1 && url->toLocalFile() == QDir(saved).filePath(reports.value(0)) &&
                ownerOnly(url->toLocalFile()),
            QStringLiteral("three samples a few milliseconds apart are saved as one private report"));

  QFile file(url ? url->toLocalFile() : QString());
  const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  const QJsonObject report = QJsonDocument::fromJson(bytes).object();
  const QJsonArray samples = report.value(QStringLiteral("samples")).toArray();
  // The size is tested first because a loop over an empty array would pass. An unreadable or
  // malformed file ends up here as 0 samples against 3 and fails. The 31 is the programme
  // composition count in kReport.
  bool twoDecks = samples.size() == kSamples;
  for (const QJsonValue& sample : samples)
    twoDecks = twoDecks && sample.toObject().value(QStringLiteral("decks")).toArray().size() == 2 &&
               sample.toObject().value(QStringLiteral("compositions")).toInteger() == 31;
  // A missing "uploaded" reads as true and fails the check, so the report has to state false
  // itself. "Following" is the status word in the line of deck 0.
  out.check(twoDecks && report.value(QStringLiteral("schema")).toInteger() == 1 &&
                !report.value(QStringLiteral("uploaded")).toBool(true) && !bytes.contains("Following") &&
                !bytes.contains(QFile::encodeName(run.scratch->path())),
            QStringLiteral("the report holds each sample's numbers of both decks and no text or path"));

  const QString cancelled = run.folder(QStringLiteral("cancelled"));
  // The saved measurement left this at 3.
  run.reads = 0;
  run.start(cancelled, kSamples);
  run.measurement.cancel();
  // Gives a timer that outlived the cancel time to fire and show itself as a read or a file.
  checks::pauseFor(20);
  out.check(!run.measurement.running() && run.measurement.status().isEmpty() && run.reads == 0 &&
                !run.measurement.savedURL() && reportsIn(cancelled).isEmpty(),
            QStringLiteral("a measurement cancelled in its warm-up samples and writes nothing"));

  const QString failed = run.folder(QStringLiteral("failed"));
  // Only a source line, without any "deck=" line.
  run.start(failed, kSamples, QStringLiteral("Source connected: true; automatic: true; fixture: false"));
  run.finish();
  out.check(!run.measurement.running() &&
                run.measurement.status() == SeratoPlaybackMeasurement::failedStatus &&
                !run.measurement.savedURL() && reportsIn(failed).isEmpty(),
            QStringLiteral("a report without its decks fails the measurement and leaves no file"));

  out.summary(QStringLiteral("playback measurement"));
  finish(0);
}

}  // namespace glowmark::PlaybackMeasurementTests
