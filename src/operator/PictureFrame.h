#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace glowmark {

// A 16:9 picture fitted into the width it gets (and at most `maxHeight` high),
// centred, with rounded corners and an optional hairline outline. The corners
// are masked by painting the surrounding background over the picture, so the
// curve stays smooth whatever the picture widget draws.
class PictureFrame : public QWidget {
  Q_OBJECT

 public:
  PictureFrame(double radius, std::optional<QColor> outline, std::optional<int> maxHeight = std::nullopt,
               QWidget* parent = nullptr);

  // Puts a picture widget in the frame; the one before is deleted.
  void setPicture(QWidget* picture);
  QWidget* picture() const { return picture_; }
  // The rectangle the picture fills.
  QRect pictureRect() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Corners;
  void place();

  double radius_;
  std::optional<QColor> outline_;
  std::optional<int> maxHeight_;
  QPointer<QWidget> picture_;
  Corners* corners_;
};

// The picture of a monitor with nothing to show: black with a dimmed film symbol.
class PlaceholderPicture : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderPicture(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace glowmark
