/*
 * Takes a fixed number of samples from a text report at timed intervals and saves them as one JSON
 * file. start arms a single-shot timer for the warm-up; at each timeout resume reads the report,
 * has sample turn it into a record and either arms the timer again or calls finish, which writes
 * the file. A report that is missing or does not qualify, or a failed write, ends the run through
 * fail with nothing saved. Callbacks and signal handlers may cancel or restart in the middle of a
 * step, so a generation id tells a step whether its run is still the current one.
 */
#include "follow/SeratoPlaybackMeasurement.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <set>

#include "follow/PlaybackSystemInfo.h"
#include "platform/files/FileError.h"
#include "platform/files/FolderHandle.h"
#include "platform/files/PrivateFolder.h"
#include "serato/SeratoSourceReader.h"

namespace glowmark {

namespace {

// The only numbers of a deck's diagnostic line that a sample keeps.
const QSet<QString>& deckKeys() {
  static const QSet<QString> keys = [] {
    QSet<QString> set;
    // The pieces join into one string before the split, so the space at the end of a piece keeps
    // its last key apart from the next.
    for (const QString& key :
         QStringLiteral(
             "now receipt read-age deck source-pos rate progress-age reads retries read parse poll-last "
             "poll-max render-last render-max receipt-gap-max clock target frame-age decoded seeks "
             "nominal-frame-interval")
             .split(u' '))
      set.insert(key);
    return set;
  }();
  return keys;
}

// The first decimal number the pattern's group catches, when it fits 64 bits.
std::optional<qint64> firstCount(const QString& text, const QRegularExpression& pattern) {
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 value = match.captured(1).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

QJsonObject deckRecord(const QString& line) {
  // The hyphen belongs to the key, so source-pos is caught whole and not as pos. From "rate=1.02
  // clock=none" just rate is taken, since the other has no number.
  static const QRegularExpression pair(QStringLiteral("([\\w-]+)=(-?\\d+(?:\\.\\d+)?)"));
  QJsonObject record;
  for (QRegularExpressionMatchIterator it = pair.globalMatch(line); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    const QString key = match.captured(1);
    // Keys outside the list are dropped, and a key that occurs twice keeps its last value.
    if (!deckKeys().contains(key)) continue;
    bool ok = false;
    const double value = match.captured(2).toDouble(&ok);
    if (ok && std::isfinite(value)) record.insert(key, value);
  }
  return record;
}

// Both decks must be there exactly as 0 and 1. Two lines for deck 0 give the set {0} and fail, and
// so does a line without its deck number, because the set then falls short.
bool decksQualify(const std::vector<QJsonObject>& decks) {
  std::set<double> indices;
  for (const QJsonObject& deck : decks) {
    if (deck.isEmpty()) return false;
    for (const char* key : {"now", "source-pos", "rate", "decoded", "seeks"})
      if (!deck.contains(QLatin1String(key))) return false;
    if (deck.contains(QStringLiteral("deck"))) indices.insert(deck.value(QStringLiteral("deck")).toDouble());
  }
  return indices == std::set<double>{0, 1};
}

// Rounded up so that a wait is not cut short: 1,500,000 ns becomes 2 ms, 1 ns becomes 1 ms and 0
// stays 0. The timer takes an int, so longer waits are held at INT_MAX.
int timerMilliseconds(std::uint64_t nanoseconds) {
  const std::uint64_t milliseconds = (nanoseconds + 999'999) / 1'000'000;
  return milliseconds > std::uint64_t(INT_MAX) ? INT_MAX : int(milliseconds);
}

}  // namespace

// Without a write function given, the system call is used.
SeratoPlaybackMeasurement::SeratoPlaybackMeasurement(Write write, QObject* parent)
    : QObject(parent), write_(write ? std::move(write) : Write([](int fd, const char* data, qint64 size) {
        return qint64(::write(fd, data, size_t(size)));
      })) {
  // A step arms the next one itself when it is done, so a slow read delays the following sample
  // and timeouts cannot pile up.
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, &SeratoPlaybackMeasurement::resume);
}

SeratoPlaybackMeasurement::~SeratoPlaybackMeasurement() {
  timer_.stop();
  run_.reset();
}

bool SeratoPlaybackMeasurement::applicationIsActive() {
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void SeratoPlaybackMeasurement::start(const QUrl& directory, std::uint64_t warmup, std::uint64_t interval,
                                      int sampleCount, Read read, Foreground foreground) {
  // A second start during a run, or a count out of range, is ignored without a signal, and the run
  // under way keeps its state.
  if (running_ || sampleCount < kMinimumSampleCount || sampleCount > kMaximumSampleCount) return;
  generation_ = QUuid::createUuid();
  running_ = true;
  savedURL_.reset();
  status_ = startingStatus;
  run_ = Run{.generation = generation_,
             .directory = directory.isLocalFile() ? directory.toLocalFile() : QString(),
             .interval = interval,
             .sampleCount = sampleCount,
             .read = std::move(read),
             .foreground = foreground ? std::move(foreground) : Foreground(applicationIsActive)};
  // The timer is armed before the signal, so a listener that cancels from its handler stops it. In
  // the other order the timer would start after the cancel.
  sleep(warmup);
  Q_EMIT changed();
}

void SeratoPlaybackMeasurement::cancel() {
  // The new id makes a resume still on the call stack see that its run is over, and it returns
  // without touching run_, which is empty from here on.
  generation_ = QUuid::createUuid();
  timer_.stop();
  run_.reset();
  running_ = false;
  savedURL_.reset();
  status_.clear();
  Q_EMIT changed();
}

void SeratoPlaybackMeasurement::sleep(std::uint64_t nanoseconds) {
  timer_.start(timerMilliseconds(nanoseconds));
}

void SeratoPlaybackMeasurement::resume() {
  if (!current(generation_)) return;
  // A copy, because cancel and start replace the member while this step is running.
  const QUuid generation = generation_;
  if (!run_->sampling) {
    run_->sampling = true;
    status_ = measuringStatus;
    Q_EMIT changed();
  }
  // `read`, `foreground` and the change signal may cancel or start anew, so the run is looked
  // up again after each of them and is never touched once it is no longer current.
  if (!current(generation)) return;
  // Copied out of the run: if read cancels, run_ is destroyed, and the function being executed
  // would go with it.
  const Read read = run_->read;
  const Foreground foreground = run_->foreground;
  const std::optional<QString> text = read ? read() : std::nullopt;
  if (!current(generation)) return;
  // One missing report fails the whole run; the samples taken so far are not saved.
  if (!text) return fail();
  const bool inFront = foreground();
  if (!current(generation)) return;
  std::optional<QJsonObject> record = sample(*text, inFront);
  if (!record) return fail();
  run_->samples.push_back(std::move(*record));
  // Waits lie between samples only: with a count of 3 the timer is armed after the first and
  // second, and the third leads straight to finish.
  if (int(run_->samples.size()) < run_->sampleCount) return sleep(run_->interval);
  finish(generation);
}

void SeratoPlaybackMeasurement::finish(const QUuid& generation) {
  QJsonArray samples;
  for (const QJsonObject& record : run_->samples) samples.append(record);
  const QJsonObject report{
      {QStringLiteral("audienceChanged"), false},
      {QStringLiteral("build"), playback_system::applicationBuild()},
      {QStringLiteral("createdAtUTC"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
      {QStringLiteral("samples"), samples},
      {QStringLiteral("schema"), 1},
      {QStringLiteral("sourceControlled"), false},
      {QStringLiteral("uploaded"), false},
      {QStringLiteral("version"), playback_system::applicationVersion()},
  };
  // QJsonObject keeps its keys sorted, so every level is written in ascending key order.
  const QByteArray bytes = QJsonDocument(report).toJson(QJsonDocument::Indented);
  const std::optional<QString> file = write(run_->directory, bytes);
  // Checked again because write calls a function handed in from outside.
  if (!current(generation)) return;
  if (!file) return fail();
  savedURL_ = QUrl::fromLocalFile(*file);
  status_ = savedStatus;
  // The run is closed before the signal, so a listener may call start from its handler. A reset
  // after the signal would throw away the run it had just begun.
  running_ = false;
  run_.reset();
  Q_EMIT changed();
}

// savedURL_ needs no reset here, because start has already cleared it and only a successful finish
// sets it.
void SeratoPlaybackMeasurement::fail() {
  status_ = failedStatus;
  running_ = false;
  run_.reset();
  Q_EMIT changed();
}

// Answers the file's path once all bytes are written and the file is closed without error, and no
// value otherwise. Nothing is reported beyond that, so the caller shows one general failure.
std::optional<QString> SeratoPlaybackMeasurement::write(const QString& directory,
                                                        const QByteArray& bytes) const {
  // A relative path would depend on the process's working directory.
  if (directory.isEmpty() || !QDir::isAbsolutePath(directory)) return std::nullopt;
  try {
    platform::PrivateFolder::ensure(directory);
  } catch (const platform::FileError&) {
    return std::nullopt;
  }
  const platform::FolderHandle folder(directory, platform::FolderHandle::Link::refuse);
  // A fresh id in the name gives each report its own file, and exclusive creation refuses to open
  // one that already exists.
  const QString name =
      QStringLiteral("playback-%1.json").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  const int fd = folder.createExclusive(name);
  if (fd < 0) return std::nullopt;
  bool complete = true;
  qint64 written = 0;
  // A write may take fewer bytes than offered: if 4,096 of 10,000 go out, the next call starts
  // there with 5,904 left. An interrupted call is repeated; a count of zero ends the loop, which
  // would otherwise make no progress.
  while (written < bytes.size()) {
    const qint64 count = write_(fd, bytes.constData() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      complete = false;
      break;
    }
    written += count;
  }
  // Closed after a failed write as well, so the descriptor does not leak. The result counts
  // because some write errors show up only on closing.
  if (::close(fd) != 0) complete = false;
  // A report cut short would read as a measurement with fewer samples, or not at all.
  if (!complete) {
    folder.remove(name);
    return std::nullopt;
  }
  return QDir(directory).filePath(name);
}

// Reads one report by its fixed wording, so a change to those texts must be made here too. A
// record comes back only if the deck lines and both required counts are in order.
std::optional<QJsonObject> SeratoPlaybackMeasurement::sample(const QString& report, bool foreground) {
  static const QRegularExpression compositionsPattern(QStringLiteral("Programme compositions: (\\d+)"));
  static const QRegularExpression refreshesPattern(QStringLiteral("Operator UI refreshes: (\\d+)"));
  static const QRegularExpression ticksPattern(QStringLiteral("Video ticks: (\\d+)"));
  // The tick count must stand in front, so a wakes figure elsewhere in the report is not picked
  // up.
  static const QRegularExpression wakesPattern(QStringLiteral("Video ticks: \\d+; wakes: (\\d+)"));

  std::vector<QJsonObject> decks;
  for (const QString& line : report.split(u'\n'))
    if (line.startsWith(QLatin1String("now="))) decks.push_back(deckRecord(line));
  // A report without deck lines is accepted only if it says that the source is disconnected. With
  // deck lines there must be exactly two that qualify.
  if (decks.empty()) {
    if (!report.contains(QLatin1String("Source connected: false"))) return std::nullopt;
  } else if (decks.size() != 2 || !decksQualify(decks)) {
    return std::nullopt;
  }

  const std::optional<qint64> compositions = firstCount(report, compositionsPattern);
  const std::optional<qint64> refreshes = firstCount(report, refreshesPattern);
  if (!compositions || !refreshes) return std::nullopt;

  QJsonArray deckArray;
  for (const QJsonObject& deck : decks) deckArray.append(deck);
  // The flags below are true only when their exact text is found, so a line that is absent reads
  // the same as one that says false.
  QJsonObject record{
      {QStringLiteral("measuredAt"), seratoMonotonicSeconds()},
      {QStringLiteral("decks"), deckArray},
      {QStringLiteral("appForeground"), foreground},
      {QStringLiteral("sourceConnected"), report.contains(QLatin1String("Source connected: true"))},
      {QStringLiteral("fixture"), report.contains(QLatin1String("fixture: true"))},
      {QStringLiteral("programmeFrameReady"), report.contains(QLatin1String("Programme frame ready: true"))},
      {QStringLiteral("realtimeActivity"), report.contains(QLatin1String("Real-time video activity: true"))},
      {QStringLiteral("compositions"), *compositions},
      {QStringLiteral("uiRefreshes"), *refreshes},
  };
  // Tick and wake counts are optional, and a missing one leaves its key out instead of storing 0.
  // "Video ticks: 120; wakes: 30" gives 120 and 30; without the second half only videoTicks is
  // stored.
  if (const auto ticks = firstCount(report, ticksPattern))
    record.insert(QStringLiteral("videoTicks"), *ticks);
  if (const auto wakes = firstCount(report, wakesPattern))
    record.insert(QStringLiteral("videoWakes"), *wakes);
  return record;
}

}  // namespace glowmark
