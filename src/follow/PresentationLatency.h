#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <map>
#include <optional>

namespace glowmark {

// The mean of the last few values.
class MovingAverage {
 public:
  explicit MovingAverage(std::size_t window) : window_(window) {}
  void add(double value);
  // None before the first value.
  std::optional<double> mean() const;
  std::size_t count() const { return values_.size(); }

 private:
  std::size_t window_;
  std::deque<double> values_;
  double sum_ = 0;
};

// How long the programme takes to be seen: for each picture on an audience canvas, from the tick
// that picked its deck frames to the composed picture being handed to the canvas, and to the
// canvas's next finished paint, averaged over the last second of pictures. A picture that waits
// longer than kLongest (a hidden window, a stalled run) says nothing about following and is left
// out. Main thread only.
class PresentationLatency {
 public:
  static constexpr std::size_t kWindow = 30;
  static constexpr double kLongest = 0.5;

  // `picture` (its cache key), picked at `pickedAt`, was handed to `canvas` at `handedAt`. The
  // picture the canvas already has starts nothing.
  void handedOver(const QObject* canvas, qint64 picture, double pickedAt, double handedAt);
  // `canvas` finished a paint at `at`, showing the last picture handed to it.
  void painted(const QObject* canvas, double at);
  void forget(const QObject* canvas);

  // The averages, none before the first picture was seen.
  std::optional<double> pickToHandOver() const { return handOver_.mean(); }
  std::optional<double> pickToPaint() const { return paint_.mean(); }
  std::size_t pictures() const { return paint_.count(); }

 private:
  struct Canvas {
    QPointer<const QObject> object;
    qint64 picture = 0;
    std::optional<double> pickedAt;  // while the picture waits for its paint
    double handedAt = 0;
  };

  std::map<const QObject*, Canvas> canvases_;
  MovingAverage handOver_{kWindow};
  MovingAverage paint_{kWindow};
};

}  // namespace glowmark
