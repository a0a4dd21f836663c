/*
 * Keeps a layer tree of the programme in step with the scenes and pictures handed to it, and
 * paints that tree into the widget. commit() and the setters alter layers and then call changed(),
 * which marks the frame stale, posts one refresh() and starts the ticker if something animates.
 * refresh() captures the tree, compares it with the last capture and asks to repaint the damage;
 * paintEvent() paints the capture. layoutNow() works out the scale, from which pictureSize() picks
 * the size for scene pictures. Drawings made off the main thread return through landPictures(),
 * where a token drops outdated ones.
 */
#include "output/OutputView.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "output/ProgrammeCanvas.h"
#include "output/ProgrammeCanvasChanges.h"
#include "output/ProgrammeCanvasMotions.h"
#include "scene/CelebrationTypography.h"
#include "scene/SceneRenderer.h"

namespace glowmark {

using platform::ContentsGravity;
using platform::Layer;
using platform::LayerTransaction;
using platform::LayerTransform;

namespace {

const QRectF kProgramBounds(QPointF(0, 0), platform::kCanvasSize);

std::shared_ptr<Layer> programLayer(double z) {
  auto layer = Layer::create();
  layer->setFrame(kProgramBounds);
  layer->setZPosition(z);
  return layer;
}

// Compares cache keys, not pixels: equal pictures built separately count as different, two null
// pictures as the same.
bool sameFrame(const QImage& a, const QImage& b) {
  return a.isNull() ? b.isNull() : (!b.isNull() && a.cacheKey() == b.cacheKey());
}

}  // namespace

OutputView::OutputView(const QRect& frame, QWidget* parent) : QWidget(parent), ticker_(this) {
  setGeometry(frame);
  // Qt does not clear the widget before a paint, so the captured frame must cover the letterbox
  // too; root_'s black background provides it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  LayerTransaction transaction;
  root_ = Layer::create();
  root_->setBackgroundColor(Qt::black);
  root_->setMasksToBounds(true);
  stage_ = Layer::create();
  stage_->setBounds(kProgramBounds);
  root_->addSublayer(stage_);
  program_ = Layer::create();
  program_->setFrame(kProgramBounds);
  stage_->addSublayer(program_);

  backdrop_ = programLayer(0);
  portrait_ = programLayer(2);
  typography_ = programLayer(3);
  black_ = programLayer(10);
  black_->setBackgroundColor(Qt::black);
  black_->setHidden(true);
  djLogo_ = Layer::create();
  djLogo_->setZPosition(4);
  for (const auto& layer : {backdrop_, portrait_, typography_, black_, djLogo_}) program_->addSublayer(layer);

  ticker_.setObjectName(QStringLiteral("frameTicker"));
  ticker_.setTimerType(Qt::PreciseTimer);
  connect(&ticker_, &QTimer::timeout, this, &OutputView::tick);
  // At the default 960×540 the scale becomes 0.5; as that differs from the initial 0, this also
  // posts the first refresh. It needs root_ and stage_ in place.
  layoutNow();
}

OutputView::~OutputView() = default;

// ---- scene commit ----

void OutputView::commit(const Scene& scene, bool overlayOnly, bool redrawBackdrop) {
  using namespace programmecanvas;
  // A view that grew past the size its pictures were drawn for draws them again, sharper;
  // a backdrop that shows something else (a follow still, a CD+G picture) stays.
  const bool sharper = pictureSize() != drawnPictureSize_;
  // drawnBackdropKey_ is written just where a scene picture is installed, so a picture from
  // setFollowFrame() or setCDGImage() has another key and is not replaced for the sake of
  // sharpness.
  const bool ownBackdrop =
      !backdrop_->contents().isNull() && backdrop_->contents().cacheKey() == drawnBackdropKey_;
  // overlayOnly wins over redrawBackdrop. If the first commit is overlay-only, backdropScene_
  // stays empty and the next full commit draws the backdrop.
  const bool backdrop = !overlayOnly && (redrawBackdrop || !backdropScene_ ||
                                         backdropChanged(*backdropScene_, scene) || (sharper && ownBackdrop));
  // Here sharper means any difference in size: after the view shrank, the next commit draws the
  // pictures anew at the smaller size.
  const bool subject = !lastVisualScene_ || subjectChanged(*lastVisualScene_, scene) || sharper;
  const bool text = !lastVisualScene_ || textChanged(*lastVisualScene_, scene) || sharper;
  const CelebrationStyle style = scene.visualStyle();

  // Drawing takes far longer than a frame: it happens before the tree is locked, so
  // the picture on screen keeps moving meanwhile.
  const QSize pictures = pictureSize();
  // Left empty after drawPictures() has run, these mean that the layer keeps its present picture
  // until the drawing under way lands. The redraw is counted all the same.
  std::optional<QImage> backdropPicture, portraitPicture;
  QImage textPicture, strip;
  if (backdrop) backdropPicture = drawPictures(backdropPictures_, scene, pictures);
  if (subject) portraitPicture = drawPictures(portraitPictures_, scene, pictures);
  if (text) {
    if (style.motion == QStringLiteral("Marquee")) {
      strip = CelebrationTypography::marqueeStrip(scene);
    } else {
      // The text at rest in its default place: the layer's position and scale apply
      // the scene's geometry, and its animation the motion.
      Scene still = scene;
      CelebrationStyle stillStyle = style;
      stillStyle.motion = QStringLiteral("Still");
      still.setVisualStyle(stillStyle);
      still.geometry.reset();
      textPicture = SceneRenderer::overlay(still, true, false, 0, pictures);
    }
  }

  const QString previousFit = fit_;
  {
    LayerTransaction transaction;
    if (!overlayOnly) {
      fit_ = style.fit;
      if (backdrop) {
        if (backdropPicture) {
          followFrameInstalled_ = false;
          backdrop_->setContents(*backdropPicture);
          drawnBackdropKey_ = backdropPicture->cacheKey();
        }
        ++redrawCounts_.backdrop;
      }
      if (videoLayer_)
        videoLayer_->setVideoGravity(fit_ == QStringLiteral("Fill") ? ContentsGravity::ResizeAspectFill
                                                                    : ContentsGravity::ResizeAspect);
    }
    if (subject) {
      if (portraitPicture) portrait_->setContents(*portraitPicture);
      ++redrawCounts_.portrait;
    }
    if (text) {
      rebuildTypography(scene, textPicture, strip, platform::currentMediaTime());
      ++redrawCounts_.typography;
    }
  }
  lastVisualScene_ = scene;
  if (!overlayOnly) backdropScene_ = scene;
  // Stored before layoutNow(), whose sharpenIfGrown() compares with it: if a new fit enlarges the
  // programme past this size, another commit is posted.
  drawnPictureSize_ = pictures;
  layoutNow();
  // layoutNow() reports a new scale itself. The fit is tested here because it can change without
  // one: at 960×540 both fits give 0.5, yet the video gravity may differ.
  if (backdrop || subject || text || fit_ != previousFit) changed();
}

std::optional<QImage> OutputView::drawPictures(PictureLayer& layer, const Scene& scene, QSize size) {
  const bool subject = layer.subject;
  const auto draw = [subject](const Scene& drawn, QSize at) {
    return subject ? SceneRenderer::overlay(drawn, false, true, 0, at)
                   : SceneRenderer::render(drawn, false, false, false, 0, at);
  };
  // Raised on each path, also when drawing at once, so that an older drawing still under way
  // cannot land over this one.
  ++layer.token;
  // The audience's own canvas is handed scenes whose pictures are drawn already.
  if (!picturesFollowSize_) return draw(scene, size);
  std::vector<scenepictures::PictureSource> sources = SceneRenderer::pictureSources(scene, subject, subject);
  if (SceneRenderer::drawsAtOnce(scene, subject, subject, size)) {
    layer.shown = std::move(sources);
    return draw(scene, size);
  }
  if (!layer.drawer) {
    // The callback refers to this view and to the layer struct, so it must be given one of the
    // view's own PictureLayer members and never a temporary.
    layer.drawer = std::make_unique<PreviewPictureDrawer>(
        QStringLiteral("preview pictures"),
        [this, &layer](quint64 token, const QImage& picture) { landPictures(layer, token, picture); });
  }
  // The task takes copies of the scene and size, since it runs off the main thread while the
  // caller's scene may change.
  layer.drawer->request(layer.token, [draw, scene, size] { return draw(scene, size); });
  const bool same = layer.shown == sources;
  layer.drawing = std::move(sources);
  if (same) return std::nullopt;
  layer.shown.reset();
  return draw(SceneRenderer::withReadyPictures(scene, subject, subject), size);
}

// Installs a finished drawing if its token is still the newest. A backdrop asked for under token
// 3, for example, is dropped once setCDGImage() has raised the token to 4. A null picture leaves
// the layer unchanged.
void OutputView::landPictures(PictureLayer& layer, quint64 token, const QImage& picture) {
  if (token != layer.token || picture.isNull()) return;
  layer.shown = std::move(layer.drawing);
  layer.drawing.clear();
  {
    LayerTransaction transaction;
    if (layer.subject) {
      portrait_->setContents(picture);
    } else {
      followFrameInstalled_ = false;
      backdrop_->setContents(picture);
      // The key must follow the picture, or the next commit would take the view's own backdrop for
      // a foreign one and not redraw it when the view grows.
      drawnBackdropKey_ = picture.cacheKey();
    }
  }
  changed();
}

// Besides voiding the drawing under way, this forgets the shown sources: otherwise a commit with
// the same sources could return no picture and leave the foreign one up until its drawing lands.
void OutputView::backdropReplaced() {
  ++backdropPictures_.token;
  backdropPictures_.shown.reset();
}

bool OutputView::picturesPending() const {
  const auto pending = [](const PictureLayer& layer) { return layer.drawer && layer.drawer->busy(); };
  return pending(backdropPictures_) || pending(portraitPictures_);
}

void OutputView::rebuildTypography(const Scene& scene, const QImage& text, const QImage& strip, double now) {
  // A marquee lives in a sublayer, other texts in the layer's contents. Both are cleared, as the
  // motion may have changed from one kind to the other.
  typography_->removeAllAnimations();
  typography_->removeAllSublayers();
  typography_->setContents(QImage());

  const CelebrationStyle style = scene.visualStyle();
  const bool isMarquee = style.motion == QStringLiteral("Marquee");
  // The scene's place, or as near to it as keeps the texts inside the safe area.
  const OverlayGeometry geometry = CelebrationTypography::textPlacement(scene).geometry;
  const double s = geometry.scale();
  double x = geometry.x(), y = geometry.y();
  if (!isMarquee) {
    // The text picture was drawn without the scene's geometry, and the drawing may
    // have moved even that block in already; the layer adds only the rest.
    Scene unplaced = scene;
    unplaced.geometry.reset();
    const OverlayGeometry drawn = CelebrationTypography::textPlacement(unplaced).geometry;
    // Scaling about the centre also scales the offset already in the picture, so that share is
    // taken off. With s = 0.5, a wanted x of 0.25 and a block drawn at 0.1, the layer gets 0.2, as
    // 0.5 × 0.1 + 0.2 = 0.25.
    x -= s * drawn.x();
    y -= s * drawn.y();
  }
  const double speed = style.safeSpeed();
  // x and y count half canvases from the centre: x = 0.25 puts the layer's centre at 960 + 240 =
  // 1200.
  typography_->setPosition(QPointF(960 + 960 * x, 540 + 540 * y));
  typography_->setTransform(LayerTransform::scale(s));
  typography_->setMasksToBounds(isMarquee);
  if (isMarquee) {
    typography_->addSublayer(
        programmecanvas::marquee(strip, CelebrationTypography::centerY(scene), speed, now));
    return;
  }
  typography_->setContents(text);
  if (const auto motion = programmecanvas::textMotion(style.motion, speed, s, now))
    typography_->addAnimation(motion->animation, motion->key);
}

// ---- setters ----

void OutputView::setFollowFrame(const QImage& frame) {
  setDeckPreviewPlayer(nullptr, true);
  // The flag matters as well as the picture: once a commit has installed its own backdrop,
  // lastFollowFrame_ still holds the old still, which must then be installed again.
  if (followFrameInstalled_ && sameFrame(frame, lastFollowFrame_)) return;
  {
    LayerTransaction transaction;
    lastFollowFrame_ = frame;
    followFrameInstalled_ = true;
    backdropReplaced();
    backdrop_->setBackgroundColor(Qt::black);
    backdrop_->setContents(frame);
  }
  changed();
}

void OutputView::setDeckPreviewPlayer(std::shared_ptr<platform::VideoFrameSource> player, bool visible) {
  if (!player && !deckPreviewLayer_) return;
  if (deckPreviewLayer_ && deckPreviewLayer_->source() == player && deckPreviewLayer_->isHidden() == !visible)
    return;
  {
    LayerTransaction transaction;
    if (player) {
      if (!deckPreviewLayer_) deckPreviewLayer_ = platform::PlayerLayer::create();
      if (deckPreviewLayer_->source() != player) deckPreviewLayer_->setSource(player);
      deckPreviewLayer_->setVideoGravity(ContentsGravity::ResizeAspect);
      // Hangs from root_, so it takes widget coordinates and escapes the stage's scale. Its z
      // ranks it against stage_, not against the programme's layers.
      deckPreviewLayer_->setFrame(QRectF(0, 0, width(), height()));
      deckPreviewLayer_->setZPosition(1);
      deckPreviewLayer_->setHidden(!visible);
      if (deckPreviewLayer_->superlayer() != root_) root_->addSublayer(deckPreviewLayer_);
      backdropReplaced();
      backdrop_->setContents(QImage());
      // Forgotten along with the emptied backdrop, so that the same still is installed again when
      // it follows the preview.
      lastFollowFrame_ = QImage();
      followFrameInstalled_ = false;
    } else {
      deckPreviewLayer_->setSource(nullptr);
      deckPreviewLayer_->removeFromSuperlayer();
      deckPreviewLayer_.reset();
    }
  }
  changed();
}

void OutputView::setGuestFrame(const QImage& frame) {
  {
    LayerTransaction transaction;
    if (frame.isNull()) {
      if (guestLayer_) guestLayer_->removeFromSuperlayer();
      guestLayer_.reset();
    } else {
      if (!guestLayer_) {
        guestLayer_ = programLayer(1.5);
        // Fills the bars that ResizeAspect leaves beside a picture of another shape, so the
        // backdrop does not show through them.
        guestLayer_->setBackgroundColor(Qt::black);
        guestLayer_->setContentsGravity(ContentsGravity::ResizeAspect);
        program_->addSublayer(guestLayer_);
      }
      guestLayer_->setContents(frame);
    }
  }
  layoutNow();  // the fill rule depends on the guest layer
  changed();
}

void OutputView::setCameraFrame(const QImage& frame, const CameraOverlaySettings& settings) {
  {
    LayerTransaction transaction;
    if (frame.isNull()) {
      if (cameraLayer_) cameraLayer_->removeFromSuperlayer();
      cameraLayer_.reset();
      cameraPicture_.reset();
    } else {
      if (!cameraLayer_) {
        cameraLayer_ = Layer::create();
        cameraLayer_->setZPosition(1.75);
        cameraLayer_->setMasksToBounds(true);
        cameraPicture_ = Layer::create();
        cameraPicture_->setMasksToBounds(true);
        cameraLayer_->addSublayer(cameraPicture_);
        program_->addSublayer(cameraLayer_);
      }
      const QRectF rect = settings.rect();
      cameraLayer_->setFrame(rect);
      // The border is the white layer left visible around the picture: a 400×300 rect leaves
      // 392×292 at an offset of 4. Below 8 pixels the size stops at 0 instead of turning negative.
      const double inset = settings.border ? 4 : 0;
      cameraLayer_->setBackgroundColor(settings.border ? Qt::white : Qt::black);
      // Mirroring left from the last frame is taken off before the new geometry is set, and
      // applied again at the end.
      cameraPicture_->setTransform(LayerTransform{});
      cameraPicture_->setFrame(QRectF(inset, inset, std::max(0.0, rect.width() - 2 * inset),
                                      std::max(0.0, rect.height() - 2 * inset)));
      cameraPicture_->setBackgroundColor(Qt::black);
      cameraPicture_->setContents(frame);
      cameraPicture_->setContentsGravity(settings.fill ? ContentsGravity::ResizeAspectFill
                                                       : ContentsGravity::ResizeAspect);
      cameraPicture_->setTransform(LayerTransform{.scaleX = settings.mirrored ? -1.0 : 1.0});
    }
  }
  changed();
}

void OutputView::setDJLogo(const LogoOverlaySettings& settings) {
  if (lastLogo_ && *lastLogo_ == settings) return;
  // Decoding happens before the tree is locked; only new PNG data is decoded.
  const bool newPicture = !lastLogo_ || lastLogo_->png != settings.png;
  QImage picture;
  // Data that cannot be decoded gives a null picture, as missing data does, and so clears the
  // logo.
  if (newPicture && settings.png) picture = decodePicture(*settings.png).value_or(QImage());
  {
    LayerTransaction transaction;
    if (newPicture) djLogo_->setContents(picture);
    djLogo_->setHidden(!settings.enabled);
    const QImage contents = djLogo_->contents();
    // Worked out again even when the PNG is unchanged, because the settings also decide the place.
    // Without a picture there is no size to work from.
    if (!contents.isNull()) djLogo_->setFrame(settings.imageRect(contents.width(), contents.height()));
  }
  lastLogo_ = settings;
  changed();
}

void OutputView::setTextVisible(bool visible) {
  if (typography_->isHidden() == !visible) return;  // nothing to repaint
  // Hides the layer and not its contents, so the choice outlasts commits, which rebuild the text
  // but leave this flag alone.
  typography_->setHidden(!visible);
  changed();
}

void OutputView::setRequestVisual(std::shared_ptr<const RequestVisual> visual) {
  const std::optional<QUuid> id = visual ? std::optional<QUuid>(visual->id()) : std::nullopt;
  // Two empty ids are equal too, so clearing a banner that is not there does nothing.
  if (id == requestVisualID_) return;
  std::shared_ptr<Layer> banner = visual ? visual->layer() : nullptr;
  {
    LayerTransaction transaction;
    if (requestLayer_) requestLayer_->removeFromSuperlayer();
    requestLayer_ = banner;
    requestVisualID_ = id;
    if (requestLayer_) {
      requestLayer_->setZPosition(5);
      program_->addSublayer(requestLayer_);
    }
  }
  changed();
}

void OutputView::setVideoLayer(std::shared_ptr<platform::PlayerLayer> layer) {
  {
    LayerTransaction transaction;
    if (videoLayer_) videoLayer_->removeFromSuperlayer();
    videoLayer_ = std::move(layer);
    if (videoLayer_) {
      // The gravity is not set here: the next full commit() gives the layer the one for its
      // scene's fit.
      videoLayer_->setFrame(kProgramBounds);
      videoLayer_->setZPosition(1);
      program_->addSublayer(videoLayer_);
    }
  }
  changed();
}

void OutputView::setCDGImage(const QImage& image) {
  backdropReplaced();
  backdrop_->setContents(image);
  changed();
}

void OutputView::setBlackout(bool on) {
  if (black_->isHidden() == !on) return;  // nothing to repaint
  black_->setHidden(!on);
  changed();
}

void OutputView::setPicturesFollowSize(bool on) {
  picturesFollowSize_ = on;
  // Turning this off makes a reduced view wish for the full canvas and posts a redraw. Turning it
  // on keeps the larger pictures until the next commit.
  sharpenIfGrown();
}

QSize OutputView::pictureSize() const {
  if (!picturesFollowSize_) return QSize();
  // A power of two of the canvas, at least as large as the programme is shown.
  const double shown = scale_ * devicePixelRatioF();
  // A 640×360 view at pixel ratio 1 shows a third of the canvas and gets 960×540 pictures; at
  // ratio 2 it shows two thirds and gets the full canvas. The smallest size is 480×270.
  const double fraction = shown > 0.5 ? 1.0 : shown > 0.25 ? 0.5 : 0.25;
  if (fraction == 1.0) return QSize();
  return QSize(qRound(platform::kCanvasSize.width() * fraction),
               qRound(platform::kCanvasSize.height() * fraction));
}

void OutputView::sharpenIfGrown() {
  if (!lastVisualScene_ || sharpenPosted_) return;
  const QSize wanted = pictureSize();
  const auto area = [](QSize size) {
    // An invalid size stands for the full canvas, so it counts as 2^40, far above the 518,400
    // pixels of 960×540.
    return size.isValid() ? qint64(size.width()) * size.height() : qint64(1) << 40;
  };
  if (area(wanted) <= area(drawnPictureSize_)) return;
  // Not inside the layout pass that grew the view: once the event loop turns.
  sharpenPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        sharpenPosted_ = false;
        if (lastVisualScene_ && pictureSize() != drawnPictureSize_) {
          // A copy, because commit() takes its scene by reference and assigns to lastVisualScene_
          // itself.
          const Scene scene = *lastVisualScene_;
          commit(scene);
        }
      },
      Qt::QueuedConnection);
}

