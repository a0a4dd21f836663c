#pragma once

#include <QByteArray>
#include <QImage>

namespace glowmark::platform {

// PNG bytes of the picture: 8-bit RGBA when it has an alpha channel (straight alpha, as PNG
// stores it), 8-bit RGB otherwise. Large pictures are filtered and compressed on several threads
// at once, which keeps a 12-megapixel picture to a fraction of a second. Empty when the picture
// is null or memory runs out; never throws.
QByteArray encodePng(const QImage& picture);

}  // namespace glowmark::platform
