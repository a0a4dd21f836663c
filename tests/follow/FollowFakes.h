#pragma once

// Stand-ins for the follow engines' players and loader: a player whose clock is the test's
// clock and whose seeks, loads and ends complete only when the test says so.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "follow/FollowMovieLoader.h"
#include "follow/FollowPlayer.h"

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace glowmark::test {

// The test's monotonic clock, shared by the engine and its fake players.
struct FakeClock {
  std::shared_ptr<double> seconds = std::make_shared<double>(1000.0);
  double now() const { return *seconds; }
  void advance(double by) { *seconds += by; }
  std::function<double()> function() const {
    return [s = seconds] { return *s; };
  }
};

class FakeFollowPlayer final : public FollowPlayer {
 public:
  struct Seek {
    double seconds = 0;
    std::function<void(bool)> completion;
  };
  struct Anchor {
    float rate = 0;
    double itemTime = 0;
    double hostTime = 0;
  };

  explicit FakeFollowPlayer(FakeClock clock) : clock_(std::move(clock)) {}

  // What the test sets.
  bool ready = true;
  bool hasFailed = false;
  bool reverse = true, slowReverse = true, fastReverse = true;
  // The output delivers the frame on screen at the item time, on a grid of 1/fps; none while
  // `decoding` is false. `displayOffset` moves the display time it reports.
  double fps = 25;
  bool decoding = true;
  double displayOffset = 0;

  // What the engine did.
  std::vector<Seek> seeks;  // unanswered seeks
  std::vector<Anchor> anchors;
  int pauses = 0;
  int cancels = 0;
  QSize maximumFrameSize;  // empty until the engine sets one
  int frameSizeChanges = 0;
  std::function<void()> endHandler;

  void setTime(double seconds) {
    base_ = seconds;
    baseHost_ = clock_.now();
  }
  // Answers the oldest unanswered seek (its completion runs now, as a later main-thread turn).
  void finishSeek(bool finished = true) {
    ASSERT_FALSE(seeks.empty());
    Seek seek = std::move(seeks.front());
    seeks.erase(seeks.begin());
    if (finished) setTime(seek.seconds);
    if (seek.completion) seek.completion(finished);
  }
  void playToEnd() {
    playing_ = false;
    if (endHandler) endHandler();
  }
  bool playing() const { return playing_; }
  float playRate() const { return rate_; }

  bool readyToPlay() const override { return ready; }
  bool failed() const override { return hasFailed; }
  double currentTime() const override { return timeAt(clock_.now()); }
  float rate() const override { return playing_ ? rate_ : 0.0f; }
  TimeControlStatus timeControlStatus() const override {
    return playing_ ? TimeControlStatus::playing : TimeControlStatus::paused;
  }
  std::optional<QString> reasonForWaitingToPlay() const override { return std::nullopt; }
  void play(float rate) override {
    setTime(currentTime());
    rate_ = rate;
    playing_ = rate != 0;
  }
  void pause() override {
    setTime(currentTime());
    playing_ = false;
    ++pauses;
  }
  void setRate(float rate, double itemTime, double hostTime) override {
    anchors.push_back({rate, itemTime, hostTime});
    base_ = itemTime;
    baseHost_ = hostTime;
    rate_ = rate;
    playing_ = rate != 0;
  }
  void seek(double seconds, std::function<void(bool)> completion) override {
    seeks.push_back({seconds, std::move(completion)});
  }
  void cancelPendingSeeks() override {
    ++cancels;
    auto pending = std::move(seeks);
    seeks.clear();
    for (auto& seek : pending)
      if (seek.completion) seek.completion(false);
  }
  bool canPlayReverse() const override { return reverse; }
  bool canPlaySlowReverse() const override { return slowReverse; }
  bool canPlayFastReverse() const override { return fastReverse; }
  double itemTimeForHostTime(double hostTime) const override { return timeAt(hostTime); }
  bool hasNewFrameForItemTime(double itemTime) const override {
    const auto display = displayFor(itemTime);
    return display && (!lastCopied_ || *lastCopied_ != *display);
  }
  std::optional<TimedFrame> copyFrameForItemTime(double itemTime) override {
    const auto display = displayFor(itemTime);
    if (!display) return std::nullopt;
    lastCopied_ = display;
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromHsv(int(*display * 100) % 360, 200, 200));
    return TimedFrame{.image = image, .displayTime = *display + displayOffset};
  }
  void setEndHandler(std::function<void()> handler) override { endHandler = std::move(handler); }
  std::shared_ptr<platform::VideoFrameSource> frameSource() const override { return source_; }
  void setMaximumFrameSize(QSize size) override {
    maximumFrameSize = size;
    ++frameSizeChanges;
  }

 private:
  double timeAt(double host) const { return playing_ ? base_ + (host - baseHost_) * rate_ : base_; }
  std::optional<double> displayFor(double itemTime) const {
    if (!decoding || !std::isfinite(itemTime)) return std::nullopt;
    return std::floor(itemTime * fps + 1e-9) / fps;
  }

  FakeClock clock_;
  std::shared_ptr<platform::VideoFrameSource> source_ =
      platform::makeVideoFrameSource([](double) { return QImage(); });
  double base_ = 0;
  double baseHost_ = 0;
  float rate_ = 0;
  bool playing_ = false;
  std::optional<double> lastCopied_;
};

