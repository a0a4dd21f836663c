/*
 * Keeps one canvas as a child widget that fills this widget and stays registered with a follow
 * controller. The setters only store a new value and leave the rest to updateRegistration, which
 * compares the wanted controller with the registered one, moves the canvas if they differ and then
 * runs the configure callback. Both controller pointers turn null when their controller is
 * destroyed, so each is tested before use.
 */
#include "follow/SeratoProgrammePreview.h"

#include <cmath>

#include "follow/SeratoFollowController.h"
#include "output/OutputView.h"

namespace glowmark {

SeratoProgrammePreview::SeratoProgrammePreview(SeratoFollowController& source, SeratoPreviewFeed feed,
                                               ConfigureView configureView, QWidget* parent)
    : QWidget(parent),
      source_(&source),
      feed_(feed),
      configureView_(std::move(configureView)),
      view_(new OutputView(QRect(0, 0, 960, 540), this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  view_->setPicturesFollowSize(true);  // a monitor, never shown at the full canvas size
  registered_ = &source;
  source.registerView(view_, false, feed_);
  if (configureView_) configureView_(*view_);
}

SeratoProgrammePreview::~SeratoProgrammePreview() {
  // Null once that controller has been destroyed, so only a living one is asked to drop the
  // canvas.
  if (registered_) registered_->unregister(view_);
  // The canvas still exists here: as a child it is deleted by the QWidget destructor, which runs
  // after this body.
  view_->setFollowFrame(QImage());
}

void SeratoProgrammePreview::setSource(SeratoFollowController& source) {
  source_ = &source;
  updateRegistration();
}

void SeratoProgrammePreview::setFeed(SeratoPreviewFeed feed) {
  feed_ = feed;
  updateRegistration();
}

void SeratoProgrammePreview::setConfigureView(ConfigureView configureView) {
  configureView_ = std::move(configureView);
  updateRegistration();
}

void SeratoProgrammePreview::updateRegistration() {
  // With the wanted controller gone, a new feed or callback is merely stored; the next setSource
  // applies it.
  if (!source_) return;
  if (registered_ != source_) {
    if (registered_) registered_->unregister(view_);
    registered_ = source_;
  }
  source_->registerView(view_, false, feed_);
  if (configureView_) configureView_(*view_);
}

QSizeF SeratoProgrammePreview::previewSize(std::optional<double> width, std::optional<double> height) {
  // NaN and infinity count as absent, and −5 becomes 0, so no side comes out negative.
  const auto usable = [](std::optional<double> value) -> std::optional<double> {
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return std::max(0.0, *value);
  };
  const std::optional<double> w = usable(width), h = usable(height);
  if (!w && !h) return QSizeF(960, 540);
  if (!w) return QSizeF(*h * 16 / 9, *h);
  if (!h) return QSizeF(*w, *w * 9 / 16);
  return QSizeF(*w, *h);
}

QSize SeratoProgrammePreview::sizeHint() const {
  return previewSize(std::nullopt, std::nullopt).toSize();
}

int SeratoProgrammePreview::heightForWidth(int width) const {
  // A width of 100 gives 56.25, rounded to 56.
  return int(std::lround(previewSize(width, std::nullopt).height()));
}

void SeratoProgrammePreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  view_->setGeometry(rect());
}

}  // namespace glowmark
