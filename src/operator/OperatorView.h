#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "operator/Binding.h"
#include "operator/OperatorBlocks.h"
#include "operator/OperatorModule.h"
#include "operator/ProgrammeMonitors.h"
#include "scene/Scene.h"

class QLabel;
class QScrollArea;

namespace glowmark {

class FollowEnginePort;
class GuestVideoPort;
class OperatorWindowCoordinator;
class ProgrammeRecorderPort;
class StatusStrip;
class Workspace;

// The one view behind every operator window: with no module the performance
// console of the main window, with a module that module's panel, framed with
// the common look (a scroll view with the status strip last; the How to and
// Designs panels have frames of their own).
//
// The view owns no model state. It observes the workspace, the recorder, the
// guest loop and the coordinator, and every change they publish refreshes its
// blocks; it never observes the follow engine, whose state reaches it only
// through projections. The building blocks below are what every panel is made
// of; each is refreshed with the view and writes only on the operator's action.
class OperatorView : public QWidget {
  Q_OBJECT

 public:
  OperatorView(Workspace& model, OperatorWindowCoordinator& windows, std::optional<OperatorModule> module,
               QWidget* parent = nullptr);
  ~OperatorView() override;

  Workspace& model() const { return model_; }
  FollowEnginePort& source() const { return source_; }
  ProgrammeRecorderPort& recorder() const { return recorder_; }
  GuestVideoPort& guest() const { return guest_; }
  OperatorWindowCoordinator& windows() const { return windows_; }
  const std::optional<OperatorModule>& module() const { return module_; }
  QColor amber() const;

  // Per-window view state, kept while a panel is hidden and never stored.
  bool karaokeExpanded() const { return karaokeExpanded_; }
  void setKaraokeExpanded(bool expanded) { karaokeExpanded_ = expanded; }
  const QString& designSearch() const { return designSearch_; }
  void setDesignSearch(const QString& text) { designSearch_ = text; }

  // The module's content inside its frame (the console without a module).
  QWidget* content() const { return content_; }
  // The panel's scroll view; none for the console, How to and Designs.
  QScrollArea* scrollArea() const { return scrollArea_; }
  // The panel's status strip as its frame holds it; none where the frame has none.
  StatusStrip* frameStatusStrip() const { return statusStrip_; }
  // The bar kept in view below the scrolling content; none where the module has none.
  QWidget* bottomBar() const { return bottomBar_; }

  // --- building blocks -------------------------------------------------------
  // Each block made here is refreshed with the view from then on.
  QLabel* eyebrow(const QString& text);
  FieldBlock* field(const QString& label, Binding<QString> text);
  SliderBlock* slider(const QString& label, Binding<double> value, double lower, double upper);
  PickerBlock* picker(const QString& label, const QStringList& entries, Binding<int> selection);
  ToggleBlock* toggle(const QString& label, Binding<bool> value);
  ColorWellBlock* colorWell(const QString& label, Binding<QColor> color);
  CaptionBlock* caption(std::function<QString()> text, const QFont& font, const QColor& color);
  StatusStrip* statusPanel();
  // Keeps any block in step with the view.
  template <class Block>
  Block* bind(Block* block) {
    bindBlock(block);
    return block;
  }

  // Bindings into the draft; every write replaces the draft through its setter.
  Binding<QString> draftText(QString Scene::*field);
  Binding<double> draftNumber(double Scene::*field);

 Q_SIGNALS:
  // Every published change of what the view observes; blocks refresh on it.
  void refreshed();

 public Q_SLOTS:
  void refresh();

 private:
  void bindBlock(OperatorBlock* block);
  void observe();
  // What the console's monitors show beside the scene preview.
  MonitorSources monitorSources();
  void buildModule(OperatorModule module);
  void rebuildGuide();

  Workspace& model_;
  FollowEnginePort& source_;
  ProgrammeRecorderPort& recorder_;
  GuestVideoPort& guest_;
  OperatorWindowCoordinator& windows_;
  std::optional<OperatorModule> module_;
  bool karaokeExpanded_ = true;
  QString designSearch_;
  QPointer<QWidget> content_;
  QScrollArea* scrollArea_ = nullptr;
  StatusStrip* statusStrip_ = nullptr;
  QWidget* bottomBar_ = nullptr;
};

}  // namespace glowmark
