#include "platform/video/MediaThreads.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/queue/ThreadName.h"

namespace glowmark::platform {

namespace {

struct Running {
  std::mutex mutex;
  // Told of every media thread that ends, every work that has run, and the application's end.
  std::condition_variable changed;
  int work = 0;
  int decoding = 0;
  bool exitWaitInstalled = false;
  bool exiting = false;
};

// Never destroyed: a thread still stuck at the process's end may yet come back to it.
Running& running() {
  static auto* instance = new Running;
  return *instance;
}

void waitAtExit() {
  Running& r = running();
  std::unique_lock lock(r.mutex);
  r.exiting = true;
  r.changed.notify_all();
  r.changed.wait_for(lock, std::chrono::milliseconds(kMediaThreadsAtExitMs),
                     [&] { return r.work == 0 && r.decoding == 0; });
}

void startThread(const QString& name, std::function<void()> work, int Running::*count) {
  Running& r = running();
  {
    std::lock_guard lock(r.mutex);
    ++(r.*count);
    if (!r.exitWaitInstalled && QCoreApplication::instance()) {
      // Called as the application object goes away, while it can still be posted to.
      qAddPostRoutine(waitAtExit);
      r.exitWaitInstalled = true;
    }
  }
  const auto finish = [count] {
    Running& r = running();
    std::lock_guard lock(r.mutex);
    --(r.*count);
    r.changed.notify_all();
  };
  try {
    std::thread([name, work = std::move(work), finish]() mutable {
      nameCurrentThread(name);
      try {
        work();
      } catch (...) {
      }
      // What the work captured goes before the thread counts as finished.
      work = nullptr;
      finish();
    }).detach();
  } catch (...) {
    finish();
    throw;
  }
}

}  // namespace

void startMediaWork(const QString& name, std::function<void()> work) {
  startThread(name, std::move(work), &Running::work);
}

void startDecodingThread(const QString& name, std::function<void()> loop) {
  startThread(name, std::move(loop), &Running::decoding);
}

bool waitForMediaWork(int timeoutMs) {
  Running& r = running();
  std::unique_lock lock(r.mutex);
  return r.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return r.work == 0; });
}

bool runMediaWorkAndWait(int timeoutMs, const QString& name, std::function<void()> work) {
  Running& r = running();
  auto ran = std::make_shared<bool>(false);  // under r.mutex
  startMediaWork(name, [work = std::move(work), ran] {
    work();
    Running& r = running();
    std::lock_guard lock(r.mutex);
    *ran = true;
    r.changed.notify_all();
  });
  std::unique_lock lock(r.mutex);
  r.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return *ran || r.exiting; });
  return *ran;
}

}  // namespace glowmark::platform
