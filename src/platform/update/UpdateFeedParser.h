#pragma once

#include <QByteArray>

#include "platform/update/UpdateItem.h"

namespace glowmark::platform {

// Reads the update feed, a JSON object:
//
//   {"items": [{"versionString": "1.10.0",          required, see isWellFormedVersion
//               "displayVersionString": "1.10",     optional, 1–64 characters, no control characters
//               "url": "https://…/Glowmark-1.10.0.tar.gz",  required, absolute
//               "length": 48213904,                 required, a whole number of bytes > 0
//               "edSignature": "base64…"}]}         required, 64 bytes in standard base64
//
// Unknown keys are ignored. Anything else wrong with any item refuses the
// whole feed with an UpdateError: a feed is signed off as one, so a half-read
// feed is not offered.
UpdateFeed parseUpdateFeed(const QByteArray& json);

}  // namespace glowmark::platform
