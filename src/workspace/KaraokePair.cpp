/*
 * Turns a CD+G path into the audio path and preview picture of a karaoke draft. The folder search
 * runs first, so a missing MP3 ends the call before the graphics file is loaded. The loaded
 * program is then drawn at the preview time and encoded as PNG, and the decoded picture is kept
 * under those same PNG bytes. A failed step throws, so the caller gets no half-filled pair.
 */
#include "workspace/KaraokePair.h"

#include <dirent.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <memory>

#include "media/CDGDecoder.h"
#include "media/CDGProgram.h"
#include "media/KeptCDGPrograms.h"
#include "platform/files/FileError.h"
#include "scene/RizirazavError.h"
#include "scene/ScenePictures.h"
#include "scene/SceneRenderer.h"

namespace glowmark {

namespace {

constexpr double kPreviewSeconds = 0.25;

// A file name split at its last dot: the name without extension, and the extension.
std::pair<QString, QString> splitName(const QString& name) {
  // Only the last dot splits: "a.b.mp3" gives "a.b" and "mp3", while "song." gives "song" and an
  // empty extension.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {name, QString()};
  return {name.left(dot), name.mid(dot + 1)};
}

QString sameNameMp3(const QString& cdgPath) {
  const QFileInfo cdg(cdgPath);
  const QString folder = cdg.path();
  const QString stem = splitName(cdg.fileName()).first;
  const auto listingFailed = [&folder](int code) {
    return platform::FileError::fromErrno(
        QStringLiteral("Could not list the folder “%1”").arg(platform::displayName(folder)), code);
  };

  DIR* directory = ::opendir(QFile::encodeName(folder).constData());
  if (!directory) throw listingFailed(errno);
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(directory, ::closedir);
  for (;;) {
    // readdir returns null both at the end and on failure. Only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (!entry) {
      if (errno != 0) throw listingFailed(errno);
      break;
    }
    const QString name = QFile::decodeName(entry->d_name);
    const auto [base, extension] = splitName(name);
    // The stem must match in letter case, the extension need not: for "Song.cdg", "Song.MP3" is
    // taken and "song.mp3" passed over.
    if (base != stem || extension.toLower() != QLatin1String("mp3")) continue;
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo(path).isDir()) continue;
    return path;
  }
  throw RizirazavError::message(QStringLiteral("Place a same-name MP3 beside this CDG file."));
}

}  // namespace

KaraokePair prepareKaraokePair(const QString& cdgPath) {
  KaraokePair pair;
  pair.audioPath = sameNameMp3(cdgPath);
  // Kept, so that Show puts the pair on air without reading the file again.
  const std::shared_ptr<const CDGProgram> program = kept_cdg::load(cdgPath);
  const auto decoder = std::make_unique<CDGDecoder>();
  decoder->seek(kPreviewSeconds, *program);
  const QImage picture = decoder->image();
  const auto png = picture.isNull() ? std::nullopt : SceneRenderer::png(picture);
  if (!png || png->isEmpty()) throw RizirazavError::message(QStringLiteral("Could not decode CDG preview"));
  pair.previewPNG = *png;
  // Decoded here, so that drawing the draft's poster does not decode it on the main thread.
  scenepictures::keep(scenepictures::PictureSource::data(pair.previewPNG), picture);
  return pair;
}

}  // namespace glowmark
