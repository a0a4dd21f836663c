/*
 * Fits a child widget into the largest centred 16:9 rectangle and rounds its corners by laying a
 * second child over it, which paints the window colour outside the curve. Both setPicture() and
 * resizeEvent() end in place(), which sets the picture's geometry, lets the overlay rebuild its
 * cached image and mask if needed, and raises it. The overlay reads radius, outline and picture
 * rectangle straight from the frame. PlaceholderPicture is a plain picture that can be put in such
 * a frame.
 */
#include "operator/PictureFrame.h"

#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QResizeEvent>
#include <cmath>

#include "operator/OperatorSymbols.h"

namespace glowmark {

// Paints the window background outside the rounded rectangle, and the outline. The
// drawing is made once per size and look and kept; the widget's mask leaves out the
// middle of the picture, so a picture that repaints inside never repaints the corners.
class PictureFrame::Corners : public QWidget {
 public:
  explicit Corners(PictureFrame* frame) : QWidget(frame), frame_(frame) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

  // Follows the frame's geometry: a new drawing and mask when the size or the look changed.
  void place() {
    setGeometry(frame_->rect());
    const QColor background = palette().color(QPalette::Window);
    const QRect inner = frame_->pictureRect();
    const qreal ratio = devicePixelRatioF();
    // Radius and outline are not compared because only the frame's constructor sets them.
    if (!drawing_.isNull() && drawnFor_ == inner && drawnSize_ == size() && drawnBackground_ == background &&
        drawing_.devicePixelRatio() == ratio)
      return;
    drawnFor_ = inner;
    drawnSize_ = size();
    drawnBackground_ = background;
    // The image is sized in device pixels and then told its ratio, so the painting below works in
    // widget coordinates: 200x100 at ratio 2 gives a 400x200 image. An empty widget gives a null
    // image, and the next place() tries again.
    drawing_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    if (drawing_.isNull()) return;
    drawing_.setDevicePixelRatio(ratio);
    drawing_.fill(Qt::transparent);
    QPainter painter(&drawing_);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(inner), frame_->radius_, frame_->radius_);
    painter.fillPath(outside.subtracted(rounded), background);
    if (frame_->outline_) {
      painter.setPen(QPen(*frame_->outline_, 1));
      painter.setBrush(Qt::NoBrush);
      // The half-pixel inset centres the 1-wide pen on the outermost pixels of the picture, so the
      // straight edges stay sharp and inside the ring that paintedArea() keeps.
      painter.drawRoundedRect(QRectF(inner).adjusted(0.5, 0.5, -0.5, -0.5), frame_->radius_, frame_->radius_);
    }
    painter.end();
    setMask(paintedArea(inner));
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (drawing_.isNull()) return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The source rectangle counts image pixels, not widget units: at ratio 2, a 5x5 area at (10,
    // 0) reads 10x10 pixels from (20, 0).
    for (const QRect& r : event->region()) painter.drawImage(r, drawing_, QRectF(r.topLeft() * drawing_.devicePixelRatio(), r.size() * drawing_.devicePixelRatio()));
  }

  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
      // Dropping the drawing keeps place() from returning early.
      drawing_ = QImage();
      place();
    }
  }

 private:
  // Every pixel the drawing can touch: all outside the picture, its corners, and its edge
  // when it has an outline.
  QRegion paintedArea(const QRect& inner) const {
    QRegion area = QRegion(rect()).subtracted(inner);
    // The extra pixel leaves room for the antialiased end of the curve: radius 5 gives 6x6 corner
    // squares.
    const int r = int(std::ceil(frame_->radius_)) + 1;
    area += QRect(inner.topLeft(), QSize(r, r));
    // QRect::right() is the last column inside the rectangle, hence the + 1: with columns 0 to 99
    // and r = 6 the square starts at 94 and ends at 99.
    area += QRect(QPoint(inner.right() - r + 1, inner.top()), QSize(r, r));
    area += QRect(QPoint(inner.left(), inner.bottom() - r + 1), QSize(r, r));
    area += QRect(QPoint(inner.right() - r + 1, inner.bottom() - r + 1), QSize(r, r));
    if (frame_->outline_) area += QRegion(inner).subtracted(inner.adjusted(1, 1, -1, -1));
    return area;
  }

  PictureFrame* frame_;
  QImage drawing_;
  QRect drawnFor_;
  QSize drawnSize_;
  QColor drawnBackground_;
};

PictureFrame::PictureFrame(double radius, std::optional<QColor> outline, std::optional<int> maxHeight,
                           QWidget* parent)
    : QWidget(parent),
      radius_(radius),
      outline_(outline),
      maxHeight_(maxHeight),
      corners_(new Corners(this)) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int PictureFrame::heightForWidth(int width) const {
  // Whole-number division rounds down: width 300 gives 168, which a limit of 145 cuts to 145.
  const int height = width * 9 / 16;
  return maxHeight_ ? std::min(height, *maxHeight_) : height;
}

QSize PictureFrame::sizeHint() const {
  return QSize(240, heightForWidth(240));
}

QSize PictureFrame::minimumSizeHint() const {
  return QSize(64, 36);
}

QRect PictureFrame::pictureRect() const {
  // The largest 16:9 rectangle inside the frame, centred.
  int width = this->width();
  // Width decides first, height only when the result is too tall. A 300x145 frame would need 168,
  // so it takes height 145, width 257 and a left margin of 21.
  int height = width * 9 / 16;
  if (height > this->height()) {
    height = this->height();
    width = height * 16 / 9;
  }
  return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void PictureFrame::setPicture(QWidget* picture) {
  // Without this check, setting the current picture again would delete it and then use it.
  if (picture_ == picture) return;
  // The old widget goes at once, so a caller must not keep a pointer to it. One already destroyed
  // elsewhere reads as null here, and deleting null does nothing.
  delete picture_;
  picture_ = picture;
  if (picture_) {
    picture_->setParent(this);
    // A child added to a parent that is already visible stays hidden until it is shown.
    picture_->show();
  }
  place();
}

void PictureFrame::place() {
  if (picture_) picture_->setGeometry(pictureRect());
  corners_->place();
  // A newly added picture lies on top of its siblings, so its square corners would cover the
  // overlay without this.
  corners_->raise();
}

void PictureFrame::resizeEvent(QResizeEvent*) {
  place();
}

PlaceholderPicture::PlaceholderPicture(QWidget* parent) : QWidget(parent) {}

void PlaceholderPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  // White at half brightness and half opacity.
  const QColor dimmed(128, 128, 128, 128);
  // A quarter of the height, kept within 12 to 28: height 36 gives 12 rather than 9, height 145
  // gives 28 rather than 36.
  const int size = std::max(12, std::min(28, height() / 4));
  const QPixmap film = operator_symbols::symbol(QStringLiteral("film"), dimmed, size, devicePixelRatioF());
  painter.drawPixmap((width() - size) / 2, (height() - size) / 2, film);
}

}  // namespace glowmark
