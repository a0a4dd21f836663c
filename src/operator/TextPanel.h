#pragma once

#include <QString>
#include <QWidget>

#include "operator/OperatorBlocks.h"
#include "scene/LibraryRecords.h"
#include "scene/Scene.h"

class QPushButton;

namespace glowmark {

class OperatorView;
class OutputView;
class PictureFrame;

// Whether the draft stands at a named text position: the draft's geometry and
// that of a copy moved to the position agree within 0.01 in x, y and scale,
// both read through the clamps. Image position and placement are not compared.
bool selectedTextPosition(const Scene& draft, const QString& name);

// One of the nine text position buttons.
class TextPositionButton : public OperatorBlock {
  Q_OBJECT

 public:
  TextPositionButton(OperatorView& view, const QString& name, QWidget* parent = nullptr);
  QPushButton* button() const { return button_; }
  bool selected() const { return selected_; }

 protected:
  void refreshValue() override;

 private:
  OperatorView& view_;
  QString name_;
  QPushButton* button_;
  bool selected_ = false;
};

// The Text panel: the private preview of the draft with its caption, then the
// controls that type and style the draft. Nothing here touches the live output.
class TextPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TextPanel(OperatorView& view, QWidget* parent = nullptr);

  PictureFrame* previewFrame() const { return preview_; }
  // The preview's canvas.
  OutputView* previewCanvas() const;
  DisclosureGroup* headingGroup() const { return headingGroup_; }
  DisclosureGroup* fineGroup() const { return fineGroup_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refreshPreview();
  void drawPreview();

  OperatorView& view_;
  PictureFrame* preview_;
  bool previewPending_ = false;
  bool previewStale_ = false;
  DisclosureGroup* headingGroup_ = nullptr;
  DisclosureGroup* fineGroup_ = nullptr;
};

// The Text panel's bar under its scrolling content: "Apply to screen" (Take,
// Ctrl+T) and the programme text switch.
class TextBottomBar : public QWidget {
  Q_OBJECT

 public:
  explicit TextBottomBar(OperatorView& view, QWidget* parent = nullptr);

  ButtonBlock* applyButton() const { return apply_; }
  ButtonBlock* textButton() const { return text_; }

  // Disabled while busy; in the follow mode enabled only while the guest loop
  // plays or the follow engine can show; enabled in the other modes.
  static bool applyEnabled(bool busy, PerformanceMode mode, bool guestActive, bool canShow);

 private:
  ButtonBlock* apply_;
  ButtonBlock* text_;
};

}  // namespace glowmark
