/*
 * Checks a chosen movie off the main thread, then plays it muted in a loop and pushes its pictures
 * to the registered viewers. prepare() admits the file and leaves opening and inspecting it to a
 * media thread; the outcome returns to the main thread, where finishPreparing() builds the player.
 * start() checks the file again and runs a timer whose poll() fetches new pictures. generation_
 * ties the steps together: clear() renews it, and an outcome carrying an older one is dropped. A
 * full frame is composed only when frame() is called.
 */
#include "media/GuestVideoLoop.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "platform/files/FileIdentityOpen.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/PictureScaling.h"
#include "platform/video/MediaThreads.h"
#include "platform/video/MovieError.h"
#include "scene/RizirazavError.h"

namespace glowmark {

namespace {

namespace guest_text {
const char* const ejectFirst = "Eject the playing guest video before choosing another.";
const char* const checking = "Checking guest video…";
const char* const notRegular = "Choose a regular local movie file.";
const char* const noVideo = "This file has no playable video track.";
const char* const badDuration = "Choose a finite video with a valid duration.";
const char* const ready = "Ready privately · muted · repeats until Eject.";
const char* const moved = "Guest video moved or access changed. Choose it again.";
const char* const looping = "Guest video looping · muted · Eject returns to the underlying programme.";
const char* const failed = "Guest playback failed · picture held. Eject to return to the programme.";
const char* const stopped = "Guest video stopped · Play loop to show it again.";
}  // namespace guest_text

// The texts hold characters outside ASCII, such as “…” and “·”, so they are decoded as UTF-8.
QString guestText(const char* text) {
  return QString::fromUtf8(text);
}

// The movie errors that mean the file cannot be played as a video at all.
bool unplayable(const platform::MovieError& error) {
  // The error is recognised by its text alone, so these comparisons hold only while the errors are
  // raised with the same movie_text strings.
  const QString& message = error.message();
  return message == guestText(platform::movie_text::notAMovie) ||
         message == guestText(platform::movie_text::noVideo) ||
         message == guestText(platform::movie_text::unsupported);
}

}  // namespace

// What the background check hands back to the main thread.
struct GuestVideoLoop::Prepared {
  // Empty until the media thread has opened the file; finishPreparing() dereferences it and so may
  // run only after a successful check.
  std::optional<platform::MovieSource> movie;
  Inspection inspection;
};

// The default for options_.inspect, run on the media thread. One opening serves the duration and
// the poster, and a separate decoder is opened for playback. An empty decoder is not refused here
// but by the task in prepare().
GuestVideoLoop::Inspection GuestVideoLoop::inspect(const platform::MovieSource& movie) {
  platform::MovieFile file(movie);
  if (!platform::MovieFile::playableDuration(file.duration()))
    throw RizirazavError::message(guestText(guest_text::badDuration));
  Inspection found;
  found.poster = file.firstFrame(kFrameSize);
  GuestLoopDecoding::Decoder decoder = GuestLoopDecoding::open(movie);
  found.decoder = std::move(decoder.decoder);
  found.decoding = std::move(decoder.watch);
  return found;
}

GuestVideoLoop::GuestVideoLoop(GuestMediaAccessFactory access, QObject* parent)
    : GuestVideoLoop(std::move(access), Options{}, parent) {}

GuestVideoLoop::GuestVideoLoop(GuestMediaAccessFactory access, Options options, QObject* parent)
    : QObject(parent), makeAccess_(std::move(access)), options_(std::move(options)) {
  // Filled in once here, so that prepare() can call it without testing for an empty function.
  if (!options_.inspect) options_.inspect = &GuestVideoLoop::inspect;
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, &GuestVideoLoop::poll);
}

GuestVideoLoop::~GuestVideoLoop() = default;

