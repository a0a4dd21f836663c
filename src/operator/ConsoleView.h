#pragma once

#include <QPointer>
#include <QWidget>

#include "operator/ProgrammeMonitors.h"

class QLabel;
class QVBoxLayout;

namespace glowmark {

class OperatorView;

// The main window's content: the brand, the three monitors (not built at all
// in strip mode) and the workspace's status line.
class ConsoleView : public QWidget {
  Q_OBJECT

 public:
  explicit ConsoleView(OperatorView& view, MonitorSources sources = {}, QWidget* parent = nullptr);

  // The monitor row; none in strip mode.
  ProgrammeMonitors* monitors() const { return monitors_; }
  QLabel* statusLabel() const { return status_; }

 private:
  void refresh();

  OperatorView& view_;
  MonitorSources sources_;
  QVBoxLayout* layout_;
  QPointer<ProgrammeMonitors> monitors_;
  QLabel* status_;
};

}  // namespace glowmark
