/*
 * Each call is counted as it arrives, then its work is wrapped in a closure that runs straight
 * away or, while holding, joins a list that release() empties in order. The closure reads the
 * failure flags and the items when it runs, then posts its answer to the application's event loop.
 */
#include "platform/keychain/MemoryKeychain.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace glowmark::platform {

namespace {

// Answers as the real store does: on a later turn of the main thread's event loop.
template <class Answer, class Value>
void answerLater(Answer done, Value value) {
  // Without an application object there is no event loop to post to, so the answer is dropped.
  if (!done || !QCoreApplication::instance()) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [done = std::move(done), value] { done(value); }, Qt::QueuedConnection);
}

}  // namespace

void MemoryKeychain::perform(std::function<void()> call) {
  if (holding_) return held_.push_back(std::move(call));
  call();
}

void MemoryKeychain::release() {
  holding_ = false;
  // Holding is already off and the list moved out, so a call made from here on runs directly and
  // cannot disturb the loop.
  std::vector<std::function<void()>> calls = std::move(held_);
  held_.clear();
  for (const auto& call : calls) call();
}

void MemoryKeychain::write(const KeychainItem& item, const QByteArray& data, Done done) {
  ++writes;
  perform([this, item, data, done = std::move(done)] {
    if (failWrites || locked) return answerLater(done, KeychainStatus::failed);
    items_.insert(key(item), data);
    answerLater(done, KeychainStatus::success);
  });
}

void MemoryKeychain::read(const KeychainItem& item, ReadDone done) {
  ++reads;
  perform([this, item, done = std::move(done)] {
    if (failReads) return answerLater(done, KeychainRead{KeychainStatus::failed, {}});
    const auto found = items_.constFind(key(item));
    // Absence is tested before the lock, so a missing item answers itemNotFound even while
    // `locked` is set.
    if (found == items_.constEnd()) return answerLater(done, KeychainRead{KeychainStatus::itemNotFound, {}});
    if (locked) return answerLater(done, KeychainRead{KeychainStatus::locked, {}});
    answerLater(done, KeychainRead{KeychainStatus::success, *found});
  });
}

void MemoryKeychain::remove(const KeychainItem& item, Done done) {
  ++removals;
  perform([this, item, done = std::move(done)] {
    if (failRemovals || (locked && contains(item))) return answerLater(done, KeychainStatus::failed);
    answerLater(done, items_.remove(key(item)) ? KeychainStatus::success : KeychainStatus::itemNotFound);
  });
}

}  // namespace glowmark::platform
