#pragma once

#include <QImage>
#include <QObject>

#include "scene/Scene.h"

namespace glowmark {

class OutputView;

// What the audience output needs of the engine that follows the DJ software when it hands
// the audience window's canvas over to it. The output holds it weakly: a source that goes
// away simply ends following. Main thread only.
class AudienceFollowSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Adds `view` as a view of the audience programme (no preview feed): the source pushes
  // its composed pictures into it from now on.
  virtual void registerAudienceView(OutputView* view) = 0;
  virtual void unregisterView(OutputView* view) = 0;
  // The scene whose text and photo the source keeps on top of its pictures.
  virtual void takeOverlay(const Scene& scene) = 0;
  virtual void setBlackout(bool on) = 0;
  // The overlay scene the source shows now.
  virtual Scene committedOverlay() const = 0;
  // What to record of `shown`, the picture the audience canvas shows: the source's own programme
  // picture where the canvas shows it scaled to the canvas's size, so that a recording is made
  // from the programme and not from its enlargement.
  virtual QImage recordedPicture(const QImage& shown) const { return shown; }
};

// What the audience output needs of the guest video loop that feeds the canvas. Held weakly.
// Main thread only.
class AudienceGuestSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Adds `view` to the loop's viewers; the loop at once sends it its current frame while it
  // plays, else its poster.
  virtual void registerView(OutputView* view) = 0;
  // Removes `view` and takes the guest frame off it.
  virtual void unregisterView(OutputView* view) = 0;
  virtual bool active() const = 0;
  // The newest decoded guest frame; null when there is none.
  virtual QImage frame() const = 0;
};

}  // namespace glowmark
