#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <initializer_list>

#include "operator/OperatorBlocks.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace glowmark {

class LineLimitedText;
class OperatorView;
class SelectableText;
class Workspace;
struct Scene;

// Small pieces the module panels share beyond the common blocks.
namespace panel_parts {

// A wrapping plain-text note in a font and colour.
QLabel* note(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// A section title in the bold caption style.
QLabel* boldCaption(const QString& text, QWidget* parent = nullptr);
// A button in the caption style, refreshed with the view.
ButtonBlock* button(OperatorView& view, std::function<QString()> label, std::function<void()> action,
                    ButtonBlock::Look look = ButtonBlock::Look::standard);
ButtonBlock* button(OperatorView& view, const QString& label, std::function<void()> action);
// A row of widgets with the default spacing, left-aligned. A row of controls
// carries on on a new line where the panel is too narrow for it; with
// `stretchAtEnd` false it is one line whose items share its width.
QLayout* row(std::initializer_list<QWidget*> items, bool stretchAtEnd = true);
// A leading-aligned column of a spacing, without margins.
QVBoxLayout* column(QWidget* owner, int spacing);

// One write of the draft with a change applied.
void editDraft(Workspace& model, const std::function<void(Scene&)>& change);

// A text the model decides, on at most a number of lines; refreshed with the view.
class LimitedCaptionBlock : public OperatorBlock {
  Q_OBJECT

 public:
  LimitedCaptionBlock(std::function<QString()> text, int lines, const QFont& font, const QColor& color,
                      QWidget* parent = nullptr);
  LineLimitedText* text() const { return label_; }

 protected:
  void refreshValue() override;

 private:
  std::function<QString()> text_;
  LineLimitedText* label_;
};

// A text the model decides that the operator can select and copy (a status that
// names a file); it wraps inside long names, so it never widens the panel.
class SelectableCaptionBlock : public OperatorBlock {
  Q_OBJECT

 public:
  SelectableCaptionBlock(std::function<QString()> text, const QFont& font, const QColor& color,
                         QWidget* parent = nullptr);
  SelectableText* text() const { return label_; }

 protected:
  void refreshValue() override;

 private:
  std::function<QString()> text_;
  SelectableText* label_;
};

}  // namespace panel_parts

}  // namespace glowmark
