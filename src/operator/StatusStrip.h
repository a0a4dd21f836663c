#pragma once

#include <QTimer>
#include <QWidget>

#include "operator/OperatorBlocks.h"

class QLabel;

namespace glowmark {

class SelectableText;
class Workspace;

// A small indeterminate spinner, turning only while it is shown.
class BusySpinner : public QWidget {
  Q_OBJECT

 public:
  explicit BusySpinner(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  int step_ = 0;
};

// The one place where a module panel shows the workspace's status line: a
// symbol ("hourglass" while busy, "info.circle" otherwise), the selectable
// status text and, only while busy, a spinner; on a faint accent background.
class StatusStrip : public OperatorBlock {
  Q_OBJECT

 public:
  explicit StatusStrip(const Workspace& workspace, QWidget* parent = nullptr);

  QLabel* symbolLabel() const { return symbol_; }
  SelectableText* textLabel() const { return text_; }
  BusySpinner* spinner() const { return spinner_; }
  // The symbol shown now.
  const QString& symbolName() const { return symbolName_; }

 protected:
  void refreshValue() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  const Workspace& workspace_;
  QLabel* symbol_;
  SelectableText* text_;
  BusySpinner* spinner_;
  QString symbolName_;
};

}  // namespace glowmark
