/*
 * Layers keep their model values, tree links and animations under one process-wide mutex, and
 * setters only store state for a later draw to read. Superlayers own their sublayers while the
 * link upwards is weak, so adding and removing must keep both directions in step. Animations stay
 * apart from the model: a presentation value starts as a copy of the model and has the animations
 * applied to it in list order. The replicator and player layers add their own settings under the
 * same lock.
 */
#include "platform/layers/Layer.h"

#include <QDebug>
#include <QTransform>
#include <algorithm>

#include "platform/layers/LayerTreeLock.h"

namespace glowmark::platform {

// Recursive because locked methods call one another: addSublayer() calls removeFromSuperlayer(),
// and addAnimation() calls removeAnimation(). A plain mutex would deadlock there, and for a thread
// that calls a setter inside its own LayerTransaction.
std::recursive_mutex& layerTreeMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}

LayerTransaction::LayerTransaction() : lock_(layerTreeMutex()) {}
LayerTransaction::~LayerTransaction() = default;

// ---- Layer ----

Layer::Layer(Kind kind) : kind_(kind) {}

Layer::~Layer() = default;

// The constructor is protected, which std::make_shared cannot reach. Layers must be owned by a
// shared_ptr, since the tree links come from weak_from_this() and shared_from_this().
std::shared_ptr<Layer> Layer::create() {
  return std::shared_ptr<Layer>(new Layer(Kind::Plain));
}

// The lock covers one call only. A caller that reads a value and writes it back needs a
// LayerTransaction around both, or another thread can get in between.
QRectF Layer::bounds() const {
  Guard g(layerTreeMutex());
  return bounds_;
}
// The position stays, so a resize grows the layer about its anchor point: with the default anchor,
// going from 100 to 200 wide moves the left edge 50 to the left.
void Layer::setBounds(const QRectF& bounds) {
  Guard g(layerTreeMutex());
  bounds_ = bounds;
}
QPointF Layer::position() const {
  Guard g(layerTreeMutex());
  return position_;
}
void Layer::setPosition(const QPointF& position) {
  Guard g(layerTreeMutex());
  position_ = position;
}
QPointF Layer::anchorPoint() const {
  Guard g(layerTreeMutex());
  return anchorPoint_;
}
// The position is not adjusted, so the layer itself shifts: 100 wide at x 200, moving the anchor's
// x from 0.5 to 0 takes the left edge from 150 to 200.
void Layer::setAnchorPoint(const QPointF& anchorPoint) {
  Guard g(layerTreeMutex());
  anchorPoint_ = anchorPoint;
}

QRectF Layer::frame() const {
  Guard g(layerTreeMutex());
  const QPointF anchor(bounds_.x() + anchorPoint_.x() * bounds_.width(),
                       bounds_.y() + anchorPoint_.y() * bounds_.height());
  // QTransform products apply from left to right: anchor to the origin, scale and translate, then
  // move to the position. Bounds of 100×50 at the origin, centre anchor, position (200, 100) and
  // scale 2 give a frame at (100, 50) of 200×100.
  const QTransform toSuperlayer = QTransform::fromTranslate(-anchor.x(), -anchor.y()) *
                                  QTransform(transform_.scaleX, 0, 0, transform_.scaleY,
                                             transform_.translationX, transform_.translationY) *
                                  QTransform::fromTranslate(position_.x(), position_.y());
  return toSuperlayer.mapRect(bounds_);
}

void Layer::setFrame(const QRectF& frame) {
  Guard g(layerTreeMutex());
  // The bounds' origin and the transform are left alone, so frame() returns this rectangle only
  // when the transform is the identity. A frame at (10, 20) of 100×50 with a centre anchor puts
  // the position at (60, 45); under scale 2 it reads back as (-40, -5) of 200×100.
  bounds_.setSize(frame.size());
  position_ =
      QPointF(frame.x() + anchorPoint_.x() * frame.width(), frame.y() + anchorPoint_.y() * frame.height());
}

