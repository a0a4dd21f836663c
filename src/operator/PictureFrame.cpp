#include "operator/PictureFrame.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "operator/OperatorSymbols.h"

namespace glowmark {

// Paints the window background outside the rounded rectangle, and the outline.
class PictureFrame::Corners : public QWidget {
 public:
  explicit Corners(PictureFrame* frame) : QWidget(frame), frame_(frame) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = QRectF(frame_->pictureRect()).translated(-pos());
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath rounded;
    rounded.addRoundedRect(inner, frame_->radius_, frame_->radius_);
    painter.fillPath(outside.subtracted(rounded), palette().color(QPalette::Window));
    if (frame_->outline_) {
      painter.setPen(QPen(*frame_->outline_, 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(inner.adjusted(0.5, 0.5, -0.5, -0.5), frame_->radius_, frame_->radius_);
    }
  }

 private:
  PictureFrame* frame_;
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
  int height = width * 9 / 16;
  if (height > this->height()) {
    height = this->height();
    width = height * 16 / 9;
  }
  return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void PictureFrame::setPicture(QWidget* picture) {
  if (picture_ == picture) return;
  delete picture_;
  picture_ = picture;
  if (picture_) {
    picture_->setParent(this);
    picture_->show();
  }
  place();
}

void PictureFrame::place() {
  if (picture_) picture_->setGeometry(pictureRect());
  corners_->setGeometry(rect());
  corners_->raise();
  corners_->update();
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
  const int size = std::max(12, std::min(28, height() / 4));
  const QPixmap film = operator_symbols::symbol(QStringLiteral("film"), dimmed, size, devicePixelRatioF());
  painter.drawPixmap((width() - size) / 2, (height() - size) / 2, film);
}

}  // namespace glowmark
