// The update feed comes from the network: any bytes must either parse into
// items that keep the feed's rules or be refused with an UpdateError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/update/UpdateError.h"
#include "platform/update/UpdateFeedParser.h"
#include "platform/update/VersionOrder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace glowmark::platform;
  try {
    const UpdateFeed feed = parseUpdateFeed(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const UpdateItem& item : feed.items) {
      if (!isWellFormedVersion(item.versionString) || item.edSignature.size() != 64 || item.length < 1)
        std::abort();
      // The order must be a consistent one: reflexive and antisymmetric.
      if (compareVersions(item.versionString, item.versionString) != 0) std::abort();
      const int forward = compareVersions(item.versionString, feed.items.front().versionString);
      const int backward = compareVersions(feed.items.front().versionString, item.versionString);
      if ((forward > 0) != (backward < 0) || (forward == 0) != (backward == 0)) std::abort();
    }
    newestItem(feed.items);
  } catch (const UpdateError&) {
  }
  return 0;
}
