#pragma once

// The module panels over a workspace of doubles with a scripted open panel and
// alert (the draft rig), as the coordinator makes them.

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <memory>

#include "OperatorRig.h"
#include "operator/OperatorBlocks.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "workspace/DraftRig.h"

namespace glowmark::test {

struct PanelRig : DraftRig {
  std::unique_ptr<OperatorWindowCoordinator> windows;

  // Call once the doubles are in place.
  Workspace& start(bool persist = false) {
    make(persist);
    windows = std::make_unique<OperatorWindowCoordinator>(*workspace, nullptr);
    return *workspace;
  }
  ~PanelRig() {
    windows.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  OperatorView* view(OperatorModule module) {
    return windows->prepareModule(module, true)->findChild<OperatorView*>();
  }
  // A small picture file in the rig's folder.
  QString picture(const QString& name, QSize size = QSize(64, 48)) const {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString target = path(name);
    image.save(target);
    return target;
  }
};

// The push button of a view with that text; none when there is none.
inline QPushButton* buttonNamed(QWidget* root, const QString& text) {
  for (QPushButton* button : root->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Whether a widget would be shown with its window (hidden ancestors below the window count).
inline bool shown(const QWidget* widget) {
  for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
    if (w->isHidden()) return false;
  return true;
}

inline SliderBlock* sliderNamed(QWidget* root, const QString& label) {
  for (SliderBlock* block : root->findChildren<SliderBlock*>())
    if (block->slider()->accessibleName() == label) return block;
  return nullptr;
}

}  // namespace glowmark::test
