#pragma once

// Fixture files made at test time: movies and sound by the ffmpeg command, other files from
// bytes. Header only; failures are reported as test failures at the call.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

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

}  // namespace glowmark::test
