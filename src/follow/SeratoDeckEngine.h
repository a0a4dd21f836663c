#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "follow/FollowMovieLoader.h"
#include "follow/FollowPlayer.h"
#include "follow/SeratoFollowCalibration.h"
#include "serato/SeratoSnapshot.h"

namespace glowmark {

// Plays one deck's authorized local movie, muted, in step with the deck. Every accepted
// snapshot applies the deck's state; the engine decides whether it may follow at all, loads the
// movie into a player when it changed, and otherwise steers the player towards the position
// the deck has now: a moving deck by letting the player run at the deck's rate and re-anchoring
// it on the host clock when it drifts, a paused deck by exact seeks, a reverse deck either by
// the player's own reverse play or by a chain of exact seeks, as its profile says.
//
// The composition pulls the newest decoded picture with copyFrame(), asks whether it may be
// shown, and ties a composed picture to the exact player, movie, load, seek and rate that made
// it with a render proof.
//
// Main thread only. Loads and seek completions come back to the main thread and are fenced by
// the engine's generation, which clear() and freeze() replace, so nothing started before them
// lands afterwards.
class SeratoDeckEngine : public QObject {
 public:
  // Seconds of the follow engine's monotonic clock; also the host clock of the players.
  using Clock = std::function<double()>;

  // What a composed picture was made from.
  struct RenderProof {
    std::weak_ptr<FollowPlayer> player;
    QUrl path;
    QUuid generation;
    int seek = 0;          // the engine's seekCount
    double pts = 0;        // frameItemSeconds
    double rate = 0;       // desiredRate
    double decodedAt = 0;  // frameDecodedAt
  };

  // Without a loader the engine opens movies with DeckMovieLoader; without a clock it reads the
  // follow engine's monotonic clock (seratoMonotonicSeconds). Tests pass their own.
  explicit SeratoDeckEngine(std::shared_ptr<FollowMovieLoader> loader = nullptr, Clock clock = nullptr,
                            QObject* parent = nullptr);
  ~SeratoDeckEngine() override;

  // Hands the engine a deck state, the authorized movie for it (resolved by media access; none
  // when the deck may open nothing), the snapshot's receipt time and the deck's profile.
  void apply(const SeratoDeckState& state, const std::optional<QUrl>& media, double receipt,
             const SeratoFollowCalibration& profile);
  // Forgets the movie and the player.
  void clear();
  // Stops following but keeps the player, the movie and the last picture.
  void freeze();
  // Freezes, drops the picture and shows `text`.
  void rejectTransport(const QString& text);
  // Steers the player towards the deck's position at `now`.
  void synchronize(double now);

  // Pulls the newest decoded picture when it is timed correctly. A deck playing forwards gets the
  // picture for where the deck will be `presentationLead` seconds from now (when it is seen), no
  // earlier than the player's time and at most kAimLimit after it; it is judged on the player's
  // time as ever.
  void copyFrame();
  // How long from now a picture taken takes to be seen (0: the player's time is taken as it is).
  void setPresentationLead(double seconds) { presentationLead_ = seconds; }
  double presentationLead() const { return presentationLead_; }
  // Movie seconds the last copy aimed ahead of the player's time.
  double aimAhead() const { return aimAhead_; }
  static constexpr double kAimLimit = 0.12;
  // The size the deck's pictures are composed at: the player decodes and converts its frames to
  // fit within it (empty: the loader's own choice), now and for every movie loaded later.
  void setPictureSize(QSize size);
  QSize pictureSize() const { return pictureSize_; }
  // Runs when a seek of a paused deck that has shown a picture of its player before has landed
  // on its frame, so that the picture of the move can be composed at once rather than at the
  // next tick. A movie's first seek is not announced: its first picture comes with the next
  // snapshot, as ever. It runs on the main thread from the seek's completion,
  // once the engine is done with it, and may call the engine.
  void setPausedSeekLandedHandler(std::function<void()> handler) { pausedSeekLanded_ = std::move(handler); }
  // How many times a second the deck's picture changes while it follows: its movie's frame rate
  // times the speed of play. 0 while it stands, seeks, is frozen or its frame rate is unknown.
  double pictureChangesPerSecond() const;
  // Whether the picture may be shown at `now`.
  bool researchFrameUsable(double now) const;
  std::optional<RenderProof> captureRenderProof(double now) const;
  bool permitsRenderProof(const RenderProof& proof, double now) const;
  // One line of key=value pairs.
  QString researchDiagnostics(double now) const;

