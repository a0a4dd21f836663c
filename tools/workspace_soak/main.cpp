// Memory over a long night: a real workspace with its audience output goes
// through random draft edits (texts, styles, now and then a 12-megapixel photo),
// Show, Take, Blackout and Return to DJ, and the audience canvas is drawn every
// third operation, as the screen would.
//
//   glowmark_workspace_soak [OPERATIONS] [SEED]
//       Runs OPERATIONS (5000) operations and prints the resident and peak
//       memory every 500 of them; the last line gives the peak and the growth
//       after warm-up (the first 500). Exit status 0; the figures are read.

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "output/AudienceOutput.h"
#include "platform/imaging/PictureMemory.h"
#include "platform/layers/MediaClock.h"
#include "scene/CelebrationTypography.h"
#include "workspace/Workspace.h"
#include "workspace/ports/AudienceOutputAdapter.h"

using namespace glowmark;

namespace {

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMB(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QByteArray prefix = QByteArray(field) + ':';
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith(prefix)) continue;
    return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024;
  }
  return 0;
}

const QStringList kFonts{"Elegant", "Bold", "Rounded", "Condensed", "Menlo"};
const QStringList kMotions{"Still", "Marquee", "Scroll up", "Scroll down", "Float", "Rise", "Pulse", "Flash"};
const QStringList kPlacements{"Centre", "Top", "Bottom"};
const QStringList kBackgrounds{"Midnight", "Warm amber", "Black"};
const QStringList kNames{"Maya", "Jonas & Lea", "Grandma Rosa", "The Okafor Family", "Sam", "Priya and Dev"};

QString pick(QRandomGenerator& random, const QStringList& list) {
  return list.at(int(random.bounded(quint32(list.size()))));
}

// Phone photos of 12 megapixels, made once.
QStringList makePhotos(const QString& folder) {
  QStringList paths;
  for (int i = 0; i < 3; ++i) {
    QImage photo(4032, 3024, QImage::Format_RGB32);
    photo.fill(QColor::fromHsv(i * 100, 120, 200));
    const QString path = folder + QStringLiteral("/photo-%1.jpg").arg(i);
    if (photo.save(path, "JPEG", 85)) paths.append(path);
  }
  return paths;
}

// One random change of the draft, as an operator makes in the text panel (and now
// and then a photo in the images panel).
void editDraft(Workspace& workspace, QRandomGenerator& random, int operation, const QStringList& photos) {
  Scene draft = workspace.draft();
  CelebrationStyle style = draft.visualStyle();
  switch (random.bounded(8)) {
    case 0:
      draft.name = pick(random, kNames) + QStringLiteral(" %1").arg(operation);
      break;
    case 1:
      draft.headline = QStringLiteral("HAPPY BIRTHDAY %1").arg(operation % 100);
      break;
    case 2:
      draft.font = pick(random, kFonts);
      break;
    case 3:
      style.motion = pick(random, kMotions);
      break;
    case 4:
      style.template_ = pick(random, CelebrationTypography::templates());
      break;
    case 5:
      draft.accent = QStringLiteral("#%1").arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0')).toUpper();
      draft.background = pick(random, kBackgrounds);
      break;
    case 6:
      if (random.bounded(4) == 0 || photos.isEmpty())
        draft.imagePath.reset();
      else
        draft.imagePath = pick(random, photos);
      break;
    default:
      draft.placement = pick(random, kPlacements);
      draft.textScale = 0.6 + random.bounded(0.8);
      break;
  }
  draft.setVisualStyle(style);
  workspace.setDraft(draft);
}

}  // namespace

int main(int argc, char** argv) {
  platform::returnLargeBlocksToTheSystem();  // as the application's own entry does
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int operations = args.size() >= 2 ? args[1].toInt() : 5000;
  const quint32 seed = args.size() >= 3 ? args[2].toUInt() : 21;
  if (operations <= 0) {
    std::fprintf(stderr, "usage: %s [OPERATIONS] [SEED]\n", argv[0]);
    return 2;
  }

  QTemporaryDir folder;
  QRandomGenerator random(seed);
  const QStringList photos = makePhotos(folder.path());
  double warmRSS = 0, peakAfterWarmUp = 0;
  int shown = 0;
  auto workspace = std::make_unique<Workspace>(true, WorkspaceComponents{},
                                               folder.filePath(QStringLiteral("workspace.json")));
  auto* adapter = dynamic_cast<AudienceOutputAdapter*>(&workspace->output());
  if (!adapter) {
    std::fprintf(stderr, "the workspace has no real audience output\n");
    return 1;
  }
  // A persisting workspace without a remembered mode would follow the DJ software.
  workspace->setMode(PerformanceMode::standalone);
  std::printf("operations  rss_MB  peak_MB\n");

  // One operation per turn of the event loop, as the operator's clicks come, so
  // that what the program leaves to the loop (deferred deletion among it) runs.
  int done = 0;
  QTimer driver;
  driver.setInterval(0);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    const int i = ++done;
    const quint32 roll = random.bounded(10);
    if (roll < 5) {
      editDraft(*workspace, random, i, photos);
    } else if (roll < 7) {
      workspace->show(false);
      shown += workspace->outputOpen();
    } else if (roll < 8) {
      workspace->takeOverlay();
    } else if (roll < 9) {
      workspace->clear();
    } else {
      workspace->returnToDJ();
    }
    if (i % 3 == 0) {
      if (OutputView* canvas = adapter->output().root())
        (void)canvas->renderProgramme(platform::currentMediaTime(), QSize(960, 540));
    }
    if (i % 500 == 0 || i == operations) {
      const double rss = statusMB("VmRSS");
      std::printf("%10d  %6.1f  %7.1f\n", i, rss, statusMB("VmHWM"));
      std::fflush(stdout);
      if (i == 500) warmRSS = rss;
      if (i > 500) peakAfterWarmUp = std::max(peakAfterWarmUp, rss);
    }
    if (i == operations) {
      driver.stop();
      QCoreApplication::quit();
    }
  });
  driver.start();
  app.exec();

  workspace->returnToDJ();
  workspace->flushSaves();
  const QString status = workspace->status();
  workspace.reset();
  if (shown == 0) {
    std::fprintf(stderr, "Show never opened the output: %s\n", qPrintable(status));
    return 1;
  }
  std::printf("peak %.1f MB; resident after warm-up %.1f MB, at most %.1f MB later (growth %+.1f MB)\n",
              statusMB("VmHWM"), warmRSS, peakAfterWarmUp, warmRSS > 0 ? peakAfterWarmUp - warmRSS : 0.0);
  return 0;
}
