#pragma once

#include <QHash>

#include "platform/keychain/KeychainStore.h"

namespace glowmark::platform {

// A secret store that lives in memory only, for tests and offline fixtures. It
// counts every call, and can be told to fail, so that tests can see what a
// caller asked of it.
class MemoryKeychain final : public KeychainStore {
 public:
  KeychainStatus write(const KeychainItem& item, const QByteArray& data) override;
  KeychainRead read(const KeychainItem& item) override;
  KeychainStatus remove(const KeychainItem& item) override;

  bool contains(const KeychainItem& item) const { return items_.contains(key(item)); }
  QByteArray data(const KeychainItem& item) const { return items_.value(key(item)); }
  int itemCount() const { return int(items_.size()); }

  int writes = 0;
  int reads = 0;
  int removals = 0;
  // While set, every call of that kind answers `failed` and changes nothing.
  bool failWrites = false;
  bool failReads = false;
  bool failRemovals = false;

 private:
  static QString key(const KeychainItem& item) { return item.service + QChar(0) + item.account; }

  QHash<QString, QByteArray> items_;
};

}  // namespace glowmark::platform
