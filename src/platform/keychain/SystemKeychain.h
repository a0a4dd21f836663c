#pragma once

#include <chrono>

#include "platform/keychain/KeychainStore.h"

namespace glowmark::platform {

// The desktop's Secret Service, reached through qtkeychain with its plain-file
// fallback off: without a running secret store every call fails and nothing
// is written to disk. Needs a QCoreApplication.
//
// qtkeychain's jobs finish asynchronously and queue behind one another in a
// process-wide executor, so every job runs on one keychain thread that lives
// until the application object ends; the caller waits for its job there,
// without turning its own event loop (no re-entry into the caller's timers).
class SystemKeychain final : public KeychainStore {
 public:
  // `wait` bounds each call; a store that answers later (an unlock prompt
  // left open, say) counts as failed.
  explicit SystemKeychain(std::chrono::milliseconds wait = std::chrono::seconds(20));

  KeychainStatus write(const KeychainItem& item, const QByteArray& data) override;
  KeychainRead read(const KeychainItem& item) override;
  KeychainStatus remove(const KeychainItem& item) override;

 private:
  std::chrono::milliseconds wait_;
};

}  // namespace glowmark::platform
