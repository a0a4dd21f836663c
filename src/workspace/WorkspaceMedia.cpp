// Media into the private draft: photos at once, videos once their poster is
// made, backdrops, the foreground cut-out, and the DJ logo. The operator's files
// are referenced by path and only ever read; what is derived from them (poster,
// cut-out, the logo's small copy) lives in the draft or the logo settings.
//
// One media generation guards all work on the draft's media: whatever starts,
// replaces or discards it advances the generation, and a result that comes back
// under an older generation is dropped without touching the status or `busy`.

#include <QPointer>
#include <QUrl>
#include <cerrno>

#include "platform/files/BoundedRead.h"
#include "platform/files/FileError.h"
#include "platform/imaging/PictureReader.h"
#include "scene/RizirazavError.h"
#include "scene/ScenePictures.h"
#include "scene/SceneRenderer.h"
#include "workspace/DetachedTask.h"
#include "workspace/DraftEdit.h"
#include "workspace/MediaFileType.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

const QString kLogoTooBig = QStringLiteral("Choose an image smaller than20MB");
const QString kCannotOpen = QStringLiteral("Could not open this image.");
const QString kUndecodable = QStringLiteral("This image could not be decoded.");

// What a check of an outside picture, done off the main thread, came to.
enum class PictureCheck { usable, unusable, incomplete };

// Whether the file is a usable picture. A usable one is kept decoded for the
// drawing that follows, so that the main thread never decodes it.
PictureCheck checkPicture(const QString& path) {
  platform::PictureRead read = platform::readPictureFile(path);
  if (read.failure == platform::PictureReadFailure::incomplete) return PictureCheck::incomplete;
  if (!read) return PictureCheck::unusable;
  scenepictures::keep(scenepictures::PictureSource::file(path), read.picture);
  return PictureCheck::usable;
}

// Picture data made off the main thread, decoded there too and kept, so that drawing the draft
// and showing it do not decode it on the main thread.
QByteArray decodedAhead(QByteArray png) {
  scenepictures::load(scenepictures::PictureSource::data(png));
  return png;
}

QString refusal(const DetachedOutcome<PictureCheck>& outcome) {
  return outcome.value == PictureCheck::incomplete ? kUndecodable : kCannotOpen;
}

// The logo's copy as PNG: at most kLogoSide pixels on its longest side, upright,
// made from the picture itself. Throws RizirazavError with the status to show.
QByteArray logoCopy(const QString& path) {
  // Read once, regular files only and never past the limit, so that the size
  // checked is the size decoded.
  QByteArray bytes;
  try {
    bytes = platform::readFileBounded(path, Workspace::kLogoSourceLimit);
  } catch (const platform::FileError& error) {
    const bool noSizeOrTooLarge = error.errorNumber() == EINVAL || error.errorNumber() == EFBIG;
    throw RizirazavError::message(noSizeOrTooLarge ? kLogoTooBig : error.localizedDescription());
  }
  // Decoders that can (JPEG) decode straight at the small size; every one is
  // held to the pixel limit before it decodes anything.
  const platform::PictureRead read =
      platform::readPictureData(bytes, {.fitWithin = QSize(Workspace::kLogoSide, Workspace::kLogoSide)});
  bytes.clear();
  if (read.failure == platform::PictureReadFailure::incomplete) throw RizirazavError::message(kUndecodable);
  // A small file may still hold more pixels than any picture is decoded with;
  // the size refusal would send the operator after megabytes they do not have,
  // so it gets the refusal a photo of those pixels gets.
  if (read.failure == platform::PictureReadFailure::tooLarge) throw RizirazavError::message(kCannotOpen);
  if (!read) throw RizirazavError::message(kLogoTooBig);
  const std::optional<QByteArray> png = SceneRenderer::png(read.picture);
  if (!png || png->isEmpty() || png->size() > Workspace::kLogoPngLimit)
    throw RizirazavError::message(QStringLiteral("Logo is too large"));
  return *png;
}

}  // namespace

