#pragma once

#include <condition_variable>
#include <mutex>

namespace glowmark::test {

// A door that threads wait at until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    wake_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    wake_.wait(lock, [&] { return open_; });
  }
  bool someoneWaiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool open_ = false;
  bool waiting_ = false;
};

}  // namespace glowmark::test
