#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace glowmark::platform {

// The one subject that stands out of a picture, as an alpha mask.
struct ForegroundMask {
  enum class Outcome {
    found,      // `alpha` holds the subject
    noSubject,  // nothing stands out clearly enough to cut out
    failed,     // the picture could not be processed (empty, too large for memory, library failure)
  };
  Outcome outcome = Outcome::failed;
  // Grayscale8 of the picture's own size: 255 on the subject, 0 around it, soft along its edge.
  // Null unless the outcome is `found`.
  QImage alpha;
  // The face that seeded the segmentation, in the picture's pixels; empty when the segmentation
  // started from a centred box instead.
  QRect face;
};

// The frontal-face detector of OpenCV's data package when it is installed, else an empty text.
QString defaultFaceDetectorPath();

// Segments the picture's foreground subject. Where the face detector finds a face, the subject
// is the person below it; otherwise the segmentation starts from a centred box. An empty or
// unreadable `faceDetectorPath` means the centred box always. Never throws.
ForegroundMask foregroundMask(const QImage& picture,
                              const QString& faceDetectorPath = defaultFaceDetectorPath());

// The picture with `alpha` (of the same size) multiplied into its own alpha, as straight ARGB32;
// pixels that end fully transparent are zeroed so they compress to nothing. Null when the sizes
// differ or memory runs out. Works in place when the caller hands over its only copy. Never throws.
QImage applyForegroundMask(QImage picture, const QImage& alpha);

}  // namespace glowmark::platform
