#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/keychain/KeychainStore.h"

namespace glowmark::platform {

// One item of the secret store, kept the way its owner last asked for. The
// store's calls for the item run one at a time in the order asked, so the item
// ends as the last wish left it, whenever the store gets round to it. A store
// or clear that has not been sent yet gives way to a newer one: a lease renewed
// every few seconds while the keyring waits on a prompt goes out once, with the
// newest lease, instead of queueing behind its predecessors.
//
// A caller waits for a store or clear at most `patience`, then hears timedOut:
// not known, never "not stored". The call itself still goes out and runs, and
// whatever is asked afterwards still comes after it, so a clear asked after a
// timed-out store removes what that store leaves behind once it lands. Reads
// have no patience: a read waits for the store's answer however long it takes.
//
// Main thread only; the answers come on later turns of its event loop.
class KeychainEntry : public QObject {
  Q_OBJECT

 public:
  enum class Outcome { success, itemNotFound, locked, failed, timedOut };
  struct Read {
    Outcome outcome = Outcome::failed;
    QByteArray data;  // only with success
  };
  using Done = std::function<void(Outcome)>;
  using ReadDone = std::function<void(const Read&)>;

  KeychainEntry(std::shared_ptr<KeychainStore> store, KeychainItem item,
                std::chrono::milliseconds patience = std::chrono::seconds(20), QObject* parent = nullptr);
  ~KeychainEntry() override;

  const KeychainItem& item() const { return item_; }

  // Answers success with the data, itemNotFound, locked or failed.
  void read(ReadDone done);
  // Answers success, failed or timedOut.
  void store(const QByteArray& data, Done done = {});
  // Answers success (also when nothing was stored), failed or timedOut.
  void clear(Done done = {});

  // Whether the item exists, as far as the store's last answer tells: true
  // after a read that found it (locked or not) and after a store, false after a
  // read that found nothing and after a clear; none before any such answer.
  std::optional<bool> present() const { return present_; }
  // A call is running or waiting: the store has not caught up with the last wish.
  bool pending() const { return running_ || !waiting_.empty(); }

 private:
  enum class Kind { read, store, clear };
  struct Call {
    Kind kind = Kind::read;
    QByteArray data;
    std::vector<Done> callers;
    std::vector<ReadDone> readers;
    QTimer patience;
  };

  void ask(std::unique_ptr<Call> call);
  void pump();
  void answered(Call* call, KeychainStatus status, const QByteArray& data);
  void gaveUp(Call* call);

  std::shared_ptr<KeychainStore> store_;
  KeychainItem item_;
  std::chrono::milliseconds patience_;
  std::unique_ptr<Call> running_;
  std::deque<std::unique_ptr<Call>> waiting_;
  std::optional<bool> present_;
};

}  // namespace glowmark::platform
