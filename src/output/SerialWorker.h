#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <thread>

namespace glowmark {

// One named thread that runs tasks one after another, in the order they were
// given. The recording's own queues use it.
class SerialWorker {
 public:
  explicit SerialWorker(QString label);
  // Runs the tasks already given, then ends the thread. Called from a task of
  // this worker (its owner released there), it lets the thread end by itself.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void async(std::function<void()> task);
  const QString& label() const { return label_; }
  bool isCurrent() const;

 private:
  struct State;
  QString label_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace glowmark
