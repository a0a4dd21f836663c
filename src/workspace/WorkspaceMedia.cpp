// Media into the private draft: photos at once, videos once their poster is
// made, backdrops, the foreground cut-out, and the DJ logo. The operator's files
// are referenced by path and only ever read; what is derived from them (poster,
// cut-out, the logo's small copy) lives in the draft or the logo settings.
//
// One media generation guards all work on the draft's media: whatever starts,
// replaces or discards it advances the generation, and a result that comes back
// under an older generation is dropped without touching the status or `busy`.

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QUrl>
#include <cerrno>

#include "platform/files/BoundedRead.h"
#include "platform/files/FileError.h"
#include "scene/SceneRenderer.h"
#include "workspace/DetachedTask.h"
#include "workspace/DraftEdit.h"
#include "workspace/MediaFileType.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

const QString kLogoTooBig = QStringLiteral("Choose an image smaller than20MB");

// Whether the file opens as a picture. Decoding is bounded (see loadPicture),
// and running out of memory counts as not opening.
bool opensAsPicture(const QString& path) {
  try {
    return loadPicture(path).has_value();
  } catch (...) {
    return false;
  }
}

// The logo's copy: at most kLogoSide pixels on its longest side, upright, made
// from the picture itself.
std::optional<QImage> logoPicture(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // A 20 MB file may still claim a picture of gigapixels: the decoder's
  // process-wide allocation limit refuses it before any memory is taken.
  const QSize bounds(Workspace::kLogoSide, Workspace::kLogoSide);
  const QSize shown = reader.size();  // upright, as the picture will come out
  // Decoders that can (JPEG) decode straight at the small size.
  if (shown.isValid() && (shown.width() > bounds.width() || shown.height() > bounds.height()))
    reader.setScaledSize(shown.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  QImage picture = reader.read();
  if (picture.isNull()) return std::nullopt;
  if (picture.width() > bounds.width() || picture.height() > bounds.height())
    picture = picture.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (picture.isNull()) return std::nullopt;
  return picture;
}

}  // namespace

void Workspace::chooseLogo() {
  const QStringList chosen =
      chooser_->choose({.kind = FileKind::images,
                        .message = QStringLiteral("Choose this workspace’s DJ logo. A small private PNG copy "
                                                  "is saved; the original is preserved.")});
  if (chosen.isEmpty()) return;

  // Read once, regular files only and never past the limit, so that the size
  // checked is the size decoded.
  QByteArray bytes;
  try {
    bytes = platform::readFileBounded(chosen.first(), kLogoSourceLimit);
  } catch (const platform::FileError& error) {
    const bool noSizeOrTooLarge = error.errorNumber() == EINVAL || error.errorNumber() == EFBIG;
    setStatus(noSizeOrTooLarge ? kLogoTooBig : error.localizedDescription());
    return;
  } catch (...) {
    setStatus(kLogoTooBig);
    return;
  }

  std::optional<QImage> picture;
  try {
    picture = logoPicture(bytes);
  } catch (...) {
  }
  if (!picture) {
    setStatus(kLogoTooBig);
    return;
  }
  std::optional<QByteArray> png;
  try {
    png = SceneRenderer::png(*picture);
  } catch (...) {
  }
  if (!png || png->isEmpty() || png->size() > kLogoPngLimit) {
    setStatus(QStringLiteral("Logo is too large"));
    return;
  }
  LogoOverlaySettings edited = logo_;
  edited.png = *png;
  edited.enabled = true;
  setLogo(edited);
  setStatus(QStringLiteral("DJ logo prepared. Apply logo to keep it across designs and app restarts."));
}

void Workspace::applyLogo() {
  appliedLogo_ = logo_;
  follow_->setDJLogo(logo_);
  output_->setDJLogo(logo_);
  confirmAfterSave(logo_.enabled ? QStringLiteral("DJ logo applied and saved for this workspace.")
                                 : QStringLiteral("DJ logo hidden; preference saved."));
}

void Workspace::hideLogo() {
  LogoOverlaySettings hidden = logo_;
  hidden.enabled = false;  // the picture stays, so enabling again brings it back
  setLogo(hidden);
  applyLogo();
}

void Workspace::chooseMedia() {
  const QStringList chosen =
      chooser_->choose({.kind = FileKind::imagesAndMovies,
                        .message = QStringLiteral("Choose a photo or video. Originals stay unchanged.")});
  if (!chosen.isEmpty()) importMedia(chosen.first(), false);
}

