#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "operator/Binding.h"

class QAction;
class QCheckBox;
class QKeySequence;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace glowmark {

// One control of an operator panel, kept in step with the model. refresh()
// reads the model and shows it with the control's own signals blocked, so a
// refresh never writes back; only the operator's own actions write.
class OperatorBlock : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // Enabled only while the rule answers true (no rule: always enabled).
  void setEnabledRule(std::function<bool()> rule);
  // Shown only while the rule answers true (no rule: always shown).
  void setShownRule(std::function<bool()> rule);

 public Q_SLOTS:
  void refresh();

 protected:
  virtual void refreshValue() {}

 private:
  std::function<bool()> enabledRule_;
  std::function<bool()> shownRule_;
};

// The small bold tracked caption of section headings, in the secondary colour.
QLabel* makeEyebrow(const QString& text, QWidget* parent = nullptr);
// A label that never reads its text as markup.
QLabel* makePlainLabel(const QString& text, QWidget* parent = nullptr);

// A line of text that the model decides (a status, a sequence, a notice).
class CaptionBlock : public OperatorBlock {
  Q_OBJECT

 public:
  CaptionBlock(std::function<QString()> text, const QFont& font, const QColor& color,
               QWidget* parent = nullptr);
  QLabel* label() const { return label_; }

 protected:
  void refreshValue() override;

 private:
  std::function<QString()> text_;
  QLabel* label_;
};

// A labelled text field: every keystroke writes the binding; the field is set
// from the model only when its text differs, so the cursor stays where it is.
class FieldBlock : public OperatorBlock {
  Q_OBJECT

 public:
  FieldBlock(const QString& label, Binding<QString> text, QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }

 protected:
  void refreshValue() override;

 private:
  Binding<QString> text_;
  QLineEdit* edit_;
};

// A labelled slider over a closed range, with the value as a whole percentage.
class SliderBlock : public OperatorBlock {
  Q_OBJECT

 public:
  static constexpr int kSteps = 10000;

  SliderBlock(const QString& label, Binding<double> value, double lower, double upper,
              QWidget* parent = nullptr);
  QSlider* slider() const { return slider_; }
  QLabel* percentLabel() const { return percent_; }
  // The value as the row shows it: 0.856 reads "86%".
  static QString percentText(double value);

 protected:
  void refreshValue() override;

 private:
  Binding<double> value_;
  double lower_;
  double upper_;
  QSlider* slider_;
  QLabel* percent_;
};

// A labelled pop-up of entries. The binding reads the index of the entry that
// matches the stored value, or −1 when none does: then no entry is selected
// and the stored value stays until the operator picks one.
class PickerBlock : public OperatorBlock {
  Q_OBJECT

 public:
  PickerBlock(const QString& label, const QStringList& entries, Binding<int> selection,
              QWidget* parent = nullptr);
  QComboBox* combo() const { return combo_; }
  QLabel* label() const { return label_; }

 protected:
  void refreshValue() override;

 private:
  Binding<int> selection_;
  QLabel* label_;
  QComboBox* combo_;
};

// A labelled pop-up whose entries the model decides (displays, audio inputs):
// each entry a label and the value stored for it. The entry whose value is the
// stored one is selected; none when no entry has it, and the stored value then
// stays until the operator picks one.
class ChoicePickerBlock : public OperatorBlock {
  Q_OBJECT

 public:
  struct Entry {
    QString label;
    QString value;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  ChoicePickerBlock(const QString& label, std::function<QList<Entry>()> entries, Binding<QString> value,
                    QWidget* parent = nullptr);
  QComboBox* combo() const { return combo_; }
  const QList<Entry>& entries() const { return shown_; }

 protected:
  void refreshValue() override;

 private:
  std::function<QList<Entry>()> entries_;
  Binding<QString> value_;
  QComboBox* combo_;
  QList<Entry> shown_;
};

// A labelled on/off switch.
class ToggleBlock : public OperatorBlock {
  Q_OBJECT

 public:
  ToggleBlock(const QString& label, Binding<bool> value, QWidget* parent = nullptr);
  QCheckBox* box() const { return box_; }

 protected:
  void refreshValue() override;

 private:
  Binding<bool> value_;
  QCheckBox* box_;
};

// A labelled colour well without opacity. Picking goes through the chooser
// (the colour dialog by default); a cancelled or invalid pick writes nothing.
class ColorWellBlock : public OperatorBlock {
  Q_OBJECT

 public:
  using Chooser = std::function<QColor(const QColor& initial, QWidget* parent, const QString& title)>;

  ColorWellBlock(const QString& label, Binding<QColor> color, QWidget* parent = nullptr);
  void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }
  QPushButton* well() const { return well_; }
  // What the well shows now.
  QColor shownColor() const { return shown_; }
  // The operator's pick, as from the dialog.
  void pick(const QColor& color);

 protected:
  void refreshValue() override;

 private:
  Binding<QColor> color_;
  QString title_;
  QPushButton* well_;
  QColor shown_;
  Chooser chooser_;
};

// A push button whose label, enabling and help text follow the model. Its
// action runs only for the operator's press (or its key, while enabled).
class ButtonBlock : public OperatorBlock {
  Q_OBJECT

 public:
  enum class Look { standard, prominent };
  // The colour a standard button takes: none (the ordinary look), the accent,
  // gray (a switch that is off) or green (something on the programme).
  enum class Tint { none, accent, gray, green };

  ButtonBlock(std::function<QString()> label, std::function<void()> action, Look look = Look::standard,
              QWidget* parent = nullptr);
  QPushButton* button() const { return button_; }
  // The key as an action of the button, so that it works while the button's window is active.
  QAction* setShortcut(const QKeySequence& key);
  void setHelpRule(std::function<QString()> help) { help_ = std::move(help); }
  void setTintRule(std::function<Tint()> tint) { tint_ = std::move(tint); }
  // A button that shows only a symbol (drawn in its tint's colour); the label
  // rule then gives its accessible name.
  void setSymbolRule(std::function<QString()> symbol, int size);
  // The accessible description that tells a switch's state ("On", "Off").
  void setStateRule(std::function<QString()> state) { state_ = std::move(state); }
  Tint tint() const { return shownTint_; }
  const QString& symbolName() const { return shownSymbol_; }

 protected:
  void refreshValue() override;

 private:
  std::function<QString()> label_;
  std::function<QString()> help_;
  std::function<Tint()> tint_;
  std::function<QString()> symbol_;
  std::function<QString()> state_;
  int symbolSize_ = 16;
  Tint shownTint_ = Tint::none;
  QString shownSymbol_;
  bool polished_ = false;
  QPushButton* button_;
};

// The colour a tint stands for, on symbols and labels.
QColor tintColor(ButtonBlock::Tint tint);

// A titled group that opens and closes; it keeps its open state itself.
class DisclosureGroup : public QWidget {
  Q_OBJECT

 public:
  DisclosureGroup(const QString& title, const QFont& font, bool expanded, QWidget* parent = nullptr);
  QVBoxLayout* contentLayout() const { return contentLayout_; }
  QToolButton* header() const { return header_; }
  // The title as given (the header escapes its "&").
  const QString& title() const { return title_; }
  bool expanded() const;
  void setExpanded(bool expanded);

 Q_SIGNALS:
  void expandedChanged(bool expanded);

 private:
  QString title_;
  QToolButton* header_;
  QWidget* content_;
  QVBoxLayout* contentLayout_;
};

// A hairline between sections.
QWidget* makeDivider(QWidget* parent = nullptr);

}  // namespace glowmark
