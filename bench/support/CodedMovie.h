#pragma once

// Benchmark movies of moving test pictures with their frame number burned in, so that a
// benchmark can tell exactly which frame a player handed out, and the process time it costs.

#include <sys/resource.h>

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace glowmark::bench {

inline constexpr int kFrameCodeBits = 10;
inline constexpr int kFrameCodeBoxWidth = 96;

// A 1920×1080 H.264 movie at `fps` frames per second, 8 Mbit/s, with the frame number as `bits`
// black or white boxes along the top edge. `keyframeSeconds` > 0 fixes the keyframe interval;
// otherwise the encoder chooses. Empty when ffmpeg fails.
inline QString makeCodedMovie(const QString& path, double seconds, int fps, double keyframeSeconds = 0,
                              int bits = kFrameCodeBits) {
  QString graph =
      QStringLiteral("testsrc2=s=1920x1080:r=%1:d=%2,drawbox=x=0:y=0:w=%3:h=80:color=black:t=fill")
          .arg(fps)
          .arg(seconds)
          .arg(bits * kFrameCodeBoxWidth);
  for (int bit = 0; bit < bits; ++bit)
    graph += QStringLiteral(",drawbox=x=%1:y=0:w=%2:h=80:color=white:t=fill:enable='mod(floor(n/%3),2)'")
                 .arg(bit * kFrameCodeBoxWidth)
                 .arg(kFrameCodeBoxWidth)
                 .arg(1 << bit);
  QStringList arguments{"-v",      "error",   "-y",       "-f",   "lavfi", "-i",       graph,    "-c:v",
                        "libx264", "-preset", "veryfast", "-b:v", "8M",    "-pix_fmt", "yuv420p"};
  if (keyframeSeconds > 0) {
    const QString interval = QString::number(int(keyframeSeconds * fps));
    arguments << "-g" << interval << "-keyint_min" << interval << "-sc_threshold"
              << "0";
  }
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), arguments << path);
  if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) return {};
  return path;
}

// The frame number burned into a picture of such a movie, at any size; −1 for no picture.
inline int frameCode(const QImage& frame, int bits = kFrameCodeBits) {
  if (frame.isNull()) return -1;
  const double scale = frame.width() / 1920.0;
  int code = 0;
  for (int bit = 0; bit < bits; ++bit) {
    const QPoint at(int((bit * kFrameCodeBoxWidth + kFrameCodeBoxWidth / 2) * scale), int(40 * scale));
    if (qGreen(frame.pixel(at)) > 128) code |= 1 << bit;
  }
  return code;
}

// Processor seconds the whole process has used, in user and system time.
inline double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds of the calling thread alone, so that a benchmark can leave out its own
// waiting from what the threads it measures used.
inline double callingThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace glowmark::bench
