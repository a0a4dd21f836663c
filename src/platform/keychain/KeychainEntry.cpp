#include "platform/keychain/KeychainEntry.h"

#include <QPointer>

namespace glowmark::platform {

namespace {

KeychainEntry::Outcome outcomeOf(KeychainStatus status) {
  switch (status) {
    case KeychainStatus::success:
      return KeychainEntry::Outcome::success;
    case KeychainStatus::itemNotFound:
      return KeychainEntry::Outcome::itemNotFound;
    case KeychainStatus::locked:
      return KeychainEntry::Outcome::locked;
    case KeychainStatus::failed:
      break;
  }
  return KeychainEntry::Outcome::failed;
}

// Tells callers on a later turn, never inside the call that asked.
void tellLater(QObject* context, std::vector<KeychainEntry::Done> callers, KeychainEntry::Outcome outcome) {
  if (callers.empty()) return;
  QMetaObject::invokeMethod(
      context,
      [callers = std::move(callers), outcome] {
        for (const auto& caller : callers)
          if (caller) caller(outcome);
      },
      Qt::QueuedConnection);
}

}  // namespace

KeychainEntry::KeychainEntry(std::shared_ptr<KeychainStore> store, KeychainItem item,
                             std::chrono::milliseconds patience, QObject* parent)
    : QObject(parent), store_(std::move(store)), item_(std::move(item)), patience_(patience) {}

KeychainEntry::~KeychainEntry() = default;

void KeychainEntry::read(ReadDone done) {
  // A read already running with nothing asked after it, or one already
  // waiting, answers this caller too: one prompt, not two.
  if (running_ && running_->kind == Kind::read && waiting_.empty()) {
    running_->readers.push_back(std::move(done));
    return;
  }
  for (const auto& call : waiting_) {
    if (call->kind != Kind::read) continue;
    call->readers.push_back(std::move(done));
    return;
  }
  auto call = std::make_unique<Call>();
  call->kind = Kind::read;
  call->readers.push_back(std::move(done));
  ask(std::move(call));
}

void KeychainEntry::store(const QByteArray& data, Done done) {
  auto call = std::make_unique<Call>();
  call->kind = Kind::store;
  call->data = data;
  call->callers.push_back(std::move(done));
  ask(std::move(call));
}

void KeychainEntry::clear(Done done) {
  auto call = std::make_unique<Call>();
  call->kind = Kind::clear;
  call->callers.push_back(std::move(done));
  ask(std::move(call));
}

void KeychainEntry::ask(std::unique_ptr<Call> call) {
  if (call->kind != Kind::read) {
    // Only the newest wish for the item's content is worth sending. Callers of
    // the same wish hear how the newer one ends; the others hear it failed.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      Call& older = **it;
      if (older.kind == Kind::read) {
        ++it;
        continue;
      }
      if (older.kind == call->kind) {
        for (auto& caller : older.callers) call->callers.push_back(std::move(caller));
      } else {
        tellLater(this, std::move(older.callers), Outcome::failed);
      }
      it = waiting_.erase(it);
    }
    Call* raw = call.get();
    raw->patience.setSingleShot(true);
    raw->patience.setInterval(patience_);
    connect(&raw->patience, &QTimer::timeout, this, [this, raw] { gaveUp(raw); });
    raw->patience.start();
  }
  waiting_.push_back(std::move(call));
  pump();
}

void KeychainEntry::gaveUp(Call* call) {
  // The call itself stays where it is: a removal must still happen, and a
  // store that nobody waits for still goes out unless a newer wish replaces it.
  tellLater(this, std::move(call->callers), Outcome::timedOut);
  call->callers.clear();
}

void KeychainEntry::pump() {
  if (running_ || waiting_.empty()) return;
  running_ = std::move(waiting_.front());
  waiting_.pop_front();
  Call* call = running_.get();
  const QPointer<KeychainEntry> self(this);
  switch (call->kind) {
    case Kind::read:
      store_->read(item_, [self, call](const KeychainRead& answer) {
        if (self) self->answered(call, answer.status, answer.data);
      });
      break;
    case Kind::store:
      store_->write(item_, call->data, [self, call](KeychainStatus status) {
        if (self) self->answered(call, status, {});
      });
      break;
    case Kind::clear:
      store_->remove(item_, [self, call](KeychainStatus status) {
        if (self) self->answered(call, status, {});
      });
      break;
  }
}

void KeychainEntry::answered(Call* call, KeychainStatus status, const QByteArray& data) {
  if (running_.get() != call) return;
  const std::unique_ptr<Call> done = std::move(running_);
  done->patience.stop();
  Outcome outcome = outcomeOf(status);
  switch (done->kind) {
    case Kind::read:
      if (outcome == Outcome::success || outcome == Outcome::locked) present_ = true;
      if (outcome == Outcome::itemNotFound) present_ = false;
      break;
    case Kind::store:
      if (outcome == Outcome::success) present_ = true;
      if (outcome != Outcome::success) outcome = Outcome::failed;
      break;
    case Kind::clear:
      if (outcome == Outcome::success || outcome == Outcome::itemNotFound) {
        present_ = false;
        outcome = Outcome::success;
      } else {
        outcome = Outcome::failed;
      }
      break;
  }
  // A caller may end the entry's owner, and the entry with it.
  const QPointer<KeychainEntry> self(this);
  for (const auto& caller : done->callers)
    if (caller) caller(outcome);
  const Read read{outcome, outcome == Outcome::success ? data : QByteArray()};
  for (const auto& reader : done->readers)
    if (reader) reader(read);
  // The next call goes out once the store has answered this one.
  if (self && !running_) pump();
}

}  // namespace glowmark::platform
