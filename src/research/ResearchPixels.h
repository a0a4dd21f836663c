#pragma once

// The pixels a research run proves: the picture in a canvas's backdrop, copied out and hashed.

#include <QByteArray>
#include <QImage>

namespace glowmark {

class OutputView;

namespace research_pixels {

// The picture the canvas's backdrop shows, or a null image when it shows none.
QImage backdropPicture(const OutputView& view);
// A copy of the picture's bytes, row padding included; empty for a null picture.
QByteArray copyBytes(const QImage& picture);
// The 32 bytes of the SHA-256 digest.
QByteArray sha256(const QByteArray& bytes);

}  // namespace research_pixels
}  // namespace glowmark
