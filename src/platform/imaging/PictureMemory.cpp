#include "platform/imaging/PictureMemory.h"

#include <malloc.h>

namespace glowmark::platform {

void returnLargeBlocksToTheSystem() {
  // A fixed threshold also stops the allocator from raising it as it does by itself.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace glowmark::platform