// A loader whose loads finish when the test says so.
class FakeMovieLoader final : public FollowMovieLoader {
 public:
  struct Request {
    QUrl movie;
    std::function<void(FollowLoadResult)> done;
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
  };

  explicit FakeMovieLoader(FakeClock clock) : clock_(std::move(clock)) {}

  std::vector<Request> requests;
  std::vector<std::shared_ptr<FakeFollowPlayer>> players;
  // Set on every player the loader makes.
  std::function<void(FakeFollowPlayer&)> setUp;

  std::unique_ptr<FollowLoadTask> load(const QUrl& movie,
                                       std::function<void(FollowLoadResult)> done) override {
    requests.push_back(Request{.movie = movie, .done = std::move(done)});
    return std::make_unique<Task>(requests.back().cancelled);
  }

  // Finishes request `index` (the latest by default) with a movie of these facts; returns its
  // player, or null when the request was cancelled (nothing is delivered then).
  // `evenIfCancelled` delivers all the same, as a result already on its way would arrive.
  std::shared_ptr<FakeFollowPlayer> succeed(FollowMovieFacts facts = defaultFacts(), int index = -1,
                                            bool evenIfCancelled = false) {
    Request& request = at(index);
    if (*request.cancelled && !evenIfCancelled) return nullptr;
    auto player = std::make_shared<FakeFollowPlayer>(clock_);
    if (setUp) setUp(*player);
    players.push_back(player);
    request.done(std::make_unique<Prepared>(facts, player));
    return player;
  }
  void fail(FollowLoadFailure failure, int index = -1) {
    Request& request = at(index);
    if (!*request.cancelled) request.done(std::move(failure));
  }
  bool cancelled(int index) { return *at(index).cancelled; }

  static FollowMovieFacts defaultFacts() {
    return FollowMovieFacts{.trackEnd = 10, .duration = 10, .nominalFrameRate = 25, .rotation = 0};
  }

 private:
  class Task final : public FollowLoadTask {
   public:
    explicit Task(std::shared_ptr<bool> cancelled) : cancelled_(std::move(cancelled)) {}
    ~Task() override { cancel(); }
    void cancel() override { *cancelled_ = true; }

   private:
    std::shared_ptr<bool> cancelled_;
  };
  class Prepared final : public FollowPreparedMovie {
   public:
    Prepared(FollowMovieFacts facts, std::shared_ptr<FakeFollowPlayer> player)
        : facts_(facts), player_(std::move(player)) {}
    const FollowMovieFacts& facts() const override { return facts_; }
    std::shared_ptr<FollowPlayer> makePlayer() override { return player_; }

   private:
    FollowMovieFacts facts_;
    std::shared_ptr<FakeFollowPlayer> player_;
  };

  Request& at(int index) { return requests.at(index < 0 ? requests.size() + index : size_t(index)); }

  FakeClock clock_;
};

}  // namespace glowmark::test
