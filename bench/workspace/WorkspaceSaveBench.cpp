// Saving a workspace of 200 saved designs, each holding a thumbnail-sized
// poster and a cut-out of 100 to 400 KB (about 75 MB of file). The goal is
// 50 ms or less for the encoding and the write together, with no more than
// 5 ms of it on the main thread while the operator types.
//
// The pictures are random bytes of those sizes: a save never decodes them,
// and random data is what a compressed PNG looks like to base64.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "platform/files/AtomicPrivateFile.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceFileEncoder.h"

namespace {

using namespace glowmark;

QByteArray pictureBytes(qsizetype size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(seed);
  generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
  bytes.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
  return bytes;
}

std::vector<SavedCelebration> library() {
  static const std::vector<SavedCelebration> designs = [] {
    std::vector<SavedCelebration> made;
    for (int i = 0; i < Workspace::kLibraryLimit; ++i) {
      SavedCelebration design;
      design.title = QStringLiteral("Design %1").arg(i + 1);
      design.scene.headline = QStringLiteral("HAPPY BIRTHDAY");
      design.scene.name = QStringLiteral("Guest %1").arg(i + 1);
      design.scene.imagePath = QStringLiteral("/media/photos/guest-%1.jpg").arg(i + 1);
      design.scene.useCutout = true;
      design.scene.posterPNG = pictureBytes(48 * 1024, quint32(2 * i + 1));
      design.scene.cutoutPNG =
          pictureBytes((100 + 300 * i / (Workspace::kLibraryLimit - 1)) * 1024, quint32(2 * i + 2));
      made.push_back(design);
    }
    return made;
  }();
  return designs;
}

SavedWorkspace record() {
  SavedWorkspace saved;
  saved.library = library();
  return saved;
}

// The worker's part of a save while the operator edits the draft: the
// library's pictures are the same buffers as at the previous save.
void BM_EncodeAndWrite(benchmark::State& state) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("workspace.json"));
  SavedWorkspace saved = record();
  WorkspaceFileEncoder encoder;
  encoder.encode(saved);
  qint64 bytes = 0;
  for (auto _ : state) {
    saved.draft.name += QLatin1Char('x');
    const QList<QByteArray> parts = encoder.encodeParts(saved);
    platform::writePrivateFileAtomically(path, parts);
    bytes = 0;
    for (const QByteArray& part : parts) bytes += part.size();
  }
  state.counters["MB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_EncodeAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same parts split, to show where the time goes.
void BM_EncodeOnly(benchmark::State& state) {
  SavedWorkspace saved = record();
  WorkspaceFileEncoder encoder;
  encoder.encode(saved);
  for (auto _ : state) {
    saved.draft.name += QLatin1Char('x');
    benchmark::DoNotOptimize(encoder.encodeParts(saved));
  }
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteOnly(benchmark::State& state) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("workspace.json"));
  WorkspaceFileEncoder encoder;
  const QList<QByteArray> parts = encoder.encodeParts(record());
  for (auto _ : state) platform::writePrivateFileAtomically(path, parts);
}
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first save after a start, when no picture's text is known yet.
void BM_EncodeAndWriteFirstSave(benchmark::State& state) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("workspace.json"));
  const SavedWorkspace saved = record();
  for (auto _ : state) {
    WorkspaceFileEncoder encoder;
    platform::writePrivateFileAtomically(path, encoder.encodeParts(saved));
  }
}
BENCHMARK(BM_EncodeAndWriteFirstSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread's part of one save: the snapshot of the properties and
// handing it to the save queue. The queue's work is waited for outside the
// measurement.
void BM_SaveOnMainThread(benchmark::State& state) {
  QTemporaryDir folder;
  Workspace workspace(true, {}, folder.filePath(QStringLiteral("workspace.json")));
  workspace.setLibrary(library());
  workspace.save();
  workspace.flushSaves();
  for (auto _ : state) {
    Scene draft = workspace.draft();
    draft.name += QLatin1Char('x');
    workspace.setDraft(draft);  // one keystroke: the draft reaction and the debounce
    workspace.save();
    state.PauseTiming();
    workspace.flushSaves();
    state.ResumeTiming();
  }
  if (workspace.status() != Workspace::initialStatus()) state.SkipWithError("the save failed");
}
// Each iteration also waits for the queue, untimed: a fixed count keeps the run short.
BENCHMARK(BM_SaveOnMainThread)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