void Workspace::importMedia(const QString& path, bool karaoke) {
  const int generation = ++mediaGeneration_;
  setBusy(false);
  const MediaFileType type = mediaFileType(path);
  if (type == MediaFileType::notData) {
    setStatus(QStringLiteral("Unsupported media type."));
    return;
  }
  editDraft(*this, [](Scene& s) { s.cdgPath.reset(); });
  editDraft(*this, [](Scene& s) { s.karaokeAudioPath.reset(); });

  if (type == MediaFileType::image) {
    if (!opensAsPicture(path)) {
      setStatus(QStringLiteral("Could not open this image."));
      return;
    }
    editDraft(*this, [&path](Scene& s) { s.imagePath = path; });
    editDraft(*this, [](Scene& s) { s.cutoutPNG.reset(); });
    editDraft(*this, [](Scene& s) { s.useCutout = false; });
    editDraft(*this, [](Scene& s) { s.karaokeAudio = false; });
    setStatus(QStringLiteral("Photo overlay loaded. Background video is unchanged."));
    return;
  }

  if (type != MediaFileType::movie) {
    setStatus(QStringLiteral("Choose an image or a local video file."));
    return;
  }

  setBusy(true);
  setStatus(QStringLiteral("Preparing video poster…"));
  const QPointer<Workspace> self(this);
  runDetached<QByteArray>([path] { return SceneRenderer::poster(QUrl::fromLocalFile(path)); },
                          QStringLiteral("Could not create a video preview."),
                          [self, generation, path, karaoke](DetachedOutcome<QByteArray> outcome) {
                            if (!self || self->mediaGeneration_ != generation) return;
                            Workspace& w = *self;
                            if (!outcome.value) {
                              w.setStatus(QStringLiteral("Video could not be opened: ") + outcome.failure);
                              w.setBusy(false);
                              return;
                            }
                            editDraft(w, [&path](Scene& s) { s.videoPath = path; });
                            editDraft(w, [&outcome](Scene& s) { s.posterPNG = *outcome.value; });
                            editDraft(w, [](Scene& s) { s.backgroundImagePath.reset(); });
                            editDraft(w, [](Scene& s) { s.karaokeAudio = false; });
                            editDraft(w, [karaoke](Scene& s) { s.isKaraoke = karaoke; });
                            w.setStatus(QStringLiteral(
                                "Video ready. Draft uses a still poster; audience video plays after Show."));
                            w.setBusy(false);
                          });
}

void Workspace::chooseBackdrop() {
  const QStringList chosen =
      chooser_->choose({.kind = FileKind::images,
                        .message = QStringLiteral(
                            "Choose your background image or finished flyer. Originals stay unchanged.")});
  if (chosen.isEmpty()) return;
  const QString path = chosen.first();
  if (!opensAsPicture(path)) return;
  ++mediaGeneration_;
  setBusy(false);
  editDraft(*this, [&path](Scene& s) { s.backgroundImagePath = path; });
  editDraft(*this, [](Scene& s) { s.videoPath.reset(); });
  editDraft(*this, [](Scene& s) { s.posterPNG.reset(); });
  editDraft(*this, [](Scene& s) { s.cdgPath.reset(); });
  editDraft(*this, [](Scene& s) { s.karaokeAudioPath.reset(); });
  editDraft(*this, [](Scene& s) { s.isKaraoke = false; });
  editDraft(*this, [](Scene& s) { s.karaokeAudio = false; });
  setStatus(QStringLiteral("Flyer background prepared. Text and photo remain separate editable layers."));
}

void Workspace::removePhoto() {
  ++mediaGeneration_;
  setBusy(false);
  editDraft(*this, [](Scene& s) { s.imagePath.reset(); });
  editDraft(*this, [](Scene& s) { s.cutoutPNG.reset(); });
  editDraft(*this, [](Scene& s) { s.useCutout = false; });
}

void Workspace::removeBackground() {
  if (!draft_.imagePath || draft_.imagePath->isEmpty()) return;
  const QString photo = *draft_.imagePath;
  const int generation = ++mediaGeneration_;
  setBusy(true);
  setStatus(QStringLiteral("Finding the foreground on this computer…"));
  const QPointer<Workspace> self(this);
  runDetached<QByteArray>(
      [photo] { return SceneRenderer::cutout(photo); },
      QStringLiteral("Could not render the foreground cutout."),
      [self, generation, photo](DetachedOutcome<QByteArray> outcome) {
        if (!self || self->mediaGeneration_ != generation) return;
        Workspace& w = *self;
        if (!outcome.value) {
          w.setStatus(QStringLiteral("Background removal unavailable: ") + outcome.failure);
          w.setBusy(false);
          return;
        }
        // The photo was changed in place meanwhile: the cut-out is of another
        // picture. The work under way has still ended.
        if (w.draft_.imagePath != photo) {
          w.setBusy(false);
          return;
        }
        editDraft(w, [&outcome](Scene& s) { s.cutoutPNG = *outcome.value; });
        editDraft(w, [](Scene& s) { s.useCutout = true; });
        w.setStatus(QStringLiteral("Foreground cutout ready. Original photo is unchanged."));
        w.setBusy(false);
      });
}

void Workspace::removeMedia() {
  ++mediaGeneration_;
  setBusy(false);
  editDraft(*this, [](Scene& s) { s.imagePath.reset(); });
  editDraft(*this, [](Scene& s) { s.backgroundImagePath.reset(); });
  editDraft(*this, [](Scene& s) { s.videoPath.reset(); });
  editDraft(*this, [](Scene& s) { s.cdgPath.reset(); });
  editDraft(*this, [](Scene& s) { s.karaokeAudioPath.reset(); });
  editDraft(*this, [](Scene& s) { s.cutoutPNG.reset(); });
  editDraft(*this, [](Scene& s) { s.posterPNG.reset(); });
  editDraft(*this, [](Scene& s) { s.useCutout = false; });
}

}  // namespace glowmark