void Workspace::chooseLogo() {
  const QStringList chosen =
      chooser_->choose({.kind = FileKind::images,
                        .message = QStringLiteral("Choose this workspace’s DJ logo. A small private PNG copy "
                                                  "is saved; the original is preserved.")});
  if (chosen.isEmpty()) return;
  const int request = ++logoRequest_;
  const QPointer<Workspace> self(this);
  runDetachedWithin<QByteArray>(
      kPictureCheckMs, [path = chosen.first()] { return logoCopy(path); }, kLogoTooBig, kLogoTooBig,
      [self, request](DetachedOutcome<QByteArray> outcome) {
        if (!self || self->logoRequest_ != request) return;
        Workspace& w = *self;
        if (!outcome.value) {
          w.setStatus(outcome.failure);
          return;
        }
        LogoOverlaySettings edited = w.logo_;  // as it is now
        edited.png = *outcome.value;
        edited.enabled = true;
        w.setLogo(edited);
        w.setStatus(
            QStringLiteral("DJ logo prepared. Apply logo to keep it across "
                           "designs and app restarts."));
      });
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
    // The photo enters once it has been checked, off the main thread; a newer
    // media operation meanwhile drops it.
    const QPointer<Workspace> self(this);
    runDetachedWithin<PictureCheck>(
        kPictureCheckMs, [path] { return checkPicture(path); }, kCannotOpen, kCannotOpen,
        [self, generation, path](DetachedOutcome<PictureCheck> outcome) {
          if (!self || self->mediaGeneration_ != generation) return;
          Workspace& w = *self;
          if (outcome.value != PictureCheck::usable) {
            w.setStatus(refusal(outcome));
            return;
          }
          editDraft(w, [&path](Scene& s) { s.imagePath = path; });
          editDraft(w, [](Scene& s) { s.cutoutPNG.reset(); });
          editDraft(w, [](Scene& s) { s.useCutout = false; });
          editDraft(w, [](Scene& s) { s.karaokeAudio = false; });
          w.setStatus(QStringLiteral("Photo overlay loaded. Background video is unchanged."));
        });
    return;
  }

  if (type != MediaFileType::movie) {
    setStatus(QStringLiteral("Choose an image or a local video file."));
    return;
  }

  setBusy(true);
  setStatus(QStringLiteral("Preparing video poster…"));
  const QPointer<Workspace> self(this);
  runDetached<QByteArray>([path] { return decodedAhead(SceneRenderer::poster(QUrl::fromLocalFile(path))); },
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
  // Checked off the main thread. Like the other media operations it takes effect
  // (and supersedes the media work under way) only when it lands, and any media
  // operation begun meanwhile supersedes it.
  const int request = ++backdropRequest_;
  const int generation = mediaGeneration_;
  const QPointer<Workspace> self(this);
  runDetachedWithin<PictureCheck>(
      kPictureCheckMs, [path] { return checkPicture(path); }, kCannotOpen, kCannotOpen,
      [self, request, generation, path](DetachedOutcome<PictureCheck> outcome) {
        if (!self || self->backdropRequest_ != request || self->mediaGeneration_ != generation) return;
        Workspace& w = *self;
        if (outcome.value != PictureCheck::usable) {
          w.setStatus(refusal(outcome));
          return;
        }
        ++w.mediaGeneration_;
        w.setBusy(false);
        editDraft(w, [&path](Scene& s) { s.backgroundImagePath = path; });
        editDraft(w, [](Scene& s) { s.videoPath.reset(); });
        editDraft(w, [](Scene& s) { s.posterPNG.reset(); });
        editDraft(w, [](Scene& s) { s.cdgPath.reset(); });
        editDraft(w, [](Scene& s) { s.karaokeAudioPath.reset(); });
        editDraft(w, [](Scene& s) { s.isKaraoke = false; });
        editDraft(w, [](Scene& s) { s.karaokeAudio = false; });
        w.setStatus(
            QStringLiteral("Flyer background prepared. Text and photo remain separate editable layers."));
      });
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
      [photo] { return decodedAhead(SceneRenderer::cutout(photo)); },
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
