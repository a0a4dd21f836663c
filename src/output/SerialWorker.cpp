/*
 * Runs queued closures on one thread, first in, first out. async() and the destructor change the
 * shared state under its mutex and then signal the thread, which sleeps until there is a task or a
 * stop. The state is held by shared pointer, so the loop can still use it when a task destroys its
 * own worker.
 */
#include "output/SerialWorker.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace glowmark {

struct SerialWorker::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
};

SerialWorker::SerialWorker(QString label) : label_(std::move(label)), state_(std::make_shared<State>()) {
  // The system keeps 15 characters of a thread name: the label's last part.
  const QByteArray shortName = label_.section(QLatin1Char('.'), -1).left(15).toUtf8();
  thread_ = std::thread([state = state_, shortName] {
    pthread_setname_np(pthread_self(), shortName.constData());
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
      // A stop with tasks still queued does not return here, so the queue drains first.
      if (state->tasks.empty()) return;
      std::function<void()> task = std::move(state->tasks.front());
      state->tasks.pop_front();
      // Released while the task runs, so that the task can call async() itself.
      lock.unlock();
      task();
      task = nullptr;  // what the task held goes before the next one starts
      lock.lock();
    }
  });
}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // A thread cannot join itself.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void SerialWorker::async(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

bool SerialWorker::isCurrent() const {
  return std::this_thread::get_id() == thread_.get_id();
}

}  // namespace glowmark
