// Foreground cut-outs: the whole operation on a 12-megapixel photo (decode, mask, PNG), the mask
// alone at working size, and plain GrabCut at that size for comparison.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>
#include <opencv2/imgproc.hpp>

#include "platform/vision/ForegroundMask.h"
#include "scene/SceneRenderer.h"

namespace {

QImage portrait() {
  return QImage(QStringLiteral(GLOWMARK_SOURCE_DIR "/../shared/fixtures/photos/astronaut.png"));
}

void cutout12Megapixel(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("photo-4000x3000.png"));
  if (!portrait().scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(path)) {
    state.SkipWithError("could not write the photo");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(glowmark::SceneRenderer::cutout(path));
}
BENCHMARK(cutout12Megapixel)->Unit(benchmark::kMillisecond)->Iterations(5);

void maskAtWorkingSize(benchmark::State& state) {
  const QImage photo = portrait().scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  for (auto _ : state) benchmark::DoNotOptimize(glowmark::platform::foregroundMask(photo));
}
BENCHMARK(maskAtWorkingSize)->Unit(benchmark::kMillisecond)->Iterations(5);

// One GrabCut straight on the 640×480 copy (three iterations from a centred box), without the
// coarse pass that the mask uses.
void plainGrabCutAt640(benchmark::State& state) {
  const QImage photo = portrait()
                           .scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_BGR888);
  const cv::Mat image(photo.height(), photo.width(), CV_8UC3, const_cast<uchar*>(photo.constBits()),
                      size_t(photo.bytesPerLine()));
  for (auto _ : state) {
    cv::Mat labels, background, foreground;
    cv::grabCut(image, labels, cv::Rect(38, 29, 564, 422), background, foreground, 3, cv::GC_INIT_WITH_RECT);
    benchmark::DoNotOptimize(labels.data);
  }
}
BENCHMARK(plainGrabCutAt640)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
