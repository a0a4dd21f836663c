#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace glowmark::platform {

// The periodic time observers of a player: each callback runs on the owner's thread every
// `interval` seconds of play time while the player plays, and once more whenever the time
// jumps or playback starts or stops, so that a picture that follows the player is never left
// behind after a seek or a pause.
class PeriodicTimeObservers {
 public:
  // `owner` parents the timers; `currentTime` reads the player's time in seconds.
  PeriodicTimeObservers(QObject* owner, std::function<double()> currentTime);
  ~PeriodicTimeObservers();
  PeriodicTimeObservers(const PeriodicTimeObservers&) = delete;
  PeriodicTimeObservers& operator=(const PeriodicTimeObservers&) = delete;

  // Returns the token for remove(). An interval that is not a positive finite number is read
  // as 1/30 s; it is never shorter than 1 ms.
  int add(double interval, std::function<void(double seconds)> callback);
  void remove(int token);
  bool isEmpty() const { return observers_.empty(); }

  // The player's rate of play (0 while paused): restarts the timers at the matching pace.
  void setRate(double rate);
  // Tells every observer the current time at once (the time jumped, play started or stopped).
  void notifyAll();

 private:
  struct Observer {
    double interval = 1.0 / 30;
    std::function<void(double)> callback;
    QTimer* timer = nullptr;
  };
  void restart(Observer& observer);

  QObject* owner_;
  std::function<double()> currentTime_;
  std::map<int, std::shared_ptr<Observer>> observers_;
  int nextToken_ = 1;
  double rate_ = 0;
};

}  // namespace glowmark::platform
