// The longest the main thread is kept from its event loop by Show, from the press until the scene
// is on air: with a 30-megapixel JPEG as the flyer backdrop or as the photo (neither decoded
// before), and in the karaoke mode with a prepared 19 MB CD+G file (and, for comparison, a
// one-minute one). The goal is 16 ms or less each: one frame at 60 frames a second.
//
// A real workspace and audience output (unseen, on the offscreen platform) do the work; every
// event the main thread handles meanwhile is timed (support/MainThreadStalls.h). Each repetition
// gives the picture file a new modification time, so that nothing of it is decoded already.
// The process shows one plain scene (or the other karaoke pair) before it measures, as the
// console's previews and earlier Shows have long before. Counters: stall_ms, the longest stall of all
// repetitions; on_air_ms, the slowest press to air.

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>

#include "media/CDGProgram.h"
#include "operator/OperatorWindowCoordinator.h"
#include "output/OutputView.h"
#include "support/GuiBenchmarkMain.h"
#include "support/MainThreadStalls.h"
#include "workspace/Workspace.h"

using namespace glowmark;
using bench::StallTimedApplication;

namespace {

struct Files {
  QTemporaryDir folder;
  QString jpeg, bigCdg, smallCdg;
  QString failure;

  Files() {
    jpeg = folder.filePath(QStringLiteral("poster-30mp.jpg"));
    // 6,708 × 4,472: 30 megapixels, a camera's photo of a gradient with some grain.
    QImage picture(6708, 4472, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, picture.width(), picture.height());
    gradient.setColorAt(0, QColor(200, 40, 90));
    gradient.setColorAt(1, QColor(20, 90, 200));
    painter.fillRect(picture.rect(), gradient);
    painter.end();
    QRandomGenerator grain(7);
    for (int y = 0; y < picture.height(); y += 3) {
      auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < picture.width(); x += 2) row[x] ^= grain.generate() & 0x0F0F0F;
    }
    if (!picture.save(jpeg, "JPEG", 90)) failure = QStringLiteral("could not write the JPEG");

    bigCdg = writeCdg(QStringLiteral("big.cdg"), 19'000'008);
    smallCdg =
        writeCdg(QStringLiteral("small.cdg"), 60 * CDGProgram::kPacketsPerSecond * CDGProgram::kPacketSize);
    for (const QString& cdg : {bigCdg, smallCdg}) {
      QString mp3 = cdg;
      mp3.replace(QStringLiteral(".cdg"), QStringLiteral(".mp3"));
      QProcess ffmpeg;
      ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                              "sine=frequency=440:sample_rate=44100:duration=20", "-c:a",
                                              "libmp3lame", "-b:a", "128k", mp3});
      if (!ffmpeg.waitForFinished(60'000) || ffmpeg.exitCode() != 0)
        failure = QStringLiteral("ffmpeg could not make the MP3");
    }
  }

  // Packets laid out like a lyrics disc: a memory preset, then tiles drawn and highlighted.
  QString writeCdg(const QString& name, qsizetype bytes) {
    QByteArray packets(bytes, '\0');
    QRandomGenerator random(11);
    for (qsizetype at = 0; at + CDGProgram::kPacketSize <= bytes; at += CDGProgram::kPacketSize) {
      char* p = packets.data() + at;
      p[0] = 9;
      const qsizetype n = at / CDGProgram::kPacketSize;
      if (n % 4500 < 16) {
        p[1] = 1;
        continue;
      }
      p[1] = random.bounded(2) ? 6 : 38;
      p[4] = char(random.bounded(16));
      p[5] = char(random.bounded(16));
      p[6] = char(random.bounded(18));
      p[7] = char(random.bounded(50));
      for (int i = 8; i < 20; ++i) p[i] = char(random.bounded(64));
    }
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(packets) != bytes) failure = QStringLiteral("cdg");
    return path;
  }
};

Files& files() {
  static Files made;
  return made;
}

