#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace glowmark {

// A text drawn on at most a number of lines, the last one elided (at its end,
// or in its middle where the end carries what changes, such as a count); the
// whole text is its help text. Plain text only: guest and file names are never
// read as markup. Its height follows the lines it needs in its width.
class LineLimitedText : public QWidget {
  Q_OBJECT

 public:
  explicit LineLimitedText(QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  int lineLimit() const { return lineLimit_; }
  void setLineLimit(int lines);
  void setColor(const QColor& color);
  void setElideMode(Qt::TextElideMode mode);
  const QColor& color() const { return color_; }
  // The lines as drawn in a width (the current one by default).
  QStringList shownLines(int width = -1) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString text_;
  int lineLimit_ = 2;
  Qt::TextElideMode elide_ = Qt::ElideRight;
  QColor color_;
};

}  // namespace glowmark
