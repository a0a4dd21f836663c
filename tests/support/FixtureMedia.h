#pragma once

// Fixture files made at test time: movies and sound by the ffmpeg command, other files from
// bytes. Header only; failures are reported as test failures at the call.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cmath>

namespace glowmark::test {

// Runs `ffmpeg -v error -y <arguments> <path>` (the arguments name the input and the encoding)
// and expects it to succeed. Returns `path`.
inline QString makeWithFfmpeg(const QString& path, const QStringList& arguments) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + arguments + QStringList{path});
  EXPECT_TRUE(ffmpeg.waitForFinished(60000));
  EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
  return path;
}

// Writes `bytes` to a new file at `path`, expecting that to succeed. Returns `path`.
inline QString writeFixtureFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return file.fileName();
}

// The ffmpeg input of a numbered grey movie: 30 frames at 10 fps (3 s) of 64×48 pictures, frame n
// at the grey level 16 + 7n, so that every picture names the frame it came from.
inline const char* const kNumberedGreyMovie = "nullsrc=s=64x48:r=10:d=3,geq=lum='16+N*7':cb=128:cr=128";

// The frame number that a picture of that movie shows; −1 for no picture.
inline int numberedGreyFrame(const QImage& frame) {
  if (frame.isNull()) return -1;
  const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
  return int(std::lround(centre.green() * 219.0 / 255.0 / 7.0));
}

}  // namespace glowmark::test