// A new modification time, so that the file is a picture no cache has seen.
void touch(const QString& path) {
  static qint64 step = 0;
  QFile file(path);
  if (file.open(QIODevice::ReadWrite))
    file.setFileTime(QDateTime::currentDateTime().addSecs(++step), QFileDevice::FileModificationTime);
}

bool onAir(const Workspace& workspace) {
  return workspace.outputOpen() && workspace.status().contains(QStringLiteral(" live. "));
}

// Presses Show on `workspace` and turns the event loop until the scene is on air; the longest
// stall and the time to air go to the state's counters.
void measureShow(benchmark::State& state, Workspace& workspace, const std::function<void()>& before) {
  StallTimedApplication& app = StallTimedApplication::instance();
  double stall = 0, air = 0;
  for (auto _ : state) {
    before();
    app.reset();
    const auto pressed = std::chrono::steady_clock::now();
    app.timed([&] { workspace.show(false); });
    if (!app.runUntil([&] { return onAir(workspace); })) {
      state.SkipWithError(("never on air: " + workspace.status()).toStdString().c_str());
      return;
    }
    air = std::max(
        air, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count());
    stall = std::max(stall, app.longestMs());
    workspace.returnToDJ();
    app.runUntil([] { return false; }, 50);
  }
  state.counters["stall_ms"] = stall;
  state.counters["on_air_ms"] = air;
}

// Once, unmeasured, what the console has done long before a Show: the first text the process draws
// loads its fonts, the first karaoke audio opens the sound system.
void warmUp(Workspace& workspace, const std::function<void()>& draft) {
  draft();
  StallTimedApplication::instance().runUntil([&] { return !workspace.busy(); });
  workspace.show(false);
  StallTimedApplication::instance().runUntil([&] { return onAir(workspace); });
  workspace.returnToDJ();
}

void BM_ShowWith30MegapixelPicture(benchmark::State& state, bool asBackdrop) {
  if (!files().failure.isEmpty()) return state.SkipWithError(files().failure.toStdString().c_str());
  Workspace workspace(false);
  warmUp(workspace, [] {});
  Scene draft = workspace.draft();
  if (asBackdrop)
    draft.backgroundImagePath = files().jpeg;
  else
    draft.imagePath = files().jpeg;
  measureShow(state, workspace, [&] {
    touch(files().jpeg);
    workspace.setDraft(draft);
  });
}
BENCHMARK_CAPTURE(BM_ShowWith30MegapixelPicture, backdrop, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ShowWith30MegapixelPicture, photo, false)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pair is prepared (off the main thread) before each Show, as the karaoke panel does.
void BM_ShowKaraokePair(benchmark::State& state, bool big) {
  if (!files().failure.isEmpty()) return state.SkipWithError(files().failure.toStdString().c_str());
  Workspace workspace(false);
  workspace.setMode(PerformanceMode::karaoke);
  const QString cdg = big ? files().bigCdg : files().smallCdg;
  const auto prepare = [&](const QString& path) {
    workspace.prepare(
        KaraokeEntry{.id = QUuid::createUuid(), .singer = "Guest", .title = "Song", .path = path});
  };
  // With the other pair, so that nothing of this one is read before.
  warmUp(workspace, [&] { prepare(big ? files().smallCdg : files().bigCdg); });
  StallTimedApplication& app = StallTimedApplication::instance();
  measureShow(state, workspace, [&] {
    prepare(cdg);
    app.runUntil([&] { return !workspace.busy() && workspace.draft().cdgPath == cdg; });
  });
}
BENCHMARK_CAPTURE(BM_ShowKaraokePair, cdg_19MB, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ShowKaraokePair, cdg_1min, false)->Unit(benchmark::kMillisecond)->Iterations(3);

