/*
 * Builds one main window on first demand and hands out that same window afterwards. Showing it and
 * creating either menu go through the same construction, so these calls may come in any order. The
 * two changing labels are filled once when the window is built and again on each change signal
 * from the workspace or the updater. Both sources are held by guarded pointers, because they may
 * be destroyed earlier, and the updater may be null from the start.
 */
#include "workspace/PlaceholderOperatorWindows.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QVBoxLayout>

#include "workspace/AppUpdater.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

PlaceholderOperatorWindows::PlaceholderOperatorWindows(Workspace& workspace, AppUpdater* updater,
                                                       QObject* parent)
    : OperatorWindowsPort(parent), workspace_(&workspace), updater_(updater) {}

PlaceholderOperatorWindows::~PlaceholderOperatorWindows() = default;

QMainWindow* PlaceholderOperatorWindows::prepareMain() {
  // Later calls stop here, so the widgets and the signal connections below are made a single time.
  if (window_) return window_.get();
  window_ = std::make_unique<QMainWindow>();
  window_->setWindowTitle(QStringLiteral("Glowmark"));
  window_->resize(960, 600);

  auto* view = new QWidget(window_.get());
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 32, 32, 32);
  QLabel* title = plainLabel(QStringLiteral("Glowmark"), view);
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() * 2);
  font.setBold(true);
  title->setFont(font);
  layout->addWidget(title);
  layout->addWidget(plainLabel(
      QStringLiteral(
          "The operator console is not available in this build. Your workspace is kept and saved."),
      view));
  QLabel* status = plainLabel(QString(), view);
  status->setObjectName(QStringLiteral("workspaceStatus"));
  layout->addWidget(status);
  QLabel* note = plainLabel(QString(), view);
  note->setObjectName(QStringLiteral("updateNote"));
  layout->addWidget(note);
  layout->addStretch(1);
  window_->setCentralWidget(view);

  if (workspace_) {
    const auto showStatus = [this, status] {
      if (workspace_) status->setText(workspace_->status());
    };
    // The label is the connection's context object, so the connection ends when the label is
    // destroyed and the captured pointer is not used after that.
    connect(workspace_, &Workspace::statusChanged, status, showStatus);
    // The signal tells of later changes only, so the present status is filled in directly.
    showStatus();
  }
  if (updater_) {
    const auto showNote = [this, note] {
      if (updater_) note->setText(updater_->note());
    };
    connect(updater_, &AppUpdater::noteChanged, note, showNote);
    showNote();
  }
  return window_.get();
}

void PlaceholderOperatorWindows::showMain() {
  QMainWindow* window = prepareMain();
  // showNormal() also brings back a minimized window, which raising alone would not do.
  window->showNormal();
  window->raise();
  window->activateWindow();
}

QMenu* PlaceholderOperatorWindows::windowMenu() {
  if (windowMenu_) return windowMenu_;
  // The window is the menu's parent and deletes it. Calling prepareMain() here lets the menu be
  // asked for before the window exists.
  windowMenu_ = new QMenu(QStringLiteral("Window"), prepareMain());
  QAction* minimize = windowMenu_->addAction(QStringLiteral("Minimize"));
  minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  connect(minimize, &QAction::triggered, this, [this] {
    if (window_) window_->showMinimized();
  });
  windowMenu_->addSeparator();
  connect(windowMenu_->addAction(QStringLiteral("Glowmark")), &QAction::triggered, this,
          &PlaceholderOperatorWindows::showMain);
  return windowMenu_;
}

QMenu* PlaceholderOperatorWindows::helpMenu() {
  if (helpMenu_) return helpMenu_;
  helpMenu_ = new QMenu(QStringLiteral("Help"), prepareMain());
  QAction* guide = helpMenu_->addAction(QStringLiteral("The guide is not available in this build."));
  guide->setEnabled(false);
  return helpMenu_;
}

void PlaceholderOperatorWindows::shutdown() {
  // Set before the window closes, so that whatever reacts to the close already reads closing() as
  // true.
  closing_ = true;
  if (window_) window_->close();
}

}  // namespace glowmark