void OutputView::setOnEscape(std::function<void()> onEscape) {
  onEscape_ = std::move(onEscape);
}

QImage OutputView::backdropImage() const {
  return backdrop_->contents();
}

QImage OutputView::renderProgramme(double time, QSize size) const {
  return programmecanvas::renderProgramme(*program_, time, size);
}

// ---- layout, drawing and keys ----

void OutputView::layoutNow() {
  const double w = width(), h = height();
  const double sx = w / platform::kCanvasSize.width(), sy = h / platform::kCanvasSize.height();
  const bool fill = fit_ == QStringLiteral("Fill") && !guestLayer_;
  // In a 1000×1000 widget sx is about 0.52 and sy 0.93: fitting takes 0.52 and leaves bars above
  // and below, filling takes 0.93 and crops the sides. A guest picture forces fitting.
  const double s = fill ? std::max(sx, sy) : std::min(sx, sy);
  LayerTransaction transaction;
  root_->setFrame(QRectF(0, 0, w, h));
  stage_->setPosition(QPointF(w / 2, h / 2));
  stage_->setTransform(LayerTransform::scale(s));
  if (deckPreviewLayer_) deckPreviewLayer_->setFrame(QRectF(0, 0, w, h));
  const bool rescaled = s != scale_;
  scale_ = s;
  // A letterboxed view widened from 960×540 to 1200×540 keeps its scale of 0.5. No refresh is
  // posted then; paintEvent() notices that the captured frame has another size.
  if (rescaled) {
    changed();
    sharpenIfGrown();
  }
}

