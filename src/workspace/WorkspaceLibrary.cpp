// The celebration library: saving the draft as a design, duplicating and
// deleting designs, the two design labels, and the typography templates. None
// of it touches the live scene, the audience output or any media file.

#include <QPointer>
#include <algorithm>

#include "workspace/DraftEdit.h"
#include "workspace/GraphemeText.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// The result points into the vector passed in, so compare it with that vector's own end and do not
// use it after the vector grows or is replaced.
std::vector<SavedCelebration>::const_iterator findEntry(const std::vector<SavedCelebration>& library,
                                                        const QUuid& id) {
  return std::find_if(library.cbegin(), library.cend(),
                      [&id](const SavedCelebration& entry) { return entry.id == id; });
}

struct TemplateLook {
  QString font;
  QString accent;
};

// Names are compared exactly: "neon" is not "Neon".
TemplateLook templateLook(const QString& name) {
  if (name == QLatin1String("Editorial")) return {QStringLiteral("Condensed"), QStringLiteral("#F19CBB")};
  if (name == QLatin1String("Neon")) return {QStringLiteral("Bold"), QStringLiteral("#A8F0D1")};
  // Any other name gets this look, though applyTemplate still stores the name as given: "neon" is
  // kept as "neon" but drawn with Elegant and #E7B867.
  return {QStringLiteral("Elegant"), QStringLiteral("#E7B867")};
}

}  // namespace

// The value of statusWrites_ is noted before the save starts. If it has moved by the end, say from
// 12 to 13, the text is dropped so that a late confirmation does not cover a newer status. Callers
// make their changes first, so that the save includes them.
void Workspace::confirmAfterSave(const QString& text) {
  const quint64 mark = statusWrites_;
  const QPointer<Workspace> self(this);
  saveThen([self, mark, text](bool notFailed) {
    // A failed save keeps its own text: the change did not reach the file.
    if (!self || !notFailed || self->statusWrites_ != mark) return;
    self->setStatus(text);
  });
}

// A name of spaces alone counts as empty. With such a name and a first media path of
// "/clips/intro.mp4" the label is "intro.mp4"; the fallback serves only when there is no media
// either.
QString Workspace::designName(const std::optional<Scene>& scene, const QString& fallback) {
  if (!scene) return fallback;
  const QString name = scene->name.trimmed();
  if (!name.isEmpty()) return name;
  const QStringList media = scene->mediaPaths();
  if (!media.isEmpty()) return lastPathComponent(media.first());
  return fallback;
}

// The scene title is only a fallback here, behind the draft's own name and media, whereas
// saveCelebration prefers the title.
QString Workspace::preparedDesignLabel() const {
  return designName(draft_, sceneTitle_.isEmpty() ? QStringLiteral("Untitled draft") : sceneTitle_);
}

// Either an open output or running Syphon counts as showing. Blackout keeps the design's name
// behind its prefix, since the design is still the live one.
QString Workspace::showingDesignLabel() const {
  if (!outputOpen_ && !syphonRunning_) return QStringLiteral("Output closed");
  const QString prefix = blackout_ ? QStringLiteral("Blackout · ") : QString();
  return prefix + designName(live_, QStringLiteral("No committed design"));
}

// Updates the selected design, or adds a new one when nothing is selected or the selected id is no
// longer in the library. While media is being prepared it does nothing, as the draft would be
// stored without the result still to come.
void Workspace::saveCelebration() {
  if (busy_) return;
  const QString base = sceneTitle_.trimmed().isEmpty() ? draft_.name : sceneTitle_;
  // Trimmed before it is cut, so that leading spaces do not use up the limit.
  const QString title = firstCharacters(base.trimmed(), kTitleLimit);
  if (title.isEmpty()) {
    setStatus(QStringLiteral("Give this celebration a name before saving."));
    return;
  }

  std::vector<SavedCelebration> library = library_;
  const auto selected = selectedSceneID_ ? findEntry(library, *selectedSceneID_) : library.cend();
  if (selected != library.cend()) {
    // The search gives a read-only position; its offset is turned into a writable one in the same
    // copy, so index 2 becomes begin() + 2.
    auto entry = library.begin() + (selected - library.cbegin());
    entry->title = title;
    entry->scene = draft_;
    setLibrary(library);
    requestThumbnail(entry->id, draft_);  // the old picture shows until the new one lands
  } else {
    // The limit holds for new entries only; a full library can still have its selected design
    // updated.
    if (library.size() >= size_t(kLibraryLimit)) {
      setStatus(
          QStringLiteral("This workspace has 200 saved celebrations. Delete one before saving another."));
      return;
    }
    const SavedCelebration entry{.id = QUuid::createUuid(), .title = title, .scene = draft_};
    library.push_back(entry);
    setLibrary(library);
    // With the new entry selected, the next save updates it instead of adding another.
    setSelectedSceneID(entry.id);
    requestThumbnail(entry.id, entry.scene);
  }
  setSceneTitle(title);
  confirmAfterSave(QStringLiteral("Saved in this workspace. Prepare and Take remain explicit."));
}

// A full library or an unknown id ends this without a status. The selection stays where it was, so
// a following save does not go to the copy.
void Workspace::duplicateSaved(const QUuid& id) {
  if (library_.size() >= size_t(kLibraryLimit)) return;
  const auto original = findEntry(library_, id);
  if (original == library_.cend()) return;
  // Copied out before setLibrary replaces the vector that the iterator points into. A title
  // already at the limit loses the added " copy", so both may read alike; the id tells them apart.
  SavedCelebration copy{.id = QUuid::createUuid(),
                        .title = firstCharacters(original->title + QStringLiteral(" copy"), kTitleLimit),
                        .scene = original->scene};
  copy.scene.karaokeAudio = false;
  std::vector<SavedCelebration> library = library_;
  library.push_back(copy);
  setLibrary(library);
  requestThumbnail(copy.id, copy.scene);
  confirmAfterSave(QStringLiteral("Independent copy saved. Live output is unchanged."));
}

void Workspace::deleteSaved(const QUuid& id) {
  std::vector<SavedCelebration> library = library_;
  std::erase_if(library, [&id](const SavedCelebration& entry) { return entry.id == id; });
  setLibrary(library);
  thumbnailTokens_.remove(id);  // a picture still being drawn for it is dropped
  landedThumbnails_.remove(id);
  QHash<QUuid, QImage> pictures = thumbnails_;
  pictures.remove(id);
  setThumbnails(pictures);
  // Without this the title of the deleted design would linger. The draft stays, and saving it
  // again makes a new entry.
  if (selectedSceneID_ == id) {
    setSelectedSceneID(std::nullopt);
    setSceneTitle(QString());
  }
  confirmAfterSave(
      QStringLiteral("Saved celebration removed. Draft, live output and original files are unchanged."));
}

void Workspace::applyTemplate(const QString& name) {
  editDraft(*this, [&name](Scene& scene) {
    // The current style is read, changed and written back so that its other settings survive.
    CelebrationStyle style = scene.visualStyle();
    style.template_ = name;
    scene.setVisualStyle(style);
  });
  const TemplateLook look = templateLook(name);
  editDraft(*this, [&look](Scene& scene) { scene.font = look.font; });
  editDraft(*this, [&look](Scene& scene) { scene.accent = look.accent; });
  setStatus(name + QStringLiteral(" styling applied to draft. Media and live output are unchanged."));
}

}  // namespace glowmark