void GuestVideoLoop::prepare(const QString& path, const QStringList& deniedRoots) {
  if (active_) return setStatus(guestText(guest_text::ejectFirst));
  clear();
  // Must be read after clear(), which has just renewed it; an earlier copy would make this check's
  // own outcome stale.
  const QUuid token = generation_;
  setPreparing(true);
  setStatus(guestText(guest_text::checking));

  std::unique_ptr<GuestMediaAccess> access = makeAccess_(deniedRoots);
  std::optional<QString> resolved;
  try {
    access->allow(path);
    resolved = access->resolve(path);
    if (!resolved) throw RizirazavError::message(guestText(guest_text::notRegular));
  } catch (const RizirazavError& error) {
    return failPreparing(token, error.localizedDescription());
  }
  // Taken before the file is opened: the media thread passes it along when opening, and start()
  // later compares it with whatever is at the path then.
  const std::optional<platform::FileIdentity> identity = platform::fileIdentity(*resolved);
  // Kept aside until the check is done: the loop's own fields stay empty meanwhile.
  auto pendingAccess = std::make_shared<std::unique_ptr<GuestMediaAccess>>(std::move(access));

  const QPointer<GuestVideoLoop> self(this);
  const QString location = *resolved;
  const Inspect inspect = options_.inspect;
  // The task works on copies and reaches the loop only through the queued call at its end. The
  // grant set sits in a shared pointer because the inner lambda captures it by copy, which a
  // unique pointer does not allow.
  platform::startMediaWork(QStringLiteral("guest check"), [self, token, location, identity, pendingAccess,
                                                             inspect] {
    auto prepared = std::make_shared<Prepared>();
    QString failure;
    try {
      auto opened = platform::openCanonicalNoFollow(location, identity);
      if (!opened) throw RizirazavError::message(guestText(guest_text::notRegular));
      prepared->movie.emplace(platform::MovieSource::descriptor(std::move(opened->descriptor), location));
      prepared->inspection = inspect(*prepared->movie);
      if (!prepared->inspection.decoder) throw RizirazavError::message(guestText(guest_text::noVideo));
    } catch (const RizirazavError& error) {
      failure = error.localizedDescription();
    } catch (const platform::MovieError& error) {
      // Errors that mean “not a playable video” share one text; others keep their own message.
      failure = unplayable(error) ? guestText(guest_text::noVideo) : error.message();
    } catch (...) {
      failure = guestText(platform::movie_text::noMemory);
    }
    // The outcome is posted to the application, not to the loop, because the loop may be destroyed
    // meanwhile. `self` is tested only after the hop, on the application's thread.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application,
        [self, token, prepared, failure, location, identity, pendingAccess] {
          if (!self) return;
          // An empty string stands for success. failPreparing() compares the token itself, whereas
          // the success path has to do so before it touches the fields.
          if (!failure.isEmpty()) return self->failPreparing(token, failure);
          if (self->generation_ != token) return;
          self->access_ = std::move(*pendingAccess);
          self->selectedIdentity_ = identity;
          self->path_ = location;
          self->finishPreparing(token, prepared);
        },
        Qt::QueuedConnection);
  });
  // A check that takes longer than any real movie needs is given up: whatever keeps it
  // waiting, the operator hears the reason and can choose again, and a late outcome is dropped.
  QTimer::singleShot(options_.preparationLimitMs, this, [this, token] {
    if (generation_ != token || !preparing_) return;
    // The new value makes a late outcome stale. It is also the one passed on, since
    // failPreparing() would ignore the old token.
    generation_ = QUuid::createUuid();
    failPreparing(generation_, guestText(guest_text::noVideo));
  });
}

void GuestVideoLoop::finishPreparing(const QUuid&, std::shared_ptr<Prepared> prepared) {
  // The decoder was opened and inspected on the media thread: nothing here reads the file.
  player_ = std::make_unique<platform::MoviePlayer>(
      std::move(prepared->inspection.decoder), *prepared->movie,
      platform::MoviePlayerOptions{.maximumFrameSize = kLargestPicture,
                                   .scaling = platform::FrameScaling::fast,
                                   .rowsConverted = [maker = std::make_shared<platform::PictureReductions::Maker>(
                                                         reductions_)](const QImage& picture, int first, int rows) {
                                     maker->rows(picture, first, rows);
                                   }});
  player_->setMuted(true);
  player_->setLooping(true);
  decoding_ = std::move(prepared->inspection.decoding);
  poster_ = prepared->inspection.poster;
  // The poster stands in until poll() gets a first picture, so start() has something to push at
  // once.
  shown_ = poster_;
  lastKey_ = 0;
  lastTime_ = 0;
  setName(QFileInfo(*path_).fileName());
  // Ready goes on before preparing goes off, so that no slot finds both off in between.
  setReady(true);
  setPreparing(false);
  setStatus(guestText(guest_text::ready));
}