double Layer::zPosition() const {
  Guard g(layerTreeMutex());
  return zPosition_;
}
void Layer::setZPosition(double z) {
  Guard g(layerTreeMutex());
  zPosition_ = z;
}
LayerTransform Layer::transform() const {
  Guard g(layerTreeMutex());
  return transform_;
}
void Layer::setTransform(const LayerTransform& transform) {
  Guard g(layerTreeMutex());
  transform_ = transform;
}
double Layer::opacity() const {
  Guard g(layerTreeMutex());
  return opacity_;
}
void Layer::setOpacity(double opacity) {
  Guard g(layerTreeMutex());
  // Stored as given, so opacity() returns an out-of-range value unchanged.
  opacity_ = opacity;
}
bool Layer::isHidden() const {
  Guard g(layerTreeMutex());
  return hidden_;
}
void Layer::setHidden(bool hidden) {
  Guard g(layerTreeMutex());
  hidden_ = hidden;
}
bool Layer::masksToBounds() const {
  Guard g(layerTreeMutex());
  return masksToBounds_;
}
void Layer::setMasksToBounds(bool masks) {
  Guard g(layerTreeMutex());
  masksToBounds_ = masks;
}
QColor Layer::backgroundColor() const {
  Guard g(layerTreeMutex());
  return backgroundColor_;
}
void Layer::setBackgroundColor(const QColor& color) {
  Guard g(layerTreeMutex());
  backgroundColor_ = color;
}
QImage Layer::contents() const {
  Guard g(layerTreeMutex());
  return contents_;
}
void Layer::setContents(const QImage& contents) {
  Guard g(layerTreeMutex());
  // Images sharing the same data have the same key, so setting the same picture again keeps its
  // prepared copies. An image with equal pixels but its own data counts as new.
  if (contents.cacheKey() == contents_.cacheKey()) return;
  contents_ = contents;
  if (contents.isNull())
    cache_ = ContentsCache{};  // nothing more to draw: every copy goes at once
  else
    cache_.forgetPicture();
}
ContentsGravity Layer::contentsGravity() const {
  Guard g(layerTreeMutex());
  return contentsGravity_;
}
void Layer::setContentsGravity(ContentsGravity gravity) {
  Guard g(layerTreeMutex());
  contentsGravity_ = gravity;
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  if (!layer) return;
  Guard g(layerTreeMutex());
  // Walks from this layer up to the root. If B lies inside A, adding A to B meets A on the way and
  // is refused; otherwise the two would own each other and walks along the links would not end.
  for (const Layer* l = this; l; l = l->superlayer_.lock().get()) {
    if (l == layer.get()) {
      qWarning("A layer cannot be added inside itself; the layer tree is left unchanged.");
      return;
    }
  }
  const std::shared_ptr<Layer> keep = layer;  // the old superlayer may hold the last reference
  // Detaching comes first because it clears the superlayer link set on the next line. Adding a
  // layer again to the same superlayer therefore moves it to the end of the list, in front of
  // siblings with an equal zPosition.
  keep->removeFromSuperlayer();
  keep->superlayer_ = weak_from_this();
  sublayers_.push_back(keep);
}

void Layer::removeFromSuperlayer() {
  Guard g(layerTreeMutex());
  const std::shared_ptr<Layer> parent = superlayer_.lock();
  // Cleared even when the superlayer no longer exists, so a stale link does not stay behind.
  superlayer_.reset();
  if (!parent) return;
  const std::shared_ptr<Layer> self = shared_from_this();  // the superlayer may hold the last reference
  auto& siblings = parent->sublayers_;
  siblings.erase(
      std::remove_if(siblings.begin(), siblings.end(), [this](const auto& l) { return l.get() == this; }),
      siblings.end());
}

void Layer::removeAllSublayers() {
  Guard g(layerTreeMutex());
  // Sublayers may live on through other owners, so their upward links are cut before the list is
  // emptied.
  for (const auto& l : sublayers_) l->superlayer_.reset();
  sublayers_.clear();
}

std::vector<std::shared_ptr<Layer>> Layer::sublayers() const {
  Guard g(layerTreeMutex());
  // Returns a copy of the list, which the caller can walk without the lock while the tree changes;
  // the layers in it are the shared ones.
  return sublayers_;
}

std::shared_ptr<Layer> Layer::superlayer() const {
  Guard g(layerTreeMutex());
  return superlayer_.lock();
}

void Layer::addAnimation(const LayerAnimation& animation, const QString& key) {
  LayerAnimation copy = animation;
  // Stamped on the copy before the lock is taken, so waiting for a draw to finish does not delay
  // the start. A begin time already set is kept.
  std::visit(
      [](auto& a) {
        if (!a.beginTime) a.beginTime = currentMediaTime();
      },
      copy);
  Guard g(layerTreeMutex());
  // The replacement goes to the end, not into the old place: with keys a and b, adding a again
  // makes the order b, a, so a is now applied last.
  removeAnimation(key);
  animations_.emplace_back(key, std::move(copy));
}

void Layer::removeAnimation(const QString& key) {
  Guard g(layerTreeMutex());
  animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                   [&](const auto& entry) { return entry.first == key; }),
                    animations_.end());
}

void Layer::removeAllAnimations() {
  Guard g(layerTreeMutex());
  animations_.clear();
}

