#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace glowmark {

// The follow engine's own timing check while the DJ plays: after a warm-up it takes a fixed number
// of samples a fixed interval apart, each parsed out of the plain-text playback report, and writes
// them as one private JSON timing report (mode 0600, in a folder that only its owner may enter).
// Only whitelisted numbers and a fixed set of flags are kept: no path, guest text or media.
//
// Main thread only. The waits are single-shot timers on the main thread, so `read` and
// `foreground` run between the follow engine's ticks. Every start and every cancel replaces the
// generation token, and each resumption checks it: a cancelled or superseded measurement never
// samples, writes a file or touches the state of a later one.
class SeratoPlaybackMeasurement final : public QObject {
  Q_OBJECT

 public:
  // The report text now, or none when there is nothing to sample.
  using Read = std::function<std::optional<QString>()>;
  // Whether this application is the one the operator is working in.
  using Foreground = std::function<bool()>;
  // Writes bytes to the descriptor as write(2) does (a test seam for a write that fails midway).
  using Write = std::function<qint64(int fd, const char* data, qint64 size)>;

  static constexpr std::uint64_t kDefaultWarmup = 15'000'000'000;  // nanoseconds
  static constexpr std::uint64_t kDefaultInterval = 1'000'000'000;
  static constexpr int kDefaultSampleCount = 21;
  static constexpr int kMinimumSampleCount = 2;
  static constexpr int kMaximumSampleCount = 61;

  static inline const QString startingStatus =
      QStringLiteral("Starting in 15 seconds. Bring Serato to the front and leave its controls unchanged.");
  static inline const QString measuringStatus =
      QStringLiteral("Measuring privately. No further interaction is needed.");
  static inline const QString savedStatus =
      QStringLiteral("Measurement saved locally. No media, paths or guest text included.");
  static inline const QString failedStatus =
      QStringLiteral("Measurement could not finish. Please try again.");

  explicit SeratoPlaybackMeasurement(Write write = {}, QObject* parent = nullptr);
  ~SeratoPlaybackMeasurement() override;

  // ---- published ----
  bool running() const { return running_; }
  const QString& status() const { return status_; }
  const std::optional<QUrl>& savedURL() const { return savedURL_; }
  const QUuid& generation() const { return generation_; }

  // Starts a measurement into `directory`; refused without any change while one runs or when
  // `sampleCount` is outside 2…61. Times are in nanoseconds.
  void start(const QUrl& directory, std::uint64_t warmup, std::uint64_t interval, int sampleCount, Read read,
             Foreground foreground = applicationIsActive);
  void start(const QUrl& directory, Read read) {
    start(directory, kDefaultWarmup, kDefaultInterval, kDefaultSampleCount, std::move(read));
  }
  // Ends any measurement at once: nothing more is sampled or written, the status is empty.
  void cancel();

  // One sample record out of a report text, or none when the text does not qualify.
  static std::optional<QJsonObject> sample(const QString& report, bool foreground);
  // Whether this application is the active application.
  static bool applicationIsActive();

 Q_SIGNALS:
  // `running`, `status` or `savedURL` was written.
  void changed();

 private:
  struct Run {
    QUuid generation;
    QString directory;
    std::uint64_t interval = 0;
    int sampleCount = 0;
    Read read;
    Foreground foreground;
    std::vector<QJsonObject> samples;
    bool sampling = false;
  };

  void resume();
  bool current(const QUuid& generation) const { return run_ && run_->generation == generation; }
  void sleep(std::uint64_t nanoseconds);
  void finish(const QUuid& generation);
  void fail();
  // Writes the report as a new file in the folder; its path, or none after any failure (and
  // then no file of it is left).
  std::optional<QString> write(const QString& directory, const QByteArray& bytes) const;

  Write write_;
  bool running_ = false;
  QString status_;
  std::optional<QUrl> savedURL_;
  QUuid generation_ = QUuid::createUuid();
  std::optional<Run> run_;
  QTimer timer_;
};

}  // namespace glowmark