void GuestVideoLoop::failPreparing(const QUuid& token, const QString& reason) {
  if (generation_ != token) return;
  setPreparing(false);
  setReady(false);
  setStatus(QStringLiteral("Guest video: ") + reason);
}

bool GuestVideoLoop::start() {
  // A refusal changes only the status: the prepared movie is kept, and a loop that is already
  // playing goes on.
  const auto refuse = [this] {
    setStatus(guestText(guest_text::moved));
    return false;
  };
  if (!ready_ || !path_ || !access_ || !access_->resolve(*path_)) return refuse();
  const std::optional<platform::FileIdentity> now = platform::fileIdentity(*path_);
  // Both must be known or both unknown. An identity that was recorded but can no longer be read
  // refuses, as does a different file object at the same path; with neither available, the check
  // passes.
  if (now.has_value() != selectedIdentity_.has_value() ||
      (now && !platform::sameFileObject(*now, *selectedIdentity_)))
    return refuse();
  if (!player_) return refuse();
  if (active_) return true;

  setActive(true);
  player_->setMuted(true);
  player_->play();
  setStatus(guestText(guest_text::looping));
  timer_.start();
  viewers_.push(shown_);
  return true;
}

void GuestVideoLoop::poll() {
  if (!active_ || !player_) return;
  player_->setMuted(true);
  if (!player_->errorMessage().isEmpty()) {
    // The last picture stays on every canvas until the operator ejects.
    setStatus(guestText(guest_text::failed));
    // active_ stays set on purpose of the held picture: stopPlayback() would push an empty one to
    // the viewers.
    player_->pause();
    return;
  }
  // A picture kept past its time means the decoder alone fell behind: the codec's threads
  // take over at the next keyframe.
  if (decoding_ && decoding_->alone() && player_->statistics().lateFrames > 0) decoding_->pictureCameLate();
  const double time = player_->currentTime();
  // The millisecond absorbs small jitter: going from 12.480 to 12.4795 is not a loop, going from
  // 12.480 to 0.020 is.
  if (time + 1e-3 < lastTime_) setLoops(loops_ + 1);  // the clock went round to the start
  lastTime_ = time;

  const QImage picture = player_->frameForHostTime(platform::currentMediaTime());
  // Qt gives an image a new key when its content changes, so an equal key means the picture
  // already pushed.
  if (picture.isNull() || picture.cacheKey() == lastKey_) return;  // nothing new: no work
  lastKey_ = picture.cacheKey();
  shown_ = picture;
  // Counts the pictures pushed here; composing them is left to frame().
  ++framesComposed_;
  viewers_.push(shown_);
}

// Composes at most once for each shown picture by remembering its key. After clear() both sides
// are 0, the key of a null image, so the empty frame_ is returned. The reference is to a member
// that later calls overwrite.
const QImage& GuestVideoLoop::frame() const {
  if (frameFrom_ == shown_.cacheKey()) return frame_;
  // The poster is the frame as it is until the movie shows its first picture.
  if (shown_.isNull() || shown_.cacheKey() == poster_.cacheKey()) {
    frame_ = shown_;
  } else {
    // A picture that cannot be composed leaves the last frame in place.
    const QImage composed = compose(shown_, canvases_);
    if (!composed.isNull()) frame_ = composed;
  }
  // Set even when composing failed, so the same picture is not tried again on the next call.
  frameFrom_ = shown_.cacheKey();
  return frame_;
}

