#pragma once

#include <QImage>
#include <QSize>

namespace glowmark {

// The follow programme's picture sizes: two thirds of the 1920×1080 canvas each way, and the
// stills of the operator's deck monitors.
inline constexpr QSize kFollowProgrammeSize{1280, 720};
inline constexpr QSize kFollowDeckStillSize{480, 270};

// `picture` scaled uniformly to fit `size`, centred over black: premultiplied 8-bit, tagged
// sRGB. A picture that is missing or empty gives plain black; one that already has the size
// (and is opaque, as movie frames are) is returned as it is, without a copy.
QImage fittedFollowPicture(const QImage& picture, QSize size = kFollowProgrammeSize);

}  // namespace glowmark