void OutputView::paintEvent(QPaintEvent* event) {
  {
    // A paint that comes before the posted refresh (a grab, an expose) draws the tree as it is.
    if (frameStale_ || frame_.deviceSize() != size()) refresh();
    QPainter painter(this);
    frame_.paint(painter, event->region());
  }
  // The inner scope has ended the painter by now, so listeners run after the painting is complete.
  Q_EMIT painted();
}

QSize OutputView::programmePixelSize() const {
  // The stage centres the programme in the widget; the painter rounds each edge.
  const double w = platform::kCanvasSize.width() * scale_, h = platform::kCanvasSize.height() * scale_;
  const double left = (width() - w) / 2, top = (height() - h) / 2;
  // Rounding the edges can differ from rounding the size. In a 641×362 widget the programme is
  // 360.56 high, from 0.72 to 361.28: the edges round to 1 and 361, giving 360 and not 361.
  return QSize(qRound(left + w) - qRound(left), qRound(top + h) - qRound(top));
}

void OutputView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutNow();
}

void OutputView::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  if (onEscape_) onEscape_();
}

void OutputView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The drawing kept while hidden may be old: the first paint draws the tree anew.
  frameStale_ = true;
  updateTicker();
}

void OutputView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Stops the ticker, as the view is no longer visible. Animations follow the media clock, so a
  // view shown again continues where the clock has got to.
  updateTicker();
}

