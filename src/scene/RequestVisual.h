#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <memory>

#include "platform/layers/Layer.h"
#include "scene/RequestDisplaySettings.h"

namespace glowmark {

// A guest request or shout-out as drawn on the programme: a dark plate across
// the canvas with an accent bar, heading and byline, and the message, fitted into
// its window or running as a marquee. Made once and never changed; shared by the
// request client, the canvas views and the recorder.
class RequestVisual {
 public:
  // Renders the plate and the message at once. Any text and settings are drawn; nothing fails.
  RequestVisual(const QString& heading, const QString& message, const QString& byline,
                const RequestDisplaySettings& settings);
  static std::shared_ptr<const RequestVisual> make(const QString& heading, const QString& message,
                                                   const QString& byline,
                                                   const RequestDisplaySettings& settings);

  const QUuid& id() const { return id_; }
  // The 1920×1080 background with heading and byline, transparent elsewhere.
  const QImage& plate() const { return plate_; }
  // The message alone, 145 pixels high and at least 1680 wide.
  const QImage& text() const { return text_; }
  // The plate's rectangle on the canvas (y up): (70, 770 / 400 / 55, 1780, 265).
  QRectF rect() const { return rect_; }
  bool marquee() const { return marquee_; }
  // The media clock (platform::currentMediaTime) when the banner was made; the marquee counts from here.
  double started() const { return started_; }
  // Marquee speed in pixels per second.
  double speed() const { return speed_; }
  const RequestDisplaySettings& settings() const { return settings_; }
  // The window in which the message shows (y up): (rect x + 32, rect y + 65, 1680, 145).
  QRectF textRect() const;
  // The marquee's repeat distance: the message's width plus a gap of 150.
  double period() const { return text_.width() + 150.0; }

  // The banner at a time on the media clock, 1920×1080.
  QImage image(double at) const;

  // A new 1920×1080 layer tree for a live canvas; its marquee runs by itself,
  // counted from `started` like image(at:). Every call builds a new tree.
  std::shared_ptr<platform::Layer> layer() const;

  // The message font: the named font at the settings' size (the semibold
  // interface face when it is not installed), made smaller in 2-pixel steps
  // until the message fits 145 pixels high or the size is 28 or less. A marquee never shrinks.
  static QFont messageFont(const QString& message, const RequestDisplaySettings& settings);

 private:
  QUuid id_;
  RequestDisplaySettings settings_;
  bool marquee_ = false;
  double started_ = 0;
  double speed_ = 130;
  QRectF rect_;
  QImage plate_;
  QImage text_;
};

}  // namespace glowmark
