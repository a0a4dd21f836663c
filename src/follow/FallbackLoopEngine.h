#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "follow/FollowMovieLoader.h"
#include "follow/FollowPlayer.h"

namespace glowmark {

// Plays the operator's fallback movie, muted, as a loop on its own clock for decks that play
// audio-only tracks: independent of any deck's position and rate, sought only to start again
// at its end. The composition pulls its newest picture with copyFrame() and ties composed
// pictures to it with a render proof.
//
// Main thread only. The load, the end notification and the restart seek come back to the main
// thread and are fenced by the configuration's token, which stop() replaces.
class FallbackLoopEngine : public QObject {
 public:
  using Clock = std::function<double()>;

  struct RenderProof {
    std::weak_ptr<FollowPlayer> player;
    QUrl url;
    QUuid token;
    int loops = 0;
    double pts = 0;
    double at = 0;
  };

  // Defaults as for SeratoDeckEngine: DeckMovieLoader and the follow engine's monotonic clock,
  // which is also the host clock of the loop's output.
  explicit FallbackLoopEngine(std::shared_ptr<FollowMovieLoader> loader = nullptr, Clock clock = nullptr,
                              QObject* parent = nullptr);
  ~FallbackLoopEngine() override;

  // Plays `url` as the loop, or no loop. The same movie again changes nothing: a loop that
  // plays, loads or has failed is left alone.
  void configure(const std::optional<QUrl>& url);
  void stop();
  // Pulls the newest decoded picture; also tries again a restart at the end of the movie that
  // did not finish.
  void copyFrame();
  // A picture younger than 0.5 s.
  bool usable() const;
  std::optional<RenderProof> captureRenderProof() const;
  bool permitsRenderProof(const RenderProof& proof, double now) const;

  const std::shared_ptr<FollowPlayer>& player() const { return player_; }
  const std::optional<QUrl>& url() const { return url_; }
  const QImage& frame() const { return frame_; }
  int serial() const { return serial_; }
  // When the picture in frame() was taken (the engine's clock).
  double frameAt() const { return frameAt_; }
  int loops() const { return loops_; }
  const QString& status() const { return status_; }

 private:
  void finishLoad(const QUuid& token, FollowLoadResult result);
  void playedToEnd(const QUuid& token, const std::weak_ptr<FollowPlayer>& player);
  void restart(const std::shared_ptr<FollowPlayer>& player);
  void finishRestart(const QUuid& token, const std::weak_ptr<FollowPlayer>& player, bool finished);

  std::shared_ptr<FollowMovieLoader> loader_;
  Clock clock_;

  std::shared_ptr<FollowPlayer> player_;
  std::optional<QUrl> url_;
  QImage frame_;
  int serial_ = 0;
  int loops_ = 0;
  QString status_ = QStringLiteral("No fallback loop");
  std::unique_ptr<FollowLoadTask> task_;
  QUuid token_ = QUuid::createUuid();
  // Clockwise degrees of the track; the player's frames are already upright.
  int orientation_ = 0;
  double frameAt_ = 0;
  double framePTS_ = std::numeric_limits<double>::quiet_NaN();
  // A restart seek is on its way, or one did not finish and is tried again at the next frame.
  bool restartInFlight_ = false;
  bool restartFailed_ = false;
};

}  // namespace glowmark