// Take of the photo's draft onto a programme that is on air with a plain scene.
void BM_TakeWith30MegapixelPhoto(benchmark::State& state) {
  if (!files().failure.isEmpty()) return state.SkipWithError(files().failure.toStdString().c_str());
  Workspace workspace(false);
  warmUp(workspace, [] {});
  StallTimedApplication& app = StallTimedApplication::instance();
  const Scene plain = workspace.draft();
  Scene draft = plain;
  draft.imagePath = files().jpeg;
  double stall = 0, taken = 0;
  for (auto _ : state) {
    workspace.setDraft(plain);
    workspace.show(false);
    if (!app.runUntil([&] { return onAir(workspace); })) return state.SkipWithError("never on air");
    touch(files().jpeg);
    workspace.setDraft(draft);
    app.reset();
    const auto pressed = std::chrono::steady_clock::now();
    app.timed([&] { workspace.takeOverlay(); });
    if (!app.runUntil([&] { return workspace.status().startsWith(QStringLiteral("Text/photo layer taken. ")); })) {
      state.SkipWithError(("never taken: " + workspace.status()).toStdString().c_str());
      return;
    }
    taken = std::max(
        taken, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count());
    stall = std::max(stall, app.longestMs());
    workspace.returnToDJ();
    app.runUntil([] { return false; }, 50);
  }
  state.counters["stall_ms"] = stall;
  state.counters["taken_ms"] = taken;
}
BENCHMARK(BM_TakeWith30MegapixelPhoto)->Unit(benchmark::kMillisecond)->Iterations(3);

// Whether every scene canvas of the console shows a picture at its middle: the photo, which the
// scene without text and on black shows there alone.
bool photoShown(const QWidget& console) {
  const QList<OutputView*> canvases = console.findChildren<OutputView*>();
  if (canvases.isEmpty()) return false;
  for (const OutputView* canvas : canvases) {
    const QImage portrait = canvas->portraitLayer()->contents();
    if (portrait.isNull() || qAlpha(portrait.pixel(portrait.width() / 2, portrait.height() / 2)) == 0) return false;
  }
  return true;
}

// The console made and shown for a workspace whose draft, as restored, holds the photo.
void BM_StartWith30MegapixelPhotoInDraft(benchmark::State& state) {
  if (!files().failure.isEmpty()) return state.SkipWithError(files().failure.toStdString().c_str());
  StallTimedApplication& app = StallTimedApplication::instance();
  Workspace workspace(false);
  Scene draft = workspace.draft();
  draft.headline.clear();
  draft.name.clear();
  draft.subtitle.clear();
  draft.background = QStringLiteral("Black");
  // Once, unmeasured, with no photo: the first console of the process loads its fonts and styles.
  {
    workspace.setDraft(draft);
    OperatorWindowCoordinator windows(workspace, nullptr);
    windows.showMain();
    app.runUntil([] { return false; }, 300);
  }
  draft.imagePath = files().jpeg;
  double stall = 0, shown = 0;
  for (auto _ : state) {
    touch(files().jpeg);
    workspace.setDraft(draft);
    app.reset();
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<OperatorWindowCoordinator> windows;
    app.timed([&] {
      windows = std::make_unique<OperatorWindowCoordinator>(workspace, nullptr);
      windows->showMain();
    });
    if (!app.runUntil([&] { return photoShown(*windows->mainWindow()); })) {
      state.SkipWithError("the preview never showed the photo");
      return;
    }
    shown = std::max(
        shown, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    stall = std::max(stall, app.longestMs());
    app.timed([&] { windows.reset(); });
    app.runUntil([] { return false; }, 50);
  }
  state.counters["stall_ms"] = stall;
  state.counters["shown_ms"] = shown;
}
BENCHMARK(BM_StartWith30MegapixelPhotoInDraft)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The console draws with the application's own fonts, as it does on the night.
  if (qEnvironmentVariableIsEmpty("GLOWMARK_RESOURCES")) qputenv("GLOWMARK_RESOURCES", GLOWMARK_RESOURCES_PATH);
  return bench::runGuiBenchmarks<StallTimedApplication>(argc, argv);
}