void OutputView::changed() {
  frameStale_ = true;
  // Setters come in bursts (a commit, a frame with its overlay): the tree is drawn once after.
  if (!refreshPosted_) {
    refreshPosted_ = true;
    QMetaObject::invokeMethod(this, &OutputView::refresh, Qt::QueuedConnection);
  }
  updateTicker();
}

// Draws the tree as it is now and asks to repaint only the pixels that differ from the
// drawing on screen: an unchanged frame repaints nothing, a moving text only its band.
void OutputView::refresh() {
  // Cleared before the visibility test; otherwise a refresh that found the view hidden would keep
  // changed() from posting another.
  refreshPosted_ = false;
  if (!isVisible()) return;  // drawn when shown, then in full
  platform::LayerFrame next =
      platform::captureLayerTree(*root_, platform::currentMediaTime(), size(), QSizeF(width(), height()));
  // Needs the previous capture, so frame_ is replaced after this.
  const QRegion damage = platform::LayerFrame::damage(frame_, next);
  frame_ = std::move(next);
  frameStale_ = false;
  if (!damage.isEmpty()) {
    ++repaintsAsked_;
    update(damage);
  }
}

// One drawing per display refresh; the last one, after the tree came to rest, shows
// the resting picture.
void OutputView::tick() {
  refresh();
  updateTicker();
}

void OutputView::updateTicker() {
  const bool moving = isVisible() && platform::layerTreeIsAnimating(*root_, platform::currentMediaTime());
  if (!moving) {
    ticker_.stop();
    return;
  }
  // Read every time: the widget may have moved to a display with another rate.
  const QScreen* display = screen();
  // A display without a usable rate counts as 60 Hz, which rounds to 17 ms; 144 Hz gives 7 ms.
  const double hz = display && display->refreshRate() > 1 ? display->refreshRate() : 60.0;
  const int interval = std::max(1, int(std::lround(1000.0 / hz)));
  // Starting a running timer begins its interval anew, so frequent calls from changed() could keep
  // putting off the tick.
  if (ticker_.isActive() && ticker_.interval() == interval) return;
  ticker_.start(interval);
}

}  // namespace glowmark
