#pragma once

#include <QHash>
#include <functional>
#include <vector>

#include "platform/keychain/KeychainStore.h"

namespace glowmark::platform {

// A secret store that lives in memory only, for tests and offline fixtures. It
// counts every call, can be told to fail, and can hold its answers back like a
// keyring whose unlock prompt nobody answers: a held call changes the items
// only when it is released, as an answered prompt would.
class MemoryKeychain final : public KeychainStore {
 public:
  void write(const KeychainItem& item, const QByteArray& data, Done done) override;
  void read(const KeychainItem& item, ReadDone done) override;
  void remove(const KeychainItem& item, Done done) override;

  // Direct access for tests, outside the counted calls.
  void put(const KeychainItem& item, const QByteArray& data) { items_.insert(key(item), data); }
  bool contains(const KeychainItem& item) const { return items_.contains(key(item)); }
  QByteArray data(const KeychainItem& item) const { return items_.value(key(item)); }
  int itemCount() const { return int(items_.size()); }

  // Calls from now on wait until release() (or for ever).
  void hold() { holding_ = true; }
  // Carries out the calls held so far, in order, and answers them; later
  // calls answer at once again.
  void release();
  int heldCalls() const { return int(held_.size()); }

  int writes = 0;
  int reads = 0;
  int removals = 0;
  // While set, every call of that kind answers `failed` and changes nothing.
  bool failWrites = false;
  bool failReads = false;
  bool failRemovals = false;
  // While set, the items are behind a locked keyring: reads of a stored item
  // answer `locked`, writes and removals answer `failed` and change nothing.
  bool locked = false;

 private:
  static QString key(const KeychainItem& item) { return item.service + QChar(0) + item.account; }
  // Runs `call` now (answering on a later turn of the event loop) or keeps it
  // for release().
  void perform(std::function<void()> call);

  QHash<QString, QByteArray> items_;
  bool holding_ = false;
  std::vector<std::function<void()>> held_;
};

}  // namespace glowmark::platform
