#pragma once

#include <QByteArray>
#include <QString>

namespace glowmark::platform {

// One generic-password item: its identity is the service and the account.
struct KeychainItem {
  QString service;
  QString account;

  friend bool operator==(const KeychainItem&, const KeychainItem&) = default;
};

enum class KeychainStatus {
  success,
  // The store holds no item of that identity.
  itemNotFound,
  // Locked, refused, no secret store running, or any other failure.
  failed,
};

struct KeychainRead {
  KeychainStatus status = KeychainStatus::failed;
  QByteArray data;  // only with success
};

// The user's secret store. Each call finishes before it returns; callers on
// the main thread wait at most a bounded time. The data of an item is never
// written anywhere else by the store: no file, no log.
class KeychainStore {
 public:
  virtual ~KeychainStore() = default;

  // Replaces the data of the item, or creates the item when there is none;
  // afterwards exactly one item of that identity exists.
  virtual KeychainStatus write(const KeychainItem& item, const QByteArray& data) = 0;
  virtual KeychainRead read(const KeychainItem& item) = 0;
  // Removing an item that does not exist answers success or itemNotFound,
  // whichever the store can tell.
  virtual KeychainStatus remove(const KeychainItem& item) = 0;
};

}  // namespace glowmark::platform