QStringList Layer::animationKeys() const {
  Guard g(layerTreeMutex());
  QStringList keys;
  for (const auto& entry : animations_) keys << entry.first;
  return keys;
}

std::optional<LayerAnimation> Layer::animation(const QString& key) const {
  Guard g(layerTreeMutex());
  // addAnimation() keeps keys unique, so the first match is the only one.
  for (const auto& entry : animations_)
    if (entry.first == key) return entry.second;
  return std::nullopt;
}

// Takes no lock itself, so the caller must hold the mutex, as presentationValue() does. Each
// animation works on the values left by those before it, and the model is untouched.
AnimatedValues Layer::presentationAt(double time) const {
  AnimatedValues v{.translationX = transform_.translationX,
                   .translationY = transform_.translationY,
                   .scaleX = transform_.scaleX,
                   .scaleY = transform_.scaleY,
                   .opacity = opacity_};
  for (const auto& entry : animations_) applyAnimation(entry.second, time, v);
  return v;
}

namespace {
double component(const AnimatedValues& v, LayerKeyPath keyPath) {
  switch (keyPath) {
    case LayerKeyPath::TranslationX:
      return v.translationX;
    case LayerKeyPath::TranslationY:
      return v.translationY;
    case LayerKeyPath::Scale:
      // One number stands for both axes: a layer scaled 2 by 3 reports 2.
      return v.scaleX;
    case LayerKeyPath::Opacity:
      break;
  }
  return v.opacity;
}
}  // namespace

double Layer::modelValue(LayerKeyPath keyPath) const {
  Guard g(layerTreeMutex());
  return component(AnimatedValues{.translationX = transform_.translationX,
                                  .translationY = transform_.translationY,
                                  .scaleX = transform_.scaleX,
                                  .scaleY = transform_.scaleY,
                                  .opacity = opacity_},
                   keyPath);
}

double Layer::presentationValue(LayerKeyPath keyPath, double time) const {
  Guard g(layerTreeMutex());
  return component(presentationAt(time), keyPath);
}

// ---- ReplicatorLayer ----

ReplicatorLayer::ReplicatorLayer() : Layer(Kind::Replicator) {}

std::shared_ptr<ReplicatorLayer> ReplicatorLayer::create() {
  return std::shared_ptr<ReplicatorLayer>(new ReplicatorLayer());
}

int ReplicatorLayer::instanceCount() const {
  Guard g(layerTreeMutex());
  return instanceCount_;
}
void ReplicatorLayer::setInstanceCount(int count) {
  Guard g(layerTreeMutex());
  // Any count is accepted, negative ones included, and is read back as given.
  instanceCount_ = count;
}
LayerTransform ReplicatorLayer::instanceTransform() const {
  Guard g(layerTreeMutex());
  return instanceTransform_;
}
void ReplicatorLayer::setInstanceTransform(const LayerTransform& transform) {
  Guard g(layerTreeMutex());
  instanceTransform_ = transform;
}

// ---- PlayerLayer ----

PlayerLayer::PlayerLayer() : Layer(Kind::Player) {}

std::shared_ptr<PlayerLayer> PlayerLayer::create() {
  return std::shared_ptr<PlayerLayer>(new PlayerLayer());
}

std::shared_ptr<VideoFrameSource> PlayerLayer::source() const {
  Guard g(layerTreeMutex());
  return source_;
}
void PlayerLayer::setSource(std::shared_ptr<VideoFrameSource> source) {
  Guard g(layerTreeMutex());
  // If this was the last reference to the old source, its destructor runs here with the tree
  // locked, so it must not wait for a thread that needs the layers.
  source_ = std::move(source);
}
ContentsGravity PlayerLayer::videoGravity() const {
  Guard g(layerTreeMutex());
  return videoGravity_;
}
void PlayerLayer::setVideoGravity(ContentsGravity gravity) {
  Guard g(layerTreeMutex());
  videoGravity_ = gravity;
}

namespace {
class FunctionFrameSource final : public VideoFrameSource {
 public:
  explicit FunctionFrameSource(std::function<QImage(double)> frame) : frame_(std::move(frame)) {}
  // An empty function yields a null image, so the player shows no frame instead of std::function
  // throwing during a draw.
  QImage frameForHostTime(double hostTime) override { return frame_ ? frame_(hostTime) : QImage(); }

 private:
  std::function<QImage(double)> frame_;
};
}  // namespace

std::shared_ptr<VideoFrameSource> makeVideoFrameSource(std::function<QImage(double hostTime)> frame) {
  return std::make_shared<FunctionFrameSource>(std::move(frame));
}

}  // namespace glowmark::platform
