// The singer queue, and loading a queued song into the private draft as a
// karaoke scene: a licensed video through the media import, or a CD+G file with
// its same-name MP3, checked and previewed off the main thread. Nothing here
// touches the audience output.

#include <QFileInfo>
#include <QPointer>

#include "workspace/DetachedTask.h"
#include "workspace/DraftEdit.h"
#include "workspace/KaraokePair.h"
#include "workspace/Workspace.h"

namespace glowmark {

// The queue is built up in a copy and set once, so a cancelled chooser changes nothing. The files
// are not opened here: a missing or unusable one comes to light only when its entry is prepared.
void Workspace::addKaraoke() {
  const QStringList chosen =
      chooser_->choose({.kind = FileKind::karaoke,
                        .message = QStringLiteral(
                            "Add licensed karaoke video or a CDG file beside its same-name MP3. Unzipped "
                            "local pairs only."),
                        .multiple = true});
  if (chosen.isEmpty()) return;
  // A singer of spaces alone counts as none, but any other text is stored as typed, with its outer
  // spaces.
  const QString singer = singer_.trimmed().isEmpty() ? QStringLiteral("Guest singer") : singer_;
  std::vector<KaraokeEntry> queue = queue_;
  for (const QString& path : chosen) {
    // A fresh id for each entry lets the same file be queued twice and removed separately. Only
    // the last suffix is dropped from the title: "Song.v2.cdg" becomes "Song.v2".
    queue.push_back(KaraokeEntry{.id = QUuid::createUuid(),
                                 .singer = singer,
                                 .title = QFileInfo(path).completeBaseName(),
                                 .path = path});
  }
  setQueue(queue);
  confirmAfterSave(QStringLiteral("Added karaoke videos to the queue."));
}

// The draft's texts, photo and backdrop go at once, before the song is known to be usable, so a
// failed preparation does not bring them back. An earlier video stays until the new song's result
// lands.
void Workspace::prepare(const KaraokeEntry& entry) {
  editDraft(*this, [](Scene& s) { s.headline = QString(); });
  editDraft(*this, [](Scene& s) { s.name = QString(); });
  editDraft(*this, [](Scene& s) { s.subtitle = QString(); });
  editDraft(*this, [](Scene& s) { s.imagePath.reset(); });
  editDraft(*this, [](Scene& s) { s.cutoutPNG.reset(); });
  editDraft(*this, [](Scene& s) { s.useCutout = false; });
  editDraft(*this, [](Scene& s) { s.backgroundImagePath.reset(); });
  editDraft(*this, [](Scene& s) { s.karaokeAudio = false; });

  // The suffix alone decides, in either case: "SONG.CDG" is taken as a pair, anything else goes
  // through the media import.
  if (QFileInfo(entry.path).suffix().toLower() == QLatin1String("cdg")) {
    prepareCDG(entry);  // its status comes when the preparation ends
    return;
  }
  importMedia(entry.path, true);
  // Only while the poster is being made: an import refused at once keeps its
  // own reason in the status.
  if (busy_) {
    setStatus(QStringLiteral("Preparing ") + entry.title + QStringLiteral(" for ") + entry.singer +
              QStringLiteral(". Enable karaoke audio if needed, then Show."));
  }
}

void Workspace::prepareCDG(const KaraokeEntry& entry) {
  // Advancing the generation supersedes media work already under way. If an import started as 4,
  // this one becomes 5 and the import's late result no longer matches.
  const int generation = ++mediaGeneration_;
  setBusy(true);
  const QString cdgPath = entry.path;
  const QPointer<Workspace> self(this);
  runDetached<KaraokePair>([cdgPath] { return prepareKaraokePair(cdgPath); },
                           QStringLiteral("Could not decode CDG preview"),
                           [self, generation, cdgPath](DetachedOutcome<KaraokePair> outcome) {
                             // The workspace may be gone by now, so it is tested first. A
                             // superseded result leaves busy alone, because the flag may now
                             // belong to newer work.
                             if (!self || self->mediaGeneration_ != generation) return;
                             Workspace& w = *self;
                             // On failure the draft keeps the media it had; only the status and
                             // busy change.
                             if (!outcome.value) {
                               w.setStatus(QStringLiteral("Karaoke pair: ") + outcome.failure);
                               w.setBusy(false);
                               return;
                             }
                             const KaraokePair& pair = *outcome.value;
                             // The pair replaces any video, so the draft does not hold both. The
                             // backdrop needs no reset here because prepare has already cleared
                             // it.
                             editDraft(w, [](Scene& s) { s.imagePath.reset(); });
                             editDraft(w, [](Scene& s) { s.videoPath.reset(); });
                             editDraft(w, [](Scene& s) { s.cutoutPNG.reset(); });
                             editDraft(w, [](Scene& s) { s.useCutout = false; });
                             editDraft(w, [&pair](Scene& s) { s.posterPNG = pair.previewPNG; });
                             editDraft(w, [&cdgPath](Scene& s) { s.cdgPath = cdgPath; });
                             editDraft(w, [&pair](Scene& s) { s.karaokeAudioPath = pair.audioPath; });
                             editDraft(w, [](Scene& s) { s.isKaraoke = true; });
                             editDraft(w, [](Scene& s) { s.karaokeAudio = false; });
                             w.setStatus(QStringLiteral(
                                 "CDG+MP3 prepared. Lyrics follow the MP3 playback clock after Show. Audio "
                                 "remains muted until enabled."));
                             // Cleared last, once the draft holds the whole pair.
                             w.setBusy(false);
                           });
}

// Removing an entry leaves the draft alone, even if its song is already prepared there. An unknown
// id leaves the queue as it was but still saves.
void Workspace::removeQueue(const QUuid& id) {
  std::vector<KaraokeEntry> queue = queue_;
  std::erase_if(queue, [&id](const KaraokeEntry& entry) { return entry.id == id; });
  setQueue(queue);
  save();
}

}  // namespace glowmark
