/*
 * Runs five independent groups of checks over one shared CheckOutput, so that the closing summary
 * covers them all. The groups build their own data and judge pictures by a few sample pixels or by
 * comparing whole images. Order matters inside two of them: the transition cycle remembers the
 * positions it was given, and the workspace group writes a file with one workspace, destroys it
 * and reads the file with another.
 */
#include "checks/SelfTest.h"

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <memory>

#include "checks/CheckOutput.h"
#include "follow/SeratoFollowController.h"
#include "scene/DeckTransitionCycle.h"
#include "scene/DeckTransitionRenderer.h"
#include "scene/SavedWorkspace.h"
#include "scene/SceneRenderer.h"
#include "workspace/ProcessEntry.h"
#include "workspace/Workspace.h"
#include "workspace/ports/DefaultPorts.h"
#include "workspace/ports/FollowEngineAdapter.h"

namespace glowmark::SelfTest {

namespace {

using checks::CheckOutput;

// Samples three points and not every pixel: two opposite corners and the middle of row 10. For a
// 1920x1080 picture these are (0, 0), (1919, 1079) and (960, 10).
bool opaqueEverywhere(const QImage& picture) {
  for (const QPoint corner :
       {QPoint(0, 0), QPoint(picture.width() - 1, picture.height() - 1), QPoint(picture.width() / 2, 10)})
    if (picture.pixelColor(corner).alpha() != 255) return false;
  return true;
}

// The 64x36 size has to agree with the bounds that transitions() passes to composeMix.
QImage solid(const QColor& colour) {
  QImage picture(64, 36, QImage::Format_ARGB32_Premultiplied);
  picture.fill(colour);
  return picture;
}

QColor middleOf(const QImage& picture) {
  return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

// Alpha is part of the test because a fully transparent pixel also reads as 0, 0, 0.
bool isBlack(const QColor& colour) {
  return colour.red() == 0 && colour.green() == 0 && colour.blue() == 0 && colour.alpha() == 255;
}

void sceneRecords(CheckOutput& out) {
  const Scene scene;
  out.check(Scene::fromJson(scene.toJson()) == scene, QStringLiteral("default scene survives its JSON form"));

  // A speed of 9 comes back as the upper limit 3. NaN compares false with any limit, so an
  // ordinary clamp would let it through; it has to come back as 1.
  CelebrationStyle fast;
  fast.speed = 9;
  CelebrationStyle broken;
  broken.speed = std::numeric_limits<double>::quiet_NaN();
  out.check(fast.safeSpeed() == 3 && broken.safeSpeed() == 1,
            QStringLiteral("text speed reads through its clamp"));

  SavedWorkspace record;
  record.draft.name = QStringLiteral("Ada");
  record.queue.push_back(KaraokeEntry{.singer = QStringLiteral("Sam"),
                                      .title = QStringLiteral("Song"),
                                      .path = QStringLiteral("/music/song.cdg")});
  record.mixTransitions = DeckTransitionSettings{.effect = DeckTransitionEffect::zoom, .rotate = true};
  // The comparison is between encoded bytes, so decode has to keep each value that encode wrote,
  // and encode has to write them in a stable order. The queue entry and the mix settings are
  // filled in so that the nested records take part.
  const QByteArray encoded = record.encode();
  out.check(SavedWorkspace::decode(encoded).encode() == encoded,
            QStringLiteral("workspace record survives its JSON form"));
}

void rendering(CheckOutput& out) {
  const Scene scene;
  const QImage programme = SceneRenderer::render(scene, false, true, true, 0);
  out.check(programme.size() == QSize(1920, 1080) && opaqueEverywhere(programme),
            QStringLiteral("scene renders an opaque 1920x1080 programme picture"));
  // Differs from the first call only in the fourth argument, so any difference between the
  // pictures comes from the text.
  const QImage backdrop = SceneRenderer::render(scene, false, true, false, 0);
  out.check(programme != backdrop, QStringLiteral("scene text is drawn over its backdrop"));
  // Differs from the first call only in the second argument, which leaves out the opaque backdrop.
  const QImage overlay = SceneRenderer::render(scene, true, true, true, 0);
  out.check(overlay.pixelColor(0, 0).alpha() == 0 && overlay.pixelColor(1919, 1079).alpha() == 0,
            QStringLiteral("transparent overlay leaves the canvas clear around its text"));
}

void transitions(CheckOutput& out) {
  using DeckTransitionRenderer::composeMix;
  const QImage left = solid(Qt::red);
  const QImage right = solid(Qt::blue);
  const QRect bounds(0, 0, 64, 36);
  const auto dissolve = DeckTransitionEffect::dissolve;
  // Position 0 is the left deck alone and position 1 the right deck alone, both at full channel
  // level. The middle pixel is (32, 18).
  out.check(middleOf(composeMix(left, right, 0, 1, 1, dissolve, bounds)) == QColor(Qt::red) &&
                middleOf(composeMix(left, right, 1, 1, 1, dissolve, bounds)) == QColor(Qt::blue),
            QStringLiteral("crossfader ends show only their own deck"));
  out.check(isBlack(middleOf(composeMix(left, right, 0.5, 1, 1, DeckTransitionEffect::dipBlack, bounds))),
            QStringLiteral("dip to black is black at mid-fade"));
  // Uses a wipe because a dip to black would be black at 0.5 whatever the levels are.
  out.check(isBlack(middleOf(composeMix(left, right, 0.5, 0, 0, DeckTransitionEffect::wipeLeft, bounds))),
            QStringLiteral("zero channel levels give a black programme"));

  // The cycle keeps state between calls, so the calls at 0 and 1 are needed although their results
  // are dropped. Position 0 is the starting end, and 0.4 is mid-fade with the first favourite,
  // wipeLeft. Reaching 1 completes the fade, so 0.6 on the way back gives the second favourite,
  // dipBlack.
  DeckTransitionCycle cycle;
  cycle.configure({.effect = dissolve,
                   .rotate = true,
                   .favorites = {DeckTransitionEffect::wipeLeft, DeckTransitionEffect::dipBlack,
                                 DeckTransitionEffect::pushUp}});
  cycle.effect(0);
  const DeckTransitionEffect first = cycle.effect(0.4);
  cycle.effect(1);
  const DeckTransitionEffect second = cycle.effect(0.6);
  out.check(first == DeckTransitionEffect::wipeLeft && second == DeckTransitionEffect::dipBlack,
            QStringLiteral("favourite rotation moves on after a completed fade"));
}

// A workspace that keeps its file at `file` and talks to no service and no
// live source. Its follow engine keeps the remembered mode and video access in
// `authority`, so that the self-test never touches the operator's own records.
std::unique_ptr<Workspace> workspaceAt(const QString& file, const QString& authority) {
  WorkspaceComponents components;
  components.requests = default_ports::makeSongRequests(false);
  components.cloud = default_ports::makeCloudCompanion(false);
  components.camera = default_ports::makeCamera(true);
  components.follow = std::make_unique<FollowEngineAdapter>(std::make_unique<SeratoFollowController>(
      SeratoFollowController::Parameters{.offlineFixture = true, .permissionAuthorityDirectory = authority}));
  return std::make_unique<Workspace>(true, std::move(components), file);
}

// The mask 07777 takes in the set-user, set-group and sticky bits as well, so the mode must be
// 0600 with none of them. A symbolic link fails, since lstat looks at the link itself.
bool privateFile(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & 07777) == 0600;
}

void workspace(CheckOutput& out) {
  // Declared before the workspaces, so that it is destroyed after them and the folder still exists
  // while they close.
  QTemporaryDir folder;
  if (!folder.isValid()) out.fail(QStringLiteral("private temporary folder for the workspace file"));
  const QString file = folder.filePath(QStringLiteral("workspace.json"));
  const QString authority = folder.filePath(QStringLiteral("authority"));

  auto first = workspaceAt(file, authority);
  out.check(first->status() == Workspace::initialStatus() && !first->outputOpen() && !first->live(),
            QStringLiteral("new workspace is ready with its audience output closed"));

  Scene draft = first->draft();
  // 200 characters are more than the limit, so the draft read back must have been cut by setDraft.
  draft.name = QString(200, QLatin1Char('N'));
  first->setDraft(draft);
  out.check(first->draft().name.size() == Workspace::kTextLimit,
            QStringLiteral("draft texts are cut to 180 characters"));
  // Replaces the long name with the one that the second workspace has to find in the file.
  draft.name = QStringLiteral("Ada Lovelace");
  first->setDraft(draft);

  first->setMode(PerformanceMode::standalone);
  first->takeOverlay();
  first->flushSaves();
  out.check(first->status() == QStringLiteral("Text/photo layer taken. Audience output remains closed.") &&
                !first->outputOpen(),
            QStringLiteral("Take with the output closed keeps it closed"));

  // The flush makes sure the write is over before the status and the file's mode are looked at.
  first->save();
  first->flushSaves();
  out.check(!first->status().startsWith(QStringLiteral("Could not save workspace: ")) && privateFile(file),
            QStringLiteral("workspace file written privately"));
  // Ends the first workspace before the second opens the same file, so the name found there can
  // only have come from the disk.
  first.reset();

  const auto second = workspaceAt(file, authority);
  out.check(second->draft().name == QStringLiteral("Ada Lovelace"),
            QStringLiteral("a new workspace reads the draft back from its file"));
}

void processEntry(CheckOutput& out) {
  const ModeDecision stray = decideMode({QStringLiteral("glowmark"), QStringLiteral("--serato-anything")});
  out.check(stray.mode == ProcessMode::researchRefused && stray.refusal.has_value(),
            QStringLiteral("stray research arguments are refused"));
  // The preview argument stands before the self-test argument, yet self-test must win: the order
  // of the table decides and not the order on the command line.
  const ModeDecision both = decideMode(
      {QStringLiteral("glowmark"), QStringLiteral("--render-preview"), QStringLiteral("--self-test")});
  out.check(both.mode == ProcessMode::selfTest, QStringLiteral("the first row of the mode table decides"));
}

}  // namespace

int run() {
  CheckOutput out;
  sceneRecords(out);
  rendering(out);
  transitions(out);
  workspace(out);
  processEntry(out);
  out.summary(QStringLiteral("self-test"));
  return 0;
}

}  // namespace glowmark::SelfTest