  // Read by the controller, the composition and the diagnostics.
  const std::shared_ptr<FollowPlayer>& player() const { return player_; }
  const std::optional<QUrl>& path() const { return path_; }
  const QString& status() const { return status_; }
  const QImage& frame() const { return frame_; }
  int loadAttempts() const { return loadAttempts_; }
  double lastCopySeconds() const { return lastCopySeconds_; }
  double maxCopySeconds() const { return maxCopySeconds_; }
  double lastPlayerSetupSeconds() const { return lastPlayerSetupSeconds_; }
  int decodedFrames() const { return decodedFrames_; }
  double lastSeekSeconds() const { return lastSeekSeconds_; }
  int seekCount() const { return seekCount_; }
  double maxSeekSeconds() const { return maxSeekSeconds_; }
  int hostAnchorCount() const { return hostAnchorCount_; }

  // Also read by the measurements and tests.
  double frameItemSeconds() const { return frameItemSeconds_; }
  std::optional<double> durationSeconds() const { return durationSeconds_; }
  std::optional<double> frameInterval() const { return frameInterval_; }
  bool seeking() const { return seeking_; }
  bool transportUsable() const { return transportUsable_; }
  bool loading() const { return load_ != nullptr; }
  // The position the deck has at `now`: none when the last state is older than 0.5 s or lies
  // in the future; otherwise clamped to the movie (at least 0, at most 1/600 s before its end).
  std::optional<double> projectedTarget(double now) const;

 private:
  void startLoad(const QUrl& media);
  void finishLoad(const QUuid& generation, const QUrl& media, FollowLoadResult result);
  void failLoad(const QUuid& generation, const FollowLoadFailure& failure);
  void beginSeek(const std::shared_ptr<FollowPlayer>& player, double seconds, double now, bool sampled);
  void finishSeek(const QUuid& generation, const std::weak_ptr<FollowPlayer>& player, bool sampled,
                  bool finished);
  bool playerFailed() const;
  // The movie time to take a picture for at `now`, the player being at `playerTime`.
  double aimedItemTime(double playerTime, double now);
  double pausedTolerance() const;
  void dropFrame();

  std::shared_ptr<FollowMovieLoader> loader_;
  Clock clock_;

  std::shared_ptr<FollowPlayer> player_;
  std::optional<QUrl> path_;
  QString status_ = QStringLiteral("No media");
  QImage frame_;
  QUuid generation_ = QUuid::createUuid();
  std::unique_ptr<FollowLoadTask> load_;
  double nextLoadRetryAt_ = 0;
  int loadAttempts_ = 0;
  bool seeking_ = false;
  double desiredPosition_ = 0;
  double desiredRate_ = 0;
  double desiredReceipt_ = 0;
  SeratoReverseStrategy reverseStrategy_ = SeratoReverseStrategy::native;
  // Clockwise degrees of the track; the player's frames are already upright.
  int orientation_ = 0;
  bool transportUsable_ = false;
  std::optional<double> durationSeconds_;
  double frameDecodedAt_ = 0;
  double lastCopySeconds_ = 0;
  double maxCopySeconds_ = 0;
  double lastPlayerSetupSeconds_ = 0;
  int decodedFrames_ = 0;
  double lastSeekSeconds_ = 0;
  double seekStartedAt_ = 0;
  double seekCompletedAt_ = -std::numeric_limits<double>::infinity();
  bool awaitingSampledFrame_ = false;
  double lastTarget_ = 0;
  int seekCount_ = 0;
  double maxSeekSeconds_ = 0;
  int hostAnchorCount_ = 0;
  double frameItemSeconds_ = std::numeric_limits<double>::quiet_NaN();
  std::optional<double> frameInterval_;
  bool primedPausedFrame_ = false;
  double presentationLead_ = 0;
  double aimAhead_ = 0;
  QSize pictureSize_;
  std::function<void()> pausedSeekLanded_;
  // The player has given a picture: a seek that lands moves a deck the audience has seen.
  bool playerShowedFrame_ = false;
};

}  // namespace glowmark
