#pragma once

// The retained layer tree that the programme canvas, the request banner and the
// recorder draw with.
//
// The model:
// - Coordinates are y-up, origin bottom left, as on the 1920×1080 programme canvas.
//   A layer's `position` is where its anchor point lies in its superlayer's
//   coordinates; `anchorPoint` is a unit fraction of `bounds` (0.5, 0.5 is the centre,
//   the default); `frame` is derived from those and the transform. Sublayers are
//   placed in their superlayer's bounds coordinates. The flip to Qt's y-down happens
//   only inside renderLayerTree(); contents pictures are always drawn upright.
// - Drawing order: background colour, contents, then sublayers by ascending
//   `zPosition` (ties keep insertion order). `masksToBounds` clips contents and
//   sublayers to the bounds. Opacity multiplies down the tree; a hidden layer draws
//   nothing, nor do its sublayers.
// - Times are seconds on the media clock (currentMediaTime(), CLOCK_MONOTONIC).
//   Animations are evaluated at the time given to renderLayerTree(): the model
//   values set through the setters never change by themselves; an active animation
//   replaces one component at draw time, and removing it shows the model again.
// - There are no implicit animations: every setter takes effect at once.
// - Drawing: a view draws its own root layer, sized to the view, with
//   renderLayerTree(root, painter, currentMediaTime(), viewSize); the recorder and
//   tests draw into a QImage at the frame's time. Pictures drawn unscaled land on
//   whole pixels; a picture whose drawn size holds steady is scaled once and cached.
// - Thread safety: every layer shares one recursive mutex. Each getter and setter
//   takes it, renderLayerTree() holds it for the whole draw, and a LayerTransaction
//   holds it for its scope, so a drawing thread never sees half of a batch of
//   changes. Keep transactions short: a draw waits for them.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QTransform>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/layers/LayerAnimation.h"
#include "platform/layers/MediaClock.h"

class QPainter;

namespace glowmark::platform {

inline constexpr QSizeF kCanvasSize{1920, 1080};

// How a picture fills its layer's bounds.
enum class ContentsGravity {
  Resize,            // stretched to the bounds
  ResizeAspect,      // fitted inside, centred, aspect ratio kept
  ResizeAspectFill,  // covering the bounds, centred, aspect ratio kept (overflow shows unless clipped)
};

// A layer's transform, applied about its anchor point: scale, then translation
// (in the superlayer's units). A scale of −1 mirrors.
struct LayerTransform {
  double translationX = 0;
  double translationY = 0;
  double scaleX = 1;
  double scaleY = 1;

  static LayerTransform scale(double s) { return {.scaleX = s, .scaleY = s}; }
  static LayerTransform translation(double x, double y) { return {.translationX = x, .translationY = y}; }
  bool operator==(const LayerTransform&) const = default;
};

class LayerTreePainter;

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  static std::shared_ptr<Layer> create();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  QRectF bounds() const;
  void setBounds(const QRectF& bounds);
  QPointF position() const;
  void setPosition(const QPointF& position);
  QPointF anchorPoint() const;
  void setAnchorPoint(const QPointF& anchorPoint);
  // The bounds as they lie in the superlayer (transform included). Setting it sets
  // the bounds' size and the position, as for an untransformed layer.
  QRectF frame() const;
  void setFrame(const QRectF& frame);
  double zPosition() const;
  void setZPosition(double z);
  LayerTransform transform() const;
  void setTransform(const LayerTransform& transform);

  double opacity() const;
  void setOpacity(double opacity);  // drawn clamped to 0…1
  bool isHidden() const;
  void setHidden(bool hidden);
  bool masksToBounds() const;
  void setMasksToBounds(bool masks);
  QColor backgroundColor() const;  // invalid: no background
  void setBackgroundColor(const QColor& color);
  QImage contents() const;  // null: no contents
  void setContents(const QImage& contents);
  ContentsGravity contentsGravity() const;
  void setContentsGravity(ContentsGravity gravity);

  // A layer that has a superlayer is moved, not copied. Adding a layer to itself or
  // to one of its own sublayers is refused with a warning.
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void removeFromSuperlayer();
  void removeAllSublayers();
  std::vector<std::shared_ptr<Layer>> sublayers() const;
  std::shared_ptr<Layer> superlayer() const;

  // Adds a copy under `key`, replacing an animation of the same key. A top-level
  // animation without a begin time begins now on the media clock.
  void addAnimation(const LayerAnimation& animation, const QString& key);
  void removeAnimation(const QString& key);
  void removeAllAnimations();
  QStringList animationKeys() const;  // in the order they apply
  std::optional<LayerAnimation> animation(const QString& key) const;

  // The model value of an animatable property, and the value drawn at `time`.
  double modelValue(LayerKeyPath keyPath) const;
  double presentationValue(LayerKeyPath keyPath, double time) const;

 protected:
  enum class Kind { Plain, Replicator, Player };
  explicit Layer(Kind kind);

 private:
  friend class LayerTreePainter;

  // A converted and, when the drawn size is steady, pre-scaled copy of the contents,
  // so that a still picture costs one blit per frame. The drawn size asked for last and
  // a spare buffer outlive the picture: a layer whose contents are replaced every frame
  // (a movie) scales each new picture into the buffer of the one before instead of
  // allocating another.
  struct ContentsCache {
    qint64 sourceKey = 0;
    QImage prepared;
    QRect preparedVisible;  // the part that is not fully transparent
    QImage scaled;
    QRect scaledVisible;
    QSize scaledSize;
    bool scaledMirrorH = false, scaledMirrorV = false;
    QSize lastRequest;
    bool lastMirrorH = false, lastMirrorV = false;
    QImage spare;
    // When the picture before this one came, and whether pictures come as a stream.
    double pictureSince = 0;
    bool streaming = false;

