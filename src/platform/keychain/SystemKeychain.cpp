#include "platform/keychain/SystemKeychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <memory>
#include <mutex>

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
    // Jobs still waiting on a prompt are the context's children and end with
    // it, on their own thread; their answers go nowhere.
    QMetaObject::invokeMethod(
        context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    self.thread_.quit();
    self.thread_.wait();
  }

  QThread thread_;
  QMutex mutex_;
  QObject* context_ = nullptr;
};

// What the Secret Service itself holds under an item's identity.
enum class Presence { unknown, absent, open, locked };

Presence presenceOf(const KeychainItem& item) {
  static std::once_flag registered;
  std::call_once(registered, [] { qDBusRegisterMetaType<QMap<QString, QString>>(); });
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return Presence::unknown;
  QDBusMessage search = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  // The attributes under which qtkeychain's Secret Service back-end keeps an item.
  const QMap<QString, QString> attributes{{QStringLiteral("server"), item.service},
                                          {QStringLiteral("user"), item.account},
                                          {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
  search << QVariant::fromValue(attributes);
  const QDBusMessage answer = bus.call(search, QDBus::Block, 5000);
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 2) return Presence::unknown;
  const auto open = qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().at(0));
  const auto locked = qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().at(1));
  if (!open.isEmpty()) return Presence::open;
  return locked.isEmpty() ? Presence::absent : Presence::locked;
}

// Hands an answer to the main thread; dropped when the application has gone.
template <class Answer, class Value>
void deliver(const Answer& done, Value value) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!done || !application) return;
  QMetaObject::invokeMethod(
      application, [done, value = std::move(value)] { done(value); }, Qt::QueuedConnection);
}

// Starts `makeJob()` on the keychain thread; `finish` turns the finished job
// into the answer, there, and the answer goes to the main thread. A job that
// cannot start answers `failure`.
template <class Answer, class Value, class MakeJob, class Finish>
void runJob(Answer done, Value failure, MakeJob makeJob, Finish finish) {
  const bool posted = KeychainThread::instance().post([done, makeJob, finish](QObject* context) {
    QKeychain::Job* job = makeJob(context);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [done, finish](QKeychain::Job* finished) { deliver(done, finish(*finished)); });
    job->start();
  });
  if (!posted) deliver(done, std::move(failure));
}

}  // namespace

void SystemKeychain::write(const KeychainItem& item, const QByteArray& data, Done done) {
  runJob(
      std::move(done), KeychainStatus::failed,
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

void SystemKeychain::read(const KeychainItem& item, ReadDone done) {
  runJob(
      std::move(done), KeychainRead{},
      [item](QObject* parent) {
        auto* job = new QKeychain::ReadPasswordJob(item.service, parent);
        job->setKey(item.account);
        return job;
      },
      [item](QKeychain::Job& job) {
        if (job.error() == QKeychain::NoError)
          return KeychainRead{KeychainStatus::success, static_cast<QKeychain::ReadPasswordJob&>(job).binaryData()};
        // A locked item reads as a missing one, or as a refusal.
        if (presenceOf(item) == Presence::locked) return KeychainRead{KeychainStatus::locked, {}};
        return KeychainRead{job.error() == QKeychain::EntryNotFound ? KeychainStatus::itemNotFound
                                                                    : KeychainStatus::failed,
                            {}};
      });
}

void SystemKeychain::remove(const KeychainItem& item, Done done) {
  runJob(
      std::move(done), KeychainStatus::failed,
      [item](QObject* parent) {
        auto* job = new QKeychain::DeletePasswordJob(item.service, parent);
        job->setKey(item.account);
        return job;
      },
      [item](QKeychain::Job& job) {
        if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
          return KeychainStatus::failed;
        // The lookup behind a delete passes over a locked item and reports success.
        const Presence left = presenceOf(item);
        if (left == Presence::open || left == Presence::locked) return KeychainStatus::failed;
        return job.error() == QKeychain::NoError ? KeychainStatus::success : KeychainStatus::itemNotFound;
      });
}

}  // namespace glowmark::platform
