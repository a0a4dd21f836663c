#include "platform/keychain/SystemKeychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <atomic>
#include <future>
#include <memory>

namespace glowmark::platform {

namespace {

// The one thread on which every keychain job of the process starts and
// finishes. It stops with the application object.
class KeychainThread {
 public:
  static KeychainThread& instance() {
    static KeychainThread* thread = new KeychainThread;
    return *thread;
  }

  // Runs `start` on the keychain thread with the object that jobs belong to;
  // false when that thread has stopped.
  template <class Start>
  bool post(Start start) {
    QMutexLocker lock(&mutex_);
    if (!context_) return false;
    QObject* context = context_;
    QMetaObject::invokeMethod(
        context, [context, start = std::move(start)] { start(context); }, Qt::QueuedConnection);
    return true;
  }

 private:
  KeychainThread() {
    thread_.setObjectName(QStringLiteral("glowmark-keychain"));
    thread_.start();
    context_ = new QObject;
    context_->moveToThread(&thread_);
    qAddPostRoutine(&KeychainThread::stop);
  }

  static void stop() {
    KeychainThread& self = instance();
    QObject* context = nullptr;
    {
      QMutexLocker lock(&self.mutex_);
      context = std::exchange(self.context_, nullptr);
    }
    if (!context) return;
    // Jobs still running are the context's children and end with it, on
    // their own thread.
    QMetaObject::invokeMethod(
        context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    self.thread_.quit();
    self.thread_.wait();
  }

  QThread thread_;
  QMutex mutex_;
  QObject* context_ = nullptr;
};

template <class Result>
struct Pending {
  std::promise<Result> promise;
  std::atomic_bool settled{false};

  void settle(Result result) {
    if (!settled.exchange(true)) promise.set_value(std::move(result));
  }
};

KeychainStatus statusOf(const QKeychain::Job& job) {
  switch (job.error()) {
    case QKeychain::NoError:
      return KeychainStatus::success;
    case QKeychain::EntryNotFound:
      return KeychainStatus::itemNotFound;
    default:
      return KeychainStatus::failed;
  }
}

// Starts `makeJob()` on the keychain thread and waits for what `finish` makes
// of the finished job, or for the time limit.
template <class Result, class MakeJob, class Finish>
Result runJob(std::chrono::milliseconds wait, Result failure, MakeJob makeJob, Finish finish) {
  auto pending = std::make_shared<Pending<Result>>();
  std::future<Result> answer = pending->promise.get_future();
  const bool posted = KeychainThread::instance().post([pending, makeJob, finish](QObject* context) {
    QKeychain::Job* job = makeJob(context);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [pending, finish](QKeychain::Job* done) { pending->settle(finish(*done)); });
    job->start();
  });
  if (!posted || answer.wait_for(wait) != std::future_status::ready) return failure;
  return answer.get();
}

}  // namespace

SystemKeychain::SystemKeychain(std::chrono::milliseconds wait) : wait_(wait) {}

KeychainStatus SystemKeychain::write(const KeychainItem& item, const QByteArray& data) {
  return runJob(
      wait_, KeychainStatus::failed,
      [item, data](QObject* parent) {
        auto* job = new QKeychain::WritePasswordJob(item.service, parent);
        job->setKey(item.account);
        job->setBinaryData(data);
        return job;
      },
      [](QKeychain::Job& job) {
        return job.error() == QKeychain::NoError ? KeychainStatus::success : KeychainStatus::failed;
      });
}

KeychainRead SystemKeychain::read(const KeychainItem& item) {
  return runJob(
      wait_, KeychainRead{},
      [item](QObject* parent) {
        auto* job = new QKeychain::ReadPasswordJob(item.service, parent);
        job->setKey(item.account);
        return job;
      },
      [](QKeychain::Job& job) {
        const KeychainStatus status = statusOf(job);
        if (status != KeychainStatus::success) return KeychainRead{status, {}};
        return KeychainRead{status, static_cast<QKeychain::ReadPasswordJob&>(job).binaryData()};
      });
}

KeychainStatus SystemKeychain::remove(const KeychainItem& item) {
  return runJob(
      wait_, KeychainStatus::failed,
      [item](QObject* parent) {
        auto* job = new QKeychain::DeletePasswordJob(item.service, parent);
        job->setKey(item.account);
        return job;
      },
      [](QKeychain::Job& job) { return statusOf(job); });
}

}  // namespace glowmark::platform