    // Drops the copies of the picture, keeping the drawn size and a buffer for the next.
    void forgetPicture();
  };

  AnimatedValues presentationAt(double time) const;

  const Kind kind_;
  QRectF bounds_;
  QPointF position_;
  QPointF anchorPoint_{0.5, 0.5};
  double zPosition_ = 0;
  LayerTransform transform_;
  double opacity_ = 1;
  bool hidden_ = false;
  bool masksToBounds_ = false;
  QColor backgroundColor_;
  QImage contents_;
  ContentsGravity contentsGravity_ = ContentsGravity::Resize;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::weak_ptr<Layer> superlayer_;
  std::vector<std::pair<QString, LayerAnimation>> animations_;
  mutable ContentsCache cache_;
};

// Draws its sublayers `instanceCount` times; copy i is moved by the instance
// transform applied i times (about the replicator's anchor point). The replicator's
// own background and contents are drawn once.
class ReplicatorLayer : public Layer {
 public:
  static std::shared_ptr<ReplicatorLayer> create();

  int instanceCount() const;
  void setInstanceCount(int count);  // default 1; 0 or less draws no sublayers
  LayerTransform instanceTransform() const;
  void setInstanceTransform(const LayerTransform& transform);

 private:
  friend class LayerTreePainter;
  ReplicatorLayer();
  int instanceCount_ = 1;
  LayerTransform instanceTransform_;
};

// Where a player layer gets its picture. Called while a tree is drawn, from the
// drawing thread and with the tree locked: answer at once and thread-safely, and
// never touch layers from inside.
class VideoFrameSource {
 public:
  virtual ~VideoFrameSource() = default;
  // The newest frame to show at `hostTime` (media clock); a null image shows none.
  virtual QImage frameForHostTime(double hostTime) = 0;
};

// A frame source made from a function, for simple sources and tests.
std::shared_ptr<VideoFrameSource> makeVideoFrameSource(std::function<QImage(double hostTime)> frame);

// Shows the picture that its source gives for the time being drawn, under its
// contents' place (background, video frame, sublayers).
class PlayerLayer : public Layer {
 public:
  static std::shared_ptr<PlayerLayer> create();

  std::shared_ptr<VideoFrameSource> source() const;
  void setSource(std::shared_ptr<VideoFrameSource> source);
  ContentsGravity videoGravity() const;
  void setVideoGravity(ContentsGravity gravity);  // default ResizeAspect

 private:
  friend class LayerTreePainter;
  PlayerLayer();
  std::shared_ptr<VideoFrameSource> source_;
  ContentsGravity videoGravity_ = ContentsGravity::ResizeAspect;
};

// Batches changes: while one lives on a thread, no tree is drawn elsewhere.
// Nesting is allowed.
class LayerTransaction {
 public:
  LayerTransaction();
  ~LayerTransaction();
  LayerTransaction(const LayerTransaction&) = delete;
  LayerTransaction& operator=(const LayerTransaction&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// One drawing of a tree at one time, flattened into the device operations that paint it,
// in order. A view keeps the drawing it showed last: comparing it with the next tells
// which pixels changed, so only those are painted and sent to the screen. A drawing
// shares its pictures (never copies them), so it may be kept and painted later, on any
// thread, without the tree's lock.
class LayerFrame {
 public:
  LayerFrame();
  ~LayerFrame();
  LayerFrame(const LayerFrame&);
  LayerFrame& operator=(const LayerFrame&);

  bool isNull() const { return operations_ == nullptr; }
  QSize deviceSize() const { return deviceSize_; }

  // Paints the part of the drawing inside `area` (device pixels) over what the painter's
  // device holds; pixels that opaque operations cover are painted once. The painter's
  // transform is ignored and its clip kept.
  void paint(QPainter& painter, const QRegion& area) const;
  void paint(QPainter& painter) const;

  // The device pixels that may look different in `after` than in `before`; all of them
  // when the device sizes differ or `before` is null.
  static QRegion damage(const LayerFrame& before, const LayerFrame& after);

  // How many device pixels painting `area` writes, counted over the operations: a
  // measure of the work, for tests and benchmarks.
  qint64 paintedPixels(const QRegion& area) const;

 private:
  friend class LayerTreePainter;
  struct Operation;
  std::shared_ptr<const std::vector<Operation>> operations_;
  QSize deviceSize_;
};

// Draws `root` as it is at `time` for a device of `deviceSize` pixels, through
// `deviceTransform` from the y-up canvas of `canvasSize` (only its height matters: y-up y
// becomes canvas height − y) to the device. A transform that rotates or shears clips to
// the bounding box of each clipping layer.
LayerFrame captureLayerTree(const Layer& root, double time, QSize deviceSize, QSizeF canvasSize = kCanvasSize,
                            const QTransform& deviceTransform = QTransform());

// Draws `root` as it is at `time` into the painter's current coordinates, which
// are taken to hold a y-up canvas of `canvasSize` (only its height matters: y-up
// y becomes canvas height − y). To draw the canvas into a smaller picture, scale
// the painter first. The painter's state is left as it was.
void renderLayerTree(const Layer& root, QPainter& painter, double time, QSizeF canvasSize = kCanvasSize);

// True when drawing the tree later than `time` can give another picture: a visible
// layer has an animation that has not finished, or a player layer with a source.
bool layerTreeIsAnimating(const Layer& root, double time);

}  // namespace glowmark::platform
