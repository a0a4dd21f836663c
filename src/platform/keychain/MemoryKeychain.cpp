#include "platform/keychain/MemoryKeychain.h"

namespace glowmark::platform {

KeychainStatus MemoryKeychain::write(const KeychainItem& item, const QByteArray& data) {
  ++writes;
  if (failWrites) return KeychainStatus::failed;
  items_.insert(key(item), data);
  return KeychainStatus::success;
}

KeychainRead MemoryKeychain::read(const KeychainItem& item) {
  ++reads;
  if (failReads) return {KeychainStatus::failed, {}};
  const auto found = items_.constFind(key(item));
  if (found == items_.constEnd()) return {KeychainStatus::itemNotFound, {}};
  return {KeychainStatus::success, *found};
}

KeychainStatus MemoryKeychain::remove(const KeychainItem& item) {
  ++removals;
  if (failRemovals) return KeychainStatus::failed;
  return items_.remove(key(item)) ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

}  // namespace glowmark::platform
