#include "operator/OperatorPreviewRender.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "output/OutputView.h"
#include "platform/imaging/PngEncoder.h"
#include "scene/CelebrationTypography.h"
#include "workspace/Workspace.h"

namespace glowmark::operator_preview {

namespace {

constexpr int kDemoCount = 10;

void writeLine(std::FILE* stream, const QString& text) {
  const QByteArray line = (text + QLatin1Char('\n')).toUtf8();
  std::fwrite(line.constData(), 1, size_t(line.size()), stream);
  std::fflush(stream);
}

void editDraft(Workspace& workspace, const std::function<void(Scene&)>& change) {
  Scene draft = workspace.draft();
  change(draft);
  workspace.setDraft(draft);
}

// Turns the event loop until no preview of `root` draws a layer off the main thread, at most
// kPictureWaitMs: a picture that takes longer is left out, as the console shows it meanwhile.
void waitForPreviewPictures(const QWidget& root) {
  constexpr int kPictureWaitMs = 10'000;
  const auto pending = [&root] {
    const QList<OutputView*> canvases = root.findChildren<OutputView*>();
    return std::any_of(canvases.begin(), canvases.end(),
                       [](const OutputView* canvas) { return canvas->picturesPending(); });
  };
  QElapsedTimer waited;
  waited.start();
  while (pending() && waited.elapsed() < kPictureWaitMs) {
    QThread::msleep(5);
    QCoreApplication::processEvents();
  }
  QCoreApplication::sendPostedEvents();
}

}  // namespace

void fillDemoWorkspace(Workspace& workspace) {
  const QStringList& templates = CelebrationTypography::templates();
  for (int n = 1; n <= kDemoCount; ++n) {
    workspace.setSelectedSceneID(std::nullopt);
    workspace.setSceneTitle(QStringLiteral("Demo · celebration ") + QString::number(n));
    // Each text is a write of its own, as typing it would be.
    editDraft(workspace, [n](Scene& draft) {
      draft.name = n == 1 ? QStringLiteral("Ottilie") : QStringLiteral("Celebration ") + QString::number(n);
    });
    editDraft(workspace, [](Scene& draft) { draft.headline = QStringLiteral("A NIGHT TO REMEMBER"); });
    editDraft(workspace,
              [](Scene& draft) { draft.subtitle = QStringLiteral("HAPPY BIRTHDAY · THIS IS YOUR MOMENT"); });
    workspace.applyTemplate(templates.at((n - 1) % templates.size()));
    workspace.saveCelebration();
  }
  if (!workspace.library().empty()) workspace.prepareSaved(workspace.library().front().id);
  editDraft(workspace, [](Scene& draft) {
    CelebrationStyle style = draft.visualStyle();
    style.motion = QStringLiteral("Float");
    draft.setVisualStyle(style);
  });
  workspace.setStatus(
      QStringLiteral("Ten screenshot-only demo celebrations. Prepare privately, then Take the moment."));
}

std::optional<QImage> renderConsole(Workspace& workspace) {
  OperatorWindowCoordinator windows(workspace, nullptr);
  // A borderless window of exactly the console's size; it is drawn, never shown.
  QWidget host(nullptr, Qt::FramelessWindowHint);
  host.setAttribute(Qt::WA_DontShowOnScreen);
  operator_look::apply(&host);
  auto* layout = new QVBoxLayout(&host);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new OperatorView(workspace, windows, std::nullopt);
  layout->addWidget(view);
  host.setFixedSize(kWidth, kHeight);
  host.show();
  layout->activate();
  // The monitors draw their pictures when the posted work of this turn is done, and their photos
  // off the main thread: the picture waits for those, as the operator's eye would.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  waitForPreviewPictures(host);

  QImage picture(QSize(kWidth, kHeight), QImage::Format_ARGB32_Premultiplied);
  if (picture.isNull()) return std::nullopt;
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  host.render(&painter);
  painter.end();
  host.hide();
  return picture;
}

int run() {
  auto workspace = std::make_unique<Workspace>(false);
  fillDemoWorkspace(*workspace);
  const std::optional<QImage> picture = renderConsole(*workspace);
  if (!picture) {
    writeLine(stderr, QStringLiteral("Could not render operator preview"));
    return 1;
  }
  // The folder is not made: the run writes only where it was asked to.
  const QString path = QDir::current().absoluteFilePath(QStringLiteral(".build/operator-preview.png"));
  const QByteArray png = platform::encodePng(*picture);
  if (png.isEmpty()) {
    writeLine(stderr, QStringLiteral("Render failed: PNG encoding failed."));
    return 1;
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(png) != png.size() ||
      !file.flush()) {
    // The system's reason, with the file's name and never its path.
    writeLine(stderr, QStringLiteral("Render failed: Could not write \u201c%1\u201d: %2")
                          .arg(QFileInfo(path).fileName(), file.errorString()));
    return 1;
  }
  file.close();
  writeLine(stdout, QStringLiteral("Rendered operator UI without opening an audience output: ") + path);
  return 0;
}

}  // namespace glowmark::operator_preview
