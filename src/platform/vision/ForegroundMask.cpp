#include "platform/vision/ForegroundMask.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <new>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <vector>

namespace glowmark::platform {

namespace {

// GrabCut is single-threaded and its cost grows faster than the pixel count, so it never sees
// the full picture: it finds the subject on a small copy (coarse side), then settles the outline
// again on a band of a larger copy (working side); the mask is scaled up to the picture after.
constexpr int kWorkingSide = 640;
constexpr int kCoarseSide = 320;
constexpr int kGrabCutIterations = 3;

// Below this spread of grey levels the picture is flat: nothing in it can stand out.
constexpr double kFlatStdDev = 4.0;
// A subject smaller than this share of the picture is a speck, larger is the whole picture.
constexpr double kMinSubjectShare = 0.01;
constexpr double kMaxSubjectShare = 0.92;
// Bhattacharyya distance between the subject's and the surroundings' colours below which the
// two are the same material: the segmentation only drew an arbitrary line.
constexpr double kMinColourSeparation = 0.3;
// Colour step across the outline (levels per pixel) below which the outline follows no edge.
constexpr double kMinOutlineStep = 4.0;
// For the centred box: share of the box's inner outline that the subject may follow before the
// result counts as "the box itself" rather than an object inside it.
constexpr double kMaxOutlineOnBox = 0.5;

struct Seed {
  cv::Mat labels;   // GrabCut labels of the working copy
  cv::Rect region;  // where the subject may be
  cv::Mat core;     // 255 where the subject must be found (picks the component to keep)
  bool fromFace = false;
};

bool isBgra(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
         format == QImage::Format_ARGB32_Premultiplied;
}

// A read-only OpenCV view on a 32-bit QImage (B, G, R, A bytes on little-endian machines).
cv::Mat bgraView(const QImage& image) {
  return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                 static_cast<size_t>(image.bytesPerLine()));
}

cv::Rect clampRect(cv::Rect rect, cv::Size size) {
  return rect & cv::Rect(0, 0, size.width, size.height);
}

std::vector<cv::Rect> detectFaces(const cv::Mat& gray, const QString& detectorPath) {
  if (detectorPath.isEmpty() || !QFileInfo(detectorPath).isReadable()) return {};
  cv::CascadeClassifier detector;
  if (!detector.load(QFile::encodeName(detectorPath).toStdString())) return {};
  cv::Mat equalized;
  cv::equalizeHist(gray, equalized);
  const int minSide = std::max(24, std::min(gray.cols, gray.rows) / 12);
  std::vector<cv::Rect> faces;
  detector.detectMultiScale(equalized, faces, 1.1, 5, 0, cv::Size(minSide, minSide));
  return faces;
}

// A person: the face, the hair above it, shoulders and body below it down to the picture's
// bottom. The bands beside the head are probably background; the middle of the face and the
// chest under it are certainly the subject.
Seed seedFromFace(cv::Size size, const cv::Rect& face) {
  Seed seed;
  seed.fromFace = true;
  const double fw = face.width, fh = face.height;
  seed.labels = cv::Mat(size, CV_8U, cv::Scalar(cv::GC_BGD));
  seed.region = clampRect(cv::Rect(cv::Point(int(face.x - 2.2 * fw), int(face.y - 0.6 * fh)),
                                   cv::Point(int(face.x + fw + 2.2 * fw), size.height)),
                          size);
  seed.labels(seed.region).setTo(cv::GC_PR_FGD);

  const int shoulderY = int(face.y + 1.15 * fh);
  const cv::Rect leftBand = clampRect(
      cv::Rect(cv::Point(seed.region.x, seed.region.y), cv::Point(int(face.x - 0.55 * fw), shoulderY)), size);
  const cv::Rect rightBand = clampRect(cv::Rect(cv::Point(int(face.x + fw + 0.55 * fw), seed.region.y),
                                                cv::Point(seed.region.br().x, shoulderY)),
                                       size);
  if (!leftBand.empty()) seed.labels(leftBand).setTo(cv::GC_PR_BGD);
  if (!rightBand.empty()) seed.labels(rightBand).setTo(cv::GC_PR_BGD);
  // A portrait's subject does not reach the side edges above its lower part: what touches them
  // there (a flag, a door frame, a curtain) teaches the background model its colours.
  const int edge = std::max(1, size.width * 4 / 100);
  const int edgeBottom = std::min(size.height, int(face.y + 2.0 * fh));
  if (edgeBottom > 0) {
    seed.labels(cv::Rect(0, 0, edge, edgeBottom)).setTo(cv::GC_BGD);
    seed.labels(cv::Rect(size.width - edge, 0, edge, edgeBottom)).setTo(cv::GC_BGD);
  }

  seed.core = cv::Mat::zeros(size, CV_8U);
  const cv::Point centre(face.x + face.width / 2, face.y + face.height / 2);
  const cv::Size axes(std::max(1, int(0.28 * fw)), std::max(1, int(0.38 * fh)));
  cv::ellipse(seed.labels, centre, axes, 0, 0, 360, cv::Scalar(cv::GC_FGD), cv::FILLED);
  cv::ellipse(seed.core, centre, axes, 0, 0, 360, cv::Scalar(255), cv::FILLED);
  const cv::Rect chest = clampRect(cv::Rect(cv::Point(int(face.x + 0.15 * fw), int(face.y + 1.8 * fh)),
                                            cv::Point(int(face.x + 0.85 * fw), int(face.y + 2.5 * fh))),
                                   size);
  if (!chest.empty()) {
    seed.labels(chest).setTo(cv::GC_FGD);
    seed.core(chest).setTo(255);
  }
  return seed;
}

// Anything else: the object in the middle of the frame.
Seed seedFromCentre(cv::Size size) {
  Seed seed;
  const int mx = std::max(1, int(size.width * 0.06)), my = std::max(1, int(size.height * 0.06));
  seed.region = cv::Rect(mx, my, size.width - 2 * mx, size.height - 2 * my);
  seed.labels = cv::Mat(size, CV_8U, cv::Scalar(cv::GC_BGD));
  seed.labels(seed.region).setTo(cv::GC_PR_FGD);
  seed.core = cv::Mat::zeros(size, CV_8U);
  const cv::Rect middle(size.width * 2 / 5, size.height * 2 / 5, std::max(1, size.width / 5),
                        std::max(1, size.height / 5));
  seed.core(middle).setTo(255);
  return seed;
}

// The connected components of `foreground` that meet the seed's core; for the centred box only
// the one that covers most of it.
cv::Mat keepSeededComponents(const cv::Mat& foreground, const Seed& seed) {
  cv::Mat components;
  const int count = cv::connectedComponents(foreground, components, 8, CV_32S);
  std::vector<int> coreHits(count, 0);
  for (int y = 0; y < components.rows; ++y) {
    const int* row = components.ptr<int>(y);
    const uchar* core = seed.core.ptr<uchar>(y);
    for (int x = 0; x < components.cols; ++x)
      if (core[x] && row[x] > 0) ++coreHits[row[x]];
  }
  std::vector<uchar> keep(count, 0);
  if (seed.fromFace) {
    for (int i = 1; i < count; ++i) keep[i] = coreHits[i] > 0;
  } else {
    const auto best = std::max_element(coreHits.begin() + std::min(1, count), coreHits.end());
    if (best != coreHits.end() && *best > 0) keep[best - coreHits.begin()] = 1;
  }
  cv::Mat kept = cv::Mat::zeros(foreground.size(), CV_8U);
  for (int y = 0; y < components.rows; ++y) {
    const int* row = components.ptr<int>(y);
    uchar* out = kept.ptr<uchar>(y);
    for (int x = 0; x < components.cols; ++x) out[x] = keep[row[x]] ? 255 : 0;
  }
  return kept;
}

// Closes pinholes in the subject (specular highlights, small patterns that GrabCut gave to the
// background) without filling real gaps such as the space between an arm and the body.
void fillPinholes(cv::Mat& mask) {
  cv::Mat background = 255 - mask;
  cv::Mat components, stats, centroids;
  const int count = cv::connectedComponentsWithStats(background, components, stats, centroids, 4, CV_32S);
  const int maxHole = std::max(4, int(mask.total() / 1000));
  std::vector<uchar> fill(count, 0);
  for (int i = 1; i < count; ++i) {
    const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    const bool touchesBorder = x == 0 || y == 0 || x + w == mask.cols || y + h == mask.rows;
    fill[i] = !touchesBorder && stats.at<int>(i, cv::CC_STAT_AREA) <= maxHole;
  }
  for (int y = 0; y < mask.rows; ++y) {
    const int* row = components.ptr<int>(y);
    uchar* out = mask.ptr<uchar>(y);
    for (int x = 0; x < mask.cols; ++x)
      if (fill[row[x]]) out[x] = 255;
  }
}

double colourSeparation(const cv::Mat& bgr, const cv::Mat& mask) {
  const int channels[] = {0, 1, 2};
  const int bins[] = {8, 8, 8};
  const float range[] = {0, 256};
  const float* ranges[] = {range, range, range};
  cv::Mat inside, outside;
  cv::calcHist(&bgr, 1, channels, mask, inside, 3, bins, ranges);
  cv::Mat notMask = 255 - mask;
  cv::calcHist(&bgr, 1, channels, notMask, outside, 3, bins, ranges);
  return cv::compareHist(inside, outside, cv::HISTCMP_BHATTACHARYYA);
}

// Share of the centred box's inner outline (the sides that are not the picture's edge) along
// which the subject runs: a result that is mostly the box is no object.
double outlineOnBox(const cv::Mat& mask, cv::Rect box) {
  // Just inside the box: on the box's own edge GrabCut's smoothing keeps the outline a pixel off.
  const int inset = std::max(2, std::min(mask.cols, mask.rows) / 50);
  box = cv::Rect(box.x + inset, box.y + inset, box.width - 2 * inset, box.height - 2 * inset);
  if (box.width <= 0 || box.height <= 0) return 1.0;
  int on = 0, total = 0;
  const auto probe = [&](int x, int y) {
    ++total;
    if (mask.at<uchar>(y, x)) ++on;
  };
  for (int x = box.x; x < box.br().x; ++x) {
    probe(x, box.y);
    probe(x, box.br().y - 1);
  }
  for (int y = box.y; y < box.br().y; ++y) {
    probe(box.x, y);
    probe(box.br().x - 1, y);
  }
  return total ? double(on) / total : 1.0;
}

// The average colour step across the subject's outline, in levels per pixel of a slightly
// blurred copy: a real object's outline runs along an edge, an arbitrary cut through a smooth
// area (a gradient, a vignette) or through texture crosses none.
double outlineStep(const cv::Mat& bgr, const cv::Mat& mask) {
  cv::Mat blurred;
  cv::GaussianBlur(bgr, blurred, cv::Size(0, 0), 1.5);
  cv::Mat gx, gy;
  cv::Sobel(blurred, gx, CV_32F, 1, 0);
  cv::Sobel(blurred, gy, CV_32F, 0, 1);
  cv::Mat magnitude = gx.mul(gx) + gy.mul(gy);
  std::vector<cv::Mat> channels;
  cv::split(magnitude, channels);
  cv::Mat strongest = cv::max(cv::max(channels[0], channels[1]), channels[2]);
  cv::sqrt(strongest, strongest);
  cv::Mat eroded;
  cv::erode(mask, eroded, cv::Mat());
  cv::Mat outline = mask - eroded;
  // The picture's own border is no outline.
  outline.row(0).setTo(0);
  outline.row(outline.rows - 1).setTo(0);
  outline.col(0).setTo(0);
  outline.col(outline.cols - 1).setTo(0);
  if (cv::countNonZero(outline) == 0) return 0.0;
  // Sobel's kernel weighs a unit step by 8.
  return cv::mean(strongest, outline)[0] / 8.0;
}

bool enoughSamples(const cv::Mat& labels) {
  const int foreground = cv::countNonZero(labels & 1);
  const int background = int(labels.total()) - foreground;
  return foreground >= 64 && background >= 64;
}

cv::Mat resizedToSide(const cv::Mat& image, int side, int interpolation) {
  const double scale = std::min(1.0, double(side) / std::max(image.cols, image.rows));
  const cv::Size size(std::max(1, int(std::lround(image.cols * scale))),
                      std::max(1, int(std::lround(image.rows * scale))));
  if (size == image.size()) return image.clone();
  cv::Mat out;
  cv::resize(image, out, size, 0, 0, interpolation);
  return out;
}

// Refines a coarse subject at the working size: everything well inside stays subject, well
// outside stays background, and GrabCut decides again in a band along the outline, with colour
// models learnt at the finer scale.
cv::Mat refineOutline(const cv::Mat& working, const cv::Mat& coarseSubject, const cv::Mat& sureBackground) {
  cv::Mat up;
  cv::resize(coarseSubject, up, working.size(), 0, 0, cv::INTER_LINEAR);
  up = up > 127;
  const double ratio = double(working.cols) / coarseSubject.cols;
  const int band = std::max(2, int(std::ceil(2.0 * ratio)));
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * band + 1, 2 * band + 1));
  cv::Mat inner, outer;
  cv::erode(up, inner, kernel);
  cv::dilate(up, outer, kernel);
  cv::Mat labels(working.size(), CV_8U, cv::Scalar(cv::GC_BGD));
  labels.setTo(cv::GC_PR_BGD, outer);
  labels.setTo(cv::GC_PR_FGD, up);
  labels.setTo(cv::GC_FGD, inner);
  if (!sureBackground.empty()) labels.setTo(cv::GC_BGD, sureBackground);
  if (!enoughSamples(labels) || cv::countNonZero(outer - inner) == 0) return up;
  cv::Mat backgroundModel, foregroundModel;
  cv::grabCut(working, labels, cv::Rect(), backgroundModel, foregroundModel, 1, cv::GC_INIT_WITH_MASK);
  return (labels & 1) * 255;
}

