/*
 * Paints a request banner into two bitmaps at construction, a full-canvas plate and a strip with
 * just the message, then combines them in two ways. image() composes one frame for a given media
 * time, while layer() builds a layer tree whose marquee runs on its own. Both count from the same
 * start time at the same speed and repeat distance, so a frame and a live view agree on where the
 * text stands.
 */
#include "scene/RequestVisual.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "scene/Canvas.h"
#include "platform/layers/MediaClock.h"
#include "scene/SceneColor.h"
#include "scene/SceneFonts.h"
#include "scene/SceneText.h"

namespace glowmark {
namespace {

constexpr double kPlateWidth = 1780;
constexpr double kPlateHeight = 265;
constexpr double kTextWidth = 1680;
constexpr double kTextHeight = 145;
// Written again as 150.0 in period() in the header. image() moves by period() and layer() by this
// constant, so changing one alone makes the two marquees run apart.
constexpr double kMarqueeGap = 150;
constexpr double kSmallestFitted = 28;

scenetext::TextAttributes plain(const QFont& font, const QColor& color, scenetext::Paragraph paragraph) {
  return scenetext::TextAttributes{.font = font, .color = color, .paragraph = paragraph, .shadow = false};
}

QFont messageFontAt(const RequestDisplaySettings& settings, double size) {
  if (const auto family = scenefonts::installedFamily(scenefonts::withStandIns(settings.font)))
    return scenefonts::canvasFont(*family, size);
  return scenefonts::systemFont(size, QFont::DemiBold);
}

// Heading and byline: what does not fit their rectangle is cut off.
void drawLabel(QPainter& p, const QString& text, const scenetext::TextAttributes& attributes,
               const QRectF& yUpRect) {
  const QRectF rect = canvas::toQt(yUpRect);
  // Saving the state keeps this clip from cutting off what is painted after the label.
  p.save();
  p.setClipRect(rect, Qt::IntersectClip);
  scenetext::draw(p, text, attributes, rect);
  p.restore();
}

}  // namespace

RequestVisual::RequestVisual(const QString& heading, const QString& message, const QString& byline,
                             const RequestDisplaySettings& settings)
    : id_(QUuid::createUuid()),
      settings_(settings),
      marquee_(settings.motion == QStringLiteral("Marquee")),
      started_(platform::currentMediaTime()) {
  // y runs upwards: from 770 the plate reaches 1035, which leaves 45 to the top edge at 1080. An
  // unknown name lands at 55, like "Lower third".
  const double y = settings.position == QStringLiteral("Top")      ? 770
                   : settings.position == QStringLiteral("Centre") ? 400
                                                                   : 55;
  rect_ = QRectF(70, y, kPlateWidth, kPlateHeight);
  const QColor accent = SceneRenderer::color(settings.accent);

  plate_ = scenefonts::newBitmap(static_cast<int>(canvas::kWidth), static_cast<int>(canvas::kHeight));
  if (!plate_.isNull()) {
    QPainter p(&plate_);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QPainterPath plateShape;
    plateShape.addRoundedRect(canvas::toQt(rect_), 18, 18);
    p.fillPath(plateShape, QColor::fromRgbF(0.025f, 0.025f, 0.025f, 0.93f));
    p.fillRect(canvas::toQt(QRectF(rect_.x(), rect_.y(), 8, kPlateHeight)), accent);
    // Counted from the plate's bottom edge, the byline takes 18 to 56, the message window 65 to
    // 210 and the heading 218 to 253, so the three bands do not overlap.
    drawLabel(p, heading,
              plain(scenefonts::systemFont(24, QFont::Bold), accent, scenetext::Paragraph::NaturalWrapping),
              QRectF(rect_.x() + 32, rect_.y() + 218, 1710, 35));
    drawLabel(p, byline,
              plain(scenefonts::systemFont(28), QColor::fromRgbF(1, 1, 1, 0.85f),
                    scenetext::Paragraph::NaturalWrapping),
              QRectF(rect_.x() + 32, rect_.y() + 18, 1710, 38));
  }

  const QFont font = messageFont(message, settings);
  const scenetext::TextAttributes style =
      plain(font, SceneRenderer::color(settings.textColor),
            marquee_ ? scenetext::Paragraph::NaturalClipping : scenetext::Paragraph::NaturalWrapping);
  double width = kTextWidth;
  if (marquee_) {
    const double oneLine = scenetext::lineSize(message, style).width();
    width = std::clamp(std::ceil(oneLine) + kMarqueeGap, kTextWidth, 30000.0);
  }
  text_ = scenefonts::newBitmap(static_cast<int>(width), static_cast<int>(kTextHeight));
  if (!text_.isNull()) {
    QPainter p(&text_);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setClipRect(QRectF(0, 0, width, kTextHeight));
    scenetext::draw(p, message, style, QRectF(0, 0, width, kTextHeight));
  }
}

std::shared_ptr<const RequestVisual> RequestVisual::make(const QString& heading, const QString& message,
                                                         const QString& byline,
                                                         const RequestDisplaySettings& settings) {
  return std::make_shared<const RequestVisual>(heading, message, byline, settings);
}

QRectF RequestVisual::textRect() const {
  return QRectF(rect_.x() + 32, rect_.y() + 65, kTextWidth, kTextHeight);
}

QFont RequestVisual::messageFont(const QString& message, const RequestDisplaySettings& settings) {
  QFont font = messageFontAt(settings, settings.safeSize());
  if (settings.motion == QStringLiteral("Marquee")) return font;
  const auto style = [](const QFont& f) {
    return plain(f, Qt::white, scenetext::Paragraph::NaturalWrapping);
  };
  // Measures at the width the constructor draws in; the two must stay equal or the fit is wrong.
  // From 29 one step gives 27 and the loop ends without measuring again, so a long message can
  // still overflow and is then cut by the bitmap's clip.
  while (font.pointSizeF() > kSmallestFitted) {
    if (scenetext::wrappedSize(message, style(font), kTextWidth).height <= kTextHeight) break;
    font.setPointSizeF(font.pointSizeF() - 2);
  }
  return font;
}

QImage RequestVisual::image(double at) const {
  // Painting on a copy leaves plate_ as it was for the next frame.
  QImage picture = plate_.copy();
  if (picture.isNull()) return picture;
  QPainter p(&picture);
  const QRectF window = textRect();
  double offset = 0;
  if (marquee_) {
    const double elapsed = std::isfinite(at) ? std::max(at - started_, 0.0) : 0.0;
    // With a strip of 2051 the period is 2201, so after 20 s the text has moved 2600 and stands at
    // offset 399. A time before the start, or one that is not finite, shows offset 0.
    offset = std::fmod(elapsed * speed_, period());
  }
  p.setClipRect(canvas::toQt(window));
  const QRectF first(window.x() - offset, window.y(), text_.width(), text_.height());
  p.drawImage(canvas::toQt(first), text_);
  // The second copy follows one period behind. When the offset wraps to 0, the first copy takes
  // the place the second had just reached, so no jump shows.
  if (marquee_) p.drawImage(canvas::toQt(first.translated(period(), 0)), text_);
  return picture;
}

std::shared_ptr<platform::Layer> RequestVisual::layer() const {
  using platform::Layer;
  platform::LayerTransaction transaction;
  auto root = Layer::create();
  root->setFrame(QRectF(0, 0, canvas::kWidth, canvas::kHeight));
  auto plate = Layer::create();
  plate->setFrame(QRectF(0, 0, canvas::kWidth, canvas::kHeight));
  plate->setContents(plate_);
  root->addSublayer(plate);

  auto clip = Layer::create();
  clip->setFrame(textRect());
  clip->setMasksToBounds(true);
  root->addSublayer(clip);

  const double width = text_.width();
  auto text = Layer::create();
  text->setFrame(QRectF(0, 0, width, kTextHeight));
  text->setContents(text_);
  clip->addSublayer(text);

  if (marquee_) {
    const double distance = width + kMarqueeGap;
    auto second = Layer::create();
    second->setFrame(QRectF(distance, 0, width, kTextHeight));
    second->setContents(text_);
    // As a child of the first strip, the second moves with it, and one animation carries both.
    text->addSublayer(second);
    // Runs one repeat distance per cycle, 2201 / 130 or about 16.9 s for a strip of 2051.
    // Beginning at started_ instead of now puts a tree built later at the same point as image().
    text->addAnimation(platform::BasicAnimation{.keyPath = platform::LayerKeyPath::TranslationX,
                                                .fromValue = 0.0,
                                                .toValue = -distance,
                                                .beginTime = started_,
                                                .duration = distance / speed_,
                                                .repeatCount = platform::kRepeatForever},
                       QStringLiteral("request-marquee"));
  }
  return root;
}

}  // namespace glowmark
