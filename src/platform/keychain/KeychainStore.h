#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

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
  // The store holds the item but cannot open it now: the keyring is locked,
  // or its unlock prompt was refused. Says nothing about whether it is stored
  // as the caller wants it.
  locked,
  // Refused, no secret store running, or any other failure.
  failed,
};

struct KeychainRead {
  KeychainStatus status = KeychainStatus::failed;
  QByteArray data;  // only with success
};

// The user's secret store. Every call returns at once; its answer comes later
// as an event on the application's main thread, never inside the call. A store
// may answer after as long as its user likes (an unlock prompt left open), or
// never. The data of an item is never written anywhere else by the store: no
// file, no log.
class KeychainStore {
 public:
  using Done = std::function<void(KeychainStatus)>;
  using ReadDone = std::function<void(const KeychainRead&)>;

  virtual ~KeychainStore() = default;

  // Replaces the data of the item, or creates the item when there is none;
  // afterwards exactly one item of that identity exists.
  virtual void write(const KeychainItem& item, const QByteArray& data, Done done) = 0;
  virtual void read(const KeychainItem& item, ReadDone done) = 0;
  // Removing an item that does not exist answers success or itemNotFound,
  // whichever the store can tell; an item that is still there afterwards
  // (a locked keyring) answers failed.
  virtual void remove(const KeychainItem& item, Done done) = 0;
};

}  // namespace glowmark::platform
