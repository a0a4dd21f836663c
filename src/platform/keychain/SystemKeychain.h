#pragma once

#include "platform/keychain/KeychainStore.h"

namespace glowmark::platform {

// The desktop's Secret Service, reached through qtkeychain with its plain-file
// fallback off: without a running secret store every call fails and nothing
// is written to disk. Needs a QCoreApplication.
//
// qtkeychain's jobs queue behind one another in a process-wide executor, and
// one can wait on an unlock prompt for as long as the user likes; so every job
// runs on one keychain thread that lives until the application object ends,
// and its answer comes back to the main thread as an event. Nothing ever waits
// for a job.
//
// qtkeychain tells a locked item from a missing one no better than the Secret
// Service's lookup does, and its delete of a locked item reports success while
// the item stays. The keychain thread therefore asks the Secret Service itself
// (over D-Bus, which never prompts) whether an item is still there and whether
// it is locked, and answers `locked` or `failed` where that is the truth.
class SystemKeychain final : public KeychainStore {
 public:
  void write(const KeychainItem& item, const QByteArray& data, Done done) override;
  void read(const KeychainItem& item, ReadDone done) override;
  void remove(const KeychainItem& item, Done done) override;
};

}  // namespace glowmark::platform