QImage GuestVideoLoop::compose(const QImage& picture, std::span<QImage> canvases) {
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return {};
  // Already an opaque frame of the right size: it is shared as it is, without using up a canvas.
  if (picture.size() == kFrameSize && !picture.hasAlphaChannel()) return picture;
  QImage fresh;
  QImage* canvas = nullptr;
  for (QImage& recycled : canvases) {
    if (recycled.isNull()) recycled = QImage(kFrameSize, QImage::Format_RGB32);
    // Detached means that nobody else still holds this canvas. Writing to a shared one would make
    // Qt copy its pixels first; if each canvas is in use, a fresh one is made below.
    if (!recycled.isNull() && recycled.isDetached()) {
      canvas = &recycled;
      break;
    }
  }
  if (!canvas) {
    fresh = QImage(kFrameSize, QImage::Format_RGB32);
    canvas = &fresh;
  }
  if (canvas->isNull()) return {};
  // A recycled canvas still holds an older picture, which would otherwise show in the bars and
  // through transparent parts.
  canvas->fill(Qt::black);
  // The smaller ratio keeps the whole picture visible. If the frame were 1280×720, a 640×480
  // picture would get min(2, 1.5) = 1.5 and be placed as 960×720 at x = 160.
  const double scale =
      std::min(double(kFrameSize.width()) / picture.width(), double(kFrameSize.height()) / picture.height());
  const QSizeF placed(picture.width() * scale, picture.height() * scale);
  const QRectF target((kFrameSize.width() - placed.width()) / 2, (kFrameSize.height() - placed.height()) / 2,
                      placed.width(), placed.height());
  // Clipped to the canvas after rounding, because the fast path below computes raw addresses from
  // it.
  const QRect pixels = target.toRect() & canvas->rect();
  bool drawn = false;
  if (picture.format() == QImage::Format_RGB32 && !pixels.isEmpty()) {
    // The part of the canvas the picture covers, scaled into in place.
    QImage part(canvas->bits() + pixels.y() * canvas->bytesPerLine() + pixels.x() * 4, pixels.width(),
                pixels.height(), canvas->bytesPerLine(), QImage::Format_RGB32);
    drawn = platform::scalePicture(picture, part);
  }
  // Reached for other pixel formats, an empty target or a scaler that declined; the painter
  // converts and blends as needed.
  if (!drawn) {
    QPainter painter(canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, picture);
  }
  // The ring shares the picture from here on, so the next call draws into another.
  return *canvas;
}

// Takes the picture off the viewers with a null image but keeps player_ and shown_, so start() can
// resume without another prepare().
void GuestVideoLoop::stopPlayback() {
  timer_.stop();
  if (player_) player_->pause();
  setActive(false);
  viewers_.push(QImage());
  if (ready_) setStatus(guestText(guest_text::stopped));
}

void GuestVideoLoop::clear() {
  // Renewed first, so a check still running on the media thread can no longer fill the fields
  // emptied below.
  generation_ = QUuid::createUuid();
  stopPlayback();
  lastKey_ = 0;
  lastTime_ = 0;
  player_.reset();
  decoding_.reset();
  if (access_) access_->clear();
  access_.reset();
  selectedIdentity_.reset();
  path_.reset();
  shown_ = QImage();
  poster_ = QImage();
  frame_ = QImage();
  frameFrom_ = 0;
  canvases_ = {};
  setReady(false);
  setPreparing(false);
  setLoops(0);
  setName(initialName());
  // Comes last because stopPlayback() may have set a status of its own.
  setStatus(initialStatus());
}

void GuestVideoLoop::registerViewer(QObject* view, Show show) {
  if (!view || !show) return;
  viewers_.add(view, show);
  // A new viewer gets a picture at once instead of waiting for the next push. While the loop is
  // not active that is the poster, or a null image if nothing is prepared.
  show(active_ ? shown_ : poster_);
}

void GuestVideoLoop::unregisterViewer(QObject* view) {
  // The removed callback is used one last time, to blank the view.
  if (const Show show = viewers_.remove(view)) show(QImage());
}

void GuestVideoLoop::setName(const QString& text) {
  name_ = text;
  Q_EMIT nameChanged();
}

void GuestVideoLoop::setStatus(const QString& text) {
  status_ = text;
  Q_EMIT statusChanged();
}

void GuestVideoLoop::setPreparing(bool on) {
  preparing_ = on;
  Q_EMIT preparingChanged();
}

void GuestVideoLoop::setReady(bool on) {
  ready_ = on;
  Q_EMIT readyChanged();
}

void GuestVideoLoop::setActive(bool on) {
  active_ = on;
  Q_EMIT activeChanged();
}

void GuestVideoLoop::setLoops(int count) {
  // Unlike the setters above, this one signals only a real change.
  if (loops_ == count) return;
  loops_ = count;
  Q_EMIT loopsChanged();
}

}  // namespace glowmark