ForegroundMask segment(const QImage& picture, const QString& faceDetectorPath) {
  ForegroundMask result;
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return result;
  const QImage source = isBgra(picture.format()) ? picture : picture.convertToFormat(QImage::Format_ARGB32);
  if (source.isNull()) return result;
  const cv::Mat full = bgraView(source);

  const cv::Mat working4 = resizedToSide(full, kWorkingSide, cv::INTER_AREA);
  cv::Mat working, gray;
  cv::cvtColor(working4, working, cv::COLOR_BGRA2BGR);
  cv::cvtColor(working, gray, cv::COLOR_BGR2GRAY);

  cv::Scalar mean, stddev;
  cv::meanStdDev(gray, mean, stddev);
  if (stddev[0] < kFlatStdDev) {
    result.outcome = ForegroundMask::Outcome::noSubject;
    return result;
  }
  cv::Mat sureBackground;
  if (source.hasAlphaChannel()) {
    std::vector<cv::Mat> planes;
    cv::split(working4, planes);
    sureBackground = planes[3] < 128;
  }

  const cv::Mat coarse = resizedToSide(working, kCoarseSide, cv::INTER_AREA);
  // A sliver of a picture (a thumbnail, a thin banner) has no room for a subject and its
  // surroundings.
  if (coarse.cols < 16 || coarse.rows < 16) {
    result.outcome = ForegroundMask::Outcome::noSubject;
    return result;
  }
  const double toCoarse = double(coarse.cols) / working.cols;
  const std::vector<cv::Rect> faces = detectFaces(gray, faceDetectorPath);
  const auto largest = std::max_element(
      faces.begin(), faces.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
  Seed seed;
  if (largest != faces.end()) {
    const cv::Rect face(int(largest->x * toCoarse), int(largest->y * toCoarse),
                        std::max(1, int(largest->width * toCoarse)),
                        std::max(1, int(largest->height * toCoarse)));
    seed = seedFromFace(coarse.size(), face);
  } else {
    seed = seedFromCentre(coarse.size());
  }
  cv::Mat coarseSureBackground;
  if (!sureBackground.empty()) {
    cv::resize(sureBackground, coarseSureBackground, coarse.size(), 0, 0, cv::INTER_NEAREST);
    seed.labels.setTo(cv::GC_BGD, coarseSureBackground);
  }
  if (!enoughSamples(seed.labels)) {
    // A face that fills the frame leaves nothing marked as background: the top and side edges
    // probably are.
    cv::Mat border(coarse.size(), CV_8U, cv::Scalar(255));
    border(cv::Rect(1, 1, coarse.cols - 2, coarse.rows - 1)).setTo(0);
    seed.labels.setTo(cv::GC_PR_BGD, border & (seed.labels != cv::GC_FGD));
    if (!enoughSamples(seed.labels)) {
      result.outcome = ForegroundMask::Outcome::noSubject;
      return result;
    }
  }

  cv::Mat backgroundModel, foregroundModel;
  cv::grabCut(coarse, seed.labels, seed.region, backgroundModel, foregroundModel, kGrabCutIterations,
              cv::GC_INIT_WITH_MASK);
  cv::Mat foreground = (seed.labels & 1) * 255;
  cv::morphologyEx(foreground, foreground, cv::MORPH_OPEN,
                   cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
  cv::Mat coarseSubject = keepSeededComponents(foreground, seed);
  fillPinholes(coarseSubject);

  const double share = double(cv::countNonZero(coarseSubject)) / double(coarseSubject.total());
  bool standsOut = share >= kMinSubjectShare && share <= kMaxSubjectShare &&
                   colourSeparation(coarse, coarseSubject) >= kMinColourSeparation &&
                   outlineStep(coarse, coarseSubject) >= kMinOutlineStep;
  if (standsOut && !seed.fromFace) standsOut = outlineOnBox(coarseSubject, seed.region) <= kMaxOutlineOnBox;
  if (!standsOut) {
    result.outcome = ForegroundMask::Outcome::noSubject;
    return result;
  }

  cv::Mat subject = refineOutline(working, coarseSubject, sureBackground);
  Seed fineSeed;
  fineSeed.fromFace = seed.fromFace;
  cv::resize(seed.core, fineSeed.core, working.size(), 0, 0, cv::INTER_NEAREST);
  subject = keepSeededComponents(subject, fineSeed);
  fillPinholes(subject);
  if (cv::countNonZero(subject) == 0) {
    result.outcome = ForegroundMask::Outcome::noSubject;
    return result;
  }

  // A slight blur at working size turns the hard label edge into a ramp; scaled up linearly and
  // steepened again, its mid level follows a smooth curve instead of the working pixels' steps.
  cv::Mat soft;
  cv::GaussianBlur(subject, soft, cv::Size(0, 0), 0.9);
  QImage alpha(source.width(), source.height(), QImage::Format_Grayscale8);
  if (alpha.isNull()) return result;
  cv::Mat alphaView(alpha.height(), alpha.width(), CV_8U, alpha.bits(),
                    static_cast<size_t>(alpha.bytesPerLine()));
  cv::resize(soft, alphaView, alphaView.size(), 0, 0, cv::INTER_LINEAR);
  CV_Assert(alphaView.data == alpha.bits());
  cv::Mat steepen(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) steepen.at<uchar>(i) = cv::saturate_cast<uchar>((i - 128) * 2 + 128);
  cv::LUT(alphaView, steepen, alphaView);

  if (largest != faces.end()) {
    const double back = double(source.width()) / working.cols;
    result.face = QRect(int(largest->x * back), int(largest->y * back), int(largest->width * back),
                        int(largest->height * back));
  }
  result.alpha = alpha;
  result.outcome = ForegroundMask::Outcome::found;
  return result;
}

}  // namespace

QString defaultFaceDetectorPath() {
  // Where Debian's and the upstream installs put OpenCV's data files.
  static const char* const candidates[] = {
      "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
      "/usr/local/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
      "/usr/share/opencv/haarcascades/haarcascade_frontalface_default.xml",
  };
  for (const char* candidate : candidates)
    if (QFileInfo(QString::fromLatin1(candidate)).isReadable()) return QString::fromLatin1(candidate);
  return {};
}

ForegroundMask foregroundMask(const QImage& picture, const QString& faceDetectorPath) {
  // GrabCut seeds its colour models from the thread's random generator: a fixed start makes the
  // same photo give the same cut-out every time, whatever ran on this thread before.
  struct SeedGuard {
    cv::RNG& generator = cv::theRNG();
    const uint64 saved = generator.state;
    SeedGuard() { generator.state = 0x9e3779b97f4a7c15ull; }
    ~SeedGuard() { generator.state = saved; }
  } seedGuard;
  try {
    return segment(picture, faceDetectorPath);
  } catch (const std::exception&) {
    // OpenCV's own errors and running out of memory alike. Caught by the standard base, so
    // that the application, which binds OpenCV on first use, needs no OpenCV type data.
  }
  return {};
}

QImage applyForegroundMask(QImage picture, const QImage& alpha) {
  if (picture.isNull() || alpha.size() != picture.size() || alpha.format() != QImage::Format_Grayscale8)
    return {};
  try {
    picture.convertTo(QImage::Format_ARGB32);
    if (picture.isNull() || picture.format() != QImage::Format_ARGB32) return {};
    for (int y = 0; y < picture.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
      if (!row) return {};
      const uchar* mask = alpha.constScanLine(y);
      for (int x = 0; x < picture.width(); ++x) {
        const uint a = (qAlpha(row[x]) * uint(mask[x]) + 127) / 255;
        row[x] = a ? (row[x] & 0x00ffffffu) | (a << 24) : 0u;
      }
    }
    return picture;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace glowmark::platform
