#pragma once

#include <QColor>
#include <QString>
#include <QTextEdit>

namespace glowmark {

// A plain text that wraps at word boundaries, and inside a word that is wider
// than the line (a long file name), so that it never widens its panel; it can
// be selected and copied, and its height follows the lines it needs in its
// width. Guest and file names are never read as markup.
class SelectableText : public QTextEdit {
  Q_OBJECT

 public:
  explicit SelectableText(QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  void setColor(const QColor& color);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString text_;
  mutable int measuredWidth_ = -1;
  mutable int measuredHeight_ = 0;
};

}  // namespace glowmark
