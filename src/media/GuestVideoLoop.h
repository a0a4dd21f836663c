#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "media/GuestMediaAccess.h"
#include "media/GuestVideoLoopDecoding.h"
#include "media/WeakViewRegistry.h"
#include "platform/files/FileIdentity.h"
#include "platform/layers/PictureReductions.h"
#include "platform/video/MovieFile.h"
#include "platform/video/MoviePlayer.h"
#include "platform/video/VideoDecoder.h"

namespace glowmark {

// A guest's own movie, shown on the programme muted and repeating until the
// operator ejects it; the sound always stays with the DJ software.
//
// prepare() checks a chosen file privately (the local-media rules, a playable
// video track, a duration of more than 0.05 s), makes a poster and a muted
// looping player, and shows nothing. The file is opened once, without following
// links, and from then on read only through that descriptor, as a local movie
// container that can name no other file; the check runs on a media thread and
// is given up after a time limit, so that no file can keep it waiting. start() checks again that the prepared
// file is still the same object at the same place, plays it, and from then on
// pushes every new picture into every registered canvas, polling 60 times a
// second, until it is stopped or cleared. The file is never written.
//
// The movie is decoded and converted once per picture, at its own upright size within
// 1920×1080, the largest any canvas paints the programme at: a full-screen audience canvas
// copies it as it is, and no picture is shrunk to 1280×720 only to be enlarged again. The
// 1280×720 frame (the picture fitted on black) is composed from it when someone asks for it,
// as the recorder does for each recorded frame.
//
// Main thread only. Every clear() renews the loop's token, so a preparation
// that was superseded publishes nothing when it finishes.
class GuestVideoLoop : public QObject {
  Q_OBJECT

 public:
  using Show = std::function<void(const QImage& picture)>;

  static constexpr QSize kFrameSize{1280, 720};
  // The movie's pictures are decoded to fit within this: no canvas paints the programme larger.
  static constexpr QSize kLargestPicture{1920, 1080};
  static constexpr int kPollMs = 16;
  static constexpr double kShortestDuration = platform::MovieFile::kShortestPlayable;
  // Longer than checking any real movie takes.
  static constexpr int kPreparationLimitMs = 10000;

  // What checking the movie of an opened file found: its poster, the decoder that its
  // player will read with and, for a decoder that decodes alone, what moves it to threads.
  struct Inspection {
    QImage poster;
    std::unique_ptr<platform::VideoDecoder> decoder;
    std::shared_ptr<GuestLoopDecoding> decoding;
  };
  // Checks the movie (on a media thread): a valid duration, a poster. Throws
  // MovieError or RizirazavError with the reason.
  using Inspect = std::function<Inspection(const platform::MovieSource& movie)>;
  static Inspection inspect(const platform::MovieSource& movie);
  struct Options {
    int preparationLimitMs = kPreparationLimitMs;
    Inspect inspect;  // none: inspect()
  };
  static QString initialName() { return QStringLiteral("No guest video selected"); }
  static QString initialStatus() { return QStringLiteral("Choose a local MP4 or other supported movie."); }

  explicit GuestVideoLoop(GuestMediaAccessFactory access, QObject* parent = nullptr);
  GuestVideoLoop(GuestMediaAccessFactory access, Options options, QObject* parent = nullptr);
  ~GuestVideoLoop() override;

  const QString& name() const { return name_; }
  const QString& status() const { return status_; }
  bool preparing() const { return preparing_; }
  bool ready() const { return ready_; }
  bool active() const { return active_; }
  int loops() const { return loops_; }
  // The newest picture composed at 1280×720, centred on black (the poster until the first movie
  // picture arrives); composed on the first call after each new picture.
  const QImage& frame() const;
  // What the canvases are shown now: the poster, or the newest movie picture, upright at its
  // decoded size.
  const QImage& picture() const { return shown_; }
  const QImage& poster() const { return poster_; }
  // The resolved location of the prepared file.
  const std::optional<QString>& path() const { return path_; }
  // The prepared player, for measurements; none while nothing is prepared.
  const platform::MoviePlayer* player() const { return player_.get(); }
  // Movie pictures pushed to the canvases since the loop was created.
  quint64 framesComposed() const { return framesComposed_; }
  // The small canvases' reductions of the movie's pictures, made by the player as it converts.
  const std::shared_ptr<platform::PictureReductions>& reductions() const { return reductions_; }

  // Checks and prepares `path` privately; the outcome comes in the published values.
  void prepare(const QString& path, const QStringList& deniedRoots);
  // Plays the prepared movie on the registered canvases; false (the status says
  // why) when there is none or it moved, changed or lost its access.
  bool start();
  // Takes the loop off every canvas and pauses; the prepared movie stays.
  void stopPlayback();
  // Stops and forgets the prepared movie.
  void clear();

  // Adds a canvas (held weakly; registering again only replaces how it is
  // shown) and shows it the newest picture while playing, else the poster.
  void registerViewer(QObject* view, Show show);
  // Removes a canvas and takes the guest picture off it.
  void unregisterViewer(QObject* view);
  int viewerCount() const { return viewers_.size(); }
  bool hasViewer(const QObject* view) const { return viewers_.contains(view); }

  // One frame pull, as the 60 Hz timer runs it while the loop plays.
  void poll();

  // The picture centred in 1280×720 on black, scaled to fit. An opaque picture of that size
  // passes through as it is. A picture that must be fitted is drawn into the first of
  // `canvases` that nobody else holds, so that a movie's pictures reuse a few buffers; opaque
  // movie pictures are scaled by the fast filter on this thread.
  static QImage compose(const QImage& picture, std::span<QImage> canvases = {});

 Q_SIGNALS:
  void nameChanged();
  void statusChanged();
  void preparingChanged();
  void readyChanged();
  void activeChanged();
  void loopsChanged();

 private:
  struct Prepared;
  void finishPreparing(const QUuid& token, std::shared_ptr<Prepared> prepared);
  void failPreparing(const QUuid& token, const QString& reason);
  void setName(const QString& text);
  void setStatus(const QString& text);
  void setPreparing(bool on);
  void setReady(bool on);
  void setActive(bool on);
  void setLoops(int count);

  GuestMediaAccessFactory makeAccess_;
  Options options_;
  QString name_ = initialName();
  QString status_ = initialStatus();
  bool preparing_ = false;
  bool ready_ = false;
  bool active_ = false;
  int loops_ = 0;
  std::optional<QString> path_;
  std::unique_ptr<platform::MoviePlayer> player_;
  std::shared_ptr<GuestLoopDecoding> decoding_;
  QImage shown_;
  QImage poster_;
  // frame(), and the cache key of the picture it was composed from.
  mutable QImage frame_;
  mutable qint64 frameFrom_ = 0;
  qint64 lastKey_ = 0;
  double lastTime_ = 0;
  QTimer timer_;
  QUuid generation_ = QUuid::createUuid();
  std::optional<platform::FileIdentity> selectedIdentity_;
  std::unique_ptr<GuestMediaAccess> access_;
  WeakViewRegistry<QImage> viewers_;
  quint64 framesComposed_ = 0;
  std::shared_ptr<platform::PictureReductions> reductions_ = std::make_shared<platform::PictureReductions>();
  // The canvases of frame(): the one handed out and two more that its readers may still hold.
  mutable std::array<QImage, 3> canvases_;
};

}  // namespace glowmark
